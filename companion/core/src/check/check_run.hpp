// The one-shot check's steps against the system: the server's lookup, the RakNet ping and
// `GET /v1/join` (at once, each with its own time limit), the test binds of UDP 19132 and 7551,
// this PC's LAN addresses and the firewall read. Binds nothing beyond the moment of its test,
// relays nothing, stores nothing.
#pragma once

#include "check/check_findings.hpp"
#include "tesk/core/server_address.hpp"
#include "tesk/core/timings.hpp"

#include <chrono>
#include <string>

namespace tesk::core {

inline constexpr std::chrono::seconds CHECK_LOOKUP_WAIT{5}; // longest wait for the name lookup

struct CheckTiming {
  Clock::duration lookup_wait = CHECK_LOOKUP_WAIT;
  std::chrono::seconds probe_timeout = router::PROBE_TIMEOUT;
  std::chrono::milliseconds request_timeout = JOIN_REQUEST_TIMEOUT; // each of HTTPS and HTTP
  std::uint16_t game_port = LISTEN_PORT;
  std::uint16_t discovery_port = proto::DISCOVERY_PORT;
};

// Runs every step for `server_text`; with the default timing it returns within about 12 s
// (5 s lookup, then the longest of the 4 s ping and two 3 s requests), also when nothing answers.
CheckFindings run_check_steps(const std::string& server_text, const CheckTiming& timing = {});

} // namespace tesk::core
