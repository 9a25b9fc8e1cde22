// Owning the background service: releasing the handle shuts it down. The window holds one and
// reads snapshots from it; starting the service is service.hpp's.
#pragma once

#include "tesk/core/service_state.hpp"

#include <memory>

namespace tesk::core {

class JoinMonitor;
class Runtime;

class ServiceHandle {
public:
  ServiceHandle(std::unique_ptr<Runtime> runtime, std::shared_ptr<SharedState> state);
  ServiceHandle(std::unique_ptr<Runtime> runtime, std::shared_ptr<SharedState> state,
                std::unique_ptr<JoinMonitor> join);
  ServiceHandle(ServiceHandle&&) noexcept;
  ServiceHandle& operator=(ServiceHandle&&) noexcept;
  // Stops the join monitor's thread and the runtime (every task ends at its current wait, its
  // sockets close), joins the workers, then lets go of the state.
  ~ServiceHandle();

  // A handle with no service behind it: its snapshots are copies of `state`, which the caller
  // writes (a window drawn from a state its tests set).
  [[nodiscard]] static ServiceHandle state_only(std::shared_ptr<SharedState> state);

  // A copy of the state, taken under its lock.
  [[nodiscard]] ServiceState snapshot() const;

private:
  std::unique_ptr<JoinMonitor> join_;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<SharedState> state_;
};

} // namespace tesk::core
