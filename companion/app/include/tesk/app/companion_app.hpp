// The window's object: it owns the service, the configured server text and the keep-awake
// switch, and draws one frame at a time from a copy of the service's state.
#pragma once

#include "tesk/app/keep_awake.hpp"
#include "tesk/app/theme.hpp"
#include "tesk/core/service_handle.hpp"
#include "tesk/platform/power.hpp"

#include <memory>
#include <string>

namespace tesk::app {

// What the report says about the program itself.
struct ProgramInfo {
  std::string version; // tesk's version
  std::string system;  // the OS (tesk/platform/system_name.hpp)
};

class CompanionApp {
public:
  CompanionApp(core::ServiceHandle service, std::string server,
               std::unique_ptr<platform::PowerRequests> power, ProgramInfo program = {});

  // One frame: the keep-awake refresh, one snapshot of the state, then every panel; when "Copy
  // report" was pressed, the report of that snapshot goes into the clipboard.
  void update(const Theme& theme);

  [[nodiscard]] const KeepAwake& keep_awake() const { return keep_awake_; }

private:
  // Destroyed bottom-up: the service shuts down first, then the server text goes, and
  // the power request is released last.
  KeepAwake keep_awake_;
  ProgramInfo program_;
  std::string server_;
  core::ServiceHandle service_;
};

} // namespace tesk::app
