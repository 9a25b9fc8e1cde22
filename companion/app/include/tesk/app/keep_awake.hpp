// The keep-awake switch: on at start, it asks the system every frame to stay awake and
// releases the request when switched off or when the window goes away.
#pragma once

#include "tesk/platform/power.hpp"

#include <memory>

namespace tesk::app {

enum class PowerStatus {
  NotRequested, // nothing asked for yet, or the switch is off
  Held,         // the most recent request was accepted
  Refused,      // both forms of the most recent request were refused
};

class KeepAwake {
public:
  explicit KeepAwake(std::unique_ptr<platform::PowerRequests> power);
  KeepAwake(KeepAwake&&) noexcept = default;
  KeepAwake& operator=(KeepAwake&&) = delete;
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;
  // Releases the request when the switch is on; makes no call when it is off.
  ~KeepAwake();

  // Start of every frame: while the switch is on, the full request, else the fallback.
  void refresh();
  // The user flipped the switch. Off releases at once; on waits for the next refresh.
  void set_enabled(bool enabled);

  [[nodiscard]] bool enabled() const { return enabled_; }
  [[nodiscard]] PowerStatus status() const { return status_; }

private:
  std::unique_ptr<platform::PowerRequests> power_;
  bool enabled_ = true;
  PowerStatus status_ = PowerStatus::NotRequested;
};

} // namespace tesk::app
