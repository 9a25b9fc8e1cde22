#include "tesk/router/relay_worker.hpp"

namespace tesk::router {

void run_relay_worker(asio::io_context& context, std::chrono::microseconds spin) {
  using clock = std::chrono::steady_clock;
  auto last_work = clock::now();
  while (!context.stopped()) {
    // poll_one asks the system for ready sockets without waiting.
    if (context.poll_one() > 0) {
      last_work = clock::now();
    } else if (clock::now() - last_work >= spin) {
      if (context.run_one() == 0) break; // stopped, or no work left
      last_work = clock::now();
    }
  }
}

} // namespace tesk::router
