// The window's status lines from a snapshot of the state.
#include "tesk/core/status_lines.hpp"

#include "tesk/core/transport.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace tesk::core {

namespace {

// What the window shows of the server, whichever transport answered (transport.hpp).
bool shown_fields_differ(const ServiceState& a, const ServiceState& b) {
  // Compares the views, not the raw fields, so a change in a field that the current transport's
  // view does not use causes no new status line. Latency is left out too: a ping going from 20 to
  // 25 ms alone prints nothing.
  const auto va = server_view(a);
  const auto vb = server_view(b);
  return a.reachable != b.reachable || va.word != vb.word || va.error != vb.error ||
         va.name != vb.name || va.version != vb.version || va.players_online != vb.players_online ||
         va.players_max != vb.players_max || a.consoles != b.consoles;
}

} // namespace

std::string describe(const ServiceState& state) {
  std::string out;
  auto to = std::back_inserter(out);
  const auto view = server_view(state);
  // Reachable without a measured latency falls through to the last branch and prints plain
  // "reachable".
  if (state.reachable && state.latency_ms) {
    fmt::format_to(to, "reachable ({} ms)", *state.latency_ms);
  } else if (answers_only_nethernet(state)) {
    fmt::format_to(to, "{}", view.word);
  } else {
    fmt::format_to(to, "{}", state.reachable ? "reachable" : "unreachable");
  }
  fmt::format_to(to, ", server \"{}\", version {}, {}/{} players, {} {}", view.name,
                 view.version.empty() ? "-" : view.version, view.players_online, view.players_max,
                 state.consoles, state.consoles == 1 ? "console" : "consoles");
  if (view.error) fmt::format_to(to, ", last error: {}", *view.error);
  return out;
}

// Both snapshots should come from the same state, before being the earlier one; an unset status
// means that nothing shown has changed.
StatusLines status_lines(const ServiceState& before, const ServiceState& now) {
  StatusLines lines;
  // The min keeps the unsigned subtraction from wrapping: with 12 before and 5 now, the result is
  // 0 and not a huge count.
  const auto appended = now.log_appended - std::min(before.log_appended, now.log_appended);
  // Lines may already have dropped off the capped list: with 300 appended and 200 held, only the
  // 200 are taken, which keeps the iterator below inside the list.
  const auto fresh = static_cast<std::size_t>(std::min<std::uint64_t>(appended, now.log.size()));
  lines.activity.assign(now.log.end() - static_cast<std::ptrdiff_t>(fresh), now.log.end());
  if (shown_fields_differ(before, now)) lines.status = describe(now);
  return lines;
}

} // namespace tesk::core
