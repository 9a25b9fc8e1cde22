// SDP candidates: parse and rewrite tables, and the offer/answer fixtures in CRLF and LF, whose
// protected lines must come out byte for byte.
#include "tesk/proto/sdp.hpp"

#include "case_name.hpp"
#include "sdp_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tesk::proto {
namespace {

using namespace fixtures;

// ---- parse_candidate ------------------------------------------------------------------------

struct CandidateCase {
  // Labels the row in its table.
  const char* what;
  std::string line;
  // An engaged value makes the test expect success and compare the whole struct; nullopt makes it
  // compare the error text instead.
  std::optional<IceCandidate> candidate; // or the error below
  // The default lets rows that parse leave the error out.
  std::string error = "";
};

// Has no state of its own; it exists so that TEST_P can bind the table rows to the test through
// GetParam().
class ParseCandidate : public testing::TestWithParam<CandidateCase> {};

// Success compares all of IceCandidate at once, and failure compares the exact message, so
// rewording an error in the parser means changing the table as well.
TEST_P(ParseCandidate, ReadsTheFieldsOrNamesTheFault) {
  const auto& c = GetParam();
  const auto parsed = parse_candidate(c.line);
  if (c.candidate) {
    // gtest evaluates the streamed message only when the assertion fails, so error() is not called
    // on a result that holds a value. ASSERT also leaves the test before the dereference below.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    EXPECT_EQ(*parsed, *c.candidate);
  } else {
    // Has to be an ASSERT, because the next line calls error(), which requires a failed result.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().text(), c.error);
  }
}

// The rows fix the limits of the grammar. Priority is a u64, so 4294967296 (2^32) is accepted,
// while port 65536 is one above u16 and fails. Structural faults quote the line without its a= and
// line ending, and field faults quote just the field. Quotes are clipped to 32 bytes: "candidate:"
// takes 10, leaving room for 22 of the 100 z's. An empty line quotes nothing, hence the two spaces
// in its message.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseCandidate,
    testing::Values(
        CandidateCase{
            "werift host with a= and CRLF",
            "a=candidate:5a8e3c1f 1 udp 2130706431 192.168.1.20 53187 typ host "
            "generation 0 ufrag 9d3f\r\n",
            IceCandidate{"5a8e3c1f", 1, "udp", 2130706431, "192.168.1.20", 53187, "host"}},
        CandidateCase{"CANDIDATEADD data without a=",
                      "candidate:1 1 udp 2113937151 192.168.1.5 50000 typ host generation 0 ufrag "
                      "abcd network-id 1 network-cost 50",
                      IceCandidate{"1", 1, "udp", 2113937151, "192.168.1.5", 50000, "host"}},
        CandidateCase{
            "srflx with raddr and rport",
            "a=candidate:c3f1a2b4 1 udp 1694498815 203.0.113.7 61000 typ srflx raddr "
            "192.168.1.20 rport 53187\n",
            IceCandidate{"c3f1a2b4", 1, "udp", 1694498815, "203.0.113.7", 61000, "srflx"}},
        CandidateCase{"IPv6 host", "a=candidate:7b2d 1 udp 2130706175 fd00::20 53188 typ host",
                      IceCandidate{"7b2d", 1, "udp", 2130706175, "fd00::20", 53188, "host"}},
        CandidateCase{"mDNS name, upper-case transport, relay, component 2",
                      "candidate:9 2 UDP 16777215 a1b2c3.local 3478 typ relay",
                      IceCandidate{"9", 2, "UDP", 16777215, "a1b2c3.local", 3478, "relay"}},
        CandidateCase{"runs of spaces between fields",
                      "candidate:f  1 udp  100 10.0.0.1   9 typ  prflx",
                      IceCandidate{"f", 1, "udp", 100, "10.0.0.1", 9, "prflx"}},
        CandidateCase{"priority above u32", "candidate:f 1 udp 4294967296 10.0.0.1 9 typ host",
                      IceCandidate{"f", 1, "udp", 4294967296ULL, "10.0.0.1", 9, "host"}},
        CandidateCase{"empty line", "", std::nullopt, "candidate  does not start with candidate:"},
        CandidateCase{"other attribute", "a=ice-ufrag:9d3f\r\n", std::nullopt,
                      "candidate ice-ufrag:9d3f does not start with candidate:"},
        CandidateCase{"no foundation", "candidate: 1 udp 1 10.0.0.1 9 typ host", std::nullopt,
                      "candidate candidate: 1 udp 1 10.0.0.1 9 ty has no foundation"},
        CandidateCase{"cut after the port", "candidate:1 1 udp 1 10.0.0.1 9", std::nullopt,
                      "candidate candidate:1 1 udp 1 10.0.0.1 9 has too few fields"},
        CandidateCase{"component not decimal", "candidate:1 x udp 1 10.0.0.1 9 typ host",
                      std::nullopt, "candidate component x is not a decimal u32"},
        CandidateCase{"negative priority", "candidate:1 1 udp -1 10.0.0.1 9 typ host", std::nullopt,
                      "candidate priority -1 is not a decimal u64"},
        CandidateCase{"port above u16", "candidate:1 1 udp 1 10.0.0.1 65536 typ host", std::nullopt,
                      "candidate port 65536 is not a decimal u16"},
        CandidateCase{"port with a suffix", "candidate:1 1 udp 1 10.0.0.1 80x typ host",
                      std::nullopt, "candidate port 80x is not a decimal u16"},
        CandidateCase{"type without typ", "candidate:1 1 udp 1 10.0.0.1 9 type host", std::nullopt,
                      "candidate field type stands where typ belongs"},
        CandidateCase{"long port is clipped",
                      "candidate:1 1 udp 1 10.0.0.1 " + std::string(40, '9') + " typ host",
                      std::nullopt,
                      "candidate port " + std::string(32, '9') + " is not a decimal u16"},
        CandidateCase{"long garbage is clipped", "candidate:" + std::string(100, 'z'), std::nullopt,
                      "candidate candidate:zzzzzzzzzzzzzzzzzzzzzz has too few fields"}),
    NameByWhat{});

