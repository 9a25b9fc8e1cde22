// The frame's layout: a top and a bottom panel, and the central panel between them.
#include "tesk/app/panels.hpp"
#include "tesk/app/window_title.hpp"

#include "text.hpp"

namespace tesk::app {
namespace {

constexpr ImGuiWindowFlags WHOLE_DISPLAY =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;

constexpr float CENTRAL_SPACE = 10.0f; // points around the keep-awake block

bool draw_central_panel(const core::ServiceState& state, KeepAwake& keep_awake,
                        const Theme& theme) {
  draw_status_grid(state, theme);
  vertical_space(CENTRAL_SPACE, theme);
  draw_keep_awake(keep_awake, theme);
  draw_error_line(state, theme);
  vertical_space(CENTRAL_SPACE, theme);
  ImGui::Separator();
  return draw_activity(state, theme);
}

} // namespace

bool draw_window(const core::ServiceState& state, std::string_view server, KeepAwake& keep_awake,
                 const Theme& theme) {
  const ImGuiViewport* display = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(display->WorkPos);
  ImGui::SetNextWindowSize(display->WorkSize);
  ImGui::Begin(WINDOW_TITLE, nullptr, WHOLE_DISPLAY);

  draw_top_panel(state, server, theme);
  ImGui::Separator();

  // The central panel gets what the bottom panel and its separator leave.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float bottom = spacing + 1.0f + spacing + // separator line with its spacing
                       bottom_panel_height(theme, ImGui::GetContentRegionAvail().x);
  bool copy = false;
  if (ImGui::BeginChild("central", ImVec2(0.0f, -bottom)))
    copy = draw_central_panel(state, keep_awake, theme);
  ImGui::EndChild();

  ImGui::Separator();
  draw_bottom_panel(theme);
  ImGui::End();
  return copy;
}

} // namespace tesk::app
