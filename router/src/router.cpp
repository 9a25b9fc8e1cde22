// The relay: its loop over the listen socket, forwarding to the sessions' upstream
// sockets, stopping, and the reaper's pass.
#include "tesk/router/router.hpp"

#include "datagram_batch.hpp"
#include "reaper.hpp"
#include "relay_shared.hpp"
#include "return_task.hpp"
#include "session_table.hpp"
#include "tesk/base/log.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"
#include "tesk/net/forwarding_loop.hpp"
#include "tesk/proto/offline.hpp"
#include "tesk/router/line_limiter.hpp"
#include "tesk/router/send_failure.hpp"

#include <asio/steady_timer.hpp>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tesk::router {

using net::as_result;
using net::check_forwarding_loop;
using net::own_subnets;
using net::spawn;
using net::Subnet;
using net::to_string;

namespace {

// Reports each step that datagrams [first, last) of `batch`, all from `from`, hold, once.
void report_steps(const std::function<void(const udp::endpoint&, ConsoleStep)>& report,
                  const udp::endpoint& from, const DatagramBatch& batch, std::size_t first,
                  std::size_t last) {
  bool search = false;
  bool join = false;
  for (std::size_t at = first; at < last; ++at) {
    if (batch.sizes[at] == 0) continue;
    const auto id = static_cast<std::uint8_t>(batch.buffers[at][0]);
    search = search || id == proto::UNCONNECTED_PING_ID ||
             id == proto::UNCONNECTED_PING_OPEN_CONNECTIONS_ID;
    join = join || id == proto::OPEN_CONNECTION_REQUEST_1_ID;
  }
  if (search) report(from, ConsoleStep::search);
  if (join) report(from, ConsoleStep::join);
}

} // namespace

struct Router::Impl {
  asio::any_io_executor executor;
  std::shared_ptr<udp::socket> socket; // console-facing, bound to the listen address
  std::shared_ptr<RelayShared> shared;
  std::shared_ptr<SessionTable> table;
  RelayPeriods periods;
  RelayHooks hooks;
  std::function<void(const udp::endpoint&)> before_session_lookup; // tests only
  std::atomic<std::uint64_t> foreign_drops{0};
  std::atomic<std::uint64_t> reopens{0}; // sessions' sockets re-opened
  std::function<std::error_code(const udp::endpoint&)> upstream_send_fault; // tests only
  std::atomic<unsigned> running_loops{0}; // Router::run calls that have not returned

  // Relays datagrams [first, last) of `batch`, all from `from`, through that console's
  // session, in order. Returns how many it consumed: all of them, or up to and including
  // the first that failed (logged), so the caller retries the rest.
  asio::awaitable<std::size_t> forward(const udp::endpoint& from, DatagramBatch& batch,
                                       std::size_t first, std::size_t last);
  // The upstream socket for `from`'s datagrams, opening a session and starting its return
  // task when needed; null when the datagrams are to be dropped (logged here).
  Result<std::shared_ptr<udp::socket>> session_for(const udp::endpoint& from, std::size_t count);
  // Gives `from`'s session a fresh socket in place of `broken`, whose send failed with
  // `reason` because its source address is gone, and starts the fresh socket's return task.
  // The session's socket now, or null when the session is gone.
  Result<std::shared_ptr<udp::socket>> reopen(const udp::endpoint& from,
                                              const std::shared_ptr<udp::socket>& broken,
                                              const std::error_code& reason);
  void reap();
};

