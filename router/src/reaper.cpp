#include "reaper.hpp"

#include "interfaces.hpp"
#include "router_impl.hpp"
#include "tesk/router/address.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <vector>

namespace tesk::router {

asio::awaitable<void> reap_periodically(std::weak_ptr<Router> relay, Clock::duration period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    {
      const auto router = relay.lock();
      if (!router || router->stopping()) co_return;
      router->reap();
    }
    timer.expires_after(period);
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
}

void Router::reap() {
  auto& impl = *impl_;
  auto& table = *impl.table;
  auto own_subnets = interface_addresses(); // a system call: before taking the lock

  std::vector<udp::endpoint> reaped;
  std::vector<std::shared_ptr<udp::socket>> quiet; // return tasks to end
  {
    const auto now = table.now();
    const std::lock_guard lock(table.mutex);
    if (own_subnets) table.own_subnets.swap(*own_subnets);

    for (auto entry = table.sessions.begin(); entry != table.sessions.end();) {
      if (now - entry->second.last_active < impl.idle_timeout) {
        ++entry;
        continue;
      }
      reaped.push_back(entry->first);
      table.retired.insert_or_assign(entry->second.socket.get(),
                                     Retired{entry->first, entry->second.socket, now});
      entry = table.sessions.erase(entry);
    }

    // Kept until the task's own clean-up removes it, so a cancel that raced with the
    // task's next wait is repeated on the next pass.
    for (auto record = table.retired.begin(); record != table.retired.end();) {
      if (now - record->second.last_active < impl.idle_timeout) {
        ++record;
      } else if (auto alive = record->second.socket.lock()) {
        quiet.push_back(std::move(alive));
        ++record;
      } else {
        record = table.retired.erase(record);
      }
    }
  }

  for (const auto& console : reaped)
    table.log->info("reaping idle session {}", to_string(console));
  for (const auto& socket : quiet) {
    std::error_code ignored;
    socket->cancel(ignored);
  }
}

} // namespace tesk::router
