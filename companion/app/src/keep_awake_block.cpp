// The keep-awake checkbox, its hover text and its status line.
#include "tesk/app/panels.hpp"

#include "tesk/platform/power.hpp"
#include "text.hpp"

namespace tesk::app {
namespace {

constexpr const char* SWITCH = "Keep this PC awake while the beacon runs";
constexpr std::string_view MAY_SLEEP = "This PC may sleep, which will drop the console's session.";
constexpr std::string_view HELD =
    "Sleep is being held off. Closing the lid may still override this.";

constexpr float HOVER_WIDTH = 320.0f; // points before the hover text wraps

// Window and report both take their wording from here. NotRequested breaks out to the final
// return, which covers "off" as well as "on but not yet asked".
std::string_view status_line(PowerStatus status) {
  switch (status) {
  case PowerStatus::Held:
    return HELD;
  case PowerStatus::Refused:
    return platform::power_texts().refused;
  case PowerStatus::NotRequested:
    break;
  }
  return MAY_SLEEP;
}

} // namespace

// Between switching on and the next refresh the status is still NotRequested, so this gives "on;
// This PC may sleep, ...".
std::string keep_awake_summary(const KeepAwake& keep_awake) {
  return std::string(keep_awake.enabled() ? "on; " : "off; ") +
         std::string(status_line(keep_awake.status()));
}

void draw_keep_awake(KeepAwake& keep_awake, const Theme& theme) {
  bool wanted = keep_awake.enabled();
  // The checkbox changes only the local copy, and set_enabled passes it on. Switching off resets
  // the status at once, so the line below already shows it in this frame.
  if (ImGui::Checkbox(SWITCH, &wanted) && wanted != keep_awake.enabled())
    keep_awake.set_enabled(wanted);
  // Asks about the last item drawn, so it must directly follow the checkbox.
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(theme.points(HOVER_WIDTH));
    label(platform::power_texts().asks);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }

  // Zero wraps at the window's right edge.
  ImGui::PushTextWrapPos(0.0f);
  if (keep_awake.status() == PowerStatus::Refused) {
    coloured_label(status_line(keep_awake.status()), AMBER);
  } else {
    weak_label(status_line(keep_awake.status()));
  }
  ImGui::PopTextWrapPos();
}

} // namespace tesk::app
