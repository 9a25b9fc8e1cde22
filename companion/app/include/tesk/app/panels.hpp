// What the window draws, one free function per part, each from the frame's copy of the state.
// All of them draw into the current Dear ImGui window.
#pragma once

#include "tesk/app/keep_awake.hpp"
#include "tesk/app/theme.hpp"
#include "tesk/core/service_state.hpp"

#include <string_view>

namespace tesk::app {

// Title, reachability (dot, word, latency, right-aligned) and the configured server text. A server
// that answers over NetherNet alone is "up over NetherNet" with an amber dot.
void draw_top_panel(const core::ServiceState& state, std::string_view server, const Theme& theme);

// Players, consoles, server name, version, transport and consoles' searches, two columns. The
// first four come from the join status when the server answers over NetherNet alone. Hovering the
// searches shows this PC's LAN addresses.
void draw_status_grid(const core::ServiceState& state, const Theme& theme);

// The switch with its hover text, then the line that tells what the request achieved.
void draw_keep_awake(KeepAwake& keep_awake, const Theme& theme);

// The most recent failure in red, or why consoles cannot join a NetherNet-only server; nothing at
// all when there is neither.
void draw_error_line(const core::ServiceState& state, const Theme& theme);

// "Activity" with the "Copy report" button at the right end of its line, and the service's log
// lines in a scroll area that follows the newest line unless the user has scrolled up. True when
// the button was pressed in this frame.
bool draw_activity(const core::ServiceState& state, const Theme& theme);

// The instruction for the player, wrapped to the panel's width.
void draw_bottom_panel(const Theme& theme);
// The height draw_bottom_panel takes below its separator, for a panel `width` wide.
float bottom_panel_height(const Theme& theme, float width);

// One whole frame: the top panel, the bottom panel and the central panel between them,
// filling the display. True when "Copy report" was pressed in this frame.
bool draw_window(const core::ServiceState& state, std::string_view server, KeepAwake& keep_awake,
                 const Theme& theme);

} // namespace tesk::app
