#include "tesk/router/router.hpp"

#include "datagram_batch.hpp"
#include "interfaces.hpp"
#include "reaper.hpp"
#include "return_task.hpp"
#include "router_impl.hpp"
#include "tesk/base/log.hpp"
#include "tesk/router/address.hpp"
#include "tesk/router/forwarding_loop.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <vector>

namespace tesk::router {

Router::Router(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Router::~Router() = default;

Result<std::shared_ptr<Router>> Router::bind(const asio::any_io_executor& executor,
                                             const udp::endpoint& listen,
                                             const udp::endpoint& upstream, Timing timing) {
  if (auto loop = check_forwarding_loop(listen, upstream); !loop) {
    return std::unexpected(std::move(loop.error()));
  }

  auto socket = std::make_shared<udp::socket>(executor);
  std::error_code error;
  socket->open(listen.protocol(), error);
  if (!error) socket->bind(listen, error);
  // The loop and the return tasks read and send without blocking and wait for
  // readiness only when the socket has nothing or no room.
  if (!error) socket->non_blocking(true, error);
  if (error) return fail(error, fmt::format("binding router socket on {}", to_string(listen)));

  auto log = tesk::log::get("tesk_router");
  auto table = std::make_shared<SessionTable>(std::move(timing.now), std::move(log));
  if (auto own = interface_addresses()) table->own_subnets = std::move(*own);

  auto impl = std::make_unique<Impl>();
  impl->executor = executor;
  impl->upstream = upstream;
  impl->socket = std::move(socket);
  impl->table = std::move(table);
  impl->idle_timeout = timing.idle_timeout;
  impl->reap_period = timing.reap_period;
  return std::shared_ptr<Router>(new Router(std::move(impl)));
}

asio::awaitable<void> Router::run(std::shared_ptr<Router> router) {
  constexpr auto as_result = asio::experimental::as_tuple(asio::use_awaitable);
  auto& impl = *router->impl_;
  // The reaper runs beside the loop on its own timer, so a tick never disturbs a
  // pending receive.
  asio::co_spawn(impl.executor, reap_periodically(router, impl.reap_period), asio::detached);

  impl.running_loops.fetch_add(1, std::memory_order_acq_rel);
  const auto batch = std::make_unique<DatagramBatch>(); // for the life of the loop
  bool wait_first = false;
  while (!impl.table->stopping.load(std::memory_order_relaxed)) {
    if (wait_first) {
      auto [wait_error] = co_await impl.socket->async_wait(udp::socket::wait_read, as_result);
      if (wait_error == asio::error::operation_aborted) continue; // by stop()
      if (wait_error) impl.table->log->debug("recv_from: {}", wait_error.message());
    }
    // Read what is queued without a trip through the scheduler; wait only when empty.
    std::error_code error;
    const std::size_t count = receive_batch(*impl.socket, *batch, error);
    // After a failed receive too: a failure that repeats must not spin the loop.
    wait_first = error || burst_drained_queue(count);
    if (error) {
      if (error != asio::error::would_block)
        impl.table->log->debug("recv_from: {}", error.message());
      continue;
    }
    // Consecutive datagrams of one console share one lookup and one send call.
    for (std::size_t first = 0; first < count;) {
      std::size_t last = first + 1;
      while (last < count && batch->peers[last] == batch->peers[first])
        ++last;
      first += co_await router->forward(batch->peers[first], *batch, first, last);
    }
  }
  impl.running_loops.fetch_sub(1, std::memory_order_acq_rel);
}

asio::awaitable<void> Router::stop(std::shared_ptr<Router> router) {
  // Every 20 ms until the loop and the return tasks have ended: a task that was about to
  // wait when the sockets were cancelled misses that cancel and gets the next one.
  constexpr auto retry = std::chrono::milliseconds(20);
  auto& impl = *router->impl_;
  auto& table = *impl.table;
  table.stopping.store(true);
  asio::steady_timer pause(impl.executor);
  for (;;) {
    std::vector<std::shared_ptr<udp::socket>> upstreams;
    {
      const std::lock_guard lock(table.mutex);
      for (const auto& [console, session] : table.sessions)
        upstreams.push_back(session.socket);
      for (const auto& [key, record] : table.retired) {
        if (auto socket = record.socket.lock()) upstreams.push_back(std::move(socket));
      }
    }
    std::error_code ignored;
    impl.socket->cancel(ignored);
    for (const auto& upstream : upstreams)
      upstream->cancel(ignored);
    upstreams.clear();
    if (impl.running_loops.load(std::memory_order_acquire) == 0 &&
        table.return_tasks.load(std::memory_order_acquire) == 0)
      break;
    pause.expires_after(retry);
    co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  // Nothing uses the listen socket any more: closing it frees the port now rather than when
  // the last holder of the Router lets go.
  std::error_code ignored;
  impl.socket->close(ignored);
}

asio::awaitable<std::size_t> Router::forward(const udp::endpoint& from, DatagramBatch& batch,
                                             std::size_t first, std::size_t last) {
  auto& impl = *impl_;
  auto& table = *impl.table;
  const auto failed = [&](std::size_t at, const Error& error) {
    table.log->warn("forwarding {}B from {}: {}", batch.sizes[at], to_string(from), error.text());
    return at - first + 1;
  };

  std::shared_ptr<udp::socket> upstream;
  {
    const auto now = table.now();
    const std::lock_guard lock(table.mutex);
    if (const auto entry = table.sessions.find(from); entry != table.sessions.end()) {
      entry->second.last_active = now;
      upstream = entry->second.socket;
    } else if (!is_local_sender(from.address(), table.own_subnets)) {
      impl.foreign_drops.fetch_add(last - first, std::memory_order_relaxed);
      table.log->debug("dropped {} datagram(s) from {}: not on the local network", last - first,
                       to_string(from));
      co_return last - first;
    } else {
      auto opened = open_session(from);
      if (!opened) co_return failed(first, opened.error());
      upstream = *opened;
      table.sessions.insert_or_assign(from, Session{upstream, now});
      table.log->info("new session {} -> {}", to_string(from), to_string(impl.upstream));
    }
  }

  for (std::size_t next = first; next < last;) {
    std::error_code error;
    next += send_batch(*upstream, batch, next, last, nullptr, error);
    if (error == asio::error::would_block) {
      std::tie(error, std::ignore) =
          co_await upstream->async_send(asio::buffer(batch.buffers[next].data(), batch.sizes[next]),
                                        asio::experimental::as_tuple(asio::use_awaitable));
      if (!error) ++next;
    }
    if (error) co_return failed(next, Error(error, "send to upstream"));
  }
  co_return last - first;
}

Result<std::shared_ptr<udp::socket>> Router::open_session(const udp::endpoint& console) {
  auto& impl = *impl_;
  auto upstream = std::make_shared<udp::socket>(impl.executor);
  std::error_code error;
  upstream->open(impl.upstream.protocol(), error);
  if (!error) upstream->bind(udp::endpoint(impl.upstream.protocol(), 0), error);
  if (!error) upstream->non_blocking(true, error);
  if (error) return fail(error, "bind upstream socket");

  upstream->connect(impl.upstream, error);
  if (error) {
    std::error_code ignored;
    upstream->close(ignored);
    return fail(error, fmt::format("connecting upstream {}", to_string(impl.upstream)));
  }

  impl.table->return_tasks.fetch_add(1, std::memory_order_acq_rel);
  asio::co_spawn(impl.executor, carry_replies(console, upstream, impl.socket, impl.table),
                 asio::detached);
  return upstream;
}

std::size_t Router::session_count() {
  const std::lock_guard lock(impl_->table->mutex);
  return impl_->table->sessions.size();
}

bool Router::stopping() const {
  return impl_->table->stopping.load(std::memory_order_relaxed);
}

std::uint64_t Router::foreign_drops() const {
  return impl_->foreign_drops.load(std::memory_order_relaxed);
}

udp::endpoint Router::local_endpoint() const {
  std::error_code ignored;
  return impl_->socket->local_endpoint(ignored);
}

const udp::endpoint& Router::upstream() const {
  return impl_->upstream;
}

} // namespace tesk::router
