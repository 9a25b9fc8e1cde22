// The server's current address and the posts to its watchers.
#include "server/server_endpoint.hpp"

#include <asio/post.hpp>

namespace tesk::core {

using asio::ip::udp;

ServerEndpoint::ServerEndpoint(udp::endpoint first) : current_(std::move(first)) {}

udp::endpoint ServerEndpoint::current() const {
  const std::lock_guard lock(mutex_);
  return current_;
}

udp::endpoint ServerEndpoint::watch(asio::any_io_executor executor, Apply apply) {
  const std::lock_guard lock(mutex_);
  watchers_.push_back({std::move(executor), std::move(apply)});
  return current_;
}

bool ServerEndpoint::move_to(const udp::endpoint& next) {
  const std::lock_guard lock(mutex_);
  if (next == current_) return false;
  current_ = next;
  // Posted under the lock, so two moves reach each watcher in their order; a post runs nothing.
  for (const auto& watcher : watchers_)
    asio::post(watcher.executor, [apply = watcher.apply, next] { apply(next); });
  return true;
}

} // namespace tesk::core
