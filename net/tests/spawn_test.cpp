// Detached tasks: an exception that escapes one is logged with the task's name.
#include "tesk/base/log.hpp"
#include "tesk/net/coroutine.hpp"
#include "tesk/test_log/captured_lines.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tesk::net {
namespace {

// Reads back what spawn logs when a detached task ends. The returned sink is shared with the
// installed logger, so the test can look at the records after the context has run. Each test
// installs its own sink before it spawns, then runs the context until the task is done.
std::shared_ptr<test_log::CapturedLines> capture_log() {
  auto sink = std::make_shared<test_log::CapturedLines>();
  tesk::log::Options options;
  options.colour = false;
  options.sink = sink;
  tesk::log::install(std::move(options));
  return sink;
}

// The post suspends the task once, so the exception escapes from a resumed coroutine rather than
// from its first step.
asio::awaitable<void> throws(const char* what) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  throw std::runtime_error(what);
}

asio::awaitable<void> ends(bool& ended) {
  ended = true;
  co_return;
}

TEST(Spawn, AnEscapingExceptionIsLoggedWithTheTasksName) {
  const auto log = capture_log();
  asio::io_context context;
  spawn(context.get_executor(), throws("no route\nforged line"), "join watch");
  context.run();
  const auto records = log->records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].level, spdlog::level::err);
  // The newline is replaced by U+FFFD, so exception text cannot start a log line of its own. The
  // literal is split because the f of "forged" is a hex digit and would extend the \xBD escape.
  EXPECT_EQ(records[0].message, "task join watch ended by an exception: no route\xEF\xBF\xBD"
                                "forged line");
}

TEST(Spawn, ATaskThatEndsWritesNothing) {
  const auto log = capture_log();
  asio::io_context context;
  bool ended = false;
  spawn(context.get_executor(), ends(ended), "quiet");
  context.run();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(log->records().empty());
}

} // namespace
} // namespace tesk::net
