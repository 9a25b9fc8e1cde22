// The text and the state's fields for a relay that could not bind its address.
#include "shared/bind_failure.hpp"

#include "tesk/base/error_chain.hpp"
#include "tesk/base/log.hpp"
#include "tesk/net/address.hpp"

#include <fmt/format.h>

namespace tesk::core {

void record_bind_failure(ServiceState& state, const asio::ip::udp::endpoint& listen,
                         const Error& error) {
  state.push_log(fmt::format("could not bind {}: {} \u2014 is another beacon (or phantom) already "
                             "running?",
                             net::to_string(listen), error.text()));
  state.last_error = error.text();
}

void log_bind_failure(const asio::ip::udp::endpoint& listen, const Error& error) {
  log::get("tesk_core")->debug("could not bind {}: {}", net::to_string(listen), error_chain(error));
}

} // namespace tesk::core
