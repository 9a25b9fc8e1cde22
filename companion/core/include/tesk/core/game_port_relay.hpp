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
#include <memory>
#include <mutex>

namespace tesk::core {

class GamePortRelay {
public:
  // `listen` is the beacon's listen address: the game port relay listens on its host, and
  // never on its port, on 19132 or on port 0. `timing` is the relay's.
  GamePortRelay(asio::any_io_executor executor, asio::ip::udp::endpoint listen,
                asio::ip::udp::endpoint upstream, std::shared_ptr<SharedState> state,
                router::Timing timing = {});

  // Called with the IPv4 game port of every successful probe's pong, from one task at a
  // time. When the port differs from the last one: stops the relay on the old port (its
  // sessions end), then starts one on the new port unless the beacon covers it. Activity:
  // "stopped relaying game port {}", "relaying game port {}", or the beacon's bind-failure
  // line with `last_error`; a port that could not be bound is tried again only after the
  // advertised port has changed.
  asio::awaitable<void> follow(std::uint16_t advertised_port);

  // Sessions of the game port relay; 0 while none runs.
  std::size_t session_count();

private:
  [[nodiscard]] bool beacon_covers(std::uint16_t port) const;
  std::shared_ptr<router::Router> current();

  const asio::any_io_executor executor_;
  const asio::ip::udp::endpoint listen_;
  const asio::ip::udp::endpoint upstream_;
  const std::shared_ptr<SharedState> state_;
  const router::Timing timing_;

  std::uint16_t followed_ = 0; // the last advertised port; used by follow() only

  std::mutex mutex_; // guards router_; never held with another lock or across a wait
  std::shared_ptr<router::Router> router_;
};

} // namespace tesk::core
