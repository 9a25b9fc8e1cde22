#include "return_task.hpp"

#include "tesk/router/address.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <cstddef>

namespace tesk::router {

asio::awaitable<void> carry_replies(udp::endpoint console, std::shared_ptr<udp::socket> upstream,
                                    std::shared_ptr<udp::socket> listener,
                                    std::shared_ptr<SessionTable> table) {
  constexpr auto as_result = asio::experimental::as_tuple(asio::use_awaitable);
  std::array<std::byte, DATAGRAM_BUFFER> buffer{};

  while (!table->stopping.load(std::memory_order_relaxed)) {
    // Read what is queued without a trip through the scheduler; wait only when empty.
    std::error_code error;
    const std::size_t size = upstream->receive(asio::buffer(buffer), 0, error);
    if (error == asio::error::would_block) {
      auto [wait_error] = co_await upstream->async_wait(udp::socket::wait_read, as_result);
      if (wait_error == asio::error::operation_aborted) break; // ended by the reaper or stop
      if (wait_error) {
        table->log->debug("upstream recv for {}: {}", to_string(console), wait_error.message());
        break;
      }
      continue;
    }
    if (error) {
      table->log->debug("upstream recv for {}: {}", to_string(console), error.message());
      break;
    }

    const auto received_at = table->now();
    const auto datagram = asio::buffer(buffer.data(), size);
    listener->send_to(datagram, console, 0, error);
    if (error == asio::error::would_block) {
      std::tie(error, std::ignore) = co_await listener->async_send_to(datagram, console, as_result);
    }
    if (error) break; // the console is gone; not worth a line of its own

    table->touch_after_reply(console, upstream.get(), received_at);
  }

  table->remove_own(console, upstream.get());
  table->log->info("session closed {}", to_string(console));
  table->return_tasks.fetch_sub(1, std::memory_order_acq_rel); // counted by open_session
}

} // namespace tesk::router