// ---- whole SDPs -----------------------------------------------------------------------------

// Every line of an SDP with its own line ending, byte for byte.
std::vector<std::string> raw_lines(std::string_view sdp) {
  // Joining the returned lines gives back the input exactly, and an empty SDP gives no lines.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < sdp.size()) {
    const auto newline = sdp.find('\n', at);
    // The end lies one past the LF, so the line keeps its ending. Without a further LF the rest of
    // the text is the last line. For "v=0\r\ns=-" the LF is at 4, so the first line is bytes 0 to
    // 4 and the second is "s=-" with no ending.
    const auto end = newline == std::string_view::npos ? sdp.size() : newline + 1;
    lines.emplace_back(sdp.substr(at, end - at));
    // The end is at least one past the start, so the loop moves forward on each pass.
    at = end;
  }
  return lines;
}

// A multiset ignores where lines stand but still counts repeats, so a lost or doubled line shows
// up while a moved one does not; order needs its own check. The default second prefix is a control
// byte that starts no fixture line. An empty default would match every line and leave nothing to
// compare.
std::multiset<std::string> lines_but(std::string_view sdp, std::string_view prefix1,
                                     std::string_view prefix2 = "\x01") {
  std::multiset<std::string> kept;
  // The temporary vector lives until the loop ends, so its strings can be moved out.
  for (auto& line : raw_lines(sdp))
    if (!line.starts_with(prefix1) && !line.starts_with(prefix2)) kept.insert(std::move(line));
  return kept;
}

// Keeps the order of the SDP, unlike lines_but. A prefix found nowhere gives an empty vector, so
// comparing input and output also passes when both lack the line, as with a=identity: in the
// vanilla offer.
std::vector<std::string> lines_with(std::string_view sdp, std::string_view prefix) {
  std::vector<std::string> found;
  for (auto& line : raw_lines(sdp))
    if (line.starts_with(prefix)) found.push_back(std::move(line));
  return found;
}

// Each line ends the way the SDP's first line does.
void expect_one_line_ending(std::string_view sdp, bool crlf) {
  for (const auto& line : raw_lines(sdp)) {
    // Only the last line can lack an LF, and then it has no ending to check.
    if (!line.ends_with('\n')) continue;
    EXPECT_EQ(line.ends_with("\r\n"), crlf) << line;
    // Counting catches what the suffix check lets through: "\r\r\n" also ends in "\r\n" but holds
    // two CRs, and in LF text a CR may sit in the middle of a line.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\r'), crlf ? 1 : 0) << line;
  }
}

