// Power requests on Windows: SetThreadExecutionState on the window's thread.
// Implemented: the full request (system + away mode), the system-only fallback, the release.
// Not implemented: ES_DISPLAY_REQUIRED (the screen may still turn off).
#include "tesk/platform/power.hpp"

#include <windows.h>

namespace tesk::platform {
namespace {

constexpr EXECUTION_STATE CONTINUOUS = 0x80000000;        // ES_CONTINUOUS
constexpr EXECUTION_STATE SYSTEM_REQUIRED = 0x00000001;   // ES_SYSTEM_REQUIRED
constexpr EXECUTION_STATE AWAYMODE_REQUIRED = 0x00000040; // ES_AWAYMODE_REQUIRED

constexpr EXECUTION_STATE flags_of(PowerRequest request) {
  switch (request) {
  case PowerRequest::Full:
    return CONTINUOUS | SYSTEM_REQUIRED | AWAYMODE_REQUIRED;
  case PowerRequest::Fallback:
    return CONTINUOUS | SYSTEM_REQUIRED;
  case PowerRequest::Release:
    return CONTINUOUS;
  }
  return CONTINUOUS;
}

static_assert(flags_of(PowerRequest::Full) == 0x80000041);
static_assert(flags_of(PowerRequest::Fallback) == 0x80000001);
static_assert(flags_of(PowerRequest::Release) == 0x80000000);

class ThreadExecutionState final : public PowerRequests {
public:
  // The result is the thread's previous state; zero means the call failed.
  bool request(PowerRequest request) override {
    return SetThreadExecutionState(flags_of(request)) != 0;
  }
};

} // namespace

const PowerTexts& power_texts() {
  static constexpr PowerTexts texts{
      .asks = "A sleeping PC has no network, so the console loses the server. "
              "This asks Windows to stay awake -- it does not keep the screen on.",
      .refused = "Windows refused the request - check the power plan, and note that closing the "
                 "lid can still force sleep.",
  };
  return texts;
}

std::unique_ptr<PowerRequests> system_power_requests() {
  return std::make_unique<ThreadExecutionState>();
}

} // namespace tesk::platform
