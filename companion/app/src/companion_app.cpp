#include "tesk/app/companion_app.hpp"

#include "tesk/app/panels.hpp"

namespace tesk::app {

CompanionApp::CompanionApp(core::ServiceHandle service, std::string server,
                           std::unique_ptr<platform::PowerRequests> power)
    : keep_awake_(std::move(power)), server_(std::move(server)), service_(std::move(service)) {}

void CompanionApp::update(const Theme& theme) {
  keep_awake_.refresh(); // before drawing, so this frame shows this frame's outcome
  const core::ServiceState frame = service_.snapshot();
  draw_window(frame, server_, keep_awake_, theme);
}

} // namespace tesk::app
