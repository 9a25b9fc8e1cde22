// Checking and repairing UTF-8, and cleaning outside text: one rule for ill-formed bytes (each
// maximal subpart becomes one U+FFFD) whichever function reads them.
#include "tesk/base/remote_text.hpp"
#include "tesk/base/utf8.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tesk {
namespace {

const std::string R = "\xEF\xBF\xBD"; // U+FFFD

// Zero or fewer times gives an empty string.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

// Lets the labels below contain spaces although GoogleTest's names may not: "byte FF" becomes
// "byte_FF". Labels that differ only in such characters would end up with the same name, which
// GoogleTest refuses. Comparing ranges avoids the character functions of the C library, which
// depend on the locale and do not accept negative chars.
std::string case_name(std::string_view what) {
  std::string name;
  for (const char c : what) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += word ? c : '_';
  }
  return name;
}

TEST(IsValidUtf8, AcceptsWellFormedAndRejectsMalformedText) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  using namespace std::string_view_literals;
  // The text with a NUL needs the sv suffix; built from a plain pointer, the view would end at the
  // NUL and the case would test only "nul".
  const std::vector<Case> cases = {
      {"", true},
      {"play.example.net:19132", true},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xae", true},
      {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", true}, // U+FFFF, U+10FFFF
      {"nul\0inside"sv, true},
      {"\xff", false},
      {"\x80", false},             // lone continuation byte
      {"\xc3", false},             // truncated
      {"\xc0\xaf", false},         // overlong '/'
      {"\xe0\x80\xaf", false},     // overlong, three bytes
      {"\xed\xa0\x80", false},     // surrogate U+D800
      {"\xf4\x90\x80\x80", false}, // above U+10FFFF
      {"\xe2\x28\xa1", false},     // bad continuation
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(ValidUtf8Prefix, StopsBeforeTheFirstIllFormedSequence) {
  // The letters take two bytes, C3 A9 two more and 0x63 one. E2 82 lacks its third byte, so the
  // prefix ends at 5, before the broken sequence and not inside it.
  EXPECT_EQ(valid_utf8_prefix("ab\xC3\xA9\x63\xE2\x82"), 5U);
  EXPECT_EQ(valid_utf8_prefix("\xFF\x61\x62\x63"), 0U);
  EXPECT_EQ(valid_utf8_prefix("abc"), 3U);
}

// The samples include both sides of the step from two bytes to three, 0x7FF and 0x800, and the
// highest code point. For F0 9F 8E AE the lead adds no bits, and the others build up 0x1F, 0x7CE
// and then 0x1F3AE, six bits at a time.
TEST(Utf8Step, DecodesTheCodePointOfEachWellFormedSequence) {
  struct Case {
    std::string_view bytes;
    char32_t code_point;
  };
  for (const Case& c : std::vector<Case>{{"A", U'A'},
                                         {"\xC2\x85", 0x85},
                                         {"\xDF\xBF", 0x7FF},
                                         {"\xE0\xA0\x80", 0x800},
                                         {"\xEF\xBF\xBD", 0xFFFD},
                                         {"\xF0\x9F\x8E\xAE", 0x1F3AE},
                                         {"\xF4\x8F\xBF\xBF", 0x10FFFF}}) {
    const Utf8Step step = utf8_step(c.bytes, 0);
    EXPECT_TRUE(step.valid) << testing::PrintToString(c.bytes);
    // The step has to cover the whole sequence, since callers move on by this length.
    EXPECT_EQ(step.length, c.bytes.size()) << testing::PrintToString(c.bytes);
    EXPECT_EQ(step.code_point, c.code_point) << testing::PrintToString(c.bytes);
  }
}

// Ill-formed bytes without control characters: replace_invalid_utf8 and clean_remote_text give
// the same text. The truncated sequences are the inputs on which they once disagreed.
struct Repair {
  // Free text for the reader; case_name turns it into a valid test name.
  const char* what;
  std::string input;
  std::string expected;
};

// GoogleTest finds this by the argument's type and prints the label in place of the object's raw
// bytes.
void PrintTo(const Repair& c, std::ostream* out) {
  *out << '"' << c.what << '"';
}

class RepairIllFormedUtf8 : public testing::TestWithParam<Repair> {};

TEST_P(RepairIllFormedUtf8, ReplacesEachMaximalSubpartOnce) {
  const Repair& c = GetParam();
  EXPECT_EQ(replace_invalid_utf8(c.input), c.expected);
  // Repair leaves valid text untouched and changes all other text, so a row whose two strings are
  // equal is also a row of valid input. No separate flag is needed.
  EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  // Cleaning also replaces control characters, which repair keeps. The rows with a NUL and with
  // U+0080 would therefore differ between the two functions and are left out here.
  if (!has_control_character(c.input)) {
    EXPECT_EQ(clean_remote_text(c.input), c.expected);
  }
}

// A replacement covers the longest start of a sequence that could still have become valid. E2 82
// before "A" is one, while E0 80 AF is three, because 80 is already too low to follow E0. In the
// mixed sample F1 80 80, E1 80 and C2 are each cut short by the next byte and give three
// replacements before "b". The boundary row includes U+D7FF and U+E000, the neighbours of the
// surrogates.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairIllFormedUtf8,
    testing::Values(Repair{"empty", "", ""}, Repair{"ascii", "MCPE;a b", "MCPE;a b"},
                    Repair{"nul is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
                    Repair{"two three four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                           "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                    Repair{"range boundaries",
                           "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"
                           "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                           "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"
                           "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
                    Repair{"byte FF", "a\xFF\x62", "a" + R + "b"},
                    Repair{"bytes FE FF F5", "\xFE\xFF\xF5", repeat(R, 3)},
                    Repair{"lone continuations", "\x80\xBF", repeat(R, 2)},
                    Repair{"lone continuation between letters", "a\x80z", "a" + R + "z"},
                    Repair{"overlong two bytes", "\xC0\xAF", repeat(R, 2)},
                    Repair{"overlong C1", "\xC1\xBF", repeat(R, 2)},
                    Repair{"overlong three bytes", "\xE0\x80\xAF", repeat(R, 3)},
                    Repair{"overlong four bytes", "\xF0\x80\x80\xAF", repeat(R, 4)},
                    Repair{"high surrogate", "\xED\xA0\x80", repeat(R, 3)},
                    Repair{"low surrogate", "\xED\xBF\xBF", repeat(R, 3)},
                    Repair{"above U+10FFFF", "\xF4\x90\x80\x80", repeat(R, 4)},
                    Repair{"truncated two bytes at end", "a\xC3", "a" + R},
                    Repair{"truncated three bytes at end", "\xE2\x82", R},
                    Repair{"truncated three bytes after a letter", "a\xE2\x9C", "a" + R},
                    Repair{"truncated four bytes at end", "\xF0\x9F\x98", R},
                    Repair{"truncated four bytes between letters",
                           "a\xF0\x9F\x98"
                           "b",
                           "a" + R + "b"},
                    Repair{"truncated then ascii", "\xE2\x82\x41", R + "A"},
                    Repair{"truncated then lead", "\xF0\x9F\xC3\xA9", R + "\xC3\xA9"},
                    Repair{"truncated then truncated", "\xE2\x82\xE2\x82", repeat(R, 2)},
                    Repair{"too many continuations", "\xC3\xA9\xA9", "\xC3\xA9" + R},
                    Repair{"mixed sample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                           "a" + repeat(R, 3) + "b" + R + "c" + repeat(R, 2) + "d"}),
    [](const auto& test) { return case_name(test.param.what); });

// Remote text loses every control character and ill-formed byte, and keeps everything else as it
// came.
class CleanRemoteText : public testing::TestWithParam<Repair> {};

TEST_P(CleanRemoteText, ReplacesControlsAndIllFormedBytes) {
  EXPECT_EQ(clean_remote_text(GetParam().input), GetParam().expected);
  // Tests the table as well as the function: an expected text that still held a control character
  // would fail here.
  EXPECT_FALSE(has_control_character(GetParam().expected));
}

// In the last row the truncated E2 82 gives one replacement and the newline a second, so a broken
// sequence must not swallow the control character behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanRemoteText,
    testing::Values(Repair{"plain", "Dedicated Server", "Dedicated Server"},
                    Repair{"format text kept", "{} %s%n", "{} %s%n"}, Repair{"empty", "", ""},
                    Repair{"screen clear and newline", "a\x1b[2Jb\nINFO forged",
                           "a" + R + "[2Jb" + R + "INFO forged"},
                    Repair{"nul tab cr del", std::string("x\0y\t\r\x7f", 6),
                           "x" + R + "y" + R + R + R},
                    Repair{"c1 controls",
                           "a\xC2\x80\xC2\x9B"
                           "b\xC2\x9F",
                           "a" + R + R + "b" + R},
                    Repair{"c1 neighbours kept", "\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},
                    Repair{"multibyte kept", "Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xAE",
                           "Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xAE"},
                    Repair{"overlong escape", "\xC0\x9B[2J", R + R + "[2J"},
                    Repair{"control after a truncated sequence", "\xE2\x82\n", R + R}),
    [](const auto& test) { return case_name(test.param.what); });

TEST(IsControlCharacter, CoversC0DelAndC1Alone) {
  // With the list below this checks both sides of each edge: 1F and 20, 7E and 7F, 9F and A0. The
  // cast is there because C++20 streams do not print a char32_t.
  for (const char32_t control : {0x00U, 0x09U, 0x0AU, 0x1BU, 0x1FU, 0x7FU, 0x80U, 0x85U, 0x9FU})
    EXPECT_TRUE(is_control_character(control)) << static_cast<unsigned>(control);
  for (const char32_t kept : {0x20U, 0x41U, 0x7EU, 0xA0U, 0xFFFDU, 0x10FFFFU})
    EXPECT_FALSE(is_control_character(kept)) << static_cast<unsigned>(kept);
  // C3 80 is the letter U+00C0 and the last 80 is merely ill-formed. The control U+0080 would have
  // to be written C2 80, so looking at single bytes would give the wrong answer.
  EXPECT_FALSE(has_control_character("\xC3\x80\x80")); // a continuation byte is no C1 control
  EXPECT_TRUE(has_control_character("text\xC2\x85"));  // NEL
}

} // namespace
} // namespace tesk
