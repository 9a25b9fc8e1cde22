/*
 * Runs split_command_line() over a table of whole command lines, each with the arguments expected
 * after the program's name. The cases cover quoting, empty arguments, order and the change from
 * UTF-16 to UTF-8.
 */
#include "arguments_windows.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tesk::platform {
namespace {

struct Split {
  const char* name;
  // The whole line, program name included, since the split has to find where that name ends.
  std::wstring command_line;
  std::vector<Argument> arguments;
};

// Test listings name the case, not the bytes of the parameter.
void PrintTo(const Split& value, std::ostream* out) {
  *out << value.name;
}

class SplitCommandLine : public testing::TestWithParam<Split> {};

TEST_P(SplitCommandLine, GivesTheArgumentsAfterTheProgramAsUtf8) {
  EXPECT_EQ(split_command_line(GetParam().command_line.c_str()), GetParam().arguments);
}

// U+1F600 is two UTF-16 units and becomes the four bytes f0 9f 98 80. In the last case D800 needs
// a low surrogate after it but meets ':', so that argument is nullopt while b:2 keeps its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLine,
    testing::Values(
        Split{"program_only", L"tesk-companion.exe", {}},
        Split{
            "quoted_program_path", L"\"C:\\Program Files\\tesk\\tesk-companion.exe\" a:1", {"a:1"}},
        Split{
            "one_server", L"tesk-companion.exe play.example.net:19132", {"play.example.net:19132"}},
        Split{"further_arguments_kept_in_order", L"tesk.exe a:1 b:2 c", {"a:1", "b:2", "c"}},
        Split{"empty_quoted_argument", L"tesk.exe \"\" b:2", {"", "b:2"}},
        Split{"quoted_with_space", L"tesk.exe \"my server:19132\"", {"my server:19132"}},
        Split{"ipv6_in_brackets", L"tesk.exe [2001:db8::7]:19132", {"[2001:db8::7]:19132"}},
        Split{"outside_the_ansi_code_page",
              L"tesk.exe \u00e9\u4e16\U0001F600.example:1",
              {"\xc3\xa9\xe4\xb8\x96\xf0\x9f\x98\x80.example:1"}},
        Split{
            "lone_surrogate_is_not_unicode", L"tesk.exe host\xD800:1 b:2", {std::nullopt, "b:2"}}),
    [](const testing::TestParamInfo<Split>& test_case) {
      // GoogleTest accepts only letters, digits and underscores here, and each name must be unique
      // in the suite.
      return std::string(test_case.param.name);
    });

} // namespace
} // namespace tesk::platform
