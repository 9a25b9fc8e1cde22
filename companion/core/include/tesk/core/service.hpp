// Starting the background service and owning it: releasing the handle shuts it down.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/core/service_state.hpp"

#include <asio/ip/udp.hpp>

#include <memory>

namespace tesk::core {

inline constexpr unsigned WORKER_THREADS = 2;
inline constexpr unsigned short LISTEN_PORT = 19132;

class Runtime;

class ServiceHandle {
public:
  ServiceHandle(std::unique_ptr<Runtime> runtime, std::shared_ptr<SharedState> state);
  ServiceHandle(ServiceHandle&&) noexcept;
  ServiceHandle& operator=(ServiceHandle&&) noexcept;
  // Stops the runtime (every task ends at its current wait, its sockets close),
  // joins the workers, then lets go of the state.
  ~ServiceHandle();

  [[nodiscard]] ServiceState snapshot() const;

private:
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<SharedState> state_;
};

// Spawns the beacon (relay on `listen`) and the reachability monitor (probes `upstream`).
Result<ServiceHandle> start_service(const asio::ip::udp::endpoint& listen,
                                    const asio::ip::udp::endpoint& upstream);

} // namespace tesk::core
