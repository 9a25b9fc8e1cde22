// The one-shot check's lines and verdict, from its findings.
#include "check/check_lines.hpp"

#include "shared/plain_words.hpp"
#include "tesk/base/remote_text.hpp"
#include "tesk/core/diagnosis.hpp"
#include "tesk/net/address.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tesk::core {
namespace {

using platform::Finding;
using router::ProbeFailure;

// The order must match `marks` in line(), which takes the value as its index.
enum class Mark { ok, warn, fail, info, skip };

// Every mark is padded to seven characters, so the texts after them start in the same column.
std::string line(Mark mark, std::string_view text) {
  constexpr std::string_view marks[] = {"[ok]   ", "[warn] ", "[fail] ", "[info] ", "[skip] "};
  return fmt::format("{}{}", marks[static_cast<std::size_t>(mark)], text);
}

// Goes by the start of the holder's program name, and case counts. A port whose holder the system
// does not tell is treated as taken by another program.
bool held_by_tesk(const PortFinding& port) {
  return !port.free && port.holder && port.holder->program.starts_with("tesk");
}

// A port held by a running tesk is as good as a free one, so checking while tesk runs does not
// fail for that reason.
bool usable(const PortFinding& port) {
  return port.free || held_by_tesk(port);
}

// A pong with a hidden status sets `failure`, so it does not count as an answer here.
bool raknet_answers(const CheckFindings& found) {
  return found.raknet && !found.raknet->failure;
}

// Stricter than `nethernet` alone: without a readable status consoles will not list the server, so
// that answer does not count.
bool nethernet_answers(const CheckFindings& found) {
  return found.join && found.join->nethernet && found.join->status && !found.join->hidden;
}

std::string players(std::uint32_t online, std::uint32_t max) {
  return fmt::format("{}/{} players", online, max);
}

std::string server_line(const CheckFindings& found) {
  const auto& lookup = found.lookup;
  if (lookup.address) {
    const auto address = net::to_string(*lookup.address);
    return line(Mark::ok, lookup.name ? fmt::format("Server: {} is {}", found.server_text, address)
                                      : fmt::format("Server: {}", address));
  }
  if (lookup.name) {
    // Drops the port for the message: "play.example.net:19132" gives "play.example.net". Without a
    // colon rfind returns npos, and substr keeps the whole text.
    const auto host = found.server_text.substr(0, found.server_text.rfind(':'));
    return line(Mark::fail, fmt::format("Server: {}: {} ({})", found.server_text,
                                        lookup_failure_words(host), lookup.failure));
  }
  return line(Mark::fail, fmt::format("Server: \"{}\" gives no address ({}): write it as "
                                      "host:port, e.g. play.example.net:19132",
                                      found.server_text, lookup.failure));
}

std::string raknet_line(const CheckFindings& found) {
  if (!found.raknet) return line(Mark::skip, "RakNet: not asked: the server has no address");
  const auto& raknet = *found.raknet;
  if (!raknet.failure) {
    return line(Mark::ok, fmt::format("RakNet: the server answers in {} ms: \"{}\", version {}, {}",
                                      raknet.latency.count(), raknet.name, raknet.version,
                                      players(raknet.players, raknet.max_players)));
  }
  // Fails even when NetherNet answers, because check_verdict lets a hidden status on either side
  // rule out joining.
  if (*raknet.failure == ProbeFailure::hidden_status)
    return line(Mark::fail, fmt::format("RakNet: {} ({})", HIDDEN_STATUS_LINE, raknet.error));
  // The address can be dereferenced because the ping is only made when the server has one. For a
  // failure without plain words the probe's own message stands in.
  const auto words =
      probe_failure_words(*raknet.failure, *found.lookup.address, found.probe_timeout)
          .value_or(raknet.error);
  // Only a warning, since consoles that speak NetherNet may still get in.
  if (nethernet_answers(found)) {
    return line(Mark::warn, fmt::format("RakNet: {} ({}); consoles of older versions, which "
                                        "speak only RakNet, cannot join",
                                        words, raknet.error));
  }
  return line(Mark::fail, fmt::format("RakNet: {} ({})", words, raknet.error));
}

// The cases run from no answer to a full one, and each relies on those before it having returned.
// `needed` makes a missing NetherNet side a failure when RakNet does not answer, and a warning
// when it does.
std::string nethernet_line(const CheckFindings& found) {
  if (!found.join) return line(Mark::skip, "NetherNet: not asked: the server has no address");
  const auto& join = *found.join;
  const bool needed = !raknet_answers(found); // RakNet alone does not let consoles in
  if (join.http_status == 0) {
    std::string_view why = join.description; // "no answer (HTTPS: ...; HTTP: ...)"
    // Leaves just "(HTTPS: ...; HTTP: ...)", because the sentence it goes into already says that
    // there is no answer.
    if (why.starts_with("no answer ")) why.remove_prefix(std::string_view("no answer ").size());
    return line(needed ? Mark::fail : Mark::warn,
                fmt::format("NetherNet: GET /v1/join gets no answer over HTTPS or HTTP {}: the "
                            "server takes no NetherNet joins over HTTP, so NetherNet consoles "
                            "(Minecraft 1.26.50 and later) cannot join it through this PC",
                            why));
  }
  const auto scheme = join.secure ? "HTTPS" : "HTTP";
  if (!join.nethernet) {
    return line(needed ? Mark::fail : Mark::warn,
                fmt::format("NetherNet: GET /v1/join answers {} over {}: the server takes no "
                            "NetherNet joins over HTTP, so NetherNet consoles (Minecraft 1.26.50 "
                            "and later) cannot join it through this PC",
                            join.http_status, scheme));
  }
  // Must come before the status test below: an empty body gives no status either and would be
  // reported as unreadable. It fails whatever `needed` says, as a hidden status rules out joining
  // in check_verdict.
  if (join.hidden) {
    return line(Mark::fail, fmt::format("NetherNet: GET /v1/join answers {} over {} with an empty "
                                        "body: {}",
                                        join.http_status, scheme, HIDDEN_STATUS_LINE));
  }
  if (!join.status) {
    return line(needed ? Mark::fail : Mark::warn,
                fmt::format("NetherNet: GET /v1/join answers {} over {}, but its status cannot "
                            "be read ({}), so NetherNet consoles will not list it",
                            join.http_status, scheme, join.description));
  }
  return line(Mark::ok,
              fmt::format("NetherNet: GET /v1/join answers {} over {}: \"{}\", version "
                          "{}, {}; NetherNet consoles join through this PC over {}",
                          join.http_status, scheme, join.status->name, join.status->version,
                          players(join.status->players, join.status->max_players), scheme));
}

std::string holder_text(const PortFinding& port) {
  if (!port.holder) return "another program (the system does not say which)";
  const auto name = clean_remote_text(port.holder->program);
  // Cleaning can leave nothing of the name; the process number still tells which program it is.
  return fmt::format("{} (process {})", name.empty() ? std::string("a program") : name,
                     port.holder->pid);
}

// `use` completes "tesk can ...", and `lost` says what the other program gets instead. `needed`
// only matters for a port taken by a program other than tesk.
std::string port_line(const PortFinding& port, std::string_view use, std::string_view lost,
                      bool needed) {
  if (port.free) return line(Mark::ok, fmt::format("UDP {}: free: tesk can {}", port.port, use));
  if (held_by_tesk(port)) {
    return line(Mark::ok, fmt::format("UDP {}: held by {}: tesk already runs on this PC", port.port,
                                      holder_text(port)));
  }
  return line(needed ? Mark::fail : Mark::warn,
              fmt::format("UDP {}: taken by {} ({}): {}; stop that program, then start tesk",
                          port.port, holder_text(port), port.bind_error, lost));
}

std::string addresses_line(const CheckFindings& found) {
  // An absent list means unknown and only warns, while an empty list is a definite failure.
  // check_verdict draws the same distinction.
  if (!found.pc_addresses) {
    return line(Mark::warn, "This PC: its network adapters could not be listed; the console must "
                            "be on the same home network as this PC");
  }
  const auto& addresses = *found.pc_addresses;
  if (addresses.empty()) {
    return line(Mark::fail, "This PC: no home-network address (no private IPv4 address): connect "
                            "this PC to the network the console is on (Wi-Fi or cable)");
  }
  const auto listed = pc_addresses_line(addresses); // "This PC: a (eth0), b (docker0, virtual)"
  // all_of is true for an empty list, so the empty case has to return before this.
  if (std::ranges::all_of(addresses, &net::LanAddress::virtual_adapter)) {
    return line(Mark::warn, fmt::format("{}: only virtual adapters (VPN, virtual machines, "
                                        "containers); connect this PC to the network the "
                                        "console is on (Wi-Fi or cable)",
                                        listed));
  }
  return line(Mark::ok, fmt::format("{}: a home network; the console must be on the same one, "
                                    "not on a guest Wi-Fi",
                                    listed));
}

std::string firewall_line(const CheckFindings& found) {
  const auto words = firewall_check(found.firewall);
  if (!words) {
    return line(Mark::info, "Firewall: not read on this system; if one runs on this PC, it must "
                            "let UDP 19132 and 7551 in from the home network");
  }
  const auto& f = found.firewall;
  // An unknown firewall state is treated as on. With a blocking rule, on or unknown gives [fail],
  // but a firewall known to be off stays [ok]. Without one, a network not known to be non-public,
  // or rules that could not be read, give [warn].
  Mark mark = Mark::ok;
  if (f.blocking_rule == Finding::yes && f.firewall_on != Finding::no) {
    mark = Mark::fail;
  } else if (f.firewall_on != Finding::no &&
             (f.public_network != Finding::no || f.blocking_rule == Finding::unknown)) {
    mark = Mark::warn;
  }
  return line(mark, fmt::format("Firewall: {}", *words));
}

std::string verdict_line(const CheckVerdict& verdict) {
  if (!verdict.consoles_can_join) {
    return "Verdict: consoles cannot list or join the server through this PC; fix the lines "
           "marked [fail] above, first to last.";
  }
  if (verdict.raknet && verdict.nethernet)
    return "Verdict: consoles on this network can list and join the server through this PC.";
  if (verdict.raknet) {
    return "Verdict: consoles on this network can list and join the server through this PC over "
           "RakNet; consoles that speak only NetherNet cannot.";
  }
  // Reached with NetherNet alone: check_verdict sets consoles_can_join only when at least one
  // transport works.
  return "Verdict: consoles on this network can list and join the server through this PC over "
         "NetherNet; consoles of older versions, which speak only RakNet, cannot.";
}

} // namespace