// One SDP in one line-ending form, together with what the functions under test should read from
// it.
struct Fixture {
  const char* what;
  std::string sdp;
  // Tells the tests which ending the rewritten SDP must use, including on lines that were added.
  bool crlf;
  // In SDP order; the first entry matters most, as its foundation is the one a replacement
  // candidate takes over.
  std::vector<IceCandidate> candidates;
  std::string ufrag; // the ufrag extension of its candidates, if they have one
  SdpSummary summary;
};

// Written out by hand from the fixture text rather than parsed from it, so a parser fault cannot
// hide in the expectation. Extensions such as raddr, generation and ufrag have no place in the
// struct.
const std::vector<IceCandidate> WERIFT_CANDIDATES{
    {"5a8e3c1f", 1, "udp", 2130706431, "192.168.1.20", 53187, "host"},
    {"7b2d4e6a", 1, "udp", 2130706175, "fd00::20", 53188, "host"},
    {"c3f1a2b4", 1, "udp", 1694498815, "203.0.113.7", 61000, "srflx"},
};
const std::vector<IceCandidate> VANILLA_CANDIDATES{
    {"2263917398", 1, "udp", 2122260223, "192.168.1.30", 59254, "host"},
    {"1149028412", 1, "udp", 2122194687, "10.0.0.30", 59255, "host"},
};
const std::vector<IceCandidate> ANSWER_CANDIDATES{
    {"0d3e", 1, "udp", 2130706431, "10.20.0.2", 40001, "host"},
    {"1f4a", 1, "udp", 1694498815, "198.51.100.9", 40001, "srflx"},
};

// Builds the expected summary alongside the SDP. The byte count is taken after the line endings
// are converted, so the LF and CRLF forms of one SDP expect different sizes.
Fixture fixture(const char* what, const std::string& lf, bool crlf,
                std::vector<IceCandidate> candidates, std::string ufrag, std::size_t fingerprints,
                bool identity, std::string setup) {
  auto sdp = crlf ? with_crlf(lf) : lf;
  // Both sizes must be read before the return statement. A braced list is evaluated from left to
  // right, so by the time SdpSummary is built the string and the vector have already been moved
  // from.
  const auto bytes = sdp.size();
  const auto count = candidates.size();
  return {what,
          std::move(sdp),
          crlf,
          std::move(candidates),
          std::move(ufrag),
          SdpSummary{bytes, count, fingerprints, identity, std::move(setup)}};
}

// The three tests below run on each of the six fixtures.
class SdpFixture : public testing::TestWithParam<Fixture> {};

// Vectors compare in order, so the candidates must come back as they stand in the SDP.
TEST_P(SdpFixture, CandidatesAndSummaryAreRead) {
  const auto& f = GetParam();
  EXPECT_TRUE(looks_like_sdp(f.sdp));
  EXPECT_EQ(sdp_candidates(f.sdp), f.candidates);
  EXPECT_EQ(summarize_sdp(f.sdp), f.summary);
}

// Checks the rewrite from two sides: what must stay the same and the exact text of what is new.
TEST_P(SdpFixture, OneHostCandidateReplacesThemAll) {
  const auto& f = GetParam();
  const auto out = sdp_with_one_host_candidate(f.sdp, "192.168.1.2", 50123);
  // Only candidate lines and the media section's c= line differ.
  EXPECT_EQ(lines_but(out, "a=candidate:", "c="), lines_but(f.sdp, "a=candidate:", "c="));
  // lines_but ignores order, so these lines are compared again as ordered lists, byte for byte
  // with their endings. A changed fingerprint or ICE credential would no longer describe the peer
  // that made the SDP.
  for (const char* kept : {"a=fingerprint:", "a=ice-ufrag:", "a=ice-pwd:", "a=setup:",
                           "a=identity:", "a=end-of-candidates", "m="})
    EXPECT_EQ(lines_with(out, kept), lines_with(f.sdp, kept)) << kept;
  const auto eol = f.crlf ? std::string("\r\n") : std::string("\n");
  const auto candidates = lines_with(out, "a=candidate:");
  // Stops the test here if the count is wrong, since the code below indexes the first element.
  ASSERT_EQ(candidates.size(), 1U);
  const auto& first = f.candidates[0];
  // The foundation comes from the first candidate, but the priority is fixed: the vanilla offer's
  // first candidate has 2122260223 and the result still has 2130706431.
  std::string expected = "a=candidate:" + first.foundation +
                         " 1 udp 2130706431 192.168.1.2 50123 typ host generation 0";
  // The extension is expected only where the old candidates had it. The vanilla offer gets none,
  // even though it has an a=ice-ufrag line.
  if (!f.ufrag.empty()) expected += " ufrag " + f.ufrag;
  EXPECT_EQ(candidates[0], expected + eol);
  // The fixtures have a single c= line, and it must name the same address as the new candidate.
  EXPECT_EQ(lines_with(out, "c="), std::vector<std::string>{"c=IN IP4 192.168.1.2" + eol});
  // The candidate stands right before a=end-of-candidates, which closes the section.
  EXPECT_NE(out.find(expected + eol + "a=end-of-candidates" + eol), std::string::npos) << out;
  expect_one_line_ending(out, f.crlf);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(sdp_candidates(out), (std::vector<IceCandidate>{{first.foundation, 1, "udp", 2130706431,
                                                             "192.168.1.2", 50123, "host"}}));
}

