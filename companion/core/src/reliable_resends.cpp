// Re-sending Reliable packets on their schedule.
#include "reliable_resends.hpp"

#include "tesk/net/coroutine.hpp"

namespace tesk::core {

// Alternates between sleeping until the earliest re-send and sending what has come due, asking
// `delivery` for its next due time afresh on every pass.
asio::awaitable<void> run_resends(std::shared_ptr<void> owner, ReliableDelivery& delivery,
                                  asio::steady_timer& wake, std::function<bool()> open,
                                  std::function<void(const ReliableDelivery::Outgoing&)> send) {
  while (open()) {
    const auto due = delivery.next_due();
    if (due) {
      wake.expires_at(*due);
    } else {
      wake.expires_after(std::chrono::hours(24));
    }
    const auto [error] = co_await wake.async_wait(net::as_result);
    // Cancelling the timer completes the wait with operation_aborted, which here means look again,
    // not stop.
    if (error && error != asio::error::operation_aborted) co_return;
    for (const auto& out : delivery.due(ReliableDelivery::Clock::now()))
      send(out);
  }
  (void)owner;
}

} // namespace tesk::core
