// Re-sending Reliable packets on their schedule.
#include "nethernet/reliable_resends.hpp"

namespace tesk::core {

// Sleeps until the delivery's next due time, reads the clock afresh and passes each due packet to
// `send`; `open` is asked once per round, before the sleep.
asio::awaitable<void> run_resends(ReliableDelivery& delivery, net::DueTimer& wake,
                                  std::function<bool()> open,
                                  std::function<void(const ReliableDelivery::Outgoing&)> send) {
  while (open()) {
    if (!co_await wake.sleep(delivery.next_due(), ReliableDelivery::Clock::now())) co_return;
    for (const auto& out : delivery.due(ReliableDelivery::Clock::now()))
      send(out);
  }
}

} // namespace tesk::core
