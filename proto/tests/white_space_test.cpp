/*
 * Checks trimming against a generated set of cases, one for each white space character, and a
 * handwritten set of mixtures and lookalikes. Both sets feed the same parameterized test, which
 * compares the trimmed input with the expected text.
 */
#include "white_space.hpp"

#include "case_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::proto {
namespace {

struct Trim {
  const char* what;
  std::string input;
  std::string expected;
};

class TrimWhiteSpace : public testing::TestWithParam<Trim> {};

TEST_P(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space(GetParam().input), GetParam().expected);
}

// Every White_Space character, alone on each side of the text.
std::vector<Trim> each_white_space_character() {
  const char* spaces[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085",
                          "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                          "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                          "\u2029", "\u202F", "\u205F", "\u3000"};
  std::vector<Trim> cases;
  for (const char* space : spaces) {
    // The character stands on both sides, so a trim that misses either end fails.
    cases.push_back({"white space", std::string(space) + "x" + space, "x"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EachCharacter, TrimWhiteSpace,
                         testing::ValuesIn(each_white_space_character()));

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimWhiteSpace,
    testing::Values(Trim{"empty", "", ""}, Trim{"only white space", " \t\u3000\u00A0 ", ""},
                    Trim{"inner white space kept", " a \u00A0b ", "a \u00A0b"},
                    Trim{"mixed runs", "\u2028 \u205F42\r\n\u2029", "42"},
                    Trim{"mongolian vowel separator is not white space", "\u180Ex\u180E",
                         "\u180Ex\u180E"},
                    Trim{"zero width space is not white space", "\u200Bx\u200B", "\u200Bx\u200B"},
                    Trim{"byte order mark is not white space", "\uFEFFx", "\uFEFFx"},
                    Trim{"nul is not white space", std::string("\0x", 2), std::string("\0x", 2)},
                    Trim{"lone C2 is not white space", "\xC2x\xC2", "\xC2x\xC2"}),
    NameByWhat{});

} // namespace
} // namespace tesk::proto
