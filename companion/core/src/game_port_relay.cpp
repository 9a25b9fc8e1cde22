#include "tesk/core/game_port_relay.hpp"

#include "bind_failure.hpp"
#include "tesk/core/server_address.hpp"
#include "tesk/router/forwarding_loop.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <utility>

namespace tesk::core {

GamePortRelay::GamePortRelay(asio::any_io_executor executor, asio::ip::udp::endpoint listen,
                             asio::ip::udp::endpoint upstream, std::shared_ptr<SharedState> state,
                             router::Timing timing)
    : executor_(std::move(executor)), listen_(listen), upstream_(upstream),
      state_(std::move(state)), timing_(std::move(timing)) {}

bool GamePortRelay::beacon_covers(std::uint16_t port) const {
  return port == 0 || port == LISTEN_PORT || port == listen_.port();
}

std::shared_ptr<router::Router> GamePortRelay::current() {
  const std::lock_guard lock(mutex_);
  return router_;
}

asio::awaitable<void> GamePortRelay::follow(std::uint16_t advertised_port) {
  if (advertised_port == followed_) co_return;
  const auto previous = std::exchange(followed_, advertised_port);

  // At once rather than after its sessions idle: the server now takes its players on the new
  // port, and the old one is free again for whatever comes next.
  if (auto old = current()) {
    // On the relay's own worker, which alone uses the relay's sockets.
    co_await asio::co_spawn(executor_, router::Router::stop(old), asio::use_awaitable);
    {
      const std::lock_guard lock(mutex_);
      router_.reset();
    }
    state_->update([&](ServiceState& s) {
      s.push_log(fmt::format("stopped relaying game port {}", previous));
    });
  }
  if (beacon_covers(advertised_port)) co_return;

  const asio::ip::udp::endpoint listen(listen_.address(), advertised_port);
  if (auto loop = router::check_forwarding_loop(listen, upstream_); !loop) {
    state_->update([&](ServiceState& s) {
      s.push_log(loop.error().text());
      s.last_error = loop.error().text();
    });
    co_return;
  }
  auto bound = router::Router::bind(executor_, listen, upstream_, timing_);
  if (!bound) {
    state_->update([&](ServiceState& s) { record_bind_failure(s, listen, bound.error()); });
    co_return;
  }
  {
    const std::lock_guard lock(mutex_);
    router_ = *bound;
  }
  state_->update(
      [&](ServiceState& s) { s.push_log(fmt::format("relaying game port {}", advertised_port)); });
  asio::co_spawn(executor_, router::Router::run(std::move(*bound)), asio::detached);
}

std::size_t GamePortRelay::session_count() {
  const auto router = current(); // the relay's table lock is taken after this one is released
  return router ? router->session_count() : 0;
}

} // namespace tesk::core
