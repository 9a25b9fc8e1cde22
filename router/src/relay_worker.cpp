// The relay's worker loop: runs what is ready, then polls or sleeps by the adaptive rule.
#include "tesk/router/relay_worker.hpp"

namespace tesk::router {

void run_relay_worker(asio::io_context& context, std::chrono::microseconds window) {
  using clock = AdaptivePoll::clock;
  AdaptivePoll rule(window);
  while (!context.stopped()) {
    // The gap to the next work starts when the last work ended. While polling, poll_one asks
    // the system for ready sockets without waiting; otherwise run_one runs what is ready or
    // sleeps until there is some, which spares the sleeping relay one system call a datagram.
    if (rule.keep_polling(clock::now())) {
      if (context.poll_one() > 0) rule.work_came(clock::now());
    } else {
      if (context.run_one() == 0) break; // stopped, or no work left
      rule.work_came(clock::now());
    }
  }
}

} // namespace tesk::router
