// The state's own rules: the Activity list's cap and taking a snapshot under the lock.
#include "tesk/core/service_state.hpp"

namespace tesk::core {

void ServiceState::push_log(std::string line) {
  log.push_back(std::move(line));
  ++log_appended;
  while (log.size() > LOG_CAPACITY)
    log.pop_front();
}

ServiceState SharedState::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

} // namespace tesk::core
