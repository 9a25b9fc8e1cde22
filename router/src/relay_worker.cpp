// The relay's worker loop: runs what is ready, then polls or sleeps by the adaptive rule.
#include "tesk/router/relay_worker.hpp"

namespace tesk::router {

void run_relay_worker(asio::io_context& context, std::chrono::microseconds window) {
  using clock = AdaptivePoll::clock;
  AdaptivePoll rule(window);
  while (!context.stopped()) {
    // poll_one asks the system for ready sockets without waiting.
    if (context.poll_one() > 0) {
      if (rule.waiting()) rule.work_came(clock::now());
    } else if (!rule.keep_polling(clock::now())) {
      if (context.run_one() == 0) break; // stopped, or no work left
      rule.work_came(clock::now());
    }
  }
}

} // namespace tesk::router
