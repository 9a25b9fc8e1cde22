// The service's clock: steady, so a change of the wall clock moves no period or deadline. Every
// time the service keeps is a Clock::time_point, every period a Clock::duration.
#pragma once

#include <chrono>

namespace tesk::core {

using Clock = std::chrono::steady_clock;

} // namespace tesk::core
