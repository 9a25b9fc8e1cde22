// The Activity list: the service's log lines, oldest at the top, following the newest.
#include "tesk/app/panels.hpp"

#include "text.hpp"

namespace tesk::app {

void draw_activity(const core::ServiceState& state, const Theme& theme) {
  label("Activity");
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
}

} // namespace tesk::app
