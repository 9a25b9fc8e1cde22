// Joins over the server's own NetherNet LAN port: the link to that port, the probe that asks
// it now and then whether it answers (and keeps its advert in the state), the consoles' attempts
// carried to it as the consoles' own signals, and the server's signals back. What the server
// answers or refuses goes to the events the bridge gives; this file decides nothing about HTTP.
#pragma once

#include "nethernet/answer_assembler.hpp"
#include "nethernet/join_way.hpp"
#include "nethernet/lan_port_link.hpp"
#include "shared/bounded_table.hpp"
#include "tesk/core/clock.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/net/due_timer.hpp"
#include "tesk/proto/discovery.hpp"
#include "tesk/proto/signal.hpp"
#include "tesk/router/line_limiter.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tesk::core {

// The probe: a Request every probe_period while the port does not answer, every recheck_period
// while it does; an answer counts when it comes within answer_wait. A Request left unanswered is
// sent again, `tries` in all, before the port counts as silent (one lost datagram hides nothing).
struct LanPortProbeTiming {
  Clock::duration probe_period;
  Clock::duration recheck_period;
  Clock::duration answer_wait;
  AnswerLimits answer{}; // the server's answer and the candidates around it
  unsigned tries = 3;    // Requests per check
};

// Consoles' attempts carried to the server at once: per console address and in all. An attempt
// is forgotten `life` after its offer (a console gives up after 15 s).
struct LanPortAttemptLimits {
  std::size_t per_address = 16;
  std::size_t total = 32;
  Clock::duration life = std::chrono::seconds(20);
};

class LanPortWay : public std::enable_shared_from_this<LanPortWay> {
public:
  struct Events {
    // The server's answer for an attempt, with the candidates it sent by CANDIDATEADD before.
    std::function<void(const JoinAttempt&, const std::string& answer,
                       std::vector<std::string> candidates)>
        answered;
    // The server's CONNECTERROR for an attempt, with its code.
    std::function<void(const JoinAttempt&, std::uint32_t code)> refused;
    // After each turn of the probe loop: the way may have changed.
    std::function<void()> checked;
  };

  // `network_id` is the id this PC probes as; `own_discovery` this PC's discovery socket, which
  // the link never opens to.
  LanPortWay(asio::any_io_executor executor, std::shared_ptr<SharedState> state,
             asio::ip::udp::endpoint server, LanPortProbeTiming timing,
             std::function<std::uint64_t()> network_id,
             asio::ip::udp::endpoint own_discovery = {asio::ip::address_v4::any(),
                                                      proto::DISCOVERY_PORT},
             LanPortAttemptLimits limits = {}, SteadyNow now = steady_now);

  // Where the server's answers and refusals go; before run().
  void tell(Events events) { events_ = std::move(events); }

  // Opens the link and probes for the service's life; without a link, only `checked` runs.
  static asio::awaitable<void> run(std::shared_ptr<LanPortWay> way);

  // The link is open, the server's network id is known and its latest probe was answered.
  [[nodiscard]] bool ready() const;

  // The server moved to `server`: the link to the old address closes, one to the new address
  // opens and is asked at once; attempts under way are dropped (their server is gone).
  void move_to(const asio::ip::udp::endpoint& server);

  // What became of a signal given to carry().
  enum class Carried {
    sent,       // sent to the server as the console's own
    not_ready,  // nothing sent: the way is not ready()
    no_room,    // nothing sent: a new attempt found no room
    no_attempt, // nothing sent: not an offer, and its console has no attempt under way
  };

  // Carries one of a console's signals to the server, as the console's own: an offer starts the
  // console's attempt (anew); its later signals (candidates, its end) follow it. A new attempt
  // finds no room when its address has a few attempts under way already, or all consoles together
  // have as many as are kept (attempts older than a console waits are forgotten first; no
  // console's attempt makes room for another's). Only offers open attempts: signals without one
  // never take a slot nor reach the server.
  Carried carry(const JoinAttempt& attempt, const proto::Signal& signal);

  // Whether `console_id` has an attempt under way for `connection_id`.
  [[nodiscard]] bool carries(std::uint64_t console_id, std::uint64_t connection_id) const;

private:
  struct JoinUnderWay {
    JoinAttempt attempt;
    AnswerAssembler answer; // the server's answer and its CANDIDATEADDs
  };
  // By console id, in groups by console address; added when its offer was carried.
  using JoinsUnderWay = BoundedTable<std::uint64_t, asio::ip::address, JoinUnderWay>;

  void on_packet(proto::DiscoveryPacket packet);
  // Opens the link to the server's LAN port and starts its receive; false when the system
  // refused the socket (no network yet), logged at info the first time, then at debug at
  // most once per LineLimiter::PERIOD.
  bool open_link();
  static asio::awaitable<void> probe(std::shared_ptr<LanPortWay> way);
  static asio::awaitable<void> complete_answers(std::shared_ptr<LanPortWay> way);
  void answered(JoinsUnderWay::iterator found);

  asio::any_io_executor executor_;
  std::shared_ptr<SharedState> state_;
  asio::ip::udp::endpoint server_;
  LanPortProbeTiming timing_;
  LanPortAttemptLimits limits_;
  SteadyNow now_; // the attempts' clock
  std::function<std::uint64_t()> network_id_;
  asio::ip::udp::endpoint own_discovery_;
  Events events_;

  std::shared_ptr<LanPortLink> link_;
  std::size_t open_failures_ = 0; // before the link opened
  router::LineLimiter open_failure_line_;
  std::optional<std::uint64_t> server_id_; // the server's network id, from its Response
  Clock::time_point answered_at_{};
  JoinsUnderWay joins_{TableCaps{.per_group = limits_.per_address, .total = limits_.total}};
  bool ask_now_ = false;      // the server moved: probe the new address at once
  net::DueTimer answer_wake_; // when the next waiting answer is complete
};

} // namespace tesk::core
