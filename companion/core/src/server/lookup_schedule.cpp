// The lookups' schedule, from the probes' outcomes.
#include "server/lookup_schedule.hpp"

#include <algorithm>

namespace tesk::core {

// Turns probe outcomes into lookup decisions: answers are held against the refresh period,
// failures against a count and then a doubling backoff.
LookupSchedule::LookupSchedule(LookupTiming timing, Clock::time_point last_lookup)
    : timing_(timing), last_lookup_(last_lookup), backoff_(timing.first_backoff) {}

bool LookupSchedule::after_probe(bool answered, Clock::time_point now) {
  if (answered) {
    failures_ = 0;
    next_while_silent_ = Clock::time_point::min();
    backoff_ = timing_.first_backoff;
    if (now - last_lookup_ < timing_.refresh_period) return false;
    last_lookup_ = now;
    return true;
  }
  if (failures_ < timing_.failed_probes) ++failures_;
  if (failures_ < timing_.failed_probes || now < next_while_silent_) return false;
  next_while_silent_ = now + backoff_;
  // With a first backoff of 1 minute and a longest of 5, the waits run 1, 2, 4, 5, 5.
  backoff_ = std::min(backoff_ * 2, timing_.longest_backoff);
  last_lookup_ = now;
  return true;
}

} // namespace tesk::core
