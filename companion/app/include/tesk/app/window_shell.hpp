// The native window: GLFW with an OpenGL 3 renderer, one Dear ImGui frame at a time.
// Implemented: fixed title and sizes, no saved settings, a frame at least every
// REPAINT_INTERVAL and on input, SIGINT/SIGTERM closing the window like the close button.
// Not implemented: more than one window, any persisted geometry.
#pragma once

#include "tesk/app/companion_app.hpp"
#include "tesk/app/window_title.hpp"
#include "tesk/base/error.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace tesk::app {

inline constexpr std::chrono::milliseconds REPAINT_INTERVAL{500}; // longest wait between frames

struct WindowOptions {
  std::string title = WINDOW_TITLE;
  float width = 520.0f;      // points
  float height = 440.0f;     // points
  float min_width = 420.0f;  // points
  float min_height = 320.0f; // points
};

// Called once when the window exists; it owns what the app is built from.
using CreateApp = std::move_only_function<CompanionApp()>;

// Opens the window, builds the app with `create` and runs frames until the window is closed;
// the app is destroyed before the window goes. Errors: "GUI failed: {}" with GLFW's text.
Result<void> run_window(const WindowOptions& options, CreateApp create);

} // namespace tesk::app
