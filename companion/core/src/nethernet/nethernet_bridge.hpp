// NetherNet consoles join the server through this PC. The bridge takes a console's LAN signals
// from the discovery listener, gathers its offer, carries it to the server (`POST /v1/join/{console
// id}` over HTTP(S), or the server's own LAN port through `LanPortWay`), gives the console the
// server's answer with its candidates replaced by one host candidate of a relay opened for this
// join, and says in the Activity list what happened. The WebRTC traffic itself (ICE, DTLS, SCTP) is
// relayed unread; fingerprints, ICE credentials, setup roles and `a=identity` pass unchanged both
// ways.
#pragma once

#include "nethernet/answer_assembler.hpp"
#include "nethernet/carried_joins.hpp"
#include "nethernet/discovery_listener.hpp"
#include "nethernet/join_assembler.hpp"
#include "nethernet/join_monitor.hpp"
#include "nethernet/join_poster.hpp"
#include "nethernet/join_relays.hpp"
#include "nethernet/join_way.hpp"
#include "nethernet/lan_port_way.hpp"
#include "nethernet/offer_limiter.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/core/timings.hpp"
#include "tesk/net/due_timer.hpp"
#include "tesk/proto/sdp.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::core {

// Sends an offer to the server's URLs, as JoinPoster::post does (tests give a stand-in).
using PostOffer =
    std::function<bool(std::vector<std::string> urls, std::string body, JoinPoster::Done done)>;

class NetherNetBridge : public std::enable_shared_from_this<NetherNetBridge> {
public:
  // `network_id` is the id the discovery listener answers as; `now` is the clock of the bridge's
  // decisions and of its LAN port way (tests drive their own).
  NetherNetBridge(asio::any_io_executor executor, std::shared_ptr<SharedState> state,
                  BridgeTarget target, BridgeTiming timing,
                  std::function<std::uint64_t()> network_id, std::shared_ptr<JoinRelays> relays,
                  PostOffer post, SteadyNow now = steady_now);

  // A Message addressed to this host (as `host_id`) by a console on the local network; called on
  // the bridge's executor, with the listener the answers go out through. A console's signals are
  // gathered into its offer (on either way: candidates without an offer give way to offers); an
  // offer that comes again for a join already carried is answered as the first was, never carried
  // twice.
  void on_console_message(std::uint64_t console_id, std::uint64_t host_id, std::string_view text,
                          const asio::ip::udp::endpoint& from,
                          std::weak_ptr<DiscoveryListener> listener);

  // On the bridge's executor, when the server has moved to `server`: the joins' fallback
  // address and the LAN port link follow it (the link to the old address closes).
  void move_server(const asio::ip::address& server);

  // The LAN port probe, the Activity line for each new way and the offers' quiet periods; for
  // the service's life.
  static asio::awaitable<void> run(std::shared_ptr<NetherNetBridge> bridge);

  // Offers refused for lack of room since the start (too many from one address, slots, POSTs
  // or relays taken), each answered with CONNECTERROR; safe from any thread.
  [[nodiscard]] std::uint64_t refusals() const { return refusals_.load(); }

private:
  static asio::awaitable<void> assemble(std::shared_ptr<NetherNetBridge> self);
  void tell_lan_port(); // the LAN port way's answers and refusals come here
  void on_carried_signal(const JoinAttempt& attempt, const proto::Signal& signal,
                         const CarriedJoins::Decided& decided);
  void post_offer(ConsoleOffer offer);
  // The one way an offer reaches the server's LAN port; refused (16, or 24 when the port stopped
  // answering) when it is not sent.
  void carry_to_lan_port(const JoinAttempt& attempt, const ConsoleOffer& offer);
  void on_post_outcome(const JoinAttempt& attempt, const ConsoleOffer& offer,
                       JoinPostOutcome outcome);
  bool fall_back_to_lan_port(const JoinAttempt& attempt, const ConsoleOffer& offer);
  void relay_answer(const JoinAttempt& attempt, const std::string& answer,
                    std::span<const std::string> more_candidates);
  void reply(const JoinAttempt& attempt, proto::Signal signal);
  void refuse(const JoinAttempt& attempt, std::uint32_t code, std::string line,
              OfferLimiter::Line kind = OfferLimiter::Line::join);
  // An offer refused for lack of room: CONNECTERROR 16, and a line as console_line allows.
  void refuse_for_room(const JoinAttempt& attempt, std::string_view reason);
  // An Activity line about `console`, as the limiter lets lines of its kind through; the next
  // one written says how many were left out.
  void console_line(const asio::ip::udp::endpoint& console, std::string line,
                    OfferLimiter::Line kind = OfferLimiter::Line::join);
  void announce_way();

  asio::any_io_executor executor_;
  std::shared_ptr<SharedState> state_;
  BridgeTarget target_;
  BridgeTiming timing_;
  SteadyNow now_;
  std::function<std::uint64_t()> network_id_;
  std::shared_ptr<JoinRelays> relays_;
  PostOffer post_;
  std::weak_ptr<DiscoveryListener> listener_;

  OfferLimiter limiter_;
  std::map<asio::ip::address, std::size_t> posting_; // POSTs under way, by console address
  std::atomic<std::uint64_t> refusals_{0};
  JoinAssembler assembler_;
  CarriedJoins carried_;
  net::DueTimer assembler_wake_;
  std::shared_ptr<LanPortWay> lan_port_;
  std::optional<JoinWay> announced_;
};

} // namespace tesk::core
