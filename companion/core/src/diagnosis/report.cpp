// The report a player copies, built from one snapshot of the state.
#include "tesk/core/report.hpp"

#include "diagnosis/report_scrub.hpp"
#include "tesk/core/diagnosis.hpp"
#include "tesk/core/transport.hpp"
#include "tesk/net/address.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace tesk::core {
namespace {

constexpr std::string_view NOTHING = "-"; // an empty name or version

std::string_view or_nothing(std::string_view text) {
  return text.empty() ? NOTHING : text;
}

// The latency is shown only while the server is reachable, so a value left from an earlier answer
// does not stand beside a status that says otherwise. With 12 ms measured, " (12 ms)" follows the
// word.
std::string status_text(const ServiceState& state, const ServerView& view) {
  if (state.reachable && state.latency_ms)
    return fmt::format("{} ({} ms)", view.word, *state.latency_ms);
  return std::string(view.word);
}

// The notes are joined in one pair of brackets, for example "(NetherNet status over HTTPS; the
// server's NetherNet LAN port answers)".
std::string transport_text(const ServiceState& state) {
  std::string text(state.transport == Transport::unknown ? "not known yet"
                                                         : transport_name(state.transport));
  std::vector<std::string> notes;
  // Tests first whether the answer is known and then what it is. An unset join_secure says nothing
  // about HTTP or HTTPS, and only then can the note about a missing status appear.
  if (state.join_secure)
    notes.emplace_back(*state.join_secure ? "NetherNet status over HTTPS"
                                          : "NetherNet status over plain HTTP");
  else if (state.nethernet == false)
    notes.emplace_back("no NetherNet status over HTTP");
  if (state.lan_port_advert) notes.emplace_back("the server's NetherNet LAN port answers");
  if (!notes.empty()) text += fmt::format(" ({})", fmt::join(notes, "; "));
  return text;
}

std::string searches_text(const ServiceState& state, Clock::time_point now) {
  std::string text = searches_summary(state.searches, now);
  if (state.searches.empty()) return text;
  std::vector<std::string> each;
  each.reserve(state.searches.size());
  for (const auto& search : state.searches)
    each.push_back(fmt::format("{} {}x", search.console, search.searches));
  return fmt::format("{} ({})", text, fmt::join(each, ", "));
}

// log_appended is compared with the lines shown to tell whether some are left out: 12 appended and
// 12 shown give "Activity (12 lines):", 500 and 40 give "Activity (the last 40 of 500 lines):".
std::string activity_heading(const ServiceState& state, std::size_t shown) {
  if (shown == 0) return "Activity: nothing yet";
  if (state.log_appended <= shown) return fmt::format("Activity ({} lines):", shown);
  return fmt::format("Activity (the last {} of {} lines):", shown, state.log_appended);
}

} // namespace

// Reads only its arguments, including the time in `facts.now`, so the same snapshot and facts give
// the same report.
std::string build_report(const ServiceState& state, const ReportFacts& facts) {
  const auto view = server_view(state);
  // Has to be complete before the first call of `line`, which hands it to the scrubber. The
  // server's own address is let through because the report already shows it.
  ReportAllowed allowed;
  if (state.server_address) allowed.server = state.server_address->address();
  for (const auto version :
       {std::string_view(state.server_version), view.version, std::string_view(facts.version)})
    if (!version.empty()) allowed.not_addresses.emplace_back(version);

  std::string report;
  auto to = std::back_inserter(report);
  // Text added to the report should go through here, since this is where tokens, foreign addresses
  // and SDP are taken out. It is called once per line because an SDP marker cuts everything after
  // it: a whole report passed at once would lose its remaining lines.
  const auto line = [&](std::string_view text) {
    fmt::format_to(to, "{}\n", scrub_report_line(text, allowed));
  };

  line(fmt::format("tesk report: tesk {} on {}", facts.version, facts.system));
  // The server's own line is not scrubbed: its text and address are what the report is about.
  fmt::format_to(to, "Server: {}{}\n", facts.server,
                 state.server_address ? fmt::format(" at {}", net::to_string(*state.server_address))
                                      : std::string());
  line(fmt::format("Status: {}", status_text(state, view)));
  // An error can quote an address or other remote text, so it is scrubbed like the rest.
  if (state.last_error) line(fmt::format("Last error: {}", *state.last_error));
  if (answers_only_nethernet(state)) line(fmt::format("Note: {}", NETHERNET_ONLY_NOTE));
  line(fmt::format("Transport: {}", transport_text(state)));
  line(fmt::format("Server name: {}", or_nothing(view.name)));
  line(fmt::format("Version: {}", or_nothing(view.version)));
  line(fmt::format("Players online: {} / {}", view.players_online, view.players_max));
  line(fmt::format("Consoles on this beacon: {}", state.consoles));
  line(fmt::format("Searches from consoles: {}", searches_text(state, facts.now)));
  line(pc_addresses_line(state.pc_addresses));
  line(fmt::format("Keep awake: {}", facts.keep_awake));

  // Limited by the log's own size, so the step back from end() below cannot pass the beginning.
  const auto shown = std::min(state.log.size(), REPORT_ACTIVITY_LINES);
  line(activity_heading(state, shown));
  // Starts `shown` entries before the end and goes forward, so the lines keep the log's order. The
  // cast is there because iterator offsets are signed. Each entry is scrubbed on its own.
  for (auto at = state.log.end() - static_cast<std::ptrdiff_t>(shown); at != state.log.end(); ++at)
    line(fmt::format("  {}", *at));
  return report;
}

} // namespace tesk::core
