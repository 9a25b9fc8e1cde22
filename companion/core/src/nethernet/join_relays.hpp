// The media relays of NetherNet joins: one of tesk's relays per join, console-facing on an
// ephemeral port of this PC, carrying the console's WebRTC datagrams (ICE, DTLS, SCTP, never
// read) to the server's candidate and back. Each one says when the server first answered
// through it ("joined") and ends once it has carried nothing for the idle timeout, or when its
// console has sent nothing through it by the join deadline. A relay takes datagrams from the
// console it was opened for only, and a console address, and all consoles together, have a few
// relays at most: any LAN device can make the bridge open one.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/core/clock.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/router/router.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tesk::core {

struct JoinRelayTiming {
  // Each relay's; its idle_timeout also ends a relay that has carried nothing that long.
  router::RelayPeriods relay;
  // A join whose server has sent nothing back this long after the answer is reported as failed.
  Clock::duration join_deadline = std::chrono::seconds(20);
  Clock::duration check_period = std::chrono::milliseconds(250);
};

// What the join relays tell their owner; each may be empty.
struct JoinRelayHooks {
  // Told of each console whose server answered through its relay.
  std::function<void(const asio::ip::address& console)> on_joined = nullptr;
  router::RelayHooks relay = {}; // each relay's own
};

// How many relays and sessions the joins may hold at once.
struct JoinRelayLimits {
  std::size_t per_console = 16; // relays for one console address: joins one after another
  std::size_t total = 64;       // relays of all consoles
  // Sessions of one relay: the source ports of its one console (one per ICE candidate it uses).
  std::size_t sessions = 4;
  // Sessions of all join relays together may not pass this; 0: the relay's default total, the
  // one the open-file limit allows.
  std::size_t session_total = 0;
};

// The Activity line of a console whose server answered through its relay.
std::string joined_line(const asio::ip::address& console);

class JoinRelays : public std::enable_shared_from_this<JoinRelays> {
public:
  JoinRelays(asio::any_io_executor relay_executor, std::shared_ptr<SharedState> state,
             JoinRelayTiming timing = {}, JoinRelayLimits limits = {}, JoinRelayHooks hooks = {});

  struct OpenFailure {
    bool capped = false; // a limit of JoinRelayLimits, not the system, said no
    Error error;         // "{} join relays open for console {}, the most for one console",
                         // "{} join relays open, the most at once", "{} join sessions open, the
                         // most at once", or the relay's bind failure
    [[nodiscard]] std::string text() const { return error.text(); }
  };

  // Opens a relay to `upstream` for the console at `console` and returns its console-facing
  // port. Safe from any thread; the socket is bound without the lock that the counts take, and a
  // relay being opened counts against the limits as an open one.
  std::expected<std::uint16_t, OpenFailure> open(const asio::ip::udp::endpoint& console,
                                                 const asio::ip::udp::endpoint& upstream);

  // Sessions of every join relay; safe from any thread.
  [[nodiscard]] std::size_t session_count() const;
  // Join relays open now; safe from any thread.
  [[nodiscard]] std::size_t relay_count() const;
  // Relays refused by a limit since the start; safe from any thread.
  [[nodiscard]] std::uint64_t refusals() const;

private:
  // Counts a relay for `console` as being opened, or says which limit refuses it (counted).
  std::optional<OpenFailure> reserve(const asio::ip::address& console);
  static asio::awaitable<void> watch(std::shared_ptr<JoinRelays> self,
                                     std::shared_ptr<router::Router> relay,
                                     asio::ip::udp::endpoint console,
                                     asio::ip::udp::endpoint upstream);

  asio::any_io_executor executor_;
  std::shared_ptr<SharedState> state_;
  JoinRelayTiming timing_;
  JoinRelayHooks hooks_;
  JoinRelayLimits limits_;
  mutable std::mutex mutex_;
  struct Open {
    std::shared_ptr<router::Router> relay;
    asio::ip::address console;
  };
  std::vector<Open> relays_;
  std::vector<asio::ip::address> opening_; // consoles whose relay is being bound, one entry each
  std::uint64_t refusals_ = 0;
};

} // namespace tesk::core
