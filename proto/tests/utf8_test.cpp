/*
 * Runs a table of byte strings through the UTF-8 repair and the validity check, then tests how far
 * a valid prefix reaches. Each row pairs an input with its repaired form, and one parameterized
 * test body holds both functions to it. Rows whose two strings are equal thus double as the inputs
 * that must count as valid.
 */
#include "tesk/base/utf8.hpp"

#include "case_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tesk::proto {
namespace {

constexpr std::string_view R = "\xEF\xBF\xBD"; // U+FFFD

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

struct Repair {
  const char* what;
  // Strings, not C pointers, since a row may hold a NUL: the explicit length 3 keeps the b behind
  // it.
  std::string input;
  std::string expected;
};

class ReplaceInvalidUtf8 : public testing::TestWithParam<Repair> {};

TEST_P(ReplaceInvalidUtf8, ReplacesEachMaximalSubpartOnce) {
  const Repair& c = GetParam();
  EXPECT_EQ(replace_invalid_utf8(c.input), c.expected);
  // An input must count as valid exactly when its row expects no change.
  EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
}

// A sequence cut short gives one replacement, so F0 9F 98 gives one; a byte that cannot follow its
// lead is judged afresh, so E0 80 AF gives three. In the mixed sample F1 80 80, E1 80 and C2 give
// one each before the b. That b is written \x62 because a plain b would be read as a further hex
// digit of the escape before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceInvalidUtf8,
    testing::Values(Repair{"empty", "", ""}, Repair{"ascii", "MCPE;a b", "MCPE;a b"},
                    Repair{"nul is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
                    Repair{"two three four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                           "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                    Repair{"range boundaries",
                           "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"
                           "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                           "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"
                           "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
                    Repair{"byte FF", "a\xFF\x62", "a" + std::string(R) + "b"},
                    Repair{"bytes FE FF F5", "\xFE\xFF\xF5", repeat(R, 3)},
                    Repair{"lone continuations", "\x80\xBF", repeat(R, 2)},
                    Repair{"overlong two bytes", "\xC0\xAF", repeat(R, 2)},
                    Repair{"overlong C1", "\xC1\xBF", repeat(R, 2)},
                    Repair{"overlong three bytes", "\xE0\x80\xAF", repeat(R, 3)},
                    Repair{"overlong four bytes", "\xF0\x80\x80\xAF", repeat(R, 4)},
                    Repair{"high surrogate", "\xED\xA0\x80", repeat(R, 3)},
                    Repair{"low surrogate", "\xED\xBF\xBF", repeat(R, 3)},
                    Repair{"above U+10FFFF", "\xF4\x90\x80\x80", repeat(R, 4)},
                    Repair{"truncated two bytes at end", "a\xC3", "a" + std::string(R)},
                    Repair{"truncated three bytes at end", "\xE2\x82", std::string(R)},
                    Repair{"truncated four bytes at end", "\xF0\x9F\x98", std::string(R)},
                    Repair{"truncated then ascii", "\xE2\x82\x41", std::string(R) + "A"},
                    Repair{"truncated then lead", "\xF0\x9F\xC3\xA9", std::string(R) + "\xC3\xA9"},
                    Repair{"truncated then truncated", "\xE2\x82\xE2\x82", repeat(R, 2)},
                    Repair{"too many continuations", "\xC3\xA9\xA9", "\xC3\xA9" + std::string(R)},
                    Repair{"mixed sample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                           "a" + repeat(R, 3) + "b" + std::string(R) + "c" + repeat(R, 2) + "d"}),
    NameByWhat{});

TEST(ValidUtf8Prefix, StopsBeforeTheFirstIllFormedSequence) {
  // 1 + 1 + 2 + 1 = 5 bytes up to and including the c; the cut-off E2 82 is not counted.
  EXPECT_EQ(valid_utf8_prefix("ab\xC3\xA9\x63\xE2\x82"), 5U);
  EXPECT_EQ(valid_utf8_prefix("\xFF\x61\x62\x63"), 0U);
  EXPECT_EQ(valid_utf8_prefix("abc"), 3U);
}

} // namespace
} // namespace tesk::proto
