// Starting the background service and owning it: releasing the handle shuts it down.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/core/server_address.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/core/timings.hpp"

#include <asio/ip/udp.hpp>

#include <memory>
#include <optional>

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

// Spawns the beacon (relay on `listen`) and the reachability monitor (probes `upstream`).
// Fails only when the runtime cannot be built, with the operating system's text.
Result<ServiceHandle> start_service(const asio::ip::udp::endpoint& listen,
                                    const asio::ip::udp::endpoint& upstream);

Result<ServiceHandle> start_service(const asio::ip::udp::endpoint& listen,
                                    const asio::ip::udp::endpoint& upstream, ServiceTiming timing);

// As above, and with `join` also the join monitor, which asks `join` over HTTP whether the server
// speaks NetherNet, and the NetherNet discovery listener on `discovery` (DISCOVERY_LISTEN,
// 0.0.0.0:7551, for the programs), which answers consoles while it does (discovery_source.hpp).
// A failed bind of `discovery` is reported like the beacon's and leaves the rest running.
// Fails also when the HTTP client cannot be set up.
// With `name` (the server text's host and port; `upstream` is what it resolved to at start), the
// name is looked up again as ServerNameFollower says, and the probe, the relays (the beacon's
// and the game port's) and the NetherNet way follow the server when it moves.
Result<ServiceHandle> start_service(const asio::ip::udp::endpoint& listen,
                                    const asio::ip::udp::endpoint& upstream, ServiceTiming timing,
                                    std::optional<JoinTarget> join,
                                    const asio::ip::udp::endpoint& discovery = DISCOVERY_LISTEN,
                                    std::optional<ServerName> name = std::nullopt);

} // namespace tesk::core
