// A second relay on the game port the server's pong names, moved when the port moves.
#include "raknet/game_port_relay.hpp"

#include "raknet/bind_relay.hpp"
#include "tesk/core/server_address.hpp"
#include "tesk/net/coroutine.hpp"

#include <asio/post.hpp>
#include <fmt/format.h>

#include <utility>

namespace tesk::core {

GamePortRelay::GamePortRelay(asio::any_io_executor executor, asio::ip::udp::endpoint listen,
                             asio::ip::udp::endpoint upstream, std::shared_ptr<SharedState> state,
                             router::RelaySetup setup)
    : executor_(std::move(executor)), listen_(listen), state_(std::move(state)),
      setup_(std::move(setup)), upstream_(upstream) {}

bool GamePortRelay::beacon_covers(std::uint16_t port) const {
  return port == LISTEN_PORT || port == listen_.port();
}

std::shared_ptr<router::Router> GamePortRelay::current() {
  const std::lock_guard lock(mutex_);
  return router_;
}

void GamePortRelay::advertise(std::uint64_t advertised_port) {
  // Only a plain handler crosses over: it owns no frame and no work of the caller's context.
  asio::post(executor_, [self = shared_from_this(), advertised_port] {
    self->pending_.push_back(advertised_port);
    if (self->pending_.size() > PENDING_PONGS_KEPT) self->pending_.pop_front();
    if (std::exchange(self->following_, true)) return;
    net::spawn(self->executor_, follow_pending(self), "game port follower");
  });
}

asio::awaitable<void> GamePortRelay::follow_pending(std::shared_ptr<GamePortRelay> self) {
  while (!self->pending_.empty()) {
    const auto port = self->pending_.front();
    self->pending_.pop_front();
    co_await self->follow(port);
  }
  self->following_ = false;
}

void GamePortRelay::ignore(std::uint64_t port) {
  candidate_.reset(); // two pongs in a row name the new port, with nothing between them
  if (ignored_.size() >= IGNORED_PORTS_KEPT) ignored_.clear();
  if (!ignored_.insert(port).second) return;
  state_->update([&](ServiceState& s) { s.push_log(fmt::format("ignoring game port {}", port)); });
}

bool GamePortRelay::confirmed(std::uint16_t port) {
  if (port == followed_) {
    candidate_.reset();
    return false;
  }
  if (followed_ == 0) return true; // the first port: no game runs yet that a move would end
  if (candidate_ != port) {
    candidate_ = port; // a server that names a new port on every probe moves nothing
    return false;
  }
  candidate_.reset();
  return true;
}

asio::awaitable<void> GamePortRelay::follow(std::uint64_t advertised_port) {
  if (!followable_game_port(advertised_port)) {
    ignore(advertised_port);
    co_return;
  }
  const auto port = static_cast<std::uint16_t>(advertised_port);
  if (!confirmed(port)) co_return;
  co_await switch_to(port);
}

asio::awaitable<void> GamePortRelay::switch_to(std::uint16_t port) {
  const auto previous = std::exchange(followed_, port);
  // At once rather than after its sessions idle: the server now takes its players on the new
  // port, and the old one is free again for whatever comes next.
  if (auto old = current()) {
    co_await router::Router::stop(old); // on this executor, the relay's
    {
      const std::lock_guard lock(mutex_);
      router_.reset();
    }
    state_->update([&](ServiceState& s) {
      s.push_log(fmt::format("stopped relaying game port {}", previous));
    });
  }
  if (beacon_covers(port)) co_return;

  const asio::ip::udp::endpoint listen(listen_.address(), port);
  auto bound = bind_relay(executor_, listen, upstream_, setup_, *state_);
  if (!bound) co_return;
  {
    const std::lock_guard lock(mutex_);
    router_ = *bound;
  }
  state_->update([&](ServiceState& s) { s.push_log(fmt::format("relaying game port {}", port)); });
  net::spawn(executor_, router::Router::run(std::move(*bound)), "game port relay");
}

void GamePortRelay::set_upstream(const asio::ip::udp::endpoint& upstream) {
  upstream_ = upstream;
  if (auto relay = current(); relay) {
    if (auto moved = relay->set_upstream(upstream); !moved)
      state_->update([&](ServiceState& s) { s.push_log(moved.error().text()); });
  }
}

std::size_t GamePortRelay::session_count() {
  const auto router = current(); // the relay's table lock is taken after this one is released
  return router ? router->session_count() : 0;
}

} // namespace tesk::core
