// The one record shared by the service's tasks (writers) and the window (reader).
#pragma once

#include "tesk/core/clock.hpp"
#include "tesk/core/server_advert.hpp"
#include "tesk/net/lan_addresses.hpp"
#include "tesk/proto/join_status.hpp"
#include "tesk/router/probe_failure.hpp"

#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tesk::core {

inline constexpr std::size_t LOG_CAPACITY = 200; // lines kept in `log`

// The game's transports the server was last seen to speak: RakNet answers the probe's ping,
// NetherNet answers `GET /v1/join` over HTTP with a 2xx.
enum class Transport { unknown, raknet, nethernet, both };

// A console that has searched for games: its address, how often, and when last.
struct ConsoleSearch {
  std::string console; // the address as text
  std::uint64_t searches = 0;
  Clock::time_point last;
  bool operator==(const ConsoleSearch&) const = default;
};

struct ServiceState {
  bool reachable = false;
  std::optional<std::uint64_t> latency_ms;
  std::string server_name;
  std::string server_version;
  std::uint32_t players_online = 0;
  std::uint32_t players_max = 0;
  std::uint64_t consoles = 0;
  std::optional<std::string> last_error;
  // The address the server text stands for now (it follows a name that moves); absent in a state
  // that no service writes.
  std::optional<asio::ip::udp::endpoint> server_address;
  // The server's RakNet GUID from the latest pong; kept when a later probe fails.
  std::optional<std::uint64_t> server_guid;
  bool probed = false; // the probe has ended at least once (note_probe, transport.hpp)
  // What kind of failure the latest probe was; absent after an answer and before the first probe.
  // A pong without a status (hidden_status) means the server answers over RakNet but hides itself.
  std::optional<router::ProbeFailure> probe_failure;
  // The latest `GET /v1/join` round: absent until the first one ended; true after a 2xx, false
  // after any other answer or a failure.
  std::optional<bool> nethernet;
  // The latest 2xx's status, its texts cleaned; absent when that body was empty or unreadable.
  std::optional<proto::JoinStatus> join_status;
  // Whether that 2xx came over HTTPS (true) or plain HTTP; absent without a 2xx. Joins are
  // offered over the same scheme.
  std::optional<bool> join_secure;
  // That 2xx had an empty body: the server hides its status (its LAN visibility is off).
  bool join_hidden = false;
  // Whether the server hid its status at the last note of either side (note_hidden_status).
  bool status_hidden = false;
  // The server's own answer to a NetherNet discovery Request sent to its UDP 7551 (the LAN port
  // probe of the join bridge); absent while it does not answer.
  std::optional<ServerAdvert> lan_port_advert;
  // What the server spoke when last seen answering; unknown until both sides have been asked once
  // and one of them answered. Set by note_transport (transport.hpp) only.
  Transport transport = Transport::unknown;
  // A transport without one that `transport` has, seen once: it becomes `transport` when the next
  // round sees it again (one lost answer changes nothing consoles see). Set by note_transport only.
  Transport transport_seen_once = Transport::unknown;
  // Consoles that searched for games (RakNet pings on the listen port, NetherNet discovery
  // Requests), in the order they first did. Written by the diagnosis task (diagnosis_task.hpp).
  std::vector<ConsoleSearch> searches;
  // This PC's LAN addresses, the one of the default route first; empty until first read.
  std::vector<net::LanAddress> pc_addresses;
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

  // Returns `look(state)` under the lock; for a few fields, without copying the whole record.
  template <class Look> auto read(Look&& look) const {
    std::lock_guard lock(mutex_);
    return look(std::as_const(state_));
  }

private:
  mutable std::mutex mutex_;
  ServiceState state_;
};

} // namespace tesk::core
