// The window's name: its title bar, its X11 class, its Dear ImGui window and the heading of its
// status panel, and the caption of the start-up failure box.
#pragma once

namespace tesk::app {

inline constexpr const char WINDOW_TITLE[] = "tesk companion";

} // namespace tesk::app
