/*
 * Ties the power switch and the service to the drawing code, frame by frame. The panels get the
 * service's state as one constant copy, but the switch by reference, because its checkbox may flip
 * it during drawing. Switching on therefore sends its request only in the next frame's refresh.
 */
#include "tesk/app/companion_app.hpp"

#include "tesk/app/panels.hpp"
#include "tesk/core/report.hpp"

#include <imgui.h>

#include <chrono>

namespace tesk::app {

CompanionApp::CompanionApp(core::ServiceHandle service, std::string server,
                           std::unique_ptr<platform::PowerRequests> power, ProgramInfo program)
    : keep_awake_(std::move(power)), program_(std::move(program)), server_(std::move(server)),
      service_(std::move(service)) {}

void CompanionApp::update(const Theme& theme) {
  keep_awake_.refresh(); // before drawing, so this frame shows this frame's outcome
  const core::ServiceState frame = service_.snapshot();
  if (!draw_window(frame, server_, keep_awake_, theme)) return;
  // Read after drawing, so a switch flipped in this frame is reported in its new position.
  const auto keep_awake = keep_awake_summary(keep_awake_);
  const auto report = core::build_report(frame, {.version = program_.version,
                                                 .system = program_.system,
                                                 .server = server_,
                                                 .keep_awake = keep_awake,
                                                 .now = std::chrono::steady_clock::now()});
  ImGui::SetClipboardText(report.c_str());
}

} // namespace tesk::app
