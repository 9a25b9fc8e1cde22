// Dear ImGui without a window or GL: frames run on a fixed display, the drawn text is read
// back through the log-to-clipboard path and positions from the draw lists' colours.
#pragma once

#include "tesk/app/theme.hpp"

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::app::testing {

struct Box {
  ImVec2 min, max;
  [[nodiscard]] float height() const { return max.y - min.y; }
};

class HeadlessImGui {
public:
  explicit HeadlessImGui(ImVec2 display = ImVec2(520.0f, 440.0f));
  ~HeadlessImGui();
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  // Runs one frame that calls `draw`; returns the text drawn in it, in drawing order, scrolled
  // out of view or not. Dear ImGui stops the capture at the end of a tooltip.
  std::string frame(const std::function<void()>& draw);

  [[nodiscard]] const Theme& theme() const { return theme_; }
  // What the drawing itself put into the clipboard (not the frame's text capture), oldest first.
  [[nodiscard]] const std::vector<std::string>& copied() const { return clipboard_.copied; }

  struct Clipboard {
    std::string capture;             // the current frame's text
    std::vector<std::string> copied; // the drawing's own writes, oldest first
  };
  ImGuiIO& io() { return ImGui::GetIO(); }

  // Bounds of everything the last frame drew in `colour`, optionally only inside `within`.
  [[nodiscard]] std::optional<Box> drawn_in(const ImVec4& colour,
                                            std::optional<Box> within = std::nullopt) const;
  // The screen rectangle of the window whose name contains `name`, as of the last frame.
  [[nodiscard]] std::optional<Box> window_named(std::string_view name) const;

  // Vertical scroll position and its maximum of the window named like `name`.
  struct Scroll {
    float y, max;
  };
  [[nodiscard]] std::optional<Scroll> scroll_of(std::string_view name) const;

  void move_mouse(ImVec2 position) { io().MousePos = position; }
  void move_mouse_away() { io().MousePos = ImVec2(-1000.0f, -1000.0f); }

private:
  ImGuiContext* context_;
  Theme theme_;
  Clipboard clipboard_;
};

inline ImVec2 centre(const Box& box) {
  return ImVec2((box.min.x + box.max.x) / 2.0f, (box.min.y + box.max.y) / 2.0f);
}

} // namespace tesk::app::testing
