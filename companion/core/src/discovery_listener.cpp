// The NetherNet discovery listener: one socket, Requests in, unicast Responses out.
#include "tesk/core/discovery_listener.hpp"

#include "bind_failure.hpp"
#include "tesk/base/log.hpp"
#include "tesk/router/address.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <array>
#include <variant>

namespace tesk::core {
namespace {

using asio::ip::udp;

// Requests are 64 bytes and signalling Messages stay within one datagram of about 1.5 KB;
// anything longer is cut here and then fails its checksum.
constexpr std::size_t RECEIVE_BUFFER = 2048; // bytes

// Makes a failed operation return its error code beside the result instead of throwing, so run()
// can choose per error between ending and going on.
constexpr auto as_tuple = asio::experimental::as_tuple(asio::use_awaitable);

} // namespace

DiscoveryListener::DiscoveryListener(udp::socket socket, DiscoverySource source)
    : socket_(std::move(socket)), source_(std::move(source)) {}

// The listener is made only once its socket is bound, so a caller never holds a half-open one. A
// failed open skips the bind and keeps the first error for the message.
Result<std::shared_ptr<DiscoveryListener>>
DiscoveryListener::bind(const asio::any_io_executor& executor, const udp::endpoint& listen,
                        DiscoverySource source) {
  udp::socket socket(executor);
  std::error_code error;
  socket.open(listen.protocol(), error);
  if (!error) socket.bind(listen, error);
  if (error)
    return fail(error, fmt::format("binding discovery socket on {}", router::to_string(listen)));
  return std::make_shared<DiscoveryListener>(std::move(socket), std::move(source));
}

// Gives the port the system picked when `listen` had port 0; if the query fails, the result is a
// default endpoint, not an exception.
udp::endpoint DiscoveryListener::local_endpoint() const {
  std::error_code ignored;
  return socket_.local_endpoint(ignored);
}

// Turns one datagram into the bytes to send back; nullopt means stay silent. The sender is checked
// before decoding, so bytes from a refused address are never parsed.
std::optional<std::vector<std::uint8_t>>
DiscoveryListener::answer(std::span<const std::uint8_t> datagram, const udp::endpoint& from) const {
  const auto log = tesk::log::get("tesk_discovery");
  if (!source_.accepts_sender(from.address())) {
    log->debug("discovery datagram from {} dropped: not on the local network",
               router::to_string(from));
    return std::nullopt;
  }
  const auto packet = proto::decode_discovery_packet(datagram);
  if (!packet) {
    log->debug("discovery datagram from {} dropped: {}", router::to_string(from),
               packet.error().text());
    return std::nullopt;
  }
  if (!std::holds_alternative<proto::DiscoveryRequest>(packet->body)) return std::nullopt;
  log->debug("NetherNet search from {} (network id {})", router::to_string(from), packet->sender);
  // Reported before the advert is looked up, so a search counts even while there is nothing to
  // answer it with.
  if (source_.on_search) source_.on_search(from);
  const auto advert = source_.advert();
  if (!advert) return std::nullopt;
  // Read once and used both as the packet's sender and inside the server data, so the two cannot
  // differ within one Response.
  const auto id = source_.network_id();
  const proto::DiscoveryPacket response{
      id, proto::DiscoveryResponse{proto::encode_server_data(advert_server_data(*advert, id))}};
  auto encoded = proto::encode_discovery_packet(response);
  if (!encoded) {
    log->debug("discovery Response not built: {}", encoded.error().text());
    return std::nullopt;
  }
  return std::move(*encoded);
}

// The shared_ptr parameter lives in the coroutine frame and keeps the listener alive across each
// wait. Datagrams are handled one at a time, so `from` still names the requester when its Response
// is sent.
asio::awaitable<void> DiscoveryListener::run(std::shared_ptr<DiscoveryListener> listener) {
  std::array<std::uint8_t, RECEIVE_BUFFER> buffer{};
  udp::endpoint from;
  while (listener->socket_.is_open()) {
    const auto [error, size] =
        co_await listener->socket_.async_receive_from(asio::buffer(buffer), from, as_tuple);
    // Closing the socket is how the loop is ended: a pending receive reports operation_aborted,
    // one begun afterwards bad_descriptor.
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) co_return;
    // Other receive errors (an ICMP report of an earlier answer, a datagram cut short) concern
    // one datagram only.
    if (error) continue;
    // Only the first `size` bytes belong to this datagram; those behind them may be left from a
    // longer one before.
    const auto response = listener->answer(std::span(buffer).first(size), from);
    if (!response) continue;
    const auto [send_error, sent] =
        co_await listener->socket_.async_send_to(asio::buffer(*response), from, as_tuple);
    if (send_error) {
      tesk::log::get("tesk_discovery")
          ->debug("discovery Response to {} failed: {}", router::to_string(from),
                  send_error.message());
    }
  }
}

asio::awaitable<void> run_discovery_listener(udp::endpoint listen, DiscoverySource source,
                                             std::shared_ptr<SharedState> state) {
  auto bound =
      DiscoveryListener::bind(co_await asio::this_coro::executor, listen, std::move(source));
  // A failed bind is not retried: it is recorded in the state, logged, and the coroutine ends.
  if (!bound) {
    state->update([&](ServiceState& s) { record_bind_failure(s, listen, bound.error()); });
    log_bind_failure(listen, bound.error());
    co_return;
  }
  state->update([&](ServiceState& s) {
    s.push_log(fmt::format("discovery listening on {}", router::to_string(listen)));
  });
  co_await DiscoveryListener::run(std::move(*bound));
}

} // namespace tesk::core