// Seven entries go in and two come out. The existing candidates stay, and the new ones keep the
// order in which they were given.
TEST_P(SdpFixture, AddedCandidatesGoBeforeTheEndAndDuplicatesAreSkipped) {
  const auto& f = GetParam();
  // The duplicate of an inline candidate has no a= and no extensions, so it has to be recognised
  // by more than comparing whole lines. An entry holding two lines is dropped whole; keeping it
  // would put a second a=setup into the SDP. Text that is no candidate and the empty string are
  // skipped without failing the call.
  const std::vector<std::string> added{
      "candidate:9 1 udp 1 192.168.1.99 4000 typ host generation 0",
      // already inline (the CANDIDATEADD form of the first inline candidate)
      "candidate:" + f.candidates[0].foundation + " 1 udp " +
          std::to_string(f.candidates[0].priority) + " " + f.candidates[0].address + " " +
          std::to_string(f.candidates[0].port) + " typ " + f.candidates[0].type,
      "candidate:9 1 udp 1 192.168.1.99 4000 typ host generation 0\r\n", // the same again
      "a=candidate:8 1 udp 1 192.168.1.98 4001 typ host",                // "a=" is not doubled
      "not a candidate",
      "candidate:7 1 udp 1 192.168.1.97 4002 typ host\r\na=setup:passive", // two lines
      "",
  };
  const auto out = sdp_with_candidates(f.sdp, added);
  const auto eol = f.crlf ? std::string("\r\n") : std::string("\n");
  EXPECT_EQ(lines_but(out, "a=candidate:"), lines_but(f.sdp, "a=candidate:"));
  // Entries given bare, with CRLF or with a= all come out in one form: a single a= and the ending
  // of the SDP.
  const auto block = "a=candidate:9 1 udp 1 192.168.1.99 4000 typ host generation 0" + eol +
                     "a=candidate:8 1 udp 1 192.168.1.98 4001 typ host" + eol +
                     "a=end-of-candidates" + eol;
  EXPECT_TRUE(out.ends_with(block)) << out;
  // The block includes a=end-of-candidates, which the input already had, so its length is
  // subtracted once. Growth by exactly the two new lines shows that nothing else was inserted.
  EXPECT_EQ(out.size(), f.sdp.size() + block.size() - ("a=end-of-candidates" + eol).size());
  EXPECT_EQ(sdp_candidates(out).size(), f.candidates.size() + 2);
  // Adding them again changes nothing.
  EXPECT_EQ(sdp_with_candidates(out, added), out);
  // One entry brought its own CRLF, which must not leak into an LF SDP.
  expect_one_line_ending(out, f.crlf);
}

