// Carrying NetherNet joins from the LAN to the server and back.
#include "nethernet/nethernet_bridge.hpp"

#include "nethernet/join_verdict.hpp"
#include "tesk/base/log.hpp"
#include "tesk/base/remote_text.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"
#include "tesk/proto/join_reply.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tesk::core {
namespace {

using asio::ip::udp;

std::string console_text(const udp::endpoint& console) {
  return console.address().to_string();
}

// This PC's address on the way to `console`: the system's choice of source address for it.
Result<asio::ip::address> address_towards(const asio::any_io_executor& executor,
                                          const udp::endpoint& console) {
  udp::socket socket(executor);
  std::error_code error;
  socket.open(console.protocol(), error);
  if (!error) socket.connect(console, error);
  udp::endpoint local;
  if (!error) local = socket.local_endpoint(error);
  if (error) return fail(error, "finding this PC's address towards the console");
  return local.address();
}

} // namespace

NetherNetBridge::NetherNetBridge(asio::any_io_executor executor, std::shared_ptr<SharedState> state,
                                 BridgeTarget target, BridgeTiming timing,
                                 std::function<std::uint64_t()> network_id,
                                 std::shared_ptr<JoinRelays> relays, PostOffer post, SteadyNow now)
    : executor_(executor), state_(std::move(state)), target_(std::move(target)), timing_(timing),
      now_(std::move(now)), network_id_(std::move(network_id)), relays_(std::move(relays)),
      post_(std::move(post)), limiter_(timing.rates), assembler_(timing.assembler),
      assembler_wake_(executor),
      lan_port_(std::make_shared<LanPortWay>(
          executor, state_, udp::endpoint(target_.server, target_.lan_port),
          LanPortProbeTiming{timing.probe_period, timing.recheck_period, timing.answer_wait,
                             timing.lan_answer},
          network_id_, target_.discovery, LanPortAttemptLimits{}, now_)) {}

void NetherNetBridge::on_console_message(std::uint64_t console_id, std::uint64_t host_id,
                                         std::string_view text, const udp::endpoint& from,
                                         std::weak_ptr<DiscoveryListener> listener) {
  if (listener_.expired()) listener_ = std::move(listener);
  const auto log = tesk::log::get("tesk_discovery");
  auto signal = proto::parse_signal(text);
  if (!signal) {
    log->debug("signal from console {} at {} dropped: {}", console_id, net::to_string(from),
               signal.error().text());
    return;
  }
  if (signal->type == proto::SignalType::ConnectResponse) return; // a host's, not a console's
  if (signal->data.empty() && signal->type != proto::SignalType::ConnectError) return;

  const auto now = now_();
  const bool offer = signal->type == proto::SignalType::ConnectRequest;
  const JoinAttempt attempt{console_id, signal->connection_id, from, host_id};
  if (const auto carried = carried_.find(console_id, signal->connection_id, now)) {
    on_carried_signal(attempt, *signal, *carried);
    return;
  }
  if (offer && !limiter_.take_offer(net::unmapped(from.address()), now)) {
    refuse_for_room(attempt, "too many offers from it");
    return;
  }
  const auto added = assembler_.add(console_id, from, std::move(*signal), now, host_id);
  if (added == Gathered::full && offer) {
    refuse_for_room(attempt, TOO_MANY_JOINS);
    return;
  }
  if (added != Gathered::kept) {
    if (offer)
      log->debug("NetherNet offer from console {} at {} not taken (a second one for its "
                 "connection)",
                 console_id, net::to_string(from));
    return;
  }
  assembler_wake_.wake(); // the quiet period may end sooner now
}

void NetherNetBridge::on_carried_signal(const JoinAttempt& attempt, const proto::Signal& signal,
                                        const CarriedJoins::Decided& decided) {
  if (signal.type == proto::SignalType::ConnectRequest) { // a repeat: answered as the first was
    if (decided.reply) reply(attempt, *decided.reply);
    return;
  }
  // The console's later candidates, or its end, follow its offer to the server's LAN port; over
  // HTTP the offer went whole.
  if (lan_port_->carries(attempt.console_id, attempt.connection_id))
    (void)lan_port_->carry(attempt, signal);
}

asio::awaitable<void> NetherNetBridge::run(std::shared_ptr<NetherNetBridge> bridge) {
  using namespace asio::experimental::awaitable_operators;
  bridge->tell_lan_port();
  co_await (assemble(bridge) && LanPortWay::run(bridge->lan_port_)); // both for the service's life
}

