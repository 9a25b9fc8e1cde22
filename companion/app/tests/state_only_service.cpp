#include "state_only_service.hpp"

#include "runtime.hpp" // the handle's runtime must be a complete type where it is destroyed

namespace tesk::app::testing {

core::ServiceHandle state_only_service(std::shared_ptr<core::SharedState> state) {
  return core::ServiceHandle(nullptr, std::move(state));
}

} // namespace tesk::app::testing
