// The diagnosis task: searches into the state, first-search lines, LAN addresses and hints.
#include "diagnosis/diagnosis_task.hpp"

#include "shared/plain_words.hpp"
#include "tesk/core/transport.hpp"
#include "tesk/net/coroutine.hpp"

#include <asio/this_coro.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace tesk::core {

// Anything but plain digits falls back to HINT_WAIT as a whole: "90" gives 90 s, while "0",
// "3601", "1.5" and " 60" give the default.
Clock::duration hint_wait_setting(const std::optional<std::string>& text) {
  constexpr int MAX_SECONDS = 3600;
  // At most four digits means at most 9999, so the sum below cannot overflow an int.
  if (!text || text->empty() || text->size() > 4) return HINT_WAIT;
  int seconds = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return HINT_WAIT;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds < 1 || seconds > MAX_SECONDS) return HINT_WAIT;
  return std::chrono::seconds(seconds);
}

DiagnosisSources system_diagnosis_sources() {
  return {
      .firewall = platform::system_firewall_reader(),
      .lan_addresses =
          [] {
            auto read = net::lan_addresses();
            // A failed read becomes an empty list, which tick stores as it would a PC without
            // addresses.
            return read ? std::move(*read) : std::vector<net::LanAddress>{};
          },
  };
}

Diagnosis::Diagnosis(std::shared_ptr<const SearchCounter> counter, DiagnosisSources sources,
                     Clock::duration hint_wait, Clock::time_point start)
    : counter_(std::move(counter)), sources_(std::move(sources)), rules_(hint_wait), start_(start) {
}

// Works in three stages: gather from the counter and the system, decide on a hint, then write
// everything in one update. `lines` collects the log entries on the way, so first-search lines
// come before a hint from the same pass.
void Diagnosis::tick(SharedState& state, Clock::time_point now, bool read_addresses) {
  const auto consoles = counter_->consoles();
  std::vector<ConsoleSearch> searches;
  std::vector<std::string> lines;
  HintFacts facts;
  facts.since_start = now - start_;
  for (const auto& console : consoles) {
    // Taken before the skip below, so a console that joined without a counted search still holds
    // back the hint about joining.
    facts.joined = facts.joined || console.joined;
    if (console.searches == 0) continue;
    const auto since = now - console.first_search;
    // Keeps the longest time, which belongs to the earliest first search: consoles first heard 20
    // s and 90 s ago give 90 s.
    facts.since_first_search = std::max(facts.since_first_search.value_or(since), since);
    auto text = console.console.to_string();
    // announced_ lasts from tick to tick and only grows, so a console is logged once however often
    // it searches.
    if (std::ranges::find(announced_, console.console) == announced_.end()) {
      announced_.push_back(console.console);
      lines.push_back(search_line(text));
    }
    searches.push_back({std::move(text), console.searches, console.last_search});
  }

  // Empty means "not read in this pass" and leaves the state's addresses alone. A list with no
  // entries was read, and replaces them.
  std::optional<std::vector<net::LanAddress>> addresses;
  if (read_addresses && sources_.lan_addresses) addresses = sources_.lan_addresses();

  // A server that hides its status answers all the same: the hints go on to say why.
  facts.server_up =
      state.read([](const ServiceState& s) { return server_view(s).up || hides_status(s); });
  if (const auto hint = rules_.due(facts)) {
    // The firewall is read now, outside the lock; it can take a moment.
    const auto firewall =
        sources_.firewall ? sources_.firewall->read() : platform::FirewallFindings{};
    // This copy predates the update below, so addresses read in this pass are put in by hand;
    // otherwise a hint in the first pass could name old ones.
    auto seen = state.snapshot();
    if (addresses) seen.pc_addresses = *addresses;
    for (auto& line : hint_lines(*hint, seen, firewall, counter_->foreign()))
      lines.push_back(std::move(line));
  }

  // One update for all of it, so a reader of the state does not see new searches without their log
  // lines. The lambda moves the locals out, so nothing after it may use them.
  state.update([&](ServiceState& s) {
    s.searches = std::move(searches);
    if (addresses) s.pc_addresses = std::move(*addresses);
    for (auto& line : lines)
      s.push_log(std::move(line));
  });
}

asio::awaitable<void> run_diagnosis(std::shared_ptr<const SearchCounter> counter,
                                    std::shared_ptr<SharedState> state, DiagnosisTiming timing,
                                    DiagnosisSources sources) {
  net::FixedSchedule schedule(co_await asio::this_coro::executor, timing.period);
  const auto start = Clock::now();
  // Lives in the coroutine's frame across the waits. Making a new one per tick would log first
  // searches and hints again.
  Diagnosis diagnosis(std::move(counter), std::move(sources), timing.hint_wait, start);
  // Equal to the start, so the first tick reads the addresses.
  auto next_addresses = start;
  while (co_await schedule.next()) {
    const auto now = Clock::now();
    const bool read_addresses = now >= next_addresses;
    // Counted from this tick rather than from the planned time, so a late tick does not lead to
    // several reads in a row.
    if (read_addresses) next_addresses = now + timing.address_period;
    diagnosis.tick(*state, now, read_addresses);
  }
}

} // namespace tesk::core
