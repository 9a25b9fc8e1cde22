// The service's diagnosis task: every period it copies the consoles' searches from the counter
// into the state, logs a console's first search, refreshes this PC's LAN addresses now and then,
// and logs a hint when the rules say one is due.
#pragma once

#include "diagnosis/search_counter.hpp"
#include "tesk/core/diagnosis.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/core/timings.hpp"
#include "tesk/net/lan_addresses.hpp"
#include "tesk/platform/firewall.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tesk::core {

// The programs' hint wait: HINT_WAIT, or the whole seconds of `text` (the value of
// HINT_WAIT_VARIABLE of startup.hpp) when it holds a number from 1 to 3600.
Clock::duration hint_wait_setting(const std::optional<std::string>& text);

// What the task reads from the system; tests put fakes in.
struct DiagnosisSources {
  std::shared_ptr<const platform::FirewallReader> firewall; // read when a hint is due
  std::function<std::vector<net::LanAddress>()> lan_addresses;
};

// The system's readers.
DiagnosisSources system_diagnosis_sources();

// One pass of the task, without waiting: what a tick does at `now`, `start` being the service's.
class Diagnosis {
public:
  Diagnosis(std::shared_ptr<const SearchCounter> counter, DiagnosisSources sources,
            Clock::duration hint_wait, Clock::time_point start);

  // Reads the counter and, when `read_addresses`, the LAN addresses; writes the searches and
  // any new lines into `state`. The firewall and the addresses are read without the lock.
  void tick(SharedState& state, Clock::time_point now, bool read_addresses);

private:
  std::shared_ptr<const SearchCounter> counter_;
  DiagnosisSources sources_;
  HintRules rules_;
  Clock::time_point start_;
  std::vector<asio::ip::address> announced_; // consoles whose first search was logged
};

// Runs a Diagnosis every `timing.period`, first at once, until the runtime drops the task.
asio::awaitable<void> run_diagnosis(std::shared_ptr<const SearchCounter> counter,
                                    std::shared_ptr<SharedState> state, DiagnosisTiming timing,
                                    DiagnosisSources sources);

} // namespace tesk::core
