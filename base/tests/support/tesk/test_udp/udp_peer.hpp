// The tests' UDP peer (a console, a server, a client stand-in): a loopback socket used from one
// thread, whose receive gives up after a patience instead of blocking the test for ever.
#pragma once

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace tesk::test_udp {

struct Datagram {
  std::string bytes;
  asio::ip::udp::endpoint from;
};

class UdpPeer {
public:
  explicit UdpPeer(const asio::ip::udp::endpoint& bind_to) : socket_(context_, bind_to) {}

  [[nodiscard]] asio::ip::udp::endpoint endpoint() const { return socket_.local_endpoint(); }

  // Sends `bytes`; throws when the send fails.
  void send_to(std::string_view bytes, const asio::ip::udp::endpoint& to) {
    socket_.send_to(asio::buffer(bytes), to);
  }
  void send_to(std::span<const std::uint8_t> bytes, const asio::ip::udp::endpoint& to) {
    socket_.send_to(asio::buffer(bytes.data(), bytes.size()), to);
  }

  // The next datagram and its source, if one comes within `patience`.
  std::optional<Datagram> receive(std::chrono::milliseconds patience) {
    std::array<char, 4096> buffer{}; // larger than any relay's, so truncation would show
    Datagram datagram;
    std::optional<std::error_code> outcome;
    std::size_t size = 0;
    socket_.async_receive_from(asio::buffer(buffer), datagram.from,
                               [&](std::error_code error, std::size_t received) {
                                 outcome = error;
                                 size = received;
                               });
    context_.restart();
    context_.run_for(patience);
    if (!outcome) { // gave up: the cancelled receive ends before the buffer goes
      socket_.cancel();
      context_.restart();
      context_.run();
      return std::nullopt;
    }
    if (*outcome) return std::nullopt;
    datagram.bytes.assign(buffer.data(), size);
    return datagram;
  }

private:
  asio::io_context context_;
  asio::ip::udp::socket socket_;
};

} // namespace tesk::test_udp
