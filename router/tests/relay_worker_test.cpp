#include "tesk/router/relay_worker.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#ifndef _WIN32
#include <time.h>
#endif

namespace tesk::router {
namespace {

using namespace std::chrono_literals;

// Runs `work` on the worker's thread and waits for its result.
template <typename Work> auto on_worker(asio::io_context& context, Work work) {
  std::promise<decltype(work())> result;
  auto future = result.get_future();
  asio::post(context, [&] { result.set_value(work()); });
  EXPECT_EQ(future.wait_for(5s), std::future_status::ready) << "the worker did not run the work";
  return future.get();
}

TEST(RelayWorker, RunsWorkPostedFromOtherThreadsAfterSleepingAndReturnsWhenStopped) {
  asio::io_context context(1);
  auto keep = asio::make_work_guard(context);
  std::thread worker([&] { run_relay_worker(context); });

  const auto worker_id = on_worker(context, [] { return std::this_thread::get_id(); });
  EXPECT_NE(worker_id, std::this_thread::get_id());
  std::this_thread::sleep_for(50ms); // long past the polling while: the worker sleeps
  EXPECT_EQ(on_worker(context, [] { return 7; }), 7);

  // A timer is work too: the worker wakes for it without anything posted.
  asio::steady_timer timer(context, 20ms);
  std::promise<void> fired;
  timer.async_wait([&](std::error_code) { fired.set_value(); });
  EXPECT_EQ(fired.get_future().wait_for(5s), std::future_status::ready);

  context.stop();
  worker.join(); // returns: a hang here fails the test by its timeout
}

TEST(RelayWorker, ReturnsWhenItsContextRunsOutOfWork) {
  asio::io_context context(1);
  int ran = 0;
  asio::post(context, [&] { ++ran; });
  run_relay_worker(context);
  EXPECT_EQ(ran, 1);
}

#ifndef _WIN32
double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

TEST(RelayWorker, AnIdleWorkerSleepsInsteadOfPolling) {
  asio::io_context context(1);
  auto keep = asio::make_work_guard(context);
  std::thread worker([&] { run_relay_worker(context); });

  const double before = on_worker(context, thread_cpu_ms);
  std::this_thread::sleep_for(300ms);
  const double after = on_worker(context, thread_cpu_ms);
  // Polling all along would cost the whole 300 ms; the first 50 us of polling far less.
  EXPECT_LT(after - before, 30.0) << "the worker kept polling while idle";

  context.stop();
  worker.join();
}
#endif

} // namespace
} // namespace tesk::router
