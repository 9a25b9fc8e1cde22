// The relay's vocabulary, shared by its public face and its private parts: the socket
// type, the clock, the largest datagram relayed, and what a relay is bound with: its periods,
// hooks and test seams, and its session limits.
#pragma once

#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>

namespace tesk::router {

using udp = asio::ip::udp;
using Clock = std::chrono::steady_clock;

// Bytes: the largest datagram relayed. A longer one is dropped whole in either direction
// (counted, logged at debug), never relayed cut.
inline constexpr std::size_t DATAGRAM_BUFFER = 2048;

// What a console's datagram says it is doing, for the diagnosis of a console that does not see
// the game: looking for games (a RakNet unconnected ping, 0x01 or 0x02) or starting to join one
// (an open connection request 1, 0x05).
enum class ConsoleStep : std::uint8_t { search, join };

// How long a session may stay idle and how often the reaper looks: plain data. The program
// keeps the defaults; tests shorten them.
struct RelayPeriods {
  Clock::duration idle_timeout = std::chrono::seconds(60); // a session idle this long is reaped
  Clock::duration reap_period = std::chrono::seconds(10);  // first reap pass at once
};

// What the relay tells its owner while it runs, on the relay's thread. Each must return at once:
// no waiting and no lock held for long. Either may be empty.
struct RelayHooks {
  // With a sender the relay has a session for, at most once per step and run of datagrams.
  std::function<void(const udp::endpoint& sender, ConsoleStep step)> on_console_step = nullptr;
  // With the number of datagrams just dropped because their sender is not on the local network.
  std::function<void(std::size_t datagrams)> on_foreign_drop = nullptr;
};

// Tests only: the clock the relay reads, a moment to act at, and failures that stand in for the
// system's. The program keeps the defaults: the steady clock, and nothing else.
struct RelayTestSeams {
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // Called by the relay loop with the sender of every run of datagrams it is about to look up a
  // session for (and open one if there is none).
  std::function<void(const udp::endpoint& sender)> before_session_lookup = nullptr;
  // Called before each send to the server, and before each send to a console, with the console's
  // address; an error it gives stands in for the system's answer to that send, which then does
  // not happen.
  std::function<std::error_code(const udp::endpoint& console)> upstream_send_fault = nullptr;
  std::function<std::error_code(const udp::endpoint& console)> console_send_fault = nullptr;
};

// What a relay is bound with besides its addresses and session limits, each kind apart.
struct RelaySetup {
  RelayPeriods periods = {};
  RelayHooks hooks = {};
  RelayTestSeams test = {};
};

// How many sessions, each one upstream socket on an ephemeral port, the relay keeps at once.
// A session reaped while its return task waits for late replies still counts.
struct SessionLimits {
  std::size_t per_address = 32; // from one console address, all its source ports together
  std::size_t total = 0;        // all consoles together; 0: default_session_total()
  // When set, only this address opens sessions (a relay opened for one console); datagrams of
  // every other sender are dropped.
  std::optional<asio::ip::address> only_from = std::nullopt;
};

// About 1,024 sessions, fewer where the open-file limit leaves less room after a reserve
// for the rest of the program.
std::size_t default_session_total();

} // namespace tesk::router
