// The texts and rules of the diagnosis of a console that does not list the game.
#include "tesk/core/diagnosis.hpp"

#include "shared/plain_words.hpp"
#include "tesk/core/transport.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tesk::core {
namespace {

using platform::Finding;

// A negative age counts as 0. Units change at two of the next one and fractions are dropped: 119
// gives "119 s", 179 gives "2 min", 7199 gives "119 min" and 7200 gives "2 h".
std::string age_text(Clock::duration age) {
  const auto seconds =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(age).count());
  if (seconds < 120) return fmt::format("{} s", seconds);
  if (seconds < 120 * 60) return fmt::format("{} min", seconds / 60);
  return fmt::format("{} h", seconds / 3600);
}

// Always numbered 1, as the first check of the no-search hint; hint_lines writes number 2 itself.
// Only the first address is named, and without one the text is just "this PC".
std::string same_network_check(const std::vector<net::LanAddress>& addresses) {
  const std::string where =
      addresses.empty() ? std::string("this PC")
                        : fmt::format("this PC ({})", addresses.front().address.to_string());
  return fmt::format("  1. The console is on the same network as {}, not on a guest Wi-Fi, "
                     "another router or an isolated access point.",
                     where);
}

} // namespace

std::string search_line(std::string_view console) {
  return fmt::format("console {} is searching for games", console);
}

// The age is that of the most recent search by any console: two consoles last heard 300 s and 90 s
// ago give "2 consoles, last 90 s ago".
std::string searches_summary(const std::vector<ConsoleSearch>& searches, Clock::time_point now) {
  // Must come first, since std::ranges::max needs at least one element.
  if (searches.empty()) return "none yet";
  const auto last = std::ranges::max(searches, {}, &ConsoleSearch::last).last;
  return fmt::format("{} console{}, last {} ago", searches.size(), searches.size() == 1 ? "" : "s",
                     age_text(now - last));
}

std::string pc_addresses_line(const std::vector<net::LanAddress>& addresses) {
  if (addresses.empty()) return "This PC: no home-network address";
  std::string line = "This PC:";
  bool first = true;
  for (const auto& a : addresses) {
    line += fmt::format("{} {} ({}{})", first ? "" : ",", a.address.to_string(), a.adapter,
                        a.virtual_adapter ? ", virtual" : "");
    first = false;
  }
  return line;
}

// Gives each hint at most once in the life of this object, by setting its flag on the way out. The
// two conditions need since_first_search to be empty and set respectively, so one call never has
// both due.
std::optional<Hint> HintRules::due(const HintFacts& facts) {
  // The wait counts from the start, not from when the server came up. With a wait of 60 s and a
  // server that first answers after 200 s, the hint is due at the first call that sees it up.
  if (!gave_no_search_ && !facts.since_first_search && facts.server_up &&
      facts.since_start >= wait_) {
    gave_no_search_ = true;
    return Hint::no_search;
  }
  // Has a flag of its own, so it can still follow an earlier no-search hint once a console does
  // search. A single joined console rules it out for all of them.
  if (!gave_search_without_join_ && facts.since_first_search && !facts.joined &&
      *facts.since_first_search >= wait_) {
    gave_search_without_join_ = true;
    return Hint::search_without_join;
  }
  return std::nullopt;
}

// The order of the tests decides the answer. Definite findings come before the unknown ones, so a
// known blocking rule is reported even if the network's type could not be read. Nothing is
// returned where the check does not apply, and hint_lines then words its own firewall step.
std::optional<std::string> firewall_check(const platform::FirewallFindings& findings) {
  if (!findings.applicable) return std::nullopt;
  if (findings.firewall_on == Finding::no) {
    return "Windows Firewall is off for this network, so it does not stop the console.";
  }
  // Tested before the Public case below, because allowing tesk or changing the network type is
  // needed to get past a rule that blocks, and the plain Public text does not mention one.
  if (findings.blocking_rule == Finding::yes) {
    if (findings.public_network == Finding::yes) {
      return "Windows Firewall blocks tesk on this network (Public). Allow tesk on private "
             "networks, or mark this network Private.";
    }
    return "Windows Firewall blocks tesk with an inbound rule. Allow tesk through Windows "
           "Firewall on private networks.";
  }
  if (findings.public_network == Finding::yes) {
    return "This network is marked Public, where Windows Firewall lets fewer programs in. Mark "
           "this network Private, or allow tesk on public networks.";
  }
  // Keeps the last sentence honest: it is reached only when the firewall is on, no rule blocks and
  // the network is not Public, all three known.
  if (findings.firewall_on == Finding::unknown || findings.blocking_rule == Finding::unknown ||
      findings.public_network == Finding::unknown) {
    return "Windows Firewall could not be read. Check that it allows tesk on private networks "
           "and that this network is marked Private.";
  }
  return "Windows Firewall has no rule that blocks tesk, and this network is Private.";
}

// Returns the heading first and then the numbered checks, one log line each. `firewall` and
// `foreign_datagrams` are used only by the no-search hint; the other one works from `state` alone.
std::vector<std::string> hint_lines(Hint hint, const ServiceState& state,
                                    const platform::FirewallFindings& firewall,
                                    std::uint64_t foreign_datagrams) {
  if (hint == Hint::no_search) {
    const auto wall = firewall_check(firewall);
    std::vector<std::string> lines = {
        "Hint: the server answers, but no console has searched for games since tesk started. "
        "Check, in order:",
        same_network_check(state.pc_addresses),
        wall ? fmt::format("  2. {}", *wall)
             : std::string("  2. No firewall on this PC blocks UDP port 19132."),
    };
    if (foreign_datagrams > 0) {
      lines.push_back(fmt::format("  tesk ignored {} datagram{} from devices outside this PC's "
                                  "networks.",
                                  foreign_datagrams, foreign_datagrams == 1 ? "" : "s"));
    }
    return lines;
  }
  // From here on the hint is search_without_join. Consoles do reach this PC, so the network and
  // firewall checks are left out.
  const auto view = server_view(state);
  const std::string version =
      view.version.empty() ? std::string("unknown") : std::string(view.version);
  std::vector<std::string> checks;
  // Put in front because no other check helps while the server hides its status.
  if (hides_status(state)) {
    checks.emplace_back("The server hides its status (its LAN visibility is off), so consoles do "
                        "not list it: its owner can turn enable-lan-visibility on.");
  }
  checks.push_back(fmt::format(
      "The console's Minecraft version is the server's ({}); update the older one.", version));
  checks.push_back(fmt::format("The server's transport ({}): consoles on Minecraft 1.26.50 or "
                               "later use NetherNet, older ones RakNet; the server must speak the "
                               "console's.",
                               transport_name(state.transport)));
  std::vector<std::string> lines = {
      "Hint: consoles search for games, but none has started to join through tesk. Check, in "
      "order:"};
  // Numbers come from the position in `checks`, so they stay without gaps: 1 to 3 when the server
  // hides its status, 1 to 2 otherwise.
  for (std::size_t i = 0; i < checks.size(); ++i)
    lines.push_back(fmt::format("  {}. {}", i + 1, checks[i]));
  return lines;
}

} // namespace tesk::core
