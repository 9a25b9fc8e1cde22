// The verdict on a server's answer to a join offer, as a table, and the CONNECTERROR names.
#include "tesk/proto/join_reply.hpp"

#include "case_name.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace tesk::proto {
namespace {

// This text serves as the request body in the table and also as the expected answer, so the
// accepting cases prove that the SDP comes back byte for byte, final line break included.
const std::string ANSWER = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=setup:active\r\n";

// The `what` text goes to `NameByWhat`, which names the test. `status`, `body` and `cut` are the
// three arguments of `judge_join_reply`, and `reply` is the complete result they must give.
struct ReplyCase {
  const char* what;
  long status;
  std::string body;
  // True stands for a body that was too long to read. The table pairs it with an empty `body`, so
  // this flag is what separates "200 cut" from "200 empty": both give the same code, but with
  // different explanations.
  bool cut;
  // Its members are, in order, the optional answer, the error code and a text that explains the
  // verdict. An accepted answer goes with code 0, a refusal with `std::nullopt`.
  JoinReply reply;
};

class JudgeJoinReply : public testing::TestWithParam<ReplyCase> {};

// The comparison covers the whole reply, so the explanation is held fixed along with the code.
// Rewording a message in `judge_join_reply` means changing this table too.
TEST_P(JudgeJoinReply, GivesTheAnswerOrTheCode) {
  const auto& c = GetParam();
  EXPECT_EQ(judge_join_reply(c.status, c.body, c.cut), c.reply);
}

// The cases fix an order of precedence. A body that is a single number gives that code whatever
// the status: "15" with status 500 yields 15, not the unknown error. Next, a status such as 302,
// 404 or 500 yields `SIGNALING_UNKNOWN_ERROR`, even with an SDP in the body or a body cut short.
// What remains is 200 or 201, where the body must start with the SDP at its first byte, or the
// result is `SIGNALING_PARSING_FAILURE`. A number may have ASCII white space around it but no
// sign, and 4294967295 is the largest taken; 4294967296 counts as no code.
INSTANTIATE_TEST_SUITE_P(
    Table, JudgeJoinReply,
    testing::Values(
        ReplyCase{"200 with an SDP", 200, ANSWER, false, {ANSWER, 0, "HTTP 200 with an SDP"}},
        ReplyCase{"201 with an SDP", 201, ANSWER, false, {ANSWER, 0, "HTTP 201 with an SDP"}},
        ReplyCase{"200 with code 37",
                  200,
                  "37",
                  false,
                  {std::nullopt, IDENTITY_NOT_ALLOWED, "the server's code 37"}},
        ReplyCase{"code with white space around",
                  200,
                  " \t37\r\n",
                  false,
                  {std::nullopt, 37, "the server's code 37"}},
        ReplyCase{
            "code with status 403", 403, "37\n", false, {std::nullopt, 37, "the server's code 37"}},
        ReplyCase{
            "code with status 500", 500, "15", false, {std::nullopt, 15, "the server's code 15"}},
        ReplyCase{"largest code",
                  200,
                  "4294967295",
                  false,
                  {std::nullopt, 4294967295U, "the server's code 4294967295"}},
        ReplyCase{"500 with text",
                  500,
                  "Internal Server Error",
                  false,
                  {std::nullopt, SIGNALING_UNKNOWN_ERROR, "HTTP 500"}},
        ReplyCase{"404 empty", 404, "", false, {std::nullopt, SIGNALING_UNKNOWN_ERROR, "HTTP 404"}},
        ReplyCase{"500 with an SDP",
                  500,
                  ANSWER,
                  false,
                  {std::nullopt, SIGNALING_UNKNOWN_ERROR, "HTTP 500"}},
        ReplyCase{"redirect", 302, "", false, {std::nullopt, SIGNALING_UNKNOWN_ERROR, "HTTP 302"}},
        ReplyCase{"500 cut", 500, "", true, {std::nullopt, SIGNALING_UNKNOWN_ERROR, "HTTP 500"}},
        ReplyCase{"200 empty",
                  200,
                  "",
                  false,
                  {std::nullopt, SIGNALING_PARSING_FAILURE, "HTTP 200 without an SDP"}},
        ReplyCase{"200 with HTML",
                  200,
                  "<html>ok</html>",
                  false,
                  {std::nullopt, SIGNALING_PARSING_FAILURE, "HTTP 200 without an SDP"}},
        ReplyCase{"200 SDP after a space",
                  200,
                  " " + ANSWER,
                  false,
                  {std::nullopt, SIGNALING_PARSING_FAILURE, "HTTP 200 without an SDP"}},
        ReplyCase{
            "200 cut",
            200,
            "",
            true,
            {std::nullopt, SIGNALING_PARSING_FAILURE, "HTTP 200 with a body too long to read"}},
        ReplyCase{"code above u32",
                  200,
                  "4294967296",
                  false,
                  {std::nullopt, SIGNALING_PARSING_FAILURE, "HTTP 200 without an SDP"}},
        ReplyCase{"negative code",
                  200,
                  "-1",
                  false,
                  {std::nullopt, SIGNALING_PARSING_FAILURE, "HTTP 200 without an SDP"}},
        ReplyCase{"signed code",
                  200,
                  "+5",
                  false,
                  {std::nullopt, SIGNALING_PARSING_FAILURE, "HTTP 200 without an SDP"}},
        ReplyCase{"two numbers",
                  200,
                  "37 38",
                  false,
                  {std::nullopt, SIGNALING_PARSING_FAILURE, "HTTP 200 without an SDP"}},
        ReplyCase{"hex code",
                  200,
                  "0x25",
                  false,
                  {std::nullopt, SIGNALING_PARSING_FAILURE, "HTTP 200 without an SDP"}},
        ReplyCase{"white space only",
                  200,
                  " \r\n",
                  false,
                  {std::nullopt, SIGNALING_PARSING_FAILURE, "HTTP 200 without an SDP"}},
        ReplyCase{"non-ASCII space around a code",
                  200,
                  "\xC2\xA0"
                  "37",
                  false,
                  {std::nullopt, SIGNALING_PARSING_FAILURE, "HTTP 200 without an SDP"}}),
    NameByWhat{});

// A few names are compared exactly, then a sweep over codes 0 to 37 checks what they must have in
// common: a name of their own, in lower case words.
TEST(SignalErrorName, NamesEveryCodeOfTheGame) {
  EXPECT_EQ(signal_error_name(0), "none");
  EXPECT_EQ(signal_error_name(5), "ice");
  EXPECT_EQ(signal_error_name(NEGOTIATION_TIMEOUT_WAITING_FOR_RESPONSE),
            "negotiation timeout waiting for response");
  EXPECT_EQ(signal_error_name(SIGNALING_PARSING_FAILURE), "signaling parsing failure");
  EXPECT_EQ(signal_error_name(SIGNALING_UNKNOWN_ERROR), "signaling unknown error");
  EXPECT_EQ(signal_error_name(NO_SIGNALING_CHANNEL), "no signaling channel");
  EXPECT_EQ(signal_error_name(27), "relay server configuration result failure");
  EXPECT_EQ(signal_error_name(31), "relay server configuration result parsing error no expiration");
  EXPECT_EQ(signal_error_name(35), "generic failure");
  EXPECT_EQ(signal_error_name(IDENTITY_NOT_ALLOWED), "identity not allowed");
  // 38 is the first code past the named range and `UINT32_MAX` the last possible one. Both must
  // fall back to "error" and not read beyond the names.
  EXPECT_EQ(signal_error_name(38), "error");
  EXPECT_EQ(signal_error_name(UINT32_MAX), "error");
  // The set stores views and not copies, so the characters behind a name must outlive the loop
  // turn that fetched it. Equal names collapse into one entry, which is how a duplicate shows up
  // in the size check at the end.
  std::set<std::string_view> names;
  for (std::uint32_t code = 0; code <= 37; ++code) {
    const auto name = signal_error_name(code);
    names.insert(name);
    // "error" is reserved for unknown codes, so a code in this range that returns it has lost its
    // name.
    EXPECT_NE(name, "error") << code;
    // Letters a to z and spaces are the whole alphabet of a name. A digit, hyphen, underscore or
    // capital in a new name fails here.
    for (const char c : name)
      EXPECT_TRUE((c >= 'a' && c <= 'z') || c == ' ') << code << ": " << name;
  }
  EXPECT_EQ(names.size(), 38U); // one name per code
}

// The words start with the name and the code, so a line built from them reads "<name> (<code>)"
// first, whatever follows.
struct WordsCase {
  std::uint32_t code;
  // The complete expected line, not just its beginning.
  std::string_view words;
};

// An explanation follows the closing parenthesis after a semicolon, as the cases for 37, 36 and 3
// show. Codes 18 and 0 have none and end at the parenthesis. Code 38 has the fallback name but
// still shows its own number, so an unknown code can be read from the line.
TEST(SignalErrorWords, GiveTheNameAndCodeThenWhatTheRefusalMeansWhereThatIsKnown) {
  for (const auto& [code, words] : {
           WordsCase{IDENTITY_NOT_ALLOWED,
                     "identity not allowed (37); the server lets in only joins whose offer "
                     "carries a signed identity it accepts; whether the offer a console sends "
                     "over the LAN carries one it accepts is not known"},
           WordsCase{36, "failed to create identity assertion (36); the server could not sign its "
                         "side of the join"},
           WordsCase{3, "wrong transport version (3); the console and the server speak "
                        "different versions of NetherNet"},
           WordsCase{SIGNALING_UNKNOWN_ERROR, "signaling unknown error (18)"},
           WordsCase{0, "none (0)"},
           WordsCase{38, "error (38)"},
       })
    EXPECT_EQ(signal_error_words(code), words) << code;
}

} // namespace
} // namespace tesk::proto
