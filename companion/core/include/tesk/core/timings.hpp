// The service's periods and limits, plain data that the programs leave at the defaults and tests
// shorten. Each part of the service takes its own struct from here; what tests stand in for is
// apart from these (ServiceTestSeams in service.hpp, the clock as a constructor argument).
#pragma once

#include "tesk/core/clock.hpp"
#include "tesk/proto/discovery.hpp"
#include "tesk/router/probe.hpp"
#include "tesk/router/relay_types.hpp"

#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tesk::core {

// The beacon: the relay on the listen address.

inline constexpr std::chrono::seconds COUNT_PERIOD{2}; // console count published this often

struct BeaconTiming {
  Clock::duration count_period = COUNT_PERIOD;
  router::RelayPeriods relay; // the relay's idle timeout and reap period
};

// The reachability probe.

inline constexpr std::chrono::seconds PROBE_INTERVAL{5}; // probes fall due at start + k × this

struct MonitorTiming {
  Clock::duration interval = PROBE_INTERVAL;
  Clock::duration probe_timeout = router::PROBE_TIMEOUT;
};

// Looking the server's name up again while tesk runs.

inline constexpr std::chrono::minutes NAME_REFRESH_PERIOD{5};   // between lookups while it answers
inline constexpr unsigned FAILED_PROBES_BEFORE_LOOKUP = 3;      // in a row, before the first lookup
inline constexpr std::chrono::seconds FIRST_LOOKUP_BACKOFF{15}; // then doubling while it is silent
inline constexpr std::chrono::minutes LONGEST_LOOKUP_BACKOFF{5};

struct LookupTiming {
  Clock::duration refresh_period = NAME_REFRESH_PERIOD;
  unsigned failed_probes = FAILED_PROBES_BEFORE_LOOKUP;
  Clock::duration first_backoff = FIRST_LOOKUP_BACKOFF;
  Clock::duration longest_backoff = LONGEST_LOOKUP_BACKOFF;
};

// Asking the server over HTTP whether it speaks NetherNet.

inline constexpr std::chrono::seconds JOIN_RECHECK_PERIOD{
    60}; // between rounds after a definite answer
inline constexpr std::chrono::milliseconds JOIN_REQUEST_TIMEOUT{
    3000}; // per request; a round makes two at most

struct JoinTiming {
  Clock::duration unknown_period = PROBE_INTERVAL; // between round starts while unknown
  Clock::duration known_period = JOIN_RECHECK_PERIOD;
  std::chrono::milliseconds request_timeout = JOIN_REQUEST_TIMEOUT;
};

// NetherNet joins.

inline constexpr std::chrono::milliseconds JOIN_POST_TIMEOUT{10000}; // the console waits 15 s

struct AssemblerLimits {
  // An offer without candidates of its own is complete once its console has sent nothing for
  // this long.
  Clock::duration quiet = std::chrono::milliseconds(250);
  // Candidates whose offer never comes are forgotten after this long.
  Clock::duration orphan_life = std::chrono::seconds(10);
  std::size_t attempts = 32;   // connection attempts gathered at once, all consoles together
  std::size_t per_address = 4; // of those, from one sender address
  std::size_t candidates = 32; // per attempt
};

struct AnswerLimits {
  // Once candidates follow an answer that had none, it is complete when the server has sent
  // nothing more for this long.
  Clock::duration quiet = std::chrono::milliseconds(250);
  // An answer without any candidate waits at most this long for one.
  Clock::duration candidate_wait = std::chrono::seconds(5);
  std::size_t candidates = 32; // CANDIDATEADDs kept
};

struct OfferRates {
  Clock::duration period = std::chrono::seconds(10);
  // Offers carried per console address and period: a console waits 15 s for its answer, so a
  // real one makes one or two; joins one after another from one address (a player retrying,
  // several consoles behind one address) stay well below ten, a flood gets ten.
  std::size_t offers = 10;
  // Activity lines about one console address's joins (joining, and how each went) per period,
  // beside one refusal for lack of room; the next one written says how many were left out.
  std::size_t lines = 4;
  std::size_t addresses = 256; // console addresses remembered; the one quiet longest goes first
};

struct BridgeTiming {
  AssemblerLimits assembler;
  AnswerLimits lan_answer; // the server's answer on its LAN port and the candidates around it
  std::chrono::milliseconds post_timeout = JOIN_POST_TIMEOUT;
  // The LAN port probe: a Request every probe_period while the port does not answer, every
  // recheck_period while it does; an answer counts when it comes within answer_wait.
  Clock::duration probe_period = PROBE_INTERVAL;
  Clock::duration recheck_period = JOIN_RECHECK_PERIOD;
  Clock::duration answer_wait = std::chrono::seconds(1);
  // Offers and Activity lines per console address and period.
  OfferRates rates;
  // Offers of one console address POSTed at once (the poster takes a few of all consoles).
  std::size_t posts_per_address = 2;
};

// Hints about the home network.

// How long tesk waits for a search (from start) or for a join (from the first search) before it
// gives a hint.
inline constexpr std::chrono::seconds HINT_WAIT{60};

struct DiagnosisTiming {
  Clock::duration period = std::chrono::seconds(1);
  Clock::duration hint_wait = HINT_WAIT;
  Clock::duration address_period = std::chrono::seconds(10);
};

// The service's periods. The programs always use the defaults; tests shorten them.
struct ServiceTiming {
  BeaconTiming beacon;
  MonitorTiming monitor;
  LookupTiming lookup; // when the server's name is looked up again
  JoinTiming join;
  BridgeTiming bridge;
  DiagnosisTiming diagnosis;
};

} // namespace tesk::core
