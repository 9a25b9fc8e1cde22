/*
 * Checks environment_text() against a real variable of this process, set or removed before each
 * case and removed again after it. An unset variable and one that is not UTF-8 both give nullopt,
 * while an empty one gives "".
 */
#include "tesk/platform/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace tesk::platform {
namespace {

constexpr const char* VARIABLE = "TESK_PLATFORM_ENVIRONMENT_TEST";

struct Value {
  const char* name;
  const char* value; // nullptr: unset
  std::optional<std::string> text;
};

// Test listings name the case, not the bytes of the parameter.
void PrintTo(const Value& value, std::ostream* out) {
  *out << value.name;
}

class EnvironmentText : public testing::TestWithParam<Value> {
protected:
  // Runs after a failed expectation too, so no value is left for later tests in the process.
  void TearDown() override { unsetenv(VARIABLE); }
};

TEST_P(EnvironmentText, ReadsUtf8AndPassesOverTheRest) {
  // setenv needs a string, so the null case has to take the other branch.
  if (GetParam().value == nullptr)
    unsetenv(VARIABLE);
  else
    setenv(VARIABLE, GetParam().value, 1);
  EXPECT_EQ(environment_text(VARIABLE), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentText,
    testing::Values(Value{"unset", nullptr, std::nullopt}, Value{"empty", "", ""},
                    Value{"server", "play.example.net:19132", "play.example.net:19132"},
                    Value{"utf8", "caf\xc3\xa9:1", "caf\xc3\xa9:1"},
                    Value{"latin1_is_not_unicode", "caf\xe9:1", std::nullopt}),
    [](const testing::TestParamInfo<Value>& test_case) {
      return std::string(test_case.param.name);
    });

} // namespace
} // namespace tesk::platform
