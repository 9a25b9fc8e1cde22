/*
 * Tests logging from the single line up to the whole facility. The formatter is first driven
 * directly with a fixed time, then the filter and the environment are parsed without writing
 * anything, and last, real loggers write through an installed capture sink. The installed options
 * and the environment variables are shared by the whole process, so the fixture and the variable
 * guard put them back to a default after each use.
 */
#include "line_formatter.hpp"
#include "tesk/base/log.hpp"
#include "tesk/test_log/captured_lines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace tesk::log {
namespace {

using spdlog::level::level_enum;
using namespace std::chrono_literals;

using CapturedWriter = test_log::CapturedLines; // keeps every finished line

// Builds the message by hand and goes round the loggers, so the caller chooses the time and the
// whole line can be compared exactly. The text is copied into the returned string before the
// buffer goes.
std::string format_line(bool colour, level_enum level, std::string_view target,
                        std::string_view message, std::chrono::system_clock::time_point time) {
  spdlog::details::log_msg msg(time, spdlog::source_loc{}, target, level, message);
  spdlog::memory_buf_t out;
  LineFormatter(colour).format(msg, out);
  return {out.data(), out.size()};
}

// 2025-06-01T10:00:00.123456Z
const auto SAMPLE_TIME = std::chrono::sys_days{std::chrono::year{2025} / 6 / 1} + 10h + 123456us;

// INFO and WARN are padded on the left to the width of the longer names, which gives them two
// spaces after the stamp.
TEST(LineFormat, EachLevelInFiveColumnsWithoutColour) {
  struct Case {
    level_enum level;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {level_enum::trace, "2025-06-01T10:00:00.123456Z TRACE tesk_router: m\n"},
      {level_enum::debug, "2025-06-01T10:00:00.123456Z DEBUG tesk_router: m\n"},
      {level_enum::info, "2025-06-01T10:00:00.123456Z  INFO tesk_router: m\n"},
      {level_enum::warn, "2025-06-01T10:00:00.123456Z  WARN tesk_router: m\n"},
      {level_enum::err, "2025-06-01T10:00:00.123456Z ERROR tesk_router: m\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_line(false, c.level, "tesk_router", "m", SAMPLE_TIME), c.expected);
}

// Each coloured span ends with its own reset. The padding of INFO and WARN lies inside the colour,
// the colon belongs to the dimmed target, and the message stays plain.
TEST(LineFormat, ColourDimsTimeAndTargetAndColoursTheLevel) {
  struct Case {
    level_enum level;
    std::string coloured_level;
  };
  const std::vector<Case> cases = {
      {level_enum::trace, "\x1b[35mTRACE\x1b[0m"}, {level_enum::debug, "\x1b[34mDEBUG\x1b[0m"},
      {level_enum::info, "\x1b[32m INFO\x1b[0m"},  {level_enum::warn, "\x1b[33m WARN\x1b[0m"},
      {level_enum::err, "\x1b[31mERROR\x1b[0m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_line(true, c.level, "tesk_router", "new session a -> b", SAMPLE_TIME),
              "\x1b[2m2025-06-01T10:00:00.123456Z\x1b[0m " + c.coloured_level +
                  " \x1b[2mtesk_router:\x1b[0m new session a -> b\n");
  }
}

TEST(LineFormat, TimeStampPadsEveryField) {
  struct Case {
    std::chrono::system_clock::time_point time;
    std::string stamp;
  };
  using std::chrono::sys_days;
  using std::chrono::year;
  // One microsecond before the epoch has to round down to the previous day; rounding towards zero
  // would leave a negative time on 1970-01-01. The second case has a leading zero in every field
  // after the year.
  const std::vector<Case> cases = {
      {sys_days{year{2025} / 6 / 1} + 10h + 123456us, "2025-06-01T10:00:00.123456Z"},
      {sys_days{year{2001} / 1 / 2} + 3h + 4min + 5s + 6us, "2001-01-02T03:04:05.000006Z"},
      {sys_days{year{1970} / 1 / 1} - 1us, "1969-12-31T23:59:59.999999Z"},
      {sys_days{year{2024} / 12 / 31} + 23h + 59min + 59s + 999999us,
       "2024-12-31T23:59:59.999999Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_line(false, level_enum::info, "t", "m", c.time), c.stamp + "  INFO t: m\n");
}

TEST(LineFormat, MessageIsWrittenVerbatim) {
  // Holds placeholders of fmt and printf, a backslash and an escape sequence. None may be
  // interpreted or removed, even with colour off.
  const std::string odd = "{} %s%n \\ \x1b[31m";
  EXPECT_EQ(format_line(false, level_enum::warn, "t", odd, SAMPLE_TIME),
            "2025-06-01T10:00:00.123456Z  WARN t: " + odd + "\n");
}

// One unusable item discards the whole value: "debug,tesk_router=loud" gives info for both
// targets, not debug for the other one. A variable that is set but blank differs from an unset
// one, as it turns everything off.
TEST(FilterParse, RulesForTheVariableValue) {
  struct Case {
    const char* name;
    std::optional<std::string_view> value;
    level_enum router; // level of target tesk_router
    level_enum other;  // level of any other target
  };
  // A rule for a target beats the general level in both directions: it makes tesk_router more
  // talkative than "error", and "warn" does not hold back its info. When only a target is named,
  // the others are off rather than at info.
  const std::vector<Case> cases = {
      {"unset", std::nullopt, level_enum::info, level_enum::info},
      {"empty enables nothing", "", level_enum::off, level_enum::off},
      {"blank enables nothing", "  ", level_enum::off, level_enum::off},
      {"one level", "debug", level_enum::debug, level_enum::debug},
      {"warning spelled out", "warning", level_enum::warn, level_enum::warn},
      {"target only", "tesk_router=trace", level_enum::trace, level_enum::off},
      {"level and target", "error,tesk_router=debug", level_enum::debug, level_enum::err},
      {"spaces around items", " warn , tesk_router = info ", level_enum::info, level_enum::warn},
      {"last level wins", "debug,error", level_enum::err, level_enum::err},
      {"unknown level", "verbose", level_enum::info, level_enum::info},
      {"one bad item among good", "debug,tesk_router=loud", level_enum::info, level_enum::info},
      {"target without level", "tesk_router=", level_enum::info, level_enum::info},
      {"level without target", "=debug", level_enum::info, level_enum::info},
      {"upper case is not a level", "DEBUG", level_enum::info, level_enum::info},
      {"not UTF-8", "debug\xff", level_enum::info, level_enum::info},
  };
  for (const auto& c : cases) {
    const auto filter = Filter::parse(c.value);
    EXPECT_EQ(filter.level_for("tesk_router"), c.router) << c.name;
    // No case names this target, so it shows the general level.
    EXPECT_EQ(filter.level_for("tesk_headless"), c.other) << c.name;
  }
}

// Sets a variable for the length of a scope and removes it at the end. A value that was there
// before is not brought back. Copying is forbidden because the first copy to be destroyed would
// remove the variable under the other.
class EnvironmentVariable {
public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) { set(value); }
  ~EnvironmentVariable() { set(nullptr); }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
  // Null means unset. On Windows an empty value also removes the variable, so there "" and null
  // have the same effect.
  void set(const char* value) {
#ifdef _WIN32
    _putenv_s(name_, value ? value : "");
#else
    if (value) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
#endif
  }

  // Not copied, so the name must outlive the object; the tests pass string literals.
  const char* name_;
};

TEST(OptionsFromEnvironment, ColourDependsOnNoColorAlone) {
  struct Case {
    const char* no_color;
    bool colour;
  };
  // An empty value counts as unset, any readable text switches colour off whatever it says, and a
  // value that is not UTF-8 is ignored.
  const std::vector<Case> cases = {
      {nullptr, true}, {"", true}, {"1", false}, {"yes please", false}, {"\xc3\x28", true},
  };
  for (const auto& c : cases) {
    // Made anew in each round, so the variable is removed before the next case sets its own.
    EnvironmentVariable variable("NO_COLOR", c.no_color);
    EXPECT_EQ(options_from_environment().colour, c.colour) << (c.no_color ? c.no_color : "unset");
  }
}

TEST(OptionsFromEnvironment, FilterComesFromSpdlogLevel) {
  {
    // The braces end this variable's life before the next block looks at the unset state.
    EnvironmentVariable variable("SPDLOG_LEVEL", "tesk_router=debug");
    EXPECT_EQ(options_from_environment().filter.level_for("tesk_router"), level_enum::debug);
  }
  {
    EnvironmentVariable variable("SPDLOG_LEVEL", nullptr);
    EXPECT_EQ(options_from_environment().filter.level_for("tesk_router"), level_enum::info);
  }
}

// Counts how often the facility turns it into text.
struct CountsFormatting {
  // A pointer, because the formatter receives the value as const and the test must still see the
  // count afterwards.
  int* count;
};

} // namespace
} // namespace tesk::log

// A specialization of a template in fmt cannot be written inside tesk::log, so the namespaces are
// closed here and reopened below. It has to stand before the first log call that formats the type.
template <> struct fmt::formatter<tesk::log::CountsFormatting> : fmt::formatter<std::string_view> {
  auto format(const tesk::log::CountsFormatting& value, fmt::format_context& ctx) const {
    ++*value.count;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace tesk::log {
namespace {

class Facility : public ::testing::Test {
protected:
  // The test and the facility share the writer, so its lines can still be read after logging.
  // Colour is off to keep the expected text plain.
  std::shared_ptr<CapturedWriter> install_capture(std::optional<std::string_view> filter) {
    auto writer = std::make_shared<CapturedWriter>();
    install(Options{Filter::parse(filter), false, writer});
    return writer;
  }
  // The options outlive a test, so without this the filter and the writer of one test would carry
  // over into the next.
  void TearDown() override { install(Options{Filter::parse(std::nullopt), false, nullptr}); }
};

// Strips the time stamp so whole lines can be compared.
std::vector<std::string> without_time(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines)
    out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

TEST_F(Facility, FilterDecidesWhichLinesAreWritten) {
  struct Case {
    std::optional<std::string_view> filter;
    std::vector<std::string> expected;
  };
  // The same four calls run under each filter. "debug,bogus" loses the debug line because the bad
  // item brings back the default, and "off,tesk_router=warn" silences everything but one target's
  // warnings.
  const std::vector<Case> cases = {
      {std::nullopt,
       {" INFO tesk_router: new session a -> b\n", " WARN tesk_router: forwarding 3B from a: x\n",
        " INFO other: o\n"}},
      {"debug",
       {"DEBUG tesk_router: recv_from: e\n", " INFO tesk_router: new session a -> b\n",
        " WARN tesk_router: forwarding 3B from a: x\n", " INFO other: o\n"}},
      {"", {}},
      {"off,tesk_router=warn", {" WARN tesk_router: forwarding 3B from a: x\n"}},
      {"debug,bogus",
       {" INFO tesk_router: new session a -> b\n", " WARN tesk_router: forwarding 3B from a: x\n",
        " INFO other: o\n"}},
  };
  for (const auto& c : cases) {
    auto writer = install_capture(c.filter);
    auto router = get("tesk_router");
    router->debug("recv_from: {}", "e");
    router->info("new session {} -> {}", "a", "b");
    router->warn("forwarding {}B from {}: {}", 3, "a", "x");
    get("other")->info("o");
    EXPECT_EQ(without_time(writer->lines()), c.expected) << (c.filter ? *c.filter : "unset");
  }
}

// Code may keep a logger from before installation, so installing has to change the level and the
// sink of existing loggers. The last check shows that the name still leads to the same object.
TEST_F(Facility, LoggerTakenBeforeInstallFollowsIt) {
  auto logger = get("early_target");
  auto writer = install_capture("early_target=debug");
  logger->debug("after install");
  EXPECT_EQ(without_time(writer->lines()),
            std::vector<std::string>{"DEBUG early_target: after install\n"});
  EXPECT_EQ(get("early_target"), logger);
}

// The level is checked before the arguments become text, so a disabled call costs no formatting.
// The enabled one formats its argument exactly once.
TEST_F(Facility, DisabledEventIsNotFormatted) {
  auto writer = install_capture("warn");
  int count = 0;
  get("tesk_router")->debug("{}", CountsFormatting{&count});
  get("tesk_router")->info("{}", CountsFormatting{&count});
  EXPECT_EQ(count, 0);
  get("tesk_router")->warn("{}", CountsFormatting{&count});
  EXPECT_EQ(count, 1);
  EXPECT_EQ(writer->lines().size(), 1U);
}

// The braces inside the argument are not read as a second placeholder.
TEST_F(Facility, OutsideTextAsArgumentIsWrittenVerbatim) {
  auto writer = install_capture(std::nullopt);
  get("tesk_headless")->info("server {}", "{} %s%n");
  EXPECT_EQ(without_time(writer->lines()),
            std::vector<std::string>{" INFO tesk_headless: server {} %s%n\n"});
}

} // namespace
} // namespace tesk::log