// Three SDPs in two line endings make six parameters. An empty ufrag means that the candidates
// carry no such extension.
INSTANTIATE_TEST_SUITE_P(Fixtures, SdpFixture,
                         testing::Values(fixture("werift offer LF", WERIFT_OFFER, false,
                                                 WERIFT_CANDIDATES, "9d3f", 1, true, "actpass"),
                                         fixture("werift offer CRLF", WERIFT_OFFER, true,
                                                 WERIFT_CANDIDATES, "9d3f", 1, true, "actpass"),
                                         fixture("vanilla offer LF", VANILLA_OFFER, false,
                                                 VANILLA_CANDIDATES, "", 1, false, "actpass"),
                                         fixture("vanilla offer CRLF", VANILLA_OFFER, true,
                                                 VANILLA_CANDIDATES, "", 1, false, "actpass"),
                                         fixture("server answer LF", SERVER_ANSWER, false,
                                                 ANSWER_CANDIDATES, "k7Qp", 1, true, "active"),
                                         fixture("server answer CRLF", SERVER_ANSWER, true,
                                                 ANSWER_CANDIDATES, "k7Qp", 1, true, "active")),
                         NameByWhat{});

// ---- where added lines go -------------------------------------------------------------------

struct PlacementCase {
  const char* what;
  // The media sections here have neither candidates nor c= lines, so placement is the only thing
  // that varies.
  std::string sdp;
  std::string result;
};

class CandidatePlacement : public testing::TestWithParam<PlacementCase> {};

// Uses one expected text for both functions, by swapping the candidate line for the one the host
// rewrite would write.
TEST_P(CandidatePlacement, AddedAndOneHost) {
  const auto& c = GetParam();
  const std::string added = "candidate:9 1 udp 1 10.0.0.9 9 typ host";
  EXPECT_EQ(sdp_with_candidates(c.sdp, std::vector<std::string>{added}), c.result);
  // The one host candidate goes to the same place, in a section without candidates of its own.
  auto host = c.result;
  // The 2 covers the "a=" in front of the candidate, and the line ending after it is left alone.
  // The replacement has foundation 1, used when the section has no candidate to copy one from. If
  // there is no media section, nothing is found and both functions must return the SDP unchanged.
  if (const auto at = host.find("a=" + added); at != std::string::npos)
    host.replace(at, added.size() + 2,
                 "a=candidate:1 1 udp 2130706431 10.0.0.9 9 typ host generation 0");
  EXPECT_EQ(sdp_with_one_host_candidate(c.sdp, "10.0.0.9", 9), host);
}

// New lines belong to the first media section, so an a=end-of-candidates in the second is not
// used. If the last line is unterminated, it is completed first and the added line takes over its
// open end: "a=mid:0" becomes "a=mid:0\r\n" and the candidate ends bare. If the text stops after a
// CR in a CRLF SDP, the old line gains its LF and the candidate ends in that lone CR.
INSTANTIATE_TEST_SUITE_P(
    Table, CandidatePlacement,
    testing::Values(
        PlacementCase{"end of the only section", "v=0\r\nm=application 9 x\r\na=mid:0\r\n",
                      "v=0\r\nm=application 9 x\r\na=mid:0\r\n"
                      "a=candidate:9 1 udp 1 10.0.0.9 9 typ host\r\n"},
        PlacementCase{"before end-of-candidates",
                      "v=0\nm=application 9 x\na=end-of-candidates\na=mid:0\n",
                      "v=0\nm=application 9 x\na=candidate:9 1 udp 1 10.0.0.9 9 typ host\n"
                      "a=end-of-candidates\na=mid:0\n"},
        PlacementCase{
            "first of two sections",
            "v=0\nm=application 9 x\na=mid:0\nm=audio 9 y\na=mid:1\na=end-of-candidates\n",
            "v=0\nm=application 9 x\na=mid:0\na=candidate:9 1 udp 1 10.0.0.9 9 typ host\n"
            "m=audio 9 y\na=mid:1\na=end-of-candidates\n"},
        PlacementCase{"last line without a line ending", "v=0\r\nm=application 9 x\r\na=mid:0",
                      "v=0\r\nm=application 9 x\r\na=mid:0\r\n"
                      "a=candidate:9 1 udp 1 10.0.0.9 9 typ host"},
        PlacementCase{"last line cut after its CR", "v=0\r\nm=application 9 x\r\na=mid:0\r",
                      "v=0\r\nm=application 9 x\r\na=mid:0\r\n"
                      "a=candidate:9 1 udp 1 10.0.0.9 9 typ host\r"},
        PlacementCase{"LF SDP whose last line ends in CR", "v=0\nm=application 9 x\na=mid:0\r",
                      "v=0\nm=application 9 x\na=mid:0\r\n"
                      "a=candidate:9 1 udp 1 10.0.0.9 9 typ host"},
        PlacementCase{"no media section", "v=0\r\ns=-\r\n", "v=0\r\ns=-\r\n"}),
    NameByWhat{});

