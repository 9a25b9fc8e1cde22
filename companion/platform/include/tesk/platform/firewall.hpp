// Reading, never changing, what the PC's own firewall does to tesk: whether it is on for the
// active network profiles, whether an inbound rule blocks tesk's programs, and whether the
// active network is Public.
//
// One implementation per platform, chosen by the build:
//   firewall_windows.cpp  Windows Firewall (INetFwPolicy2) and the network list
//                         (INetworkListManager) over COM
//   firewall_posix.cpp    not applicable: nothing is read
#pragma once

#include <memory>

namespace tesk::platform {

// One reading: yes or no when the system answered, unknown when it could not be read.
enum class Finding { no, yes, unknown };

struct FirewallFindings {
  bool applicable = false;                // the system has a firewall this reader knows
  Finding firewall_on = Finding::unknown; // on for at least one active profile
  // An enabled inbound rule of an active profile blocks tesk-companion.exe or tesk-headless.exe.
  Finding blocking_rule = Finding::unknown;
  Finding public_network = Finding::unknown; // a connected network is in the Public category
  bool operator==(const FirewallFindings&) const = default;
};

class FirewallReader {
public:
  virtual ~FirewallReader() = default;
  // Reads the firewall now; may take a moment. Never throws, never changes anything.
  [[nodiscard]] virtual FirewallFindings read() const = 0;
};

// The platform's reader.
std::unique_ptr<FirewallReader> system_firewall_reader();

} // namespace tesk::platform