void NetherNetBridge::tell_lan_port() {
  std::weak_ptr<NetherNetBridge> weak = weak_from_this();
  lan_port_->tell({.answered =
                       [weak](const JoinAttempt& attempt, const std::string& answer,
                              std::vector<std::string> candidates) {
                         if (auto self = weak.lock())
                           self->relay_answer(attempt, answer, candidates);
                       },
                   .refused =
                       [weak](const JoinAttempt& attempt, std::uint32_t code) {
                         if (auto self = weak.lock())
                           self->refuse(attempt, code,
                                        refused_line(attempt.console.address(), code));
                       },
                   .checked =
                       [weak] {
                         if (auto self = weak.lock()) self->announce_way();
                       }});
}

asio::awaitable<void> NetherNetBridge::assemble(std::shared_ptr<NetherNetBridge> self) {
  for (;;) {
    if (!co_await self->assembler_wake_.sleep(self->assembler_.next_due(), self->now_())) co_return;
    for (auto& offer : self->assembler_.take_ready(self->now_()))
      self->post_offer(std::move(offer));
  }
}

void NetherNetBridge::post_offer(ConsoleOffer offer) {
  const auto log = tesk::log::get("tesk_discovery");
  const JoinAttempt attempt{offer.console_id, offer.connection_id, offer.from, offer.host_id};
  log->debug("NetherNet offer from console {} at {}, connection {}: {}; {} candidates by "
             "CANDIDATEADD",
             offer.console_id, net::to_string(offer.from), offer.connection_id,
             proto::describe(proto::summarize_sdp(offer.sdp)), offer.added_candidates);
  carried_.remember(offer.console_id, offer.connection_id, offer.from.address(), now_());
  const auto [way, secure] =
      state_->read([](const ServiceState& s) { return std::pair(join_way(s), s.join_secure); });
  if (way == JoinWay::none) {
    refuse(attempt, proto::NO_SIGNALING_CHANNEL,
           not_joined_line(offer.from.address(), NO_WAY, proto::NO_SIGNALING_CHANNEL));
    return;
  }
  console_line(offer.from, joining_line(offer.from.address()));
  if (way == JoinWay::lan_port) {
    carry_to_lan_port(attempt, offer);
    return;
  }
  const auto address = net::unmapped(offer.from.address());
  if (const auto found = posting_.find(address);
      found != posting_.end() && found->second >= timing_.posts_per_address) {
    refuse_for_room(attempt, TOO_MANY_JOINS);
    return;
  }

  std::vector<std::string> urls;
  const auto path = fmt::format("/{}", offer.console_id);
  if (secure.value_or(true)) urls.push_back(join_url(target_.http, true) + path);
  if (!secure.value_or(false)) urls.push_back(join_url(target_.http, false) + path);
  std::weak_ptr<NetherNetBridge> weak = weak_from_this();
  const bool posted =
      post_(std::move(urls), offer.sdp,
            [weak, attempt, executor = executor_, offer](JoinPostOutcome outcome) mutable {
              asio::post(executor, [weak, attempt, offer = std::move(offer),
                                    outcome = std::move(outcome)]() mutable {
                if (auto bridge = weak.lock())
                  bridge->on_post_outcome(attempt, offer, std::move(outcome));
              });
            });
  if (!posted) {
    refuse_for_room(attempt, TOO_MANY_JOINS);
    return;
  }
  ++posting_[address];
}

void NetherNetBridge::carry_to_lan_port(const JoinAttempt& attempt, const ConsoleOffer& offer) {
  // The offer as the console sent it, then its candidates as it trickled them: a host on
  // libwebrtc refuses an offer with candidates written into it.
  auto carried = lan_port_->carry(
      attempt, {proto::SignalType::ConnectRequest, attempt.connection_id, offer.as_sent});
  for (const auto& candidate : offer.candidates)
    if (carried == LanPortWay::Carried::sent)
      carried = lan_port_->carry(
          attempt, {proto::SignalType::CandidateAdd, attempt.connection_id, candidate});
  switch (carried) {
  case LanPortWay::Carried::sent:
    return;
  case LanPortWay::Carried::no_room:
    refuse_for_room(attempt, TOO_MANY_JOINS);
    return;
  case LanPortWay::Carried::not_ready:
  case LanPortWay::Carried::no_attempt:
    refuse(attempt, proto::NO_SIGNALING_CHANNEL,
           not_joined_line(attempt.console.address(), NO_WAY, proto::NO_SIGNALING_CHANNEL));
    return;
  }
}

void NetherNetBridge::on_post_outcome(const JoinAttempt& attempt, const ConsoleOffer& offer,
                                      JoinPostOutcome outcome) {
  if (const auto found = posting_.find(net::unmapped(attempt.console.address()));
      found != posting_.end() && --found->second == 0)
    posting_.erase(found);
  auto verdict = judge_post(outcome, attempt.console.address(), timing_.post_timeout);
  tesk::log::get("tesk_discovery")
      ->debug("POST {} for console {}: {}", outcome.url, attempt.console_id, verdict.summary);
  if (verdict.answer) {
    relay_answer(attempt, *verdict.answer, {});
    return;
  }
  if (fall_back_to_lan_port(attempt, offer)) return;
  refuse(attempt, verdict.code, std::move(verdict.line));
}

