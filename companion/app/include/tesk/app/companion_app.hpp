// The window's object: it owns the service, the configured server text and the keep-awake
// switch, and draws one frame at a time from a copy of the service's state.
#pragma once

#include "tesk/app/keep_awake.hpp"
#include "tesk/app/theme.hpp"
#include "tesk/core/service.hpp"
#include "tesk/platform/power.hpp"

#include <memory>
#include <string>

namespace tesk::app {

class CompanionApp {
public:
  CompanionApp(core::ServiceHandle service, std::string server,
               std::unique_ptr<platform::PowerRequests> power);

  // One frame: the keep-awake refresh, one snapshot of the state, then every panel.
  void update(const Theme& theme);

  [[nodiscard]] const KeepAwake& keep_awake() const { return keep_awake_; }

private:
  // Destroyed bottom-up: the service shuts down first, then the server text goes, and
  // the power request is released last.
  KeepAwake keep_awake_;
  std::string server_;
  core::ServiceHandle service_;
};

} // namespace tesk::app
