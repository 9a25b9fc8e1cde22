// Removing from a report line what must not leave this PC.
#include "diagnosis/report_scrub.hpp"

#include "tesk/net/address.hpp"
#include "tesk/net/local_network.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tesk::core {
namespace {

// Where SDP starts: a session or media line, or a candidate as CANDIDATEADD carries it.
constexpr std::array<std::string_view, 8> SDP_MARKERS{"v=0", "o=", "s=-",  "t=0 0",
                                                      "a=",  "m=", "c=IN", "candidate:"};
constexpr std::size_t TOKEN_LENGTH = 32; // characters of a run that counts as a token

bool is_word_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

bool is_base64_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/' || c == '=' ||
         c == '_' || c == '-';
}

bool is_address_character(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

std::string cut_sdp(std::string_view line) {
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (at > 0 && is_word_character(line[at - 1])) continue;
    const auto rest = line.substr(at);
    const bool sdp = std::ranges::any_of(
        SDP_MARKERS, [&](std::string_view marker) { return rest.starts_with(marker); });
    if (sdp) return std::string(line.substr(0, at)) + std::string(SDP_REMOVED);
  }
  return std::string(line);
}

bool looks_like_token(std::string_view run) {
  if (run.size() < TOKEN_LENGTH) return false;
  const auto has = [&](auto test) {
    return std::ranges::any_of(run,
                               [&](char c) { return test(static_cast<unsigned char>(c)) != 0; });
  };
  return has(::isupper) && has(::islower) && has(::isdigit);
}

// Calls `each(run)` for every maximal run of characters that `in_run` accepts, and `between(text)`
// for the text between them; their results, joined, are the new line.
template <class InRun, class Each>
std::string rewrite_runs(std::string_view line, InRun in_run, Each each) {
  std::string out;
  std::size_t at = 0;
  while (at < line.size()) {
    if (!in_run(line[at])) {
      out.push_back(line[at++]);
      continue;
    }
    auto end = at;
    while (end < line.size() && in_run(line[end]))
      ++end;
    out += each(line.substr(at, end - at));
    at = end;
  }
  return out;
}

std::optional<asio::ip::address> parse_address(std::string_view text) {
  std::error_code error;
  const std::string host(text);
  if (text.find(':') == std::string_view::npos) {
    // Dotted quads only: some systems' parsers also take "6" or "1.2" as IPv4 addresses.
    if (std::ranges::count(text, '.') != 3) return std::nullopt;
    const auto v4 = asio::ip::make_address_v4(host, error);
    if (!error) return v4;
    return std::nullopt;
  }
  const auto v6 = asio::ip::make_address_v6(host, error);
  if (!error) return v6;
  return std::nullopt;
}

// Whether an address says nothing about anyone outside the home network.
bool harmless(const asio::ip::address& address) {
  const auto plain = net::unmapped(address);
  if (plain.is_unspecified() || plain.is_multicast()) return true;
  if (plain.is_v4() && plain.to_v4() == asio::ip::address_v4::broadcast()) return true;
  return net::is_local_sender(plain, {});
}

// The address in a run of address characters, e.g. "203.0.113.5:19132" or "2001:db8::7", with
// what stands before and after it.
struct AddressInRun {
  std::string_view address;
  std::string_view after; // ":19132", or the dots and colons that end a sentence
};

std::optional<AddressInRun> address_in(std::string_view run) {
  auto body = run;
  while (!body.empty() && (body.back() == '.' || body.back() == ':'))
    body.remove_suffix(1);
  const auto tail = run.substr(body.size());
  if (parse_address(body)) return AddressInRun{body, tail};
  // IPv4 with a port: one colon, digits after it.
  const auto colon = body.find(':');
  if (colon != std::string_view::npos && body.find(':', colon + 1) == std::string_view::npos) {
    const auto port = body.substr(colon + 1);
    const bool digits =
        !port.empty() && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; });
    if (digits && parse_address(body.substr(0, colon)))
      return AddressInRun{body.substr(0, colon), run.substr(colon)};
  }
  return std::nullopt;
}

} // namespace

std::string scrub_report_line(std::string_view line, const ReportAllowed& allowed) {
  const std::string without_sdp = cut_sdp(line);
  const std::string without_tokens =
      rewrite_runs(without_sdp, is_base64_character, [](std::string_view run) {
        return looks_like_token(run) ? std::string(TOKEN_REMOVED) : std::string(run);
      });
  return rewrite_runs(without_tokens, is_address_character, [&](std::string_view run) {
    const auto found = address_in(run);
    if (!found) return std::string(run);
    if (std::ranges::find(allowed.not_addresses, found->address) != allowed.not_addresses.end())
      return std::string(run);
    const auto address = parse_address(found->address);
    if (harmless(*address) ||
        (allowed.server && net::unmapped(*allowed.server) == net::unmapped(*address)))
      return std::string(run);
    return std::string(ADDRESS_REMOVED) + std::string(found->after);
  });
}

} // namespace tesk::core
