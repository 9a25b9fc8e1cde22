// What the service cannot show in the window goes to the log at debug: the whole error chain,
// down to the operating system's reason, while the state keeps the outermost message.
#include "fake_server.hpp"
#include "raknet/reachability_monitor.hpp"
#include "tesk/base/log.hpp"
#include "tesk/core/service.hpp"
#include "tesk/net/address.hpp"
#include "tesk/test_log/captured_lines.hpp"
#include "test_support.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::free_port;
using testing::loopback;

using test_log::CapturedLines; // keeps every line the facility writes

// The facility at debug into `sink` for one test, at its default afterwards.
class LogAtDebug {
public:
  explicit LogAtDebug(std::shared_ptr<CapturedLines> sink) {
    log::Options options;
    options.filter = log::Filter::parse("debug");
    options.colour = false;
    options.sink = std::move(sink);
    log::install(std::move(options));
  }
  ~LogAtDebug() {
    log::Options quiet;
    quiet.filter = log::Filter::parse("");
    log::install(std::move(quiet));
  }
  LogAtDebug(const LogAtDebug&) = delete;
  LogAtDebug& operator=(const LogAtDebug&) = delete;
};

// True when a line holds `part` followed by a reason: more text before the line's end. The
// reason's words are the platform's own.
bool has_line_with_reason_after(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    const auto at = line.find(part);
    return at != std::string::npos &&
           line.find_first_not_of(" \r\n", at + part.size()) != std::string::npos;
  });
}

TEST(ErrorLog, AProbeFailureKeepsItsShortTextInTheStateAndItsReasonInTheLog) {
  auto sink = std::make_shared<CapturedLines>();
  const LogAtDebug installed(sink);
  auto state = std::make_shared<SharedState>();
  asio::io_context context;
  MonitorTiming timing;
  timing.interval = 50ms;
  timing.probe_timeout = 2s;
  // Nothing listens there: the ping comes back as "port unreachable", a refused receive.
  asio::co_spawn(context, monitor_reachability(loopback(free_port()), state, timing),
                 asio::detached);
  const std::string wanted = "tesk_core: probe failed: probe recv: ";
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!has_line_with_reason_after(sink->lines(), wanted) &&
         std::chrono::steady_clock::now() < deadline)
    context.run_for(50ms);

  EXPECT_TRUE(has_line_with_reason_after(sink->lines(), wanted)) << "no line with: " << wanted;
  EXPECT_EQ(state->snapshot().last_error, "probe recv") << "the window's text stays as it was";
}

TEST(ErrorLog, ATakenListenPortLogsTheSystemReason) {
  auto sink = std::make_shared<CapturedLines>();
  const LogAtDebug installed(sink);
  asio::io_context context;
  asio::ip::udp::socket holder(context, loopback());
  testing::FakeServer server("MCPE;A;1;1.0;0;1", false);
  auto handle = start_service(holder.local_endpoint(), server.endpoint());
  ASSERT_TRUE(handle);
  const auto listen = net::to_string(holder.local_endpoint());
  const auto wanted =
      "tesk_core: could not bind " + listen + ": binding router socket on " + listen + ": ";
  EXPECT_TRUE(eventually([&] { return has_line_with_reason_after(sink->lines(), wanted); }, 3s))
      << "no line with: " << wanted;
  const auto shown = handle->snapshot().log;
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), testing::bind_failure_line(holder.local_endpoint(), "router"))
      << "the Activity line stays as it was";
}

} // namespace
} // namespace tesk::core