// A transport counts only when the server answers over it and its port here is usable: 19132 for
// RakNet, 7551 for NetherNet. If both answer but another program holds 19132, `raknet` is false,
// `nethernet` is true, and consoles can still join.
CheckVerdict check_verdict(const CheckFindings& found) {
  CheckVerdict verdict;
  verdict.hidden = (found.raknet && found.raknet->failure == ProbeFailure::hidden_status) ||
                   (found.join && found.join->hidden);
  verdict.raknet = raknet_answers(found) && usable(found.game_port);
  verdict.nethernet = nethernet_answers(found) && usable(found.discovery_port);
  // Adapters that could not be listed get the benefit of the doubt.
  const bool on_a_lan = !found.pc_addresses || !found.pc_addresses->empty();
  // Only a blocking rule known to exist blocks; an unknown one does not.
  const bool blocked = found.firewall.applicable && found.firewall.firewall_on != Finding::no &&
                       found.firewall.blocking_rule == Finding::yes;
  verdict.consoles_can_join =
      !verdict.hidden && on_a_lan && !blocked && (verdict.raknet || verdict.nethernet);
  // Keeps the verdict consistent: no transport is reported as working when something else, such as
  // a missing LAN address, keeps consoles out.
  if (!verdict.consoles_can_join) verdict.raknet = verdict.nethernet = false;
  return verdict;
}

// The order follows the path from the server to this PC, which is why the verdict can say to fix
// failures first to last. If both transports answer and only 19132 is taken, its line is [warn],
// because NetherNet still gets consoles in; with 7551 taken too, both port lines are [fail].
std::vector<std::string> check_lines(const CheckFindings& found) {
  return {
      server_line(found),
      raknet_line(found),
      nethernet_line(found),
      // A taken port fails the check when the server's other transport does not get consoles in.
      port_line(found.game_port, "listen there for consoles' searches and games",
                "consoles' RakNet searches and games go to that program, not to tesk",
                raknet_answers(found) &&
                    !(nethernet_answers(found) && usable(found.discovery_port))),
      port_line(found.discovery_port, "answer NetherNet consoles' searches there",
                "NetherNet consoles' searches go to that program, not to tesk",
                nethernet_answers(found) && !(raknet_answers(found) && usable(found.game_port))),
      addresses_line(found),
      firewall_line(found),
      verdict_line(check_verdict(found)),
  };
}

} // namespace tesk::core
