// When the server's name is looked up again: a schedule told of every probe, with no clock of
// its own (the probe's times drive it).
#pragma once

#include "tesk/core/timings.hpp"

#include <chrono>

namespace tesk::core {

// While the server answers: a lookup every refresh_period after the last one (the one at start
// counts). Once it has stopped answering: a lookup at the failed_probes-th failed probe in a
// row, then at the first failed probe first_backoff after it, then after twice that, and so on
// up to longest_backoff between lookups; an answer starts the count again.
class LookupSchedule {
public:
  // `last_lookup`: when the name was last looked up (at start, the start-up lookup).
  LookupSchedule(LookupTiming timing, Clock::time_point last_lookup);

  // After a probe that finished at `now`: true when a lookup is due now (it is then counted as
  // made at `now`).
  bool after_probe(bool answered, Clock::time_point now);

private:
  LookupTiming timing_;
  Clock::time_point last_lookup_;
  unsigned failures_ = 0; // failed probes in a row
  Clock::time_point next_while_silent_ = Clock::time_point::min();
  Clock::duration backoff_;
};

} // namespace tesk::core
