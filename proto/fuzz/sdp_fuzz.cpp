// libFuzzer target: arbitrary bytes as an SDP, a candidate line and a join reply body, through the
// candidate rewrites and the join verdict, checking what must hold for every input.
#include "invariant.hpp"
#include "tesk/proto/join_reply.hpp"
#include "tesk/proto/sdp.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tesk::proto::fuzz::require;
using namespace tesk::proto;

// Line texts without their line endings, sorted, leaving out candidate lines (and c= lines when
// asked).
std::vector<std::string> other_lines(std::string_view sdp, bool without_address_lines) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < sdp.size()) {
    const auto newline = sdp.find('\n', at);
    // A last line without a newline ends at the end of the text; stop + 1 then passes the size and
    // ends the loop.
    const auto stop = newline == std::string_view::npos ? sdp.size() : newline;
    auto line = sdp.substr(at, stop - at);
    // Dropping the CR makes a CRLF line equal to the same line ended by LF, so this comparison
    // does not notice a changed line ending.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool skipped =
        line.starts_with("a=candidate:") || (without_address_lines && line.starts_with("c="));
    if (!skipped) lines.emplace_back(line);
    at = stop + 1;
  }
  // Sorting makes the comparison ignore order but still count repeats: a lost, added or doubled
  // line shows, a moved one does not.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// "m=" counts only at the start of a line, so "am=" is no media section.
bool has_media_section(std::string_view sdp) {
  return sdp.starts_with("m=") || sdp.find("\nm=") != std::string_view::npos;
}

void check_candidate(std::string_view line) {
  const auto candidate = parse_candidate(line);
  if (!candidate)
    require(candidate.error().text().starts_with("candidate "), "errors name the candidate");
}

void check_sdp(std::string_view sdp) {
  const auto summary = summarize_sdp(sdp);
  require(summary.bytes == sdp.size(), "summary counts every byte");
  // The summary also counts candidate lines that do not parse, which sdp_candidates skips; hence
  // at most, not equal.
  require(sdp_candidates(sdp).size() <= summary.candidates, "parsed candidates are counted lines");
  const auto line = describe(summary);
  // The setup value comes from the input uncleaned, so describe has to deal with control
  // characters. The cast matters where char is signed: a byte such as 0xC3 would be negative and
  // pass for one below 0x20.
  require(std::none_of(line.begin(), line.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
          "the summary line has no control character");

  const auto host = sdp_with_one_host_candidate(sdp, "192.168.1.2", 7);
  const auto after = summarize_sdp(host);
  const bool media = has_media_section(sdp);
  // Old candidates go in either case, but without a media section there is no place for the new
  // one, so the count is 0.
  require(after.candidates == (media ? 1U : 0U), "one candidate in the first media section");
  require(after.fingerprints == summary.fingerprints && after.identity == summary.identity &&
              after.setup == summary.setup,
          "protected lines stay");
  // c= lines are left out on both sides because the rewrite may put the new address into them.
  require(other_lines(host, true) == other_lines(sdp, true), "only candidates and c= change");
  if (media) {
    const auto candidates = sdp_candidates(host);
    require(candidates.size() == 1 && candidates[0].address == "192.168.1.2" &&
                candidates[0].port == 7 && candidates[0].type == "host",
            "the one candidate is the host candidate asked for");
  }

  // The same candidate twice in one call: the second must be recognised as a duplicate of the
  // first, so the count rises by at most 1.
  const std::vector<std::string> added{"candidate:9 1 udp 1 10.9.9.9 9 typ host",
                                       "candidate:9 1 udp 1 10.9.9.9 9 typ host"};
  const auto more = sdp_with_candidates(sdp, added);
  require(other_lines(more, false) == other_lines(sdp, false), "adding keeps every other line");
  require(summarize_sdp(more).candidates <= summary.candidates + 1, "duplicates are skipped");
  // Whole strings are compared, so a second pass may not even touch line endings or order.
  require(sdp_with_candidates(more, added) == more, "adding again changes nothing");
}

void check_join_reply(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  // The remainder keeps the status within 100 to 599: bytes 0x64, 0x00 give 100 + 100 = 200.
  const long status = 100 + (data[0] | (data[1] << 8)) % 500;
  // This bit is also part of the status value, so the two are not independent: 0xC8, 0x00 means
  // status 300 and a cut body.
  const bool cut = (data[0] & 0x80) != 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto reply = judge_join_reply(status, body, cut);
  require(!reply.reason.empty(), "every verdict has a reason");
  if (reply.answer) {
    // The rule runs one way only: an answer implies these conditions, but meeting them is not
    // checked to yield an answer.
    require(status >= 200 && status < 300 && !cut && looks_like_sdp(body) && *reply.answer == body,
            "an answer is a whole 2xx SDP");
    require(reply.error == 0, "an answer has no error");
  }
  (void)signal_error_name(reply.error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_candidate(text);
  check_sdp(text);
  check_join_reply(data, size);
  return 0;
}
