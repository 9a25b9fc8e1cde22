// The one record shared by the service's tasks (writers) and the window (reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace tesk::core {

inline constexpr std::size_t LOG_CAPACITY = 200; // lines kept in `log`

struct ServiceState {
  bool reachable = false;
  std::optional<std::uint64_t> latency_ms;
  std::string server_name;
  std::string server_version;
  std::uint32_t players_online = 0;
  std::uint32_t players_max = 0;
  std::uint64_t consoles = 0;
  std::optional<std::string> last_error;
  std::deque<std::string> log;    // oldest first, at most LOG_CAPACITY lines
  std::uint64_t log_appended = 0; // lines ever appended, so a reader can tell which are new

  // Appends one line, dropping the oldest beyond LOG_CAPACITY. Call with the lock held.
  void push_log(std::string line);

  bool operator==(const ServiceState&) const = default;
};

// The record behind its lock. Writers hold the lock for a few assignments only.
class SharedState {
public:
  // Runs `change(state)` under the lock; `change` must not wait for anything.
  template <class Change> void update(Change&& change) {
    std::lock_guard lock(mutex_);
    change(state_);
  }

  [[nodiscard]] ServiceState snapshot() const;

private:
  mutable std::mutex mutex_;
  ServiceState state_;
};

} // namespace tesk::core
