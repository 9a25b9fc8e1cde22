// The keep-awake switch: on at start, it asks the system every frame to stay awake (after a
// refusal, only every RETRY_AFTER_REFUSAL) and releases the request when switched off or when
// the window goes away.
#pragma once

#include "tesk/platform/power.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tesk::app {

// A refused request is asked again after this long, not every frame: each ask may cost the
// window's thread a call to the system (up to a second on Linux).
inline constexpr std::chrono::seconds RETRY_AFTER_REFUSAL{30};

enum class PowerStatus {
  NotRequested, // nothing asked for yet, or the switch is off
  Held,         // the most recent request was accepted
  Refused,      // both forms of the most recent request were refused
};

class KeepAwake {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `now` is the clock of the retry period; tests drive it by hand.
  explicit KeepAwake(
      std::unique_ptr<platform::PowerRequests> power,
      Clock now = [] { return std::chrono::steady_clock::now(); });
  KeepAwake(KeepAwake&&) noexcept = default;
  KeepAwake& operator=(KeepAwake&&) = delete;
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;
  // Releases the request when the switch is on; makes no call when it is off.
  ~KeepAwake();

  // Start of every frame: while the switch is on, the full request, else the fallback. After
  // both were refused, nothing is asked until RETRY_AFTER_REFUSAL has passed.
  void refresh();
  // The user flipped the switch. Off releases at once; on asks at the next refresh.
  void set_enabled(bool enabled);

  [[nodiscard]] bool enabled() const { return enabled_; }
  [[nodiscard]] PowerStatus status() const { return status_; }

private:
  std::unique_ptr<platform::PowerRequests> power_;
  Clock now_;
  bool enabled_ = true;
  PowerStatus status_ = PowerStatus::NotRequested;
  std::chrono::steady_clock::time_point retry_at_{}; // while Refused: when to ask again
};

// The switch and its status line as the report says them: "on; Sleep is being held off. ...".
std::string keep_awake_summary(const KeepAwake& keep_awake);

} // namespace tesk::app
