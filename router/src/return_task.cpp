// The return task of one session.
#include "return_task.hpp"

#include "datagram_batch.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"
#include "tesk/router/line_limiter.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

namespace tesk::router {

using net::as_result;
using net::to_string;

namespace {

// The rest of a burst the console-facing socket had no room for, sent one by one as
// room appears. Copied out first: the borrowed batch goes back before any wait. A send that
// fails drops that datagram only; returns how many were dropped and the last reason.
asio::awaitable<std::pair<std::size_t, std::error_code>>
send_rest(udp::socket& listener, const udp::endpoint& console,
          std::vector<std::vector<std::byte>> rest, const RelayShared& shared) {
  std::size_t dropped = 0;
  std::error_code reason;
  for (const auto& datagram : rest) {
    std::error_code error =
        shared.console_send_fault ? shared.console_send_fault(console) : std::error_code{};
    if (!error) {
      std::tie(error, std::ignore) =
          co_await listener.async_send_to(asio::buffer(datagram), console, as_result);
    }
    if (error == asio::error::operation_aborted) co_return std::pair(dropped, error);
    if (error) {
      ++dropped;
      reason = error;
    }
  }
  co_return std::pair(dropped, reason);
}

} // namespace

asio::awaitable<void> carry_replies(udp::endpoint console, std::shared_ptr<udp::socket> upstream,
                                    std::shared_ptr<udp::socket> listener,
                                    std::shared_ptr<RelayShared> shared,
                                    std::shared_ptr<SessionTable> table) {
  LineLimiter failures; // the lines about failed sends to the console; this task's own
  bool wait_first = false;
  while (!shared->stopping.load(std::memory_order_relaxed)) {
    if (wait_first) {
      auto [wait_error] = co_await upstream->async_wait(udp::socket::wait_read, as_result);
      if (wait_error == asio::error::operation_aborted) break; // ended by the reaper or stop
      if (wait_error) {
        shared->log->debug("upstream recv for {}: {}", to_string(console), wait_error.message());
        break;
      }
    }

    // Read what is queued without a trip through the scheduler; wait only when empty.
    auto batch = shared->batches.acquire();
    std::error_code error;
    std::size_t count = receive_batch(*upstream, *batch, error);
    if (error) {
      shared->batches.release(std::move(batch));
      if (error == asio::error::would_block) {
        wait_first = true;
        continue;
      }
      shared->log->debug("upstream recv for {}: {}", to_string(console), error.message());
      break;
    }
    const auto received_at = shared->now();
    wait_first = burst_drained_queue(count);
    count = drop_oversize(*batch, count, [&](const udp::endpoint&) {
      const auto drops = shared->oversize_drops.fetch_add(1, std::memory_order_relaxed) + 1;
      shared->log->debug(
          "dropped a server datagram for {}: longer than {} bytes ({} dropped so far)",
          to_string(console), DATAGRAM_BUFFER, drops);
    });
    if (count == 0) {
      shared->batches.release(std::move(batch));
      continue;
    }

    // A send that fails drops that datagram (counted), never the session: over a short
    // outage of the console's network the game lives on, and sessions end by the idle
    // rules alone.
    std::size_t dropped = 0;
    std::error_code reason;
    std::size_t next = 0;
    while (next < count) {
      error = shared->console_send_fault ? shared->console_send_fault(console) : std::error_code{};
      if (!error) next += send_batch(*listener, *batch, next, count, &console, error);
      if (!error || error == asio::error::would_block) break;
      ++dropped; // the datagram at `next`
      ++next;
      reason = error;
    }
    if (error == asio::error::would_block) {
      std::vector<std::vector<std::byte>> rest;
      for (std::size_t i = next; i < count; ++i) {
        rest.emplace_back(batch->buffers[i].begin(),
                          batch->buffers[i].begin() + static_cast<std::ptrdiff_t>(batch->sizes[i]));
      }
      shared->batches.release(std::move(batch));
      const auto [rest_dropped, rest_error] =
          co_await send_rest(*listener, console, std::move(rest), *shared);
      if (rest_error == asio::error::operation_aborted) break; // the relay is stopping
      dropped += rest_dropped;
      if (rest_error) reason = rest_error;
    } else {
      shared->batches.release(std::move(batch));
    }
    if (dropped > 0) {
      shared->console_send_drops.fetch_add(dropped, std::memory_order_relaxed);
      for (std::size_t i = 0; i < dropped; ++i) {
        if (const auto covered = failures.occur(shared->now())) {
          shared->log->warn(with_held_back(
              fmt::format("send to console {}: {}", to_string(console), reason.message()),
              *covered));
        }
      }
    }
    if (dropped == count) continue; // nothing reached the console: not a sign of life
    shared->returned.fetch_add(count - dropped, std::memory_order_relaxed);

    table->touch_after_reply(console, upstream.get(), received_at);
  }

  // A task whose socket was re-opened ends quietly: its session lives on.
  if (table->remove_own(console, upstream.get()))
    shared->log->info("session closed {}", to_string(console));
  shared->return_tasks.fetch_sub(1, std::memory_order_acq_rel); // counted by the relay loop
}

} // namespace tesk::router
