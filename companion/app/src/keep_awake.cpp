// The keep-awake switch's requests: every frame while held, every RETRY_AFTER_REFUSAL while
// refused.
#include "tesk/app/keep_awake.hpp"

namespace tesk::app {

using platform::PowerRequest;

KeepAwake::KeepAwake(std::unique_ptr<platform::PowerRequests> power, Clock now)
    : power_(std::move(power)), now_(std::move(now)) {}

KeepAwake::~KeepAwake() {
  // Whatever the status: a refused request is released too.
  if (power_ && enabled_) power_->request(PowerRequest::Release);
}

void KeepAwake::refresh() {
  if (!enabled_) return;
  if (status_ == PowerStatus::Refused && now_() < retry_at_) return;
  const bool held = power_->request(PowerRequest::Full) || power_->request(PowerRequest::Fallback);
  status_ = held ? PowerStatus::Held : PowerStatus::Refused;
  if (!held) retry_at_ = now_() + RETRY_AFTER_REFUSAL;
}

void KeepAwake::set_enabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled_) {
    power_->request(PowerRequest::Release); // its result does not matter
    status_ = PowerStatus::NotRequested;
  }
}

} // namespace tesk::app
