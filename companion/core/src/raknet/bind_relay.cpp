// One start path for the service's relays: bind, and report a failure by its reason.
#include "raknet/bind_relay.hpp"

#include "shared/bind_failure.hpp"

#include <utility>

namespace tesk::core {

// Tries the bind once and passes the result through, reporting a failure into the shared state on
// the way. The reason picks the report: a server address pointing back at the relay is written
// here, a socket error goes to the shared helpers.
router::Router::Bound bind_relay(const asio::any_io_executor& executor,
                                 const asio::ip::udp::endpoint& listen,
                                 const asio::ip::udp::endpoint& upstream, router::RelaySetup setup,
                                 SharedState& state) {
  auto bound = router::Router::bind(executor, listen, upstream, std::move(setup));
  if (bound) return bound;
  const auto& failure = bound.error();
  switch (failure.reason) {
  case router::BindFailure::Reason::points_back:
    state.update([&](ServiceState& s) {
      s.push_log(failure.error.text());
      s.last_error = failure.error.text();
    });
    break;
  case router::BindFailure::Reason::socket:
    state.update([&](ServiceState& s) { record_bind_failure(s, listen, failure.error); });
    log_bind_failure(listen, failure.error);
    break;
  }
  // Still holds the error, so the caller can act on the reason, as run_beacon does.
  return bound;
}

} // namespace tesk::core
