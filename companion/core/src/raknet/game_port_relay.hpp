// The relay on the game port that the server advertises. A console that joins a game it
// found on the local network connects to the port named in the server's pong, not to the
// port the pong came from; when the server names a port other than 19132, a second relay
// listens there and carries that traffic to the same server.
#pragma once

#include "tesk/core/service_state.hpp"
#include "tesk/router/router.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace tesk::core {

// Ports below 1024 are the system's: a relay running as root must not take them over.
inline constexpr std::uint64_t LOWEST_GAME_PORT = 1024;
inline constexpr std::uint64_t HIGHEST_GAME_PORT = 65535;
// Out-of-range values remembered, so that each is logged once (forgotten all at once beyond).
inline constexpr std::size_t IGNORED_PORTS_KEPT = 16;
// Ports of the newest pongs kept while the relay's executor is busy with a move.
inline constexpr std::size_t PENDING_PONGS_KEPT = 8;

// A port the game port relay may listen on: LOWEST_GAME_PORT..HIGHEST_GAME_PORT, compared
// before any narrowing, so that 85668 is not taken for 20132.
constexpr bool followable_game_port(std::uint64_t port) {
  return port >= LOWEST_GAME_PORT && port <= HIGHEST_GAME_PORT;
}

class GamePortRelay : public std::enable_shared_from_this<GamePortRelay> {
public:
  // `executor` is the relay's: every relay, and follow(), runs there. `listen` is the
  // beacon's listen address: the game port relay listens on its host, and never on its port,
  // on 19132 or on port 0. `setup` is the relay's.
  GamePortRelay(asio::any_io_executor executor, asio::ip::udp::endpoint listen,
                asio::ip::udp::endpoint upstream, std::shared_ptr<SharedState> state,
                router::RelaySetup setup = {});

  // From any thread, with the IPv4 game port of each successful probe's pong (the status
  // field's number before narrowing). Returns at once: follow() takes the ports in order on
  // the relay's executor, so no other context ever waits for the relay's work.
  void advertise(std::uint64_t advertised_port);

  // One pong's port, on the relay's executor, one call at a time. A port outside
  // LOWEST_GAME_PORT..HIGHEST_GAME_PORT is ignored (an Activity line once per value). The first
  // port is followed at once; a new port after it only when two pongs in a row name it: then the
  // relay on the old port stops (its sessions end) and one starts on the new port unless the beacon
  // covers it, each step with its Activity line (a failed bind as the beacon's, with `last_error`);
  // a port that could not be bound is tried again only after the advertised port has changed.
  asio::awaitable<void> follow(std::uint64_t advertised_port);

  // On the relay's executor, when the server has moved to `upstream`: the relay on the game
  // port relays there (its sessions end, as Router::set_upstream says), and so does any relay
  // started later.
  void set_upstream(const asio::ip::udp::endpoint& upstream);

  // Sessions of the game port relay; 0 while none runs. From any thread.
  std::size_t session_count();

private:
  static asio::awaitable<void> follow_pending(std::shared_ptr<GamePortRelay> self);
  [[nodiscard]] bool beacon_covers(std::uint16_t port) const;
  [[nodiscard]] bool confirmed(std::uint16_t port);
  void ignore(std::uint64_t port);
  asio::awaitable<void> switch_to(std::uint16_t port);
  std::shared_ptr<router::Router> current();

  const asio::any_io_executor executor_;
  const asio::ip::udp::endpoint listen_;
  const std::shared_ptr<SharedState> state_;
  const router::RelaySetup setup_;

  // Used on the relay's executor only.
  asio::ip::udp::endpoint upstream_;
  std::uint16_t followed_ = 0;             // the port followed last; 0 before the first
  std::optional<std::uint16_t> candidate_; // a new port named by the previous pong
  std::set<std::uint64_t> ignored_;        // out-of-range values already logged
  std::deque<std::uint64_t> pending_;      // ports advertised and not yet followed
  bool following_ = false;                 // follow_pending() runs

  std::mutex mutex_; // guards router_; never held with another lock or across a wait
  std::shared_ptr<router::Router> router_;
};

} // namespace tesk::core
