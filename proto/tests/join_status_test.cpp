// Decoding the JSON a NetherNet server answers to GET /v1/join.
#include "tesk/proto/join_status.hpp"

#include "case_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tesk::proto {
namespace {

// The numbers 2193, 3, 10 and 1 all differ, as do the three texts, so two members swapped in the
// decoder would fail the comparison.
TEST(JoinStatusDecode, ReadsEveryMemberOfAServersAnswer) {
  const auto status = decode_join_status(
      R"({"name":"Dedicated Server","protocol":2193,"version":"1.26.51","level":"Bedrock level",)"
      R"("players":3,"maxPlayers":10,"gameType":1})");
  // This must come before the dereference below, since a failed decode holds no status. The
  // streamed `error()` is evaluated only when the assertion fails, which is when an error exists.
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, (JoinStatus{"Dedicated Server", 2193, "1.26.51", "Bedrock level", 3, 10, 1}));
}

// A JoinStatus with only the fields `change` sets, the rest empty.
JoinStatus with(auto change) {
  // `change` gets a reference to this local, so its assignments land in the object that is
  // returned. Its parameter must therefore be `auto&`; a lambda taking a copy would leave the
  // status empty.
  JoinStatus status;
  change(status);
  return status;
}

struct Lenient {
  const char* what;
  std::string body;
  JoinStatus expected;
};

class JoinStatusMembers : public testing::TestWithParam<Lenient> {};

// A member with an unusable value must not fail the decode: the result is still a status, and that
// member keeps its default.
TEST_P(JoinStatusMembers, KeepTheEmptyValueWhenUnusable) {
  const auto status = decode_join_status(GetParam().body);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, GetParam().expected);
}

// Numbers out of range are dropped, not wrapped. 4294967295 fits a player count and is kept, while
// 4294967296 leaves it at its default; 2147483648 is one past the largest protocol. A fraction is
// refused even when its value is whole, as with 3.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinStatusMembers,
    testing::Values(
        Lenient{"empty object", "{}", {}},
        Lenient{"texts of other types", R"({"name":5,"version":null,"level":["x"]})", {}},
        Lenient{"numbers written as text",
                R"({"players":"3","maxPlayers":"10","protocol":"2193"})",
                {}},
        Lenient{"fractional numbers", R"({"players":1.5,"maxPlayers":3.0})", {}},
        Lenient{"negative player counts", R"({"players":-1,"maxPlayers":-10})", {}},
        Lenient{"player count beyond 32 bits", R"({"players":4294967296,"maxPlayers":4294967295})",
                with([](auto& s) { s.max_players = 4294967295U; })},
        Lenient{"negative protocol and game type", R"({"protocol":-7,"gameType":-1})",
                with([](auto& s) { s.protocol = -7, s.game_type = -1; })},
        Lenient{"protocol beyond 31 bits", R"({"protocol":2147483648})", {}},
        Lenient{"unknown members and nesting", R"({"motd":{"a":1},"name":"A","extra":[1,2]})",
                with([](auto& s) { s.name = "A"; })},
        Lenient{"member names are case sensitive", R"({"Name":"A","maxplayers":9})", {}},
        Lenient{"escapes and control characters stay as written",
                R"({"name":"\u001b[31mred\n\u00e9"})",
                with([](auto& s) { s.name = "\x1b[31mred\n\xc3\xa9"; })},
        Lenient{"duplicate member: the last wins", R"({"name":"A","name":"B"})",
                with([](auto& s) { s.name = "B"; })},
        Lenient{"white space around the object", " \r\n{\"players\":2}\n",
                with([](auto& s) { s.players = 2; })}),
    NameByWhat{});

struct Broken {
  const char* what;
  std::string body;
  // Only the start is given because the JSON message goes on after its colon with details that the
  // table leaves open.
  std::string message_start;
};

class JoinStatusFailures : public testing::TestWithParam<Broken> {};

// `substr` returns less when the error is shorter than the expected start, so a message that is
// too short fails the comparison and does not throw.
TEST_P(JoinStatusFailures, NameTheFault) {
  const auto status = decode_join_status(GetParam().body);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().substr(0, GetParam().message_start.size()), GetParam().message_start)
      << status.error();
}

// Three faults are told apart: a body of no bytes, text that is not JSON, and valid JSON whose
// outermost value is not an object. White space alone belongs to the second group. The whole body
// must be valid, so a good object followed by "x" fails, and so does one bad UTF-8 byte inside a
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinStatusFailures,
    testing::Values(Broken{"empty body", "", "empty join status"},
                    Broken{"only white space", "  \n", "join status is not JSON: "},
                    Broken{"cut short", R"({"name":"Dedicated)", "join status is not JSON: "},
                    Broken{"trailing garbage", R"({"name":"A"} x)", "join status is not JSON: "},
                    Broken{"html error page", "<html>404</html>", "join status is not JSON: "},
                    Broken{"invalid UTF-8 in a text", "{\"name\":\"\xff\"}",
                           "join status is not JSON: "},
                    Broken{"an array", R"([{"name":"A"}])", "join status is not a JSON object"},
                    Broken{"a bare number", "37", "join status is not a JSON object"},
                    Broken{"a string", R"("name")", "join status is not a JSON object"}),
    NameByWhat{});

} // namespace
} // namespace tesk::proto
