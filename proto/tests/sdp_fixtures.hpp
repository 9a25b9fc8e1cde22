// Realistic SDPs of the two kinds of NetherNet peers, written with LF; with_crlf() gives the CRLF
// form. The werift offer carries a session-level a=identity after its fingerprint, as a signed
// offer does; the vanilla offer has libwebrtc's layout (network-id, network-cost on the first).
#pragma once

#include <string>
#include <string_view>

namespace tesk::proto::fixtures {

// Adjacent literals join into one string, so the fingerprint, the identity and the srflx candidate
// each remain one SDP line although the source splits them; a line ends only where "\n" is
// written. The candidates repeat the a=ice-ufrag value in a ufrag extension, and the tests expect
// it on a rewritten candidate. a=end-of-candidates must stay the last line, since a test checks
// that added candidates and this line close the text.
inline const std::string WERIFT_OFFER =
    "v=0\n"
    "o=- 83729101245161 0 IN IP4 0.0.0.0\n"
    "s=-\n"
    "t=0 0\n"
    "a=group:BUNDLE 0\n"
    "a=extmap-allow-mixed\n"
    "a=msid-semantic:WMS *\n"
    "a=fingerprint:sha-256 "
    "8F:3A:91:5C:0D:E2:47:B6:19:AA:C4:70:2E:D8:61:F3:05:9B:CE:14:77:A0:3D:52:E9:86:1B:F4:C0:6D:"
    "28:B7\n"
    "a=identity:"
    "eyJpZHAiOnsiZG9tYWluIjoiIiwicHJvdG9jb2wiOiJkZWZhdWx0In0sImFzc2VydGlvbiI6IntcImZpbmdlcnByaW50c1"
    "wiOlwiZXlKaGJHY2lPaUpGVXpNNE5DSjkuLnNpZ1wiLFwidG9rZW5cIjpcInRva2VuXCJ9In0=\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\n"
    "c=IN IP4 0.0.0.0\n"
    "a=ice-ufrag:9d3f\n"
    "a=ice-pwd:1b0e8c6f4d2a9e7b3c5f1a8d6e4b2c0a\n"
    "a=ice-options:trickle\n"
    "a=setup:actpass\n"
    "a=sctp-port:5000\n"
    "a=max-message-size:65536\n"
    "a=mid:0\n"
    "a=candidate:5a8e3c1f 1 udp 2130706431 192.168.1.20 53187 typ host generation 0 ufrag 9d3f\n"
    "a=candidate:7b2d4e6a 1 udp 2130706175 fd00::20 53188 typ host generation 0 ufrag 9d3f\n"
    "a=candidate:c3f1a2b4 1 udp 1694498815 203.0.113.7 61000 typ srflx raddr 192.168.1.20 rport "
    "53187 generation 0 ufrag 9d3f\n"
    "a=end-of-candidates\n";

// Here the candidates come straight after c=, ahead of ice-ufrag and fingerprint, so a candidate
// added before a=end-of-candidates lands far from the existing ones. They have no ufrag extension
// and the SDP has no a=identity, which covers the branches the other two fixtures do not reach.
inline const std::string VANILLA_OFFER =
    "v=0\n"
    "o=- 6402419034117585377 2 IN IP4 127.0.0.1\n"
    "s=-\n"
    "t=0 0\n"
    "a=group:BUNDLE 0\n"
    "a=msid-semantic: WMS\n"
    "m=application 59254 UDP/DTLS/SCTP webrtc-datachannel\n"
    "c=IN IP4 192.168.1.30\n"
    "a=candidate:2263917398 1 udp 2122260223 192.168.1.30 59254 typ host generation 0 network-id 1 "
    "network-cost 50\n"
    "a=candidate:1149028412 1 udp 2122194687 10.0.0.30 59255 typ host generation 0 network-id 2\n"
    "a=ice-ufrag:Xq3v\n"
    "a=ice-pwd:T2m9bLk4Rz8WcN1pQy7sVd\n"
    "a=ice-options:trickle\n"
    "a=fingerprint:sha-256 "
    "1D:7E:B2:44:9A:03:C6:5F:E8:21:70:BD:36:9C:0A:F5:58:E3:12:6B:A9:D4:87:30:4E:FB:C1:25:96:0D:"
    "7A:E2\n"
    "a=setup:actpass\n"
    "a=mid:0\n"
    "a=sctp-port:5000\n"
    "a=max-message-size:262144\n"
    "a=end-of-candidates\n";

// A server's answer with a self-signed identity, a private host and a public srflx candidate.
inline const std::string SERVER_ANSWER =
    "v=0\n"
    "o=- 19283746 0 IN IP4 0.0.0.0\n"
    "s=-\n"
    "t=0 0\n"
    "a=group:BUNDLE 0\n"
    "a=fingerprint:sha-256 "
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:"
    "67:89\n"
    "a=identity:eyJpZHAiOnsiZG9tYWluIjoic2VsZiIsInByb3RvY29sIjoiZGVmYXVsdCJ9fQ==\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\n"
    "c=IN IP4 0.0.0.0\n"
    "a=ice-ufrag:k7Qp\n"
    "a=ice-pwd:Zr4tY8uI2oP6aS0dF3gH7jK1\n"
    "a=ice-options:trickle\n"
    "a=setup:active\n"
    "a=sctp-port:5000\n"
    "a=max-message-size:65536\n"
    "a=mid:0\n"
    "a=candidate:0d3e 1 udp 2130706431 10.20.0.2 40001 typ host generation 0 ufrag k7Qp\n"
    "a=candidate:1f4a 1 udp 1694498815 198.51.100.9 40001 typ srflx raddr 10.20.0.2 rport 40001 "
    "generation 0 ufrag k7Qp\n"
    "a=end-of-candidates\n";

// Expects text with bare LF endings: a CR already in the input is copied too, so CRLF text would
// come out as CR CR LF. The result is longer by one byte per line feed, which for the 22 lines of
// the werift offer means 22 bytes.
inline std::string with_crlf(std::string_view lf) {
  std::string out;
  for (const char c : lf) {
    // The CR goes in before the LF is copied below, so "a\nb" becomes "a\r\nb".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

} // namespace tesk::proto::fixtures
