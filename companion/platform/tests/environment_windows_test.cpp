#include "tesk/platform/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace tesk::platform {
namespace {

constexpr const wchar_t* VARIABLE = L"TESK_PLATFORM_ENVIRONMENT_TEST";

struct Value {
  const char* name;
  const wchar_t* value; // nullptr: unset
  std::optional<std::string> text;
};

// Test listings name the case, not the bytes of the parameter.
void PrintTo(const Value& value, std::ostream* out) {
  *out << value.name;
}

class EnvironmentText : public testing::TestWithParam<Value> {
protected:
  void TearDown() override { _wputenv_s(VARIABLE, L""); }
};

// An empty value given to _wputenv_s removes the variable, so "empty" is not a case here.
TEST_P(EnvironmentText, ReadsTheWideValueAsUtf8) {
  ASSERT_EQ(_wputenv_s(VARIABLE, GetParam().value == nullptr ? L"" : GetParam().value), 0);
  EXPECT_EQ(environment_text("TESK_PLATFORM_ENVIRONMENT_TEST"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentText,
    testing::Values(Value{"unset", nullptr, std::nullopt},
                    Value{"server", L"play.example.net:19132", "play.example.net:19132"},
                    Value{"outside_the_ansi_code_page", L"\u4e16\U0001F600:1",
                          "\xe4\xb8\x96\xf0\x9f\x98\x80:1"},
                    Value{"lone_surrogate_is_not_unicode", L"host\xDC00:1", std::nullopt}),
    [](const testing::TestParamInfo<Value>& test_case) {
      return std::string(test_case.param.name);
    });

} // namespace
} // namespace tesk::platform
