// The server's current address, shared by the probe, the relays and the NetherNet way: the
// server text is read once, but its name may be looked up again and move to another address
// (server_name_follower.hpp). Safe from any thread.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

#include <functional>
#include <mutex>
#include <vector>

namespace tesk::core {

class ServerEndpoint {
public:
  using Apply = std::function<void(const asio::ip::udp::endpoint&)>;

  explicit ServerEndpoint(asio::ip::udp::endpoint first);

  [[nodiscard]] asio::ip::udp::endpoint current() const;

  // From now on every change is posted to `executor` as `apply(new endpoint)`, in the order of
  // the changes. Returns the endpoint at this moment, taken under the same lock: a change either
  // came before it (and is in the value returned) or is posted.
  asio::ip::udp::endpoint watch(asio::any_io_executor executor, Apply apply);

  // Makes `next` current; true when it differs from the endpoint before, and then every watcher
  // is posted its change.
  bool move_to(const asio::ip::udp::endpoint& next);

private:
  struct Watcher {
    asio::any_io_executor executor;
    Apply apply;
  };

  mutable std::mutex mutex_; // guards both below; nothing else runs while it is held
  asio::ip::udp::endpoint current_;
  std::vector<Watcher> watchers_;
};

} // namespace tesk::core