TEST(OneHostCandidate, CarriesTheFirstFoundationAndUfragAndRewritesOnlyTheSectionsAddress) {
  // Each part may come from a different line. The first candidate line does not parse, so the
  // foundation is abc from the next one; that has no ufrag, so Uf9z comes from the third. The
  // session's c= line and the audio section hold addresses that must survive.
  const std::string sdp = "v=0\n"
                          "c=IN IP4 203.0.113.1\n"
                          "m=application 9 x\n"
                          "c=IN IP4 10.0.0.1\n"
                          "a=candidate:bad line\n"
                          "a=candidate:abc 1 udp 5 10.0.0.1 1 typ host generation 0\n"
                          "a=candidate:def 1 udp 5 10.0.0.2 2 typ host ufrag Uf9z\n"
                          "m=audio 9 y\n"
                          "c=IN IP4 10.0.0.3\n"
                          "a=candidate:ghi 1 udp 5 10.0.0.3 3 typ host\n";
  // The IPv6 address turns the section's c= line into IN IP6. The unparsable candidate line
  // disappears with the others, and the new one stands at the end of its section, before m=audio.
  EXPECT_EQ(sdp_with_one_host_candidate(sdp, "fd00::2", 7),
            "v=0\n"
            "c=IN IP4 203.0.113.1\n"
            "m=application 9 x\n"
            "c=IN IP6 fd00::2\n"
            "a=candidate:abc 1 udp 2130706431 fd00::2 7 typ host generation 0 ufrag Uf9z\n"
            "m=audio 9 y\n"
            "c=IN IP4 10.0.0.3\n");
}

// ---- summary and its line -------------------------------------------------------------------

TEST(SdpSummaryLine, CountsAndNamesWithoutValues) {
  // The fields are bytes, candidates, fingerprints, identity and setup. Nouns are singular for
  // exactly 1, so 0 takes the plural.
  EXPECT_EQ(describe({1834, 2, 1, false, "actpass"}),
            "1834 bytes, 2 candidates, 1 fingerprint, setup actpass, no a=identity");
  EXPECT_EQ(describe({0, 1, 0, true, ""}),
            "0 bytes, 1 candidate, 0 fingerprints, no setup, with a=identity");
  // The setup value is text from the peer, so its ESC byte is replaced with U+FFFD, the bytes EF
  // BF BD, and cannot start a terminal sequence. The rest of the value is kept.
  EXPECT_EQ(describe({5, 0, 2, false, "act\x1b[2Jive"}),
            "5 bytes, 0 candidates, 2 fingerprints, setup act\xEF\xBF\xBD[2Jive, no a=identity");

  const auto werift = summarize_sdp(WERIFT_OFFER);
  const auto line = describe(werift);
  EXPECT_EQ(line, std::to_string(WERIFT_OFFER.size()) +
                      " bytes, 3 candidates, 1 fingerprint, setup actpass, with a=identity");
  // These are the beginnings of the ufrag, the ICE password, the identity and the fingerprint,
  // none of which may appear in a line meant for people to read.
  for (const char* secret : {"9d3f", "1b0e8c6f", "eyJ", "8F:3A"})
    EXPECT_EQ(line.find(secret), std::string::npos) << secret;

  // The lines are 11, 16, 15 and 14 bytes long, 56 in total. An a=identity without a value still
  // counts, the first of two a=setup lines wins, and "a=candidate:x" is counted although it has
  // too few fields to parse.
  const auto odd = summarize_sdp("a=identity\na=setup:passive\na=setup:active\na=candidate:x\n");
  EXPECT_EQ(odd, (SdpSummary{56, 1, 0, true, "passive"}));
}

// Just the first two characters decide: "v=" alone passes, while a leading space, a leading line
// break or a capital V fails.
TEST(LooksLikeSdp, OnlyWhenItStartsWithVersion) {
  for (const char* text : {"v=0\r\n", "v=", "v=0"})
    EXPECT_TRUE(looks_like_sdp(text)) << text;
  for (const char* text : {"", " v=0", "\r\nv=0", "37", "V=0", "<html>", "v"})
    EXPECT_FALSE(looks_like_sdp(text)) << text;
}

} // namespace
} // namespace tesk::proto