Router::Router(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Router::~Router() = default;

Router::Bound Router::bind(const asio::any_io_executor& executor, const udp::endpoint& listen,
                           const udp::endpoint& upstream, RelaySetup setup, SessionLimits limits) {
  auto interfaces = own_subnets();
  const std::span<const Subnet> own =
      interfaces ? std::span<const Subnet>(*interfaces) : std::span<const Subnet>();
  if (auto loop = check_forwarding_loop(listen, upstream, own); !loop) {
    return std::unexpected(BindFailure{BindFailure::Reason::points_back, std::move(loop.error())});
  }

  auto socket = std::make_shared<udp::socket>(executor);
  std::error_code error;
  socket->open(listen.protocol(), error);
  if (!error) socket->bind(listen, error);
  // The loop and the return tasks read and send without blocking and wait for
  // readiness only when the socket has nothing or no room.
  if (!error) socket->non_blocking(true, error);
  if (error) {
    return std::unexpected(
        BindFailure{BindFailure::Reason::socket,
                    Error(error, fmt::format("binding router socket on {}", to_string(listen)))});
  }

  if (limits.total == 0) limits.total = default_session_total();
  auto table = std::make_shared<SessionTable>(executor, upstream, limits);
  if (interfaces) table->set_own_subnets(std::move(*interfaces));

  auto impl = std::make_unique<Impl>();
  impl->executor = executor;
  impl->socket = std::move(socket);
  impl->shared =
      std::make_shared<RelayShared>(std::move(setup.test.now), tesk::log::get("tesk_router"));
  impl->table = std::move(table);
  impl->periods = setup.periods;
  impl->hooks = std::move(setup.hooks);
  impl->before_session_lookup = std::move(setup.test.before_session_lookup);
  impl->upstream_send_fault = std::move(setup.test.upstream_send_fault);
  impl->shared->console_send_fault = std::move(setup.test.console_send_fault);
  return std::shared_ptr<Router>(new Router(std::move(impl)));
}

asio::awaitable<void> Router::run(std::shared_ptr<Router> router) {
  auto& impl = *router->impl_;
  auto& shared = *impl.shared;
  // The reaper runs beside the loop on its own timer, so a tick never disturbs a
  // pending receive.
  auto pass = [relay = std::weak_ptr<Router>(router)] {
    const auto alive = relay.lock();
    if (!alive || alive->stopping()) return false;
    alive->reap();
    return true;
  };
  spawn(impl.executor, reap_periodically(std::move(pass), impl.periods.reap_period), "idle reaper");

  impl.running_loops.fetch_add(1, std::memory_order_acq_rel);
  const auto batch = std::make_unique<DatagramBatch>(); // for the life of the loop
  bool wait_first = false;
  while (!shared.stopping.load(std::memory_order_relaxed)) {
    if (wait_first) {
      auto [wait_error] = co_await impl.socket->async_wait(udp::socket::wait_read, as_result);
      if (wait_error == asio::error::operation_aborted) continue; // by stop()
      if (wait_error) shared.log->debug("recv_from: {}", wait_error.message());
    }
    // Read what is queued without a trip through the scheduler; wait only when empty.
    std::error_code error;
    std::size_t count = receive_batch(*impl.socket, *batch, error);
    // After a failed receive too: a failure that repeats must not spin the loop.
    wait_first = error || burst_drained_queue(count);
    if (error) {
      if (error != asio::error::would_block) shared.log->debug("recv_from: {}", error.message());
      continue;
    }
    count = drop_oversize(*batch, count, [&](const udp::endpoint& from) {
      const auto drops = shared.oversize_drops.fetch_add(1, std::memory_order_relaxed) + 1;
      shared.log->debug("dropped a datagram from {}: longer than {} bytes ({} dropped so far)",
                        to_string(from), DATAGRAM_BUFFER, drops);
    });
    // Consecutive datagrams of one console share one lookup and one send call. A stop
    // that came while a send waited ends the batch at once.
    for (std::size_t first = 0;
         first < count && !shared.stopping.load(std::memory_order_relaxed);) {
      std::size_t last = first + 1;
      while (last < count && batch->peers[last] == batch->peers[first])
        ++last;
      first += co_await impl.forward(batch->peers[first], *batch, first, last);
    }
  }
  impl.running_loops.fetch_sub(1, std::memory_order_acq_rel);
}

asio::awaitable<void> Router::stop(std::shared_ptr<Router> router) {
  // Every 20 ms until the loop and the return tasks have ended: a task that was about to
  // wait when the sockets were cancelled misses that cancel and gets the next one.
  constexpr auto retry = std::chrono::milliseconds(20);
  auto& impl = *router->impl_;
  impl.shared->stopping.store(true);
  asio::steady_timer pause(impl.executor);
  for (;;) {
    std::error_code ignored;
    impl.socket->cancel(ignored);
    for (const auto& upstream : impl.table->sockets_to_cancel())
      upstream->cancel(ignored);
    if (impl.running_loops.load(std::memory_order_acquire) == 0 &&
        impl.shared->return_tasks.load(std::memory_order_acquire) == 0)
      break;
    pause.expires_after(retry);
    co_await pause.async_wait(as_result);
  }
  // Nothing uses the listen socket any more: closing it frees the port now rather than when
  // the last holder of the Router lets go.
  std::error_code ignored;
  impl.socket->close(ignored);
}

asio::awaitable<std::size_t> Router::Impl::forward(const udp::endpoint& from, DatagramBatch& batch,
                                                   std::size_t first, std::size_t last) {
  const auto failed = [&](std::size_t at, const Error& error) {
    if (const auto covered = table->upstream_failure_line(from, shared->now())) {
      auto line =
          fmt::format("forwarding {}B from {}: {}", batch.sizes[at], to_string(from), error.text());
      if (const auto& cause = error.system_cause()) line += ": " + cause->message();
      shared->log->warn(with_held_back(std::move(line), *covered));
    }
    return at - first + 1;
  };

  if (before_session_lookup) before_session_lookup(from);
  auto found = session_for(from, last - first);
  if (!found) co_return failed(first, found.error());
  auto session = std::move(*found);
  if (!session) co_return last - first;
  if (hooks.on_console_step) report_steps(hooks.on_console_step, from, batch, first, last);

  bool reopened = false;
  for (std::size_t next = first; next < last;) {
    std::error_code error = upstream_send_fault ? upstream_send_fault(from) : std::error_code{};
    if (!error) next += send_batch(*session, batch, next, last, nullptr, error);
    if (error == asio::error::would_block) {
      std::tie(error, std::ignore) = co_await session->async_send(
          asio::buffer(batch.buffers[next].data(), batch.sizes[next]), as_result);
      if (!error) ++next;
    }
    if (!error) continue;
    // A socket whose source address is gone never sends again: the session goes on with a
    // fresh one, once per run of datagrams. Any other failure leaves the session as it is.
    if (!reopened && source_address_gone(error)) {
      reopened = true;
      auto fresh = reopen(from, session, error);
      if (!fresh) co_return failed(next, fresh.error());
      if (*fresh) {
        session = std::move(*fresh);
        continue; // the same datagram again, on the fresh socket
      }
    }
    co_return failed(next, Error(error, "send to upstream"));
  }
  shared->forwarded.fetch_add(last - first, std::memory_order_relaxed);
  co_return last - first;
}

Result<std::shared_ptr<udp::socket>>
Router::Impl::reopen(const udp::endpoint& from, const std::shared_ptr<udp::socket>& broken,
                     const std::error_code& reason) {
  auto reopened = table->reopen(from, broken.get());
  if (!reopened) {
    return std::unexpected(
        std::move(reopened.error())
            .context(fmt::format("send to upstream: {}; re-opening the socket", reason.message())));
  }
  if (!reopened->opened) return std::move(reopened->socket);
  std::error_code ignored;
  broken->cancel(ignored); // its return task ends; the reaper repeats the cancel if it raced
  reopens.fetch_add(1, std::memory_order_relaxed);
  shared->log->info("session {} -> {}: sending from {} failed ({}); re-opened from {}",
                    to_string(from), to_string(table->upstream()),
                    to_string(broken->local_endpoint(ignored)), reason.message(),
                    to_string(reopened->socket->local_endpoint(ignored)));
  shared->return_tasks.fetch_add(1, std::memory_order_acq_rel);
  spawn(executor, carry_replies(from, reopened->socket, socket, shared, table), "session return");
  return std::move(reopened->socket);
}

Result<std::shared_ptr<udp::socket>> Router::Impl::session_for(const udp::endpoint& from,
                                                               std::size_t count) {
  using Kind = Admission::Kind;
  auto admitted = table->admit(from, shared->now(), shared->stopping);
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  // The table's lock is released: from here on anything may run, the new task included.
  auto& admission = *admitted;
  if (admission.to_end) {
    std::error_code ignored;
    admission.to_end->cancel(ignored);
  }
  switch (admission.kind) {
  case Kind::existing:
    return std::move(admission.socket);
  case Kind::opened:
    shared->log->info("new session {} -> {}", to_string(from), to_string(table->upstream()));
    shared->return_tasks.fetch_add(1, std::memory_order_acq_rel);
    spawn(executor, carry_replies(from, admission.socket, socket, shared, table), "session return");
    return std::move(admission.socket);
  case Kind::foreign:
    foreign_drops.fetch_add(count, std::memory_order_relaxed);
    if (hooks.on_foreign_drop) hooks.on_foreign_drop(count);
    shared->log->debug("dropped {} datagram(s) from {}: not on the local network", count,
                       to_string(from));
    break;
  case Kind::own_upstream:
    shared->log->debug("dropped {} datagram(s) from {}: sent by this relay's own upstream socket",
                       count, to_string(from));
    break;
  case Kind::not_admitted:
    shared->log->debug("dropped {} datagram(s) from {}: not the console this relay is for", count,
                       to_string(from));
    break;
  case Kind::capped:
    if (admission.refusals_to_log > 0) {
      shared->log->warn("refused {} new session(s), the latest for {}: at the limit of {} "
                        "sessions {}",
                        admission.refusals_to_log, to_string(from), admission.limit,
                        admission.per_address ? "from one address" : "in all");
    }
    break;
  case Kind::stopping:
    break;
  }
  return std::shared_ptr<udp::socket>{};
}

Result<void> Router::set_upstream(const udp::endpoint& upstream) {
  auto interfaces = own_subnets();
  const std::span<const Subnet> own =
      interfaces ? std::span<const Subnet>(*interfaces) : std::span<const Subnet>();
  if (auto loop = check_forwarding_loop(local_endpoint(), upstream, own); !loop)
    return std::unexpected(std::move(loop.error()));
  // Cancelled after the table's lock; the reaper repeats it until each task has ended.
  const auto ended = impl_->table->set_upstream(upstream);
  for (const auto& socket : ended) {
    std::error_code ignored;
    socket->cancel(ignored);
  }
  impl_->shared->log->info("relaying to {} now; {} session(s) ended", to_string(upstream),
                           ended.size());
  return {};
}

void Router::reap() {
  impl_->reap();
}

void Router::Impl::reap() {
  if (auto own = own_subnets()) table->set_own_subnets(std::move(*own));
  const auto now = shared->now();
  const auto reaped = table->retire_idle(now, periods.idle_timeout);
  const auto quiet = table->quiet_reaped(now, periods.idle_timeout);
  for (const auto& console : reaped)
    shared->log->info("reaping idle session {}", to_string(console));
  for (const auto& upstream_socket : quiet) {
    std::error_code ignored;
    upstream_socket->cancel(ignored);
  }
}

std::size_t Router::session_count() {
  return impl_->table->size();
}

bool Router::stopping() const {
  return impl_->shared->stopping.load(std::memory_order_relaxed);
}

RelayCounts Router::counts() const {
  return {.forwarded = impl_->shared->forwarded.load(std::memory_order_relaxed),
          .returned = impl_->shared->returned.load(std::memory_order_relaxed),
          .console_send_drops = impl_->shared->console_send_drops.load(std::memory_order_relaxed),
          .reopened = impl_->reopens.load(std::memory_order_relaxed)};
}

std::uint64_t Router::foreign_drops() const {
  return impl_->foreign_drops.load(std::memory_order_relaxed);
}

udp::endpoint Router::local_endpoint() const {
  std::error_code ignored;
  return impl_->socket->local_endpoint(ignored);
}

} // namespace tesk::router
