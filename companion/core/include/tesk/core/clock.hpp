// The service's clock: steady, so a change of the wall clock moves no period or deadline. Every
// time the service keeps is a Clock::time_point, every period a Clock::duration.
#pragma once

#include <chrono>
#include <functional>

namespace tesk::core {

using Clock = std::chrono::steady_clock;

// The clock a part's decisions read, given to it at construction (tests drive their own).
using SteadyNow = std::function<Clock::time_point()>;
inline Clock::time_point steady_now() {
  return Clock::now();
}

} // namespace tesk::core
