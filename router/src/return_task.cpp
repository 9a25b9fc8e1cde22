// The return task of one session.
#include "return_task.hpp"

#include "datagram_batch.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"

#include <cstddef>
#include <vector>

namespace tesk::router {

using net::as_result;
using net::to_string;

namespace {

// The rest of a burst the console-facing socket had no room for, sent one by one as
// room appears. Copied out first: the borrowed batch goes back before any wait.
asio::awaitable<std::error_code> send_rest(udp::socket& listener, const udp::endpoint& console,
                                           std::vector<std::vector<std::byte>> rest) {
  for (const auto& datagram : rest) {
    auto [error, sent] =
        co_await listener.async_send_to(asio::buffer(datagram), console, as_result);
    if (error) co_return error;
  }
  co_return std::error_code{};
}

} // namespace

asio::awaitable<void> carry_replies(udp::endpoint console, std::shared_ptr<udp::socket> upstream,
                                    std::shared_ptr<udp::socket> listener,
                                    std::shared_ptr<RelayShared> shared,
                                    std::shared_ptr<SessionTable> table) {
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

    const std::size_t sent = send_batch(*listener, *batch, 0, count, &console, error);
    if (error == asio::error::would_block) {
      std::vector<std::vector<std::byte>> rest;
      for (std::size_t i = sent; i < count; ++i) {
        rest.emplace_back(batch->buffers[i].begin(),
                          batch->buffers[i].begin() + static_cast<std::ptrdiff_t>(batch->sizes[i]));
      }
      shared->batches.release(std::move(batch));
      error = co_await send_rest(*listener, console, std::move(rest));
    } else {
      shared->batches.release(std::move(batch));
    }
    if (error) break; // the console is gone; not worth a line of its own
    shared->returned.fetch_add(count, std::memory_order_relaxed);

    table->touch_after_reply(console, upstream.get(), received_at);
  }

  table->remove_own(console, upstream.get());
  shared->log->info("session closed {}", to_string(console));
  shared->return_tasks.fetch_sub(1, std::memory_order_acq_rel); // counted by the relay loop
}

} // namespace tesk::router
