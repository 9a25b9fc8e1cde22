/*
 * Checks conversion between UTF-16 and UTF-8 in both directions, which treat bad input
 * differently. From UTF-16, one unpaired surrogate makes the whole conversion fail with no value.
 * From UTF-8, ill-formed bytes are replaced and the rest is kept. Accepted texts from the one
 * table are also converted back, so each of those rows tests both directions.
 */
#include "tesk/base/utf16.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace tesk {
namespace {

struct Conversion {
  const char* name;
  std::u16string utf16;
  // Empty when the input must be refused, which is not the same as an empty string.
  std::optional<std::string> utf8;
};

// Test listings name the case, not the bytes of the parameter.
void PrintTo(const Conversion& value, std::ostream* out) {
  *out << value.name;
}

class Utf16ToUtf8 : public testing::TestWithParam<Conversion> {};

TEST_P(Utf16ToUtf8, ConvertsOrRejects) {
  EXPECT_EQ(utf16_to_utf8(GetParam().utf16), GetParam().utf8);
  // Every valid text comes back the same way.
  if (GetParam().utf8) {
    EXPECT_EQ(utf8_to_utf16(*GetParam().utf8), GetParam().utf16);
  }
}

// U+07FF and U+0800 lie on either side of the step from two bytes to three. U+1F600 is the pair
// D83D DE00: 0x10000 + (0x3D << 10) + 0x200. Literals are split where a following "a" or "b" would
// extend the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16ToUtf8,
    testing::Values(Conversion{"empty", u"", ""},
                    Conversion{"ascii", u"play.example.net:19132", "play.example.net:19132"},
                    Conversion{"two_byte_forms", u"caf\u00e9 \u00ff\u07ff",
                               "caf\xc3\xa9 \xc3\xbf\xdf\xbf"},
                    Conversion{"three_byte_forms", u"\u0800\u4e16\uffff",
                               "\xe0\xa0\x80\xe4\xb8\x96\xef\xbf\xbf"},
                    Conversion{"surrogate_pair", u"a\U0001F600b",
                               "a\xf0\x9f\x98\x80"
                               "b"},
                    Conversion{"highest_code_point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
                    Conversion{"embedded_nul", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
                    Conversion{"lone_high_surrogate_at_end", u"host\xD83D", std::nullopt},
                    Conversion{"high_surrogate_before_plain_unit",
                               u"\xD83D"
                               "a",
                               std::nullopt},
                    Conversion{"lone_low_surrogate",
                               u"\xDE00"
                               "a",
                               std::nullopt},
                    Conversion{"two_high_surrogates", u"\xD83D\xD83D", std::nullopt},
                    Conversion{"reversed_pair", u"\xDE00\xD83D", std::nullopt}),
    [](const testing::TestParamInfo<Conversion>& test_case) {
      return std::string(test_case.param.name);
    });

// Ill-formed UTF-8 becomes one U+FFFD per maximal subpart, as everywhere else.
TEST(Utf8ToUtf16, ReplacesEachIllFormedSubpartOnce) {
  // F0 9F 98 is a proper start of a four-byte sequence, so the three bytes give one replacement
  // and "b" survives.
  EXPECT_EQ(utf8_to_utf16("a\xF0\x9F\x98"
                          "b"),
            u"a\uFFFDb");
  EXPECT_EQ(utf8_to_utf16("\xE2\x82"), u"\uFFFD");
  // C0 cannot start a sequence and AF cannot stand alone, so each is replaced by itself.
  EXPECT_EQ(utf8_to_utf16("\xC0\xAF!"), u"\uFFFD\uFFFD!");
  EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD"); // no surrogate passes through
}

} // namespace
} // namespace tesk
