// Asking the operating system to keep the PC from sleeping while the window is open.
//
// One implementation per platform, chosen by the build:
//   power_windows.cpp  SetThreadExecutionState on the calling thread
//   power_linux.cpp    a systemd-logind inhibitor lock over the system D-Bus
// Not implemented: keeping the display on. A sleeping PC drops the console's session, a dark
// screen does not; the switch says it does not keep the screen on.
#pragma once

#include <memory>
#include <string_view>

namespace tesk::platform {

enum class PowerRequest {
  Full,     // system and away mode required (Linux: sleep and idle)
  Fallback, // system required only (Linux: sleep only)
  Release,  // drop whatever is held
};

class PowerRequests {
public:
  virtual ~PowerRequests() = default;
  // True when the system accepted the request. Called on the window's thread only;
  // repeating an accepted request renews what is held, it never stacks a second one.
  virtual bool request(PowerRequest request) = 0;
};

// The platform's power requests for this process.
std::unique_ptr<PowerRequests> system_power_requests();

// What the keep-awake switch says about the requests, naming who answers them on this platform.
struct PowerTexts {
  std::string_view asks;    // the switch's hover text: whom it asks, and that the screen may dim
  std::string_view refused; // the status line after a refusal: who refused, what to check
};
const PowerTexts& power_texts();

} // namespace tesk::platform
