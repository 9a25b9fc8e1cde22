// Remote text loses every control character and ill-formed byte, and keeps everything else as it
// came.
#include "tesk/base/remote_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  // Becomes part of the test's name, where GoogleTest wants letters, digits and underscores, hence
  // no spaces.
  const char* name;
  std::string input;
  std::string expected;
};

class CleanRemoteText : public ::testing::TestWithParam<Case> {};

TEST_P(CleanRemoteText, ReplacesControlsAndIllFormedBytes) {
  EXPECT_EQ(tesk::clean_remote_text(GetParam().input), GetParam().expected);
}

// U+FFFD in UTF-8, three bytes that stand for one replacement.
const std::string R = "\xEF\xBF\xBD";

// The string with a NUL needs its length of 6, or it would end after "x". A C1 control such as C2
// 80 is two bytes but one character, so it gives one replacement; in the overlong escape C0 can
// start nothing and 9B is left alone, which gives two. C2 A0 lies just past the C1 range and
// stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanRemoteText,
    ::testing::Values(Case{"plain", "Dedicated Server", "Dedicated Server"},
                      Case{"format_text_kept", "{} %s%n", "{} %s%n"}, Case{"empty", "", ""},
                      Case{"screen_clear_and_newline", "a\x1b[2Jb\nINFO forged",
                           "a" + R + "[2Jb" + R + "INFO forged"},
                      Case{"nul_tab_cr_del", std::string("x\0y\t\r\x7f", 6),
                           "x" + R + "y" + R + R + R},
                      Case{"c1_controls",
                           "a\xC2\x80\xC2\x9B"
                           "b\xC2\x9F",
                           "a" + R + R + "b" + R},
                      Case{"c1_neighbours_kept", "\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},
                      Case{"multibyte_kept", "Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xAE",
                           "Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xAE"},
                      Case{"lone_continuation", "a\x80z", "a" + R + "z"},
                      Case{"truncated_sequence_at_end", "a\xE2\x9C", "a" + R + R},
                      Case{"overlong_escape", "\xC0\x9B[2J", R + R + "[2J"},
                      Case{"surrogate", "\xED\xA0\x80", R + R + R}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
