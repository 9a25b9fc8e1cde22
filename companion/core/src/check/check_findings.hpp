// What the one-shot check found, step by step: plain data, filled by the check's run
// (check_run.hpp) and read by its lines (check_lines.hpp).
#pragma once

#include "nethernet/join_monitor.hpp"
#include "tesk/net/lan_addresses.hpp"
#include "tesk/platform/firewall.hpp"
#include "tesk/platform/port_holder.hpp"
#include "tesk/router/probe_failure.hpp"

#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tesk::core {

// The server text and its address.
struct LookupFinding {
  std::optional<asio::ip::udp::endpoint> address; // absent when the text gave none
  bool name = false;   // the text names a host to look up (not an address literal)
  std::string failure; // why there is no address: the whole error chain, cleaned
};

// The RakNet ping.
struct RaknetFinding {
  std::optional<router::ProbeFailure> failure; // absent: a pong with a usable status came back
  std::string error;                           // the probe's message, when it failed
  std::chrono::milliseconds latency{};
  std::string name; // from the status, cleaned
  std::string version;
  std::uint32_t players = 0;
  std::uint32_t max_players = 0;
};

// Whether a UDP port of this PC could be bound at the moment of the test.
struct PortFinding {
  std::uint16_t port = 0;
  bool free = false;
  std::string bind_error;                     // when not free
  std::optional<platform::PortHolder> holder; // who holds it, where the system tells
};

struct CheckFindings {
  std::string server_text;
  LookupFinding lookup;
  std::optional<RaknetFinding> raknet; // absent: not asked, the server has no address
  std::optional<JoinAnswer> join;      // absent: not asked
  std::chrono::seconds probe_timeout{4};
  PortFinding game_port;      // UDP 19132
  PortFinding discovery_port; // UDP 7551
  // This PC's LAN addresses, default route first; absent when the adapters could not be listed.
  std::optional<std::vector<net::LanAddress>> pc_addresses;
  platform::FirewallFindings firewall;
};

} // namespace tesk::core
