// The lookups' schedule, from the probes' outcomes.
#include "server/lookup_schedule.hpp"

#include <algorithm>

namespace tesk::core {

LookupSchedule::LookupSchedule(LookupTiming timing, TimePoint last_lookup)
    : timing_(timing), last_lookup_(last_lookup), backoff_(timing.first_backoff) {}

bool LookupSchedule::due(TimePoint now) {
  last_lookup_ = now;
  return true;
}

bool LookupSchedule::after_probe(bool answered, TimePoint now) {
  if (answered) {
    failures_ = 0;
    next_while_silent_ = TimePoint::min();
    backoff_ = timing_.first_backoff;
    return now - last_lookup_ >= timing_.refresh_period && due(now);
  }
  if (failures_ < timing_.failed_probes) ++failures_;
  if (failures_ < timing_.failed_probes || now < next_while_silent_) return false;
  next_while_silent_ = now + backoff_;
  backoff_ = std::min(backoff_ * 2, timing_.longest_backoff);
  return due(now);
}

} // namespace tesk::core
