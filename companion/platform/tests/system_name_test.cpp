// The system's name for the report: the distribution's name from os-release, and the whole name
// on the system the test runs on.
#include "tesk/platform/system_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tesk::platform {
namespace {

struct OsRelease {
  const char* name;
  const char* text;
  std::optional<std::string> pretty;
};

TEST(OsReleasePrettyName, ReadsTheValueUnquotedAndNothingElse) {
  const std::vector<OsRelease> cases = {
      {"Debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"single quotes, CRLF, not the first line", "NAME=x\r\nPRETTY_NAME='Raspbian 11'\r\n",
       "Raspbian 11"},
      {"unquoted, no final line break", "ID=alpine\nPRETTY_NAME=Alpine", "Alpine"},
      {"a lone quote stays", "PRETTY_NAME=\"odd\n", "\"odd"},
      {"the last of two wins", "PRETTY_NAME=one\nPRETTY_NAME=two\n", "two"},
      {"a key that only ends like it", "NOT_PRETTY_NAME=x\n", std::nullopt},
      {"empty value", "PRETTY_NAME=\"\"\n", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(os_release_pretty_name(c.text), c.pretty) << c.name;
}

TEST(SystemName, NamesTheSystemAndItsArchitectureWithoutControlCharacters) {
  const auto name = system_name();
  // "Linux 6.1.0 (x86_64), ..." or "Windows 10.0.19045 (x64)": the uname or RtlGetVersion answer.
  EXPECT_NE(name.find(" ("), std::string::npos) << name;
  for (const char c : name)
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << name;
}

} // namespace
} // namespace tesk::platform
