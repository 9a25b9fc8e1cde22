// Which of the game's transports the server speaks, and what the window and the log say about it.
#pragma once

#include "tesk/core/service_state.hpp"

#include <optional>
#include <string_view>

namespace tesk::core {

// Shown as the error while the server answers over NetherNet alone.
inline constexpr std::string_view NETHERNET_ONLY_NOTE =
    "This server speaks only NetherNet. NetherNet consoles see it in their LAN list and join it "
    "through this PC; consoles of older versions (RakNet only) cannot.";

// "RakNet", "NetherNet", "RakNet and NetherNet", or "unknown".
std::string_view transport_name(Transport transport);

// Sets `transport` from `reachable` (or a pong that hides the status) and `nethernet` (or an
// answer of the server's LAN port) once
// both the probe and the HTTP side have ended once, and appends "server speaks {}" to the log when
// it becomes known or changes. A change that drops a transport takes two rounds in a row that
// agree on it; one that adds a transport takes effect at once. While neither side answers it keeps
// the last known value. Called
// under the lock, after the HTTP side wrote its result.
void note_transport(ServiceState& state);

// Marks the probe as ended once and notes the transport; called under the lock after each probe.
void note_probe(ServiceState& state);

// The server answers over NetherNet now and its latest probe failed without a pong (a pong that
// hides the status is an answer over RakNet, so the server speaks both): the window and the log
// show the join status instead of the probe's fields, and NETHERNET_ONLY_NOTE as the error.
bool answers_only_nethernet(const ServiceState& state);

// What the window and the log show for the server at this moment, whichever transport answered.
struct ServerView {
  bool up = false;       // answers over RakNet or NetherNet
  std::string_view word; // "connected", "up over NetherNet" or "unreachable"
  std::string_view name; // empty when not known
  std::string_view version;
  std::uint32_t players_online = 0;
  std::uint32_t players_max = 0;
  std::optional<std::string_view> error;
};
ServerView server_view(const ServiceState& state);

} // namespace tesk::core