// An offer the HTTP way did not carry goes to the server's LAN port when it answers.
bool NetherNetBridge::fall_back_to_lan_port(const JoinAttempt& attempt, const ConsoleOffer& offer) {
  if (!lan_port_->ready()) return false;
  tesk::log::get("tesk_discovery")
      ->debug("trying the server's LAN port for console {}", attempt.console_id);
  carry_to_lan_port(attempt, offer);
  return true;
}

void NetherNetBridge::relay_answer(const JoinAttempt& attempt, const std::string& answer,
                                   std::span<const std::string> more_candidates) {
  const auto log = tesk::log::get("tesk_discovery");
  auto candidates = proto::sdp_candidates(answer);
  for (const auto& line : more_candidates)
    if (auto candidate = proto::parse_candidate(line)) candidates.push_back(std::move(*candidate));
  const auto upstream = choose_upstream(candidates, target_.server);
  if (!upstream) {
    refuse(attempt, proto::SIGNALING_PARSING_FAILURE,
           refused_line(attempt.console.address(), "its answer has no UDP candidate",
                        proto::SIGNALING_PARSING_FAILURE));
    return;
  }
  if (upstream->private_only)
    log->info("the server's answer for console {} has only private addresses: relaying to the "
              "server's own address {}",
              console_text(attempt.console), net::to_string(upstream->endpoint));
  const auto pc = address_towards(executor_, attempt.console);
  auto port = pc ? relays_->open(attempt.console, upstream->endpoint)
                 : std::unexpected(JoinRelays::OpenFailure{.capped = false, .error = pc.error()});
  if (!port && port.error().capped) {
    log->debug("relay for console {}: {}", console_text(attempt.console), port.error().text());
    refuse_for_room(attempt, TOO_MANY_JOINS);
    return;
  }
  if (!port) {
    log->warn("relay for console {}: {}", console_text(attempt.console), port.error().text());
    refuse(attempt, proto::SIGNALING_UNKNOWN_ERROR,
           not_joined_line(attempt.console.address(), "this PC could not open a relay for it",
                           proto::SIGNALING_UNKNOWN_ERROR));
    return;
  }
  auto rewritten = proto::sdp_with_one_host_candidate(answer, pc->to_string(), *port);
  log->debug("NetherNet answer for console {} relayed through {}:{} to {}: {}", attempt.console_id,
             pc->to_string(), *port, net::to_string(upstream->endpoint),
             proto::describe(proto::summarize_sdp(rewritten)));
  reply(attempt, {proto::SignalType::ConnectResponse, attempt.connection_id, std::move(rewritten)});
}

void NetherNetBridge::reply(const JoinAttempt& attempt, proto::Signal signal) {
  const auto listener = listener_.lock();
  if (!listener) return;
  listener->send({attempt.host_id != 0 ? attempt.host_id : network_id_(),
                  proto::DiscoveryMessage{attempt.console_id, proto::format_signal(signal)}},
                 attempt.console);
  carried_.decide(attempt.console_id, attempt.connection_id, std::move(signal));
}

void NetherNetBridge::refuse(const JoinAttempt& attempt, std::uint32_t code, std::string line,
                             OfferLimiter::Line kind) {
  console_line(attempt.console, std::move(line), kind);
  reply(attempt, {proto::SignalType::ConnectError, attempt.connection_id, std::to_string(code)});
}

void NetherNetBridge::refuse_for_room(const JoinAttempt& attempt, std::string_view reason) {
  refusals_.fetch_add(1);
  refuse(attempt, proto::INCOMING_CONNECTION_IGNORED,
         not_joined_line(attempt.console.address(), reason, proto::INCOMING_CONNECTION_IGNORED),
         OfferLimiter::Line::refusal);
}

void NetherNetBridge::console_line(const udp::endpoint& console, std::string line,
                                   OfferLimiter::Line kind) {
  const auto left_out = limiter_.line(net::unmapped(console.address()), kind, now_());
  if (!left_out) return;
  if (*left_out > 0)
    line += fmt::format(" ({} more about this console left out before)", *left_out);
  state_->update([&](ServiceState& s) { s.push_log(std::move(line)); });
}

void NetherNetBridge::announce_way() {
  state_->update([&](ServiceState& s) {
    const auto way = join_way(s);
    if (announced_ == way || (!announced_ && way == JoinWay::none)) return;
    announced_ = way;
    s.push_log(join_way_line(way, s, target_));
  });
}

void NetherNetBridge::move_server(const asio::ip::address& server) {
  if (server == target_.server) return;
  target_.server = server;
  lan_port_->move_to(udp::endpoint(server, target_.lan_port));
}

} // namespace tesk::core
