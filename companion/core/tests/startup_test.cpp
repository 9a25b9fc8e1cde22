/*
 * Runs settle_server on argument lists and an environment text, then checks the setting it yields
 * or the report printed for its error. Both tests go through one helper that captures standard
 * error around the call, so a result always comes with the text written meanwhile. Success must
 * leave that text empty, and failure must leave a report that ends in a newline.
 */
#include "tesk/core/startup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::core {
namespace {

using asio::ip::udp;

// `setting` is empty exactly when settle_server failed; `standard_error` is filled on both paths.
struct Outcome {
  std::optional<ServerSetting> setting;
  std::string standard_error;
};

using Arguments = std::vector<std::optional<std::string>>;

Outcome settle(const Arguments& arguments, std::optional<std::string_view> environment) {
  ::testing::internal::CaptureStderr();
  auto setting = settle_server(arguments, environment);
  if (!setting) report_failure(setting.error());
  // The capture has to end before either return: GoogleTest allows one stderr capture at a time,
  // so one left open would abort the next call.
  std::string standard_error = ::testing::internal::GetCapturedStderr();
  if (!setting) return {std::nullopt, std::move(standard_error)};
  return {std::move(*setting), std::move(standard_error)};
}

TEST(SettleServer, ResolvesTheChosenTextAndListensOn19132) {
  struct Case {
    const char* name;
    Arguments arguments;
    std::optional<std::string_view> environment;
    std::string server_text;
  };
  const std::vector<Case> cases = {
      {"argument", {"192.0.2.7:19132"}, "198.51.100.1:1", "192.0.2.7:19132"},
      {"only the first argument", {"192.0.2.7:19132", "junk"}, std::nullopt, "192.0.2.7:19132"},
      {"variable", {}, "[2001:db8::7]:19133", "[2001:db8::7]:19133"},
  };
  for (const auto& c : cases) {
    const auto outcome = settle(c.arguments, c.environment);
    ASSERT_TRUE(outcome.setting) << c.name << ": " << outcome.standard_error;
    EXPECT_EQ(outcome.setting->server_text, c.server_text) << c.name;
    EXPECT_EQ(outcome.setting->listen, udp::endpoint(asio::ip::make_address("0.0.0.0"), 19132));
    EXPECT_EQ(outcome.standard_error, "") << c.name;
  }
  // The upstream may be IPv6 while the listening address stays 0.0.0.0.
  const auto v6 = settle({}, "[2001:db8::7]:19133");
  ASSERT_TRUE(v6.setting);
  EXPECT_EQ(v6.setting->upstream, udp::endpoint(asio::ip::make_address("2001:db8::7"), 19133));
}

TEST(SettleServer, FailuresAreReportedOnStandardError) {
  struct Case {
    const char* name;
    Arguments arguments;
    std::optional<std::string_view> environment;
    std::string report_start;
  };
  const std::vector<Case> cases = {
      {"empty argument", {""}, "192.0.2.7:19132", "Error: resolving server \n\nCaused by:\n    "},
      {"empty variable", {}, "", "Error: resolving server \n\nCaused by:\n    "},
      {"bare host name",
       {"play.example.net"},
       std::nullopt,
       "Error: resolving server play.example.net\n\nCaused by:\n    "},
      {"argument not valid Unicode",
       {std::nullopt},
       "192.0.2.7:19132",
       "Error: the server argument is not valid Unicode\n"},
  };
  for (const auto& c : cases) {
    const auto outcome = settle(c.arguments, c.environment);
    EXPECT_FALSE(outcome.setting) << c.name;
    EXPECT_TRUE(outcome.standard_error.starts_with(c.report_start))
        << c.name << ": " << outcome.standard_error;
    EXPECT_TRUE(outcome.standard_error.ends_with("\n")) << c.name;
  }
}

} // namespace
} // namespace tesk::core
