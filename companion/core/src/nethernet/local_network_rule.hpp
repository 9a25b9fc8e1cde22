// The relay's rule for senders, for the service's other listeners: only machines on the local
// network, counting this PC's own subnets, which are read again now and then.
#pragma once

#include "tesk/core/clock.hpp"
#include "tesk/net/local_network.hpp"
#include "tesk/router/router.hpp"

#include <asio/ip/address.hpp>

#include <chrono>
#include <optional>
#include <vector>

namespace tesk::core {

// Accepts what net::is_local_sender accepts with this PC's subnets. The subnets are read at
// the first call and again at a call `refresh` or more after the last read (the relay re-reads
// them on each reap pass, every reap period). Not thread-safe: one caller at a time.
class LocalNetworkRule {
public:
  explicit LocalNetworkRule(router::Clock::duration refresh = router::RelayPeriods{}.reap_period);

  bool operator()(const asio::ip::address& sender);

private:
  router::Clock::duration refresh_;
  std::optional<Clock::time_point> read_at_;
  std::vector<net::Subnet> own_subnets_;
};

} // namespace tesk::core
