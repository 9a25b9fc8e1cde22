// Looking the server's name up again while tesk runs, so that the relay follows a server whose
// name moves to another address (a dynamic-DNS name, a new lease): when the schedule says so
// (lookup_schedule.hpp), an asynchronous lookup, never waited for by the probe; a new
// address moves the ServerEndpoint that the probe, the relays and the NetherNet way follow.
#pragma once

#include "server/lookup_schedule.hpp"
#include "server/server_endpoint.hpp"
#include "tesk/base/error.hpp"
#include "tesk/core/server_address.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/core/timings.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tesk::core {

// The system's resolver (getaddrinfo on a thread of Asio's, never the caller's). Errors: the
// resolver's text.
asio::awaitable<Result<std::vector<asio::ip::udp::endpoint>>> system_lookup(ServerName name);

// The Activity line of a move: the server's name, its old address and its new one (the port is
// the server text's own).
std::string moved_line(const ServerName& name, const asio::ip::address& from,
                       const asio::ip::address& to);

class ServerNameFollower : public std::enable_shared_from_this<ServerNameFollower> {
public:
  // On `executor`, the monitor's; `lookup` empty means system_lookup. The name was last looked
  // up at `started` (by the start-up).
  ServerNameFollower(asio::any_io_executor executor, ServerName name,
                     std::shared_ptr<ServerEndpoint> server, std::shared_ptr<SharedState> state,
                     LookupTiming timing, ServerLookup lookup, Clock::time_point started);

  // After each probe, on the executor: starts a lookup when one is due and none runs, and
  // returns at once. Its outcome: a new address (none of the current one among those found)
  // moves the server to the first usable one, with moved_line in the Activity list; a failure
  // keeps the last good address and says so once in the Activity list, with the reason (and
  // when the resolver failed, lookup_failure_words of plain_words.hpp), until a lookup works
  // again.
  void after_probe(bool answered, Clock::time_point now);

private:
  static asio::awaitable<void> look_up(std::shared_ptr<ServerNameFollower> self);
  void take(const Result<std::vector<asio::ip::udp::endpoint>>& found);
  // `usable_only`: the name was found, but with no address the relay can use.
  void say_failure(const std::string& reason, bool usable_only);

  asio::any_io_executor executor_;
  const ServerName name_;
  const std::shared_ptr<ServerEndpoint> server_;
  const std::shared_ptr<SharedState> state_;
  const ServerLookup lookup_;
  LookupSchedule schedule_;
  bool looking_ = false;      // a lookup runs
  bool failure_said_ = false; // since the last lookup that worked
};

} // namespace tesk::core
