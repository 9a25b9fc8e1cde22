// ICE candidate lines of an SDP: parsed, rewritten, added and replaced, every other byte kept.
#include "tesk/proto/sdp.hpp"

#include "tesk/base/remote_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

namespace tesk::proto {
namespace {

constexpr std::string_view CANDIDATE_PREFIX = "candidate:";
constexpr std::string_view CANDIDATE_LINE = "a=candidate:";
constexpr std::string_view END_OF_CANDIDATES = "a=end-of-candidates";
constexpr std::size_t CLIP = 32; // bytes of outside text quoted in an error or a summary

std::string_view clipped(std::string_view text) {
  return text.substr(0, CLIP);
}

// One line of an SDP: its text without the line ending, and where it lies in the whole.
struct Line {
  std::string_view text;
  std::size_t begin = 0; // offset of its first byte
  std::size_t end = 0;   // offset just past its line ending (or the end of the SDP)
  bool ended = false;    // it has a line ending (the last line may not)
};

std::vector<Line> split_lines(std::string_view sdp) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < sdp.size()) {
    const auto newline = sdp.find('\n', at);
    const bool ended = newline != std::string_view::npos;
    const std::size_t stop = ended ? newline : sdp.size();
    auto text = sdp.substr(at, stop - at);
    if (text.ends_with('\r')) text.remove_suffix(1);
    lines.push_back({text, at, ended ? newline + 1 : sdp.size(), ended});
    at = ended ? newline + 1 : sdp.size();
  }
  return lines;
}

// The SDP's own line ending: that of its first line, CRLF when it has none.
std::string_view line_ending(std::string_view sdp) {
  const auto newline = sdp.find('\n');
  if (newline != std::string_view::npos && (newline == 0 || sdp[newline - 1] != '\r')) return "\n";
  return "\r\n";
}

// The lines [first, last) of the first media section ("m=" up to the next "m=").
struct Section {
  std::size_t first = 0;
  std::size_t last = 0;
};

std::optional<Section> first_media_section(const std::vector<Line>& lines) {
  const auto starts_media = [](const Line& line) { return line.text.starts_with("m="); };
  const auto first = std::find_if(lines.begin(), lines.end(), starts_media);
  if (first == lines.end()) return std::nullopt;
  const auto last = std::find_if(first + 1, lines.end(), starts_media);
  return Section{static_cast<std::size_t>(first - lines.begin()),
                 static_cast<std::size_t>(last - lines.begin())};
}

// `sdp` with `added` (whole lines, without line endings) at the end of its first media section,
// before its a=end-of-candidates when it has one. Unchanged without a media section.
std::string with_lines_added(std::string_view sdp, const std::vector<std::string>& added) {
  const auto lines = split_lines(sdp);
  const auto section = first_media_section(lines);
  if (!section || added.empty()) return std::string(sdp);
  const auto eol = line_ending(sdp);
  const Line* before = nullptr;
  for (auto i = section->first; i < section->last; ++i)
    if (lines[i].text == END_OF_CANDIDATES) {
      before = &lines[i];
      break;
    }
  const Line& after = lines[section->last - 1];
  // When the SDP's last line has no line ending, the added lines follow it, each after a line
  // ending; a lone CR at its end that starts a CRLF ending moves to the end of the last added line.
  const bool needs_ending = !before && !after.ended;
  const bool cr_moves = needs_ending && eol == "\r\n" && sdp.ends_with('\r');
  const std::size_t at = before ? before->begin : after.end - (cr_moves ? 1 : 0);

  std::string block;
  for (const auto& line : added) {
    if (needs_ending) block.append(eol);
    block.append(line);
    if (!needs_ending) block.append(eol);
  }
  std::string out(sdp);
  out.insert(at, block);
  return out;
}

// The fields of a candidate line, split at runs of spaces, as views into the line.
struct CandidateFields {
  IceCandidate candidate;
  std::vector<std::string_view> tokens; // tokens[0] is "candidate:<foundation>"
};

template <class T> bool read_decimal(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

// `line` without "a=" and trailing CR/LF.
std::string_view candidate_text(std::string_view line) {
  while (line.ends_with('\r') || line.ends_with('\n'))
    line.remove_suffix(1);
  if (line.starts_with("a=")) line.remove_prefix(2);
  return line;
}

Result<CandidateFields> split_candidate(std::string_view line) {
  const auto text = candidate_text(line);
  const auto named = [&](std::string_view what) {
    return fail(fmt::format("candidate {} {}", clipped(text), what));
  };
  if (!text.starts_with(CANDIDATE_PREFIX)) return named("does not start with candidate:");
  CandidateFields fields;
  for (std::size_t at = 0; at < text.size();) {
    const auto space = text.find(' ', at);
    const auto stop = space == std::string_view::npos ? text.size() : space;
    if (stop > at) fields.tokens.push_back(text.substr(at, stop - at));
    at = stop + 1;
  }
  const auto& t = fields.tokens;
  auto& c = fields.candidate;
  c.foundation = t[0].substr(CANDIDATE_PREFIX.size());
  if (c.foundation.empty()) return named("has no foundation");
  if (t.size() < 8) return named("has too few fields");
  const auto field = [](std::string_view name, std::string_view value, std::string_view what) {
    return fail(fmt::format("candidate {} {} {}", name, clipped(value), what));
  };
  if (!read_decimal(t[1], c.component)) return field("component", t[1], "is not a decimal u32");
  c.transport = t[2];
  if (!read_decimal(t[3], c.priority)) return field("priority", t[3], "is not a decimal u64");
  c.address = t[4];
  if (!read_decimal(t[5], c.port)) return field("port", t[5], "is not a decimal u16");
  if (t[6] != "typ") return field("field", t[6], "stands where typ belongs");
  c.type = t[7];
  return fields;
}

// The value of an extension ("name value" pairs after the type), if the candidate has it.
std::optional<std::string_view> extension(const CandidateFields& fields, std::string_view name) {
  for (std::size_t i = 8; i + 1 < fields.tokens.size(); i += 2)
    if (fields.tokens[i] == name) return fields.tokens[i + 1];
  return std::nullopt;
}

} // namespace

