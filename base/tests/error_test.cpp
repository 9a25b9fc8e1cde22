/*
 * Checks how an error gathers messages as it is passed outwards and how it is then shown. Each
 * added context becomes the new outermost message and pushes the earlier ones down into the
 * causes, with a system error's own text at the bottom. The same list is read three ways: the
 * outermost message alone, a report over several lines, and a chain on one line.
 */
#include "tesk/base/error.hpp"
#include "tesk/base/error_chain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

namespace {

using tesk::Error;
using tesk::Result;

// One error code with a message already makes two levels, so a single context leaves two causes,
// ordered from the outside in.
TEST(Error, TextIsOutermostMessageOnly) {
  Error e(std::make_error_code(std::errc::address_in_use), "bind upstream socket");
  e.context("binding router socket on 0.0.0.0:19132");
  EXPECT_EQ(e.text(), "binding router socket on 0.0.0.0:19132");
  ASSERT_EQ(e.causes().size(), 2u);
  EXPECT_EQ(e.causes()[0], "bind upstream socket");
  EXPECT_EQ(e.causes()[1], std::make_error_code(std::errc::address_in_use).message());
}

// No cause gives a bare first line, one cause is listed without a number, and several are numbered
// from 0.
TEST(Error, ReportForms) {
  EXPECT_EQ(Error("resolving server ").report(), "Error: resolving server ");

  Error one("invalid port");
  one.context("resolving server host:x");
  EXPECT_EQ(one.report(), "Error: resolving server host:x\n\nCaused by:\n    invalid port");

  Error two(std::make_error_code(std::errc::connection_refused), "inner");
  two.context("middle").context("outer");
  EXPECT_EQ(two.report(), "Error: outer\n\nCaused by:\n    0: middle\n    1: inner\n    2: " +
                              std::make_error_code(std::errc::connection_refused).message());
}

TEST(Error, ReportNumbersRightAlignedInFiveColumns) {
  // Twelve messages: c11 is the headline, c10 becomes cause 0 and c0 cause 10, the first number
  // with two digits.
  Error e("c0");
  for (int i = 1; i <= 11; ++i)
    e.context("c" + std::to_string(i));
  const auto report = e.report();
  EXPECT_NE(report.find("\n    0: c10\n"), std::string::npos);
  EXPECT_NE(report.find("\n   10: c0"), std::string::npos);
}

// A success passes through with its value unchanged; a failure gains the message on the outside.
TEST(Error, ContextOnResultIsOneCall) {
  Result<int> ok = 7;
  EXPECT_EQ(tesk::context(ok, "never shown").value(), 7);

  Result<int> bad = tesk::fail("no colon");
  auto wrapped = tesk::context(bad, "resolving server x");
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().text(), "resolving server x");
  EXPECT_EQ(wrapped.error().causes(), std::vector<std::string>{"no colon"});
}

TEST(ErrorChain, JoinsEveryMessageDownToTheSystemReasonOnOneCleanLine) {
  // Asked from the library rather than spelled out, because the wording differs between platforms.
  const auto refused = std::make_error_code(std::errc::connection_refused).message();
  struct Case {
    Error error;
    std::string chain;
  };
  // In the last case the escape and the newline each become U+FFFD, so the chain cannot break the
  // line. Its literal is split before "B", which would otherwise be read as another hex digit.
  const std::vector<Case> cases = {
      {Error("probe timed out"), "probe timed out"},
      {Error(std::make_error_code(std::errc::connection_refused), "probe recv"),
       "probe recv: " + refused},
      {Error(std::make_error_code(std::errc::too_many_files_open), "bind upstream socket")
           .context("opening a session"),
       "opening a session: bind upstream socket: " +
           std::make_error_code(std::errc::too_many_files_open).message()},
      {Error("MOTD has 2 fields, need at least 6: A\x1b[2J\nB"),
       "MOTD has 2 fields, need at least 6: A\xEF\xBF\xBD[2J\xEF\xBF\xBD"
       "B"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tesk::error_chain(c.error), c.chain);
}

} // namespace
