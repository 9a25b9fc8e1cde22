// Why a console does not list the game, in words a player understands: the line for a console's
// first search, the window's summary of searches, this PC's LAN addresses, and the hints with the
// rules that decide when each one is due.
#pragma once

#include "tesk/core/clock.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/net/lan_addresses.hpp"
#include "tesk/platform/firewall.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::core {

// "console 192.168.1.20 is searching for games"
std::string search_line(std::string_view console);

// The window's "Searches from consoles" value: "none yet", or "1 console, last 3 s ago",
// "2 consoles, last 2 min ago".
std::string searches_summary(const std::vector<ConsoleSearch>& searches, Clock::time_point now);

// "This PC: 192.168.1.10 (eth0), 172.17.0.1 (docker0, virtual)", or "This PC: no home-network
// address" when there is none.
std::string pc_addresses_line(const std::vector<net::LanAddress>& addresses);

enum class Hint {
  no_search,           // the server answers, and no console has searched since the start
  search_without_join, // consoles searched, and none has started to join since the first search
};

// What the rules look at, all at one moment.
struct HintFacts {
  Clock::duration since_start{};
  bool server_up = false; // answers over RakNet or NetherNet, also while it hides its status
  // Since the first search of any console; absent while no console has searched.
  std::optional<Clock::duration> since_first_search;
  bool joined = false; // a console has started to join
};

// Decides when each hint is due; each is given at most once. The service waits
// DiagnosisTiming::hint_wait (HINT_WAIT unless shortened).
class HintRules {
public:
  explicit HintRules(Clock::duration wait) : wait_(wait) {}

  // no_search: the server is up, no console has searched, and `wait` has passed since the start.
  // search_without_join: a console searched, none has joined, and `wait` has passed since the
  // first search. Returns the hint due now and marks it given; nullopt when none is due.
  std::optional<Hint> due(const HintFacts& facts);

private:
  Clock::duration wait_;
  bool gave_no_search_ = false;
  bool gave_search_without_join_ = false;
};

// The firewall check in plain words, from what was read; never says "fine" for what could not be
// read. Nullopt where the reader does not apply (not Windows).
std::optional<std::string> firewall_check(const platform::FirewallFindings& findings);

// The hint's Activity lines: a first line that says what tesk saw, then the checks in order. For
// no_search, `foreign_datagrams` (dropped from senders outside the local network) adds a line with
// that count when it is not 0. For search_without_join, a server that hides its status (its LAN
// visibility is off) is the first check.
std::vector<std::string> hint_lines(Hint hint, const ServiceState& state,
                                    const platform::FirewallFindings& firewall,
                                    std::uint64_t foreign_datagrams = 0);

} // namespace tesk::core
