// The Activity list: the service's log lines, oldest at the top, following the newest, with the
// "Copy report" button at the right end of its heading.
#include "tesk/app/panels.hpp"

#include "text.hpp"

#include <algorithm>

namespace tesk::app {
namespace {

constexpr const char* COPY_REPORT = "Copy report";
constexpr std::string_view COPY_HOVER =
    "Puts a report for whoever helps you into the clipboard: tesk's version, the server, what "
    "this window shows and the latest Activity lines. It holds no keys, no tokens and no address "
    "outside your home network except the server's.";
constexpr float HOVER_WIDTH = 320.0f; // points before the hover text wraps

// The button, on the heading's line at its right end; a small button keeps the line's height.
bool copy_report_button(const Theme& theme) {
  const float width = text_size(COPY_REPORT).x + 2.0f * ImGui::GetStyle().FramePadding.x;
  ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - width, 0.0f));
  const bool pressed = ImGui::SmallButton(COPY_REPORT);
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(theme.points(HOVER_WIDTH));
    label(COPY_HOVER);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  return pressed;
}

} // namespace

bool draw_activity(const core::ServiceState& state, const Theme& theme) {
  label("Activity");
  const bool copy = copy_report_button(theme);
  ImGui::BeginChild("activity", ImVec2(0.0f, 0.0f));
  // At the end before this frame's lines went in: stay at the end. Scrolled up: stay put.
  const bool follow = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
  if (state.log.empty()) {
    weak_label("nothing yet");
  } else {
    ImGui::PushFont(theme.mono);
    ImGui::PushTextWrapPos(0.0f);
    for (const std::string& line : state.log)
      label(line);
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
  }
  if (follow) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  return copy;
}

} // namespace tesk::app
