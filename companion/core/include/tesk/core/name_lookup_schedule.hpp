// When the server's name is looked up again: a schedule told of every probe, with no clock of
// its own (the probe's times drive it).
#pragma once

#include <chrono>

namespace tesk::core {

inline constexpr std::chrono::minutes NAME_REFRESH_PERIOD{5};   // between lookups while it answers
inline constexpr unsigned FAILED_PROBES_BEFORE_LOOKUP = 3;      // in a row, before the first lookup
inline constexpr std::chrono::seconds FIRST_LOOKUP_BACKOFF{15}; // then doubling while it is silent
inline constexpr std::chrono::minutes LONGEST_LOOKUP_BACKOFF{5};

struct LookupTiming {
  std::chrono::steady_clock::duration refresh_period = NAME_REFRESH_PERIOD;
  unsigned failed_probes = FAILED_PROBES_BEFORE_LOOKUP;
  std::chrono::steady_clock::duration first_backoff = FIRST_LOOKUP_BACKOFF;
  std::chrono::steady_clock::duration longest_backoff = LONGEST_LOOKUP_BACKOFF;
};

// While the server answers: a lookup every refresh_period after the last one (the one at start
// counts). Once it has stopped answering: a lookup at the failed_probes-th failed probe in a
// row, then at the first failed probe first_backoff after it, then after twice that, and so on
// up to longest_backoff between lookups; an answer starts the count again.
class LookupSchedule {
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // `last_lookup`: when the name was last looked up (at start, the start-up lookup).
  LookupSchedule(LookupTiming timing, TimePoint last_lookup);

  // After a probe that finished at `now`: true when a lookup is due now (it is then counted as
  // made at `now`).
  bool after_probe(bool answered, TimePoint now);

private:
  bool due(TimePoint now);

  LookupTiming timing_;
  TimePoint last_lookup_;
  unsigned failures_ = 0; // failed probes in a row
  TimePoint next_while_silent_ = TimePoint::min();
  std::chrono::steady_clock::duration backoff_;
};

} // namespace tesk::core
