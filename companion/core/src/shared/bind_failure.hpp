// What the service shows when it cannot listen on an address, for the beacon's listen
// address and for the advertised game port alike.
#pragma once

#include "tesk/base/error.hpp"
#include "tesk/core/service_state.hpp"

#include <asio/ip/udp.hpp>

namespace tesk::core {

// Appends the Activity line of a failed bind (the address, the error's text, and the question
// whether another relay holds the port), and sets `last_error` to the error's text. Call with
// the lock held.
void record_bind_failure(ServiceState& state, const asio::ip::udp::endpoint& listen,
                         const Error& error);

// The same failure for the log, at debug, with the whole chain down to the system's reason.
// Call without the state's lock.
void log_bind_failure(const asio::ip::udp::endpoint& listen, const Error& error);

} // namespace tesk::core
