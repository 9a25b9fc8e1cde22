// The relay's sender rule with this PC's subnets, read again after each refresh period.
#include "nethernet/local_network_rule.hpp"

namespace tesk::core {

LocalNetworkRule::LocalNetworkRule(router::Clock::duration refresh) : refresh_(refresh) {}

bool LocalNetworkRule::operator()(const asio::ip::address& sender) {
  const auto now = router::Clock::now();
  if (!read_at_ || now - *read_at_ >= refresh_) {
    // A failed read keeps the subnets of the last one, as the relay does.
    if (auto read = net::own_subnets()) own_subnets_ = std::move(*read);
    read_at_ = now;
  }
  return net::is_local_sender(sender, own_subnets_);
}

} // namespace tesk::core
