// The parts of a WebRTC SDP that a relay rewrites: its ICE candidate lines, and nothing else.
// Every line this code does not mean to change (a=fingerprint, a=ice-ufrag, a=ice-pwd, a=setup,
// a=identity and the rest) is kept byte for byte, with the SDP's own line ending.
#pragma once

#include "tesk/base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::proto {

// "candidate:<foundation> <component> <transport> <priority> <address> <port> typ <type> ...".
// Texts are as the peer wrote them (not cleaned); the extensions after the type are not kept.
struct IceCandidate {
  std::string foundation;
  std::uint32_t component = 0;
  std::string transport;
  std::uint64_t priority = 0;
  std::string address; // an IPv4 or IPv6 address, or a name (mDNS) as written
  std::uint16_t port = 0;
  std::string type; // "host", "srflx", "prflx", "relay"
  bool operator==(const IceCandidate&) const = default;
};

// With or without a leading "a=", trailing CR/LF ignored; fields are separated by one or more
// spaces. Errors quote outside text clipped to its first 32 bytes: "candidate {line} does not
// start with candidate:", "candidate {line} has no foundation", "candidate {line} has too few
// fields", "candidate component {} is not a decimal u32", "candidate priority {} is not a decimal
// u64", "candidate port {} is not a decimal u16", "candidate field {} stands where typ belongs".
Result<IceCandidate> parse_candidate(std::string_view line);

// Every inline a=candidate of an SDP, in order (lines that do not parse are skipped).
std::vector<IceCandidate> sdp_candidates(std::string_view sdp);

// The SDP with `candidates` (CANDIDATEADD data: "candidate:..." without "a=") added as
// "a=candidate:" lines at the end of the FIRST media section (before a=end-of-candidates when
// present), skipping any already present (the same parsed candidate) and any that does not parse
// or spans more than one line; the SDP's own line ending (CRLF or LF) is used. Nothing else
// changes. An SDP without a media section comes back as it was.
std::string sdp_with_candidates(std::string_view sdp, std::span<const std::string> candidates);

// The SDP with every a=candidate line removed and ONE host candidate at address:port in the first
// media section (where sdp_with_candidates puts candidates):
// "a=candidate:<foundation of the first removed candidate, or 1> 1 udp 2130706431 <address> <port>
// typ host generation 0" (plus " ufrag <u>" when the removed ones had it); a "c=IN IP4 x" (or IP6)
// line of that section gets the address too, as IP4 or IP6 by its form. a=fingerprint,
// a=ice-ufrag, a=ice-pwd, a=setup, a=identity and all other lines stay byte for byte. `address`
// is the caller's own (an IP address of this machine) and is written as it is.
std::string sdp_with_one_host_candidate(std::string_view sdp, std::string_view address,
                                        std::uint16_t port);

struct SdpSummary {
  std::size_t bytes = 0;
  std::size_t candidates = 0; // a=candidate lines, whether they parse or not
  std::size_t fingerprints = 0;
  bool identity = false;
  std::string setup; // the first a=setup value (clipped to 32 bytes, not cleaned) or ""
  bool operator==(const SdpSummary&) const = default;
};
SdpSummary summarize_sdp(std::string_view sdp);

// e.g. "1834 bytes, 2 candidates, 1 fingerprint, setup actpass, no a=identity" (or "no setup",
// "with a=identity") — never any value of ufrag, pwd or identity.
std::string describe(const SdpSummary& summary);

// Starts with "v=" (no leading space allowed).
bool looks_like_sdp(std::string_view text);

} // namespace tesk::proto