Result<IceCandidate> parse_candidate(std::string_view line) {
  auto fields = split_candidate(line);
  if (!fields) return std::unexpected(std::move(fields.error()));
  return std::move(fields->candidate);
}

std::vector<IceCandidate> sdp_candidates(std::string_view sdp) {
  std::vector<IceCandidate> candidates;
  for (const auto& line : split_lines(sdp))
    if (line.text.starts_with(CANDIDATE_LINE))
      if (auto candidate = parse_candidate(line.text)) candidates.push_back(std::move(*candidate));
  return candidates;
}

std::string sdp_with_candidates(std::string_view sdp, std::span<const std::string> candidates) {
  auto present = sdp_candidates(sdp);
  std::vector<std::string> added;
  for (const auto& data : candidates) {
    const auto text = candidate_text(data);
    if (text.find_first_of("\r\n") != std::string_view::npos) continue;
    auto candidate = parse_candidate(text);
    if (!candidate || std::find(present.begin(), present.end(), *candidate) != present.end())
      continue;
    present.push_back(std::move(*candidate));
    added.push_back("a=" + std::string(text));
  }
  return with_lines_added(sdp, added);
}

std::string sdp_with_one_host_candidate(std::string_view sdp, std::string_view address,
                                        std::uint16_t port) {
  const auto lines = split_lines(sdp);
  const auto section = first_media_section(lines);
  std::string foundation;
  std::string ufrag;
  std::string kept;
  kept.reserve(sdp.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (line.text.starts_with(CANDIDATE_LINE)) {
      if (const auto fields = split_candidate(line.text)) {
        if (foundation.empty()) foundation = fields->candidate.foundation;
        if (const auto u = extension(*fields, "ufrag"); u && ufrag.empty()) ufrag = *u;
      }
      continue;
    }
    const bool in_section = section && i >= section->first && i < section->last;
    if (in_section && (line.text.starts_with("c=IN IP4 ") || line.text.starts_with("c=IN IP6 "))) {
      const auto ending =
          sdp.substr(line.begin + line.text.size(), line.end - line.begin - line.text.size());
      kept.append(fmt::format(
          "c=IN {} {}", address.find(':') == std::string_view::npos ? "IP4" : "IP6", address));
      kept.append(ending);
      continue;
    }
    kept.append(sdp.substr(line.begin, line.end - line.begin));
  }
  auto host = fmt::format("a=candidate:{} 1 udp 2130706431 {} {} typ host generation 0",
                          foundation.empty() ? "1" : foundation, address, port);
  if (!ufrag.empty()) host += " ufrag " + ufrag;
  return with_lines_added(kept, {host});
}

SdpSummary summarize_sdp(std::string_view sdp) {
  SdpSummary summary;
  summary.bytes = sdp.size();
  bool setup_seen = false;
  for (const auto& line : split_lines(sdp)) {
    const auto text = line.text;
    if (text.starts_with(CANDIDATE_LINE)) ++summary.candidates;
    if (text.starts_with("a=fingerprint:")) ++summary.fingerprints;
    if (text.starts_with("a=identity:") || text == "a=identity") summary.identity = true;
    if (text.starts_with("a=setup:") && !setup_seen) {
      summary.setup = clipped(text.substr(8));
      setup_seen = true;
    }
  }
  return summary;
}

std::string describe(const SdpSummary& summary) {
  const auto counted = [](std::size_t n, std::string_view one) {
    return fmt::format("{} {}{}", n, one, n == 1 ? "" : "s");
  };
  return fmt::format(
      "{} bytes, {}, {}, {}, {}", summary.bytes, counted(summary.candidates, "candidate"),
      counted(summary.fingerprints, "fingerprint"),
      summary.setup.empty() ? std::string("no setup") : "setup " + clean_remote_text(summary.setup),
      summary.identity ? "with a=identity" : "no a=identity");
}

bool looks_like_sdp(std::string_view text) {
  return text.starts_with("v=");
}

} // namespace tesk::proto
