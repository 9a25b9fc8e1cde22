// Firewall reading on systems other than Windows: not applicable, nothing is read.
#include "tesk/platform/firewall.hpp"

namespace tesk::platform {
namespace {

class NoFirewallReader final : public FirewallReader {
public:
  [[nodiscard]] FirewallFindings read() const override { return FirewallFindings{}; }
};

} // namespace

std::unique_ptr<FirewallReader> system_firewall_reader() {
  return std::make_unique<NoFirewallReader>();
}

} // namespace tesk::platform
