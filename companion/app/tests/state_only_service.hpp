// A service handle with no runtime behind it: the window draws from a state the test writes.
#pragma once

#include "tesk/core/service.hpp"

#include <memory>

namespace tesk::app::testing {

core::ServiceHandle state_only_service(std::shared_ptr<core::SharedState> state);

} // namespace tesk::app::testing
