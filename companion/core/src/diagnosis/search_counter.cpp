// The per-console count of searches and joins.
#include "diagnosis/search_counter.hpp"

#include <algorithm>
#include <utility>

namespace tesk::core {

SearchCounter::SearchCounter(std::function<Clock::time_point()> now) : now_(std::move(now)) {
  // The full capacity is set aside here, so the insert in note() never has to reallocate while the
  // lock is held.
  consoles_.reserve(SEARCH_COUNTER_CAPACITY);
}

void SearchCounter::note(const asio::ip::address& console, router::ConsoleStep step) {
  // The clock is read before the lock is taken, so the injected function never runs under the
  // mutex.
  const auto at = now_();
  const std::lock_guard lock(mutex_);
  auto entry = std::ranges::find(consoles_, console, &ConsoleActivity::console);
  if (entry == consoles_.end()) {
    if (consoles_.size() >= SEARCH_COUNTER_CAPACITY) {
      // Counts steps, not consoles: with 256 addresses tracked, three searches from a 257th add
      // three.
      ++untracked_;
      return;
    }
    ConsoleActivity added;
    added.console = console;
    entry = consoles_.insert(consoles_.end(), added);
  }
  // A join leaves the search count and times alone, so a console that only joined keeps searches
  // at 0.
  if (step == router::ConsoleStep::join) {
    entry->joined = true;
    return;
  }
  if (entry->searches == 0) entry->first_search = at;
  ++entry->searches;
  entry->last_search = at;
}

std::vector<ConsoleActivity> SearchCounter::consoles() const {
  const std::lock_guard lock(mutex_);
  return consoles_;
}

void SearchCounter::note_foreign(std::uint64_t datagrams) {
  const std::lock_guard lock(mutex_);
  foreign_ += datagrams;
}

std::uint64_t SearchCounter::foreign() const {
  const std::lock_guard lock(mutex_);
  return foreign_;
}

std::uint64_t SearchCounter::untracked() const {
  const std::lock_guard lock(mutex_);
  return untracked_;
}

} // namespace tesk::core
