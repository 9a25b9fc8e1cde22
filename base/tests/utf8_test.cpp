#include "tesk/base/utf8.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tesk {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedAndRejectsMalformedText) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  using namespace std::string_view_literals;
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

} // namespace
} // namespace tesk
