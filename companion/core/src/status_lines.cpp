/*
 * Turns two snapshots of the service's state into what is new to print: the Activity lines
 * appended between them and, if a shown field differs, one fresh status line. It works on the
 * snapshots alone and keeps nothing between calls, so the caller must hold on to the earlier one.
 */
#include "tesk/core/status_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace tesk::core {

namespace {

bool shown_fields_differ(const ServiceState& a, const ServiceState& b) {
  // Latency is printed but not compared, so it refreshes only when another field changes.
  return a.reachable != b.reachable || a.last_error != b.last_error ||
         a.server_name != b.server_name || a.server_version != b.server_version ||
         a.players_online != b.players_online || a.players_max != b.players_max ||
         a.consoles != b.consoles;
}

} // namespace

std::string describe(const ServiceState& state) {
  std::string out;
  auto to = std::back_inserter(out);
  if (state.reachable && state.latency_ms) {
    fmt::format_to(to, "reachable ({} ms)", *state.latency_ms);
  } else {
    fmt::format_to(to, "{}", state.reachable ? "reachable" : "unreachable");
  }
  // An empty version prints as "-", and only a count of exactly 1 says "console": 0 gives "0
  // consoles".
  fmt::format_to(to, ", server \"{}\", version {}, {}/{} players, {} {}", state.server_name,
                 state.server_version.empty() ? "-" : state.server_version, state.players_online,
                 state.players_max, state.consoles, state.consoles == 1 ? "console" : "consoles");
  if (state.last_error) fmt::format_to(to, ", last error: {}", *state.last_error);
  return out;
}

StatusLines status_lines(const ServiceState& before, const ServiceState& now) {
  StatusLines lines;
  // Counts by the running total, because a full list keeps its size while lines come and go: 40
  // before and 43 now means 3 new lines.
  const auto appended = now.log_appended - std::min(before.log_appended, now.log_appended);
  const auto fresh = static_cast<std::size_t>(std::min<std::uint64_t>(appended, now.log.size()));
  // New lines sit at the back, so the last `fresh` entries are copied, oldest first.
  lines.activity.assign(now.log.end() - static_cast<std::ptrdiff_t>(fresh), now.log.end());
  if (shown_fields_differ(before, now)) lines.status = describe(now);
  return lines;
}

} // namespace tesk::core
