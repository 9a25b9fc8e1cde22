/*
 * Puts a failed bind into the state as a log line and as last_error; push_log makes holding the
 * state's lock the caller's duty.
 */
#include "bind_failure.hpp"

#include "tesk/router/address.hpp"

#include <fmt/format.h>

namespace tesk::core {

void record_bind_failure(ServiceState& state, const asio::ip::udp::endpoint& listen,
                         const Error& error) {
  state.push_log(fmt::format("could not bind {}: {} \u2014 is another beacon (or phantom) already "
                             "running?",
                             router::to_string(listen), error.text()));
  state.last_error = error.text();
}

} // namespace tesk::core
