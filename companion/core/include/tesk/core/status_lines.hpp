// What changed between two snapshots of the state, as text lines for a console front end.
#pragma once

#include "tesk/core/service_state.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tesk::core {

struct StatusLines {
  std::vector<std::string> activity; // Activity lines appended since `before`, oldest first
  std::optional<std::string> status; // one summary line when a shown field changed
};

// The summary line covers reachability, latency, last error, server name, version, player
// counts and consoles; it appears only when one of them other than the latency changed.
StatusLines status_lines(const ServiceState& before, const ServiceState& now);

// The summary line itself, e.g. `reachable (12 ms), server "A", version 1.21, 3/10 players,
// 1 console`, or `up over NetherNet, server "B", version 1.26.51, 3/12 players, 0 consoles, last
// error: This server speaks only NetherNet, ...`.
std::string describe(const ServiceState& state);

} // namespace tesk::core
