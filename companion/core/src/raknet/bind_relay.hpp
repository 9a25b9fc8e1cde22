// Binding a relay for the service, the beacon's and the followed game port's alike: one start
// path, which shows in the state and the log why a relay could not start.
//
// The media relays of NetherNet joins (JoinRelays::open) bind on their own, on purpose: they
// listen on an ephemeral port, so a bind failure is not "another beacon already running"; the
// failure belongs to one console's attempt, which the bridge answers with CONNECTERROR and an
// Activity line, not to the service's `last_error`; and they bind with limits of their own (one
// console, a few sessions), are counted against the join caps, and end when unused.
#pragma once

#include "tesk/core/service_state.hpp"
#include "tesk/router/router.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

namespace tesk::core {

// router::Router::bind on `listen` toward `upstream`. On failure, before it returns: a server
// address that points back at the relay puts that text in the log lines and in `last_error`; a
// socket error is shown by record_bind_failure and logged by log_bind_failure.
router::Router::Bound bind_relay(const asio::any_io_executor& executor,
                                 const asio::ip::udp::endpoint& listen,
                                 const asio::ip::udp::endpoint& upstream, router::RelaySetup setup,
                                 SharedState& state);

} // namespace tesk::core
