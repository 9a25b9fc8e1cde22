// The report a player copies (the window's "Copy report") or `tesk-headless` prints on SIGUSR1,
// for whoever helps them: the program, the server, what the window shows and the latest Activity
// lines, with nothing secret in it.
#pragma once

#include "tesk/core/clock.hpp"
#include "tesk/core/service_state.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tesk::core {

inline constexpr std::size_t REPORT_ACTIVITY_LINES = 50; // the latest Activity lines in a report

// What the report says beyond the state; the programs know these, the service does not.
struct ReportFacts {
  std::string_view version;    // tesk's version, e.g. "0.1.0"
  std::string_view system;     // the OS (tesk/platform/system_name.hpp)
  std::string_view server;     // the server text as configured
  std::string_view keep_awake; // what the keep-awake switch achieves, in the window's words
  Clock::time_point now;       // for the age of the latest search
};

// The report as plain text, one item per line, ending in a line break: version and OS, the server
// text and the address in use, status, transport, players, consoles, searches, this PC's LAN
// addresses, keep-awake, and the last REPORT_ACTIVITY_LINES Activity lines. Every line but the
// server's goes through scrub_report_line: no SDP, no token, no address outside the home network
// but the server's.
std::string build_report(const ServiceState& state, const ReportFacts& facts);

} // namespace tesk::core
