// The handle's ownership: the join monitor's thread and the runtime stop before the state goes.
#include "tesk/core/service_handle.hpp"

#include "nethernet/join_monitor.hpp"
#include "service/runtime.hpp"

#include <utility>

namespace tesk::core {

ServiceHandle::ServiceHandle(std::unique_ptr<Runtime> runtime, std::shared_ptr<SharedState> state)
    : ServiceHandle(std::move(runtime), std::move(state), nullptr) {}

ServiceHandle::ServiceHandle(std::unique_ptr<Runtime> runtime, std::shared_ptr<SharedState> state,
                             std::unique_ptr<JoinMonitor> join)
    : join_(std::move(join)), runtime_(std::move(runtime)), state_(std::move(state)) {}

ServiceHandle ServiceHandle::state_only(std::shared_ptr<SharedState> state) {
  return ServiceHandle(nullptr, std::move(state));
}

ServiceHandle::ServiceHandle(ServiceHandle&&) noexcept = default;

ServiceHandle& ServiceHandle::operator=(ServiceHandle&& other) noexcept {
  if (this != &other) {
    join_.reset(); // the old service goes before its state
    runtime_.reset();
    join_ = std::move(other.join_);
    runtime_ = std::move(other.runtime_);
    state_ = std::move(other.state_);
  }
  return *this;
}

ServiceHandle::~ServiceHandle() {
  join_.reset();
  runtime_.reset(); // every task ends and closes its sockets first
  state_.reset();
}

ServiceState ServiceHandle::snapshot() const {
  return state_ ? state_->snapshot() : ServiceState{};
}

} // namespace tesk::core
