// The media relays of NetherNet joins: one of tesk's relays per join, console-facing on an
// ephemeral port of this PC, carrying the console's WebRTC datagrams (ICE, DTLS, SCTP, never
// read) to the server's candidate and back. Each one says when the server first answered
// through it ("joined") and ends once it has carried nothing for the idle timeout.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/router/router.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tesk::core {

struct JoinRelayTiming {
  router::Timing relay; // its idle_timeout also ends a relay that has carried nothing that long
  // A join whose server has sent nothing back this long after the answer is reported as failed.
  std::chrono::steady_clock::duration join_deadline = std::chrono::seconds(20);
  std::chrono::steady_clock::duration check_period = std::chrono::milliseconds(250);
  // Told of each console whose server answered through its relay; may be empty.
  std::function<void(const asio::ip::address& console)> on_joined = nullptr;
};

// "console 192.168.1.20 joined over NetherNet".
std::string joined_line(const asio::ip::address& console);

class JoinRelays : public std::enable_shared_from_this<JoinRelays> {
public:
  JoinRelays(asio::any_io_executor relay_executor, std::shared_ptr<SharedState> state,
             JoinRelayTiming timing = {});

  // Opens a relay to `upstream` for the console at `console` and returns its console-facing
  // port. Safe from any thread. Error: the relay's bind failure.
  Result<std::uint16_t> open(const asio::ip::udp::endpoint& console,
                             const asio::ip::udp::endpoint& upstream);

  // Sessions of every join relay; safe from any thread.
  [[nodiscard]] std::size_t session_count() const;
  // Join relays open now; safe from any thread.
  [[nodiscard]] std::size_t relay_count() const;

private:
  static asio::awaitable<void> watch(std::shared_ptr<JoinRelays> self,
                                     std::shared_ptr<router::Router> relay,
                                     asio::ip::udp::endpoint console,
                                     asio::ip::udp::endpoint upstream);

  asio::any_io_executor executor_;
  std::shared_ptr<SharedState> state_;
  JoinRelayTiming timing_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<router::Router>> relays_;
};

} // namespace tesk::core
