// How the window looks: its three fonts, its colours and the display scale.
#pragma once

#include <imgui.h>

namespace tesk::app {

inline const ImVec4 GREEN{64 / 255.0f, 180 / 255.0f, 96 / 255.0f, 1.0f};
inline const ImVec4 RED{214 / 255.0f, 90 / 255.0f, 74 / 255.0f, 1.0f};
inline const ImVec4 AMBER{198 / 255.0f, 150 / 255.0f, 60 / 255.0f, 1.0f};
// Body text is a light grey so that strong text can stand out in white.
inline const ImVec4 BODY_TEXT{0.86f, 0.86f, 0.86f, 1.0f};
inline const ImVec4 STRONG_TEXT{1.0f, 1.0f, 1.0f, 1.0f};

inline constexpr float BODY_SIZE = 15.0f;    // points
inline constexpr float HEADING_SIZE = 21.0f; // points
inline constexpr float MONO_SIZE = 14.0f;    // points

struct Theme {
  ImFont* body = nullptr;
  ImFont* heading = nullptr;
  ImFont* mono = nullptr;
  float scale = 1.0f; // pixels per point

  [[nodiscard]] float points(float value) const { return value * scale; }
};

// Adds the body, heading and monospace fonts to the atlas (the system's fonts, else the
// built-in one, with a log line) and scales and colours the current context's style.
// The atlas is built by the renderer (or by the caller) afterwards.
Theme load_theme(float scale);

} // namespace tesk::app
