// The service's async runtime: Runtime::WORKERS worker threads over two io_contexts. The relay's
// sockets have one worker to themselves, so that a datagram never waits behind a probe or a
// NetherNet signal; the other worker runs everything else (the reachability monitor, the
// NetherNet discovery listener). Any thread may start work on either context.
//
// The task tree: task (executor; who ends it). Every task ends when its context is destroyed
// (~Runtime) at the latest; "stop" below means that.
//   beacon: the relay on the listen port (relay; stop, or its bind failed)
//     console count publisher (relay; stop)
//   game-port relay, once the server names another port (relay; stop, or the next port's move)
//     game port follower (relay; stop)
//   join relay and its watch, one per NetherNet join the bridge opened (relay; idle, or stop)
//   reachability monitor (service; stop)
//     server name lookup, one at a time (service; its answer, or stop)
//   NetherNet bridge (service; stop)
//     offer assembler (service; stop)
//     LAN-port way: its probe (service; stop)
//       LAN-port link: receive and re-sends (service; the server moved, or stop)
//       LAN-port answers completed (service; stop)
//   discovery listener: receive and re-sends (service; its bind failed, or stop)
//   diagnosis (service; stop)
// Threads beside the contexts: the join monitor's (ended by ServiceHandle), the join poster's
// requests (ended by at_stop), the resolver's while a lookup runs.
#pragma once

#include "tesk/base/error.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tesk::core {

class Runtime {
public:
  static constexpr unsigned WORKERS = 2; // one for the relay's context, one for the service's

  static Result<std::unique_ptr<Runtime>> create();

  // Stops both contexts and joins the workers, then destroys the service context before
  // the relay's: every task still waiting is dropped there, and the sockets and timers it
  // owns close with it (a task of the service context may hold a relay's socket). No task of
  // one context waits for work on the other (the monitor posts the game port to the relay),
  // so neither context holds the other's frames or work when it is destroyed.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context::executor_type relay_executor() { return relay_->get_executor(); }
  asio::io_context::executor_type service_executor() { return service_->get_executor(); }

  // Runs `stop` once the workers have been joined and before either context is destroyed: for
  // threads of the service's own that post work to the contexts (the join requests).
  void at_stop(std::function<void()> stop) { at_stop_.push_back(std::move(stop)); }

private:
  using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

  Runtime();
  void stop_and_join();

  std::optional<asio::io_context> relay_;
  std::optional<asio::io_context> service_;
  std::optional<WorkGuard> keep_relay_;
  std::optional<WorkGuard> keep_service_;
  std::vector<std::thread> workers_;
  std::vector<std::function<void()>> at_stop_;
};

} // namespace tesk::core
