// Joins over the server's own NetherNet LAN port.
#include "nethernet/lan_port_way.hpp"

#include "tesk/base/error_chain.hpp"
#include "tesk/base/log.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"
#include "tesk/proto/join_reply.hpp"
#include "tesk/router/line_limiter.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

namespace tesk::core {
using asio::ip::udp;

// Carries consoles' joins through the server's own LAN port and keeps track of whether that port
// answers. The probe opens the link and sends Requests; a readable Response gives the server's id
// and the advert that ready() needs before carry() accepts signals. Each console id has at most
// one attempt in joins_, which gathers the server's answer and candidates until they are due, then
// leaves the table and is reported through events_. move_to() drops all of this for a new server,
// and run() keeps the probe and the answer timer going side by side.
LanPortWay::LanPortWay(asio::any_io_executor executor, std::shared_ptr<SharedState> state,
                       udp::endpoint server, LanPortProbeTiming timing,
                       std::function<std::uint64_t()> network_id, udp::endpoint own_discovery,
                       LanPortAttemptLimits limits, SteadyNow now)
    : executor_(std::move(executor)), state_(std::move(state)), server_(server), timing_(timing),
      limits_(limits), now_(std::move(now)), network_id_(std::move(network_id)),
      own_discovery_(own_discovery), answer_wake_(executor_) {}

// All three are needed: move_to() clears the id while the advert may still be in the state, and a
// silent port clears the advert while link and id stay.
bool LanPortWay::ready() const {
  return link_ && server_id_ &&
         state_->read([](const ServiceState& s) { return s.lan_port_advert.has_value(); });
}

LanPortWay::Carried LanPortWay::carry(const JoinAttempt& attempt, const proto::Signal& signal) {
  if (!ready()) return Carried::not_ready;
  const bool offer = signal.type == proto::SignalType::ConnectRequest;
  const auto now = now_();
  auto found = joins_.find(attempt.console_id);
  if (found == joins_.end()) {
    // Only an offer can start an attempt. A candidate or error for an unknown console is turned
    // away, since there is no connection it could belong to.
    if (!offer) return Carried::no_attempt;
    // Expired attempts are removed before the new one is added, so that they do not take up its
    // room. An attempt exactly limits_.life old already counts as expired.
    joins_.erase_if(
        [&](const JoinsUnderWay::Entry& one) { return now - one.stamp >= limits_.life; });
    // No console's attempt gives way to another's.
    found = joins_.add(attempt.console_id, net::unmapped(attempt.console.address()), now,
                       JoinUnderWay{attempt, AnswerAssembler(timing_.answer)},
                       [](const JoinsUnderWay::Entry&) { return false; });
    if (found == joins_.end()) return Carried::no_room;
  } else if (offer) { // the console's attempt starts anew
    // The stamp moves only with an offer, so candidates do not lengthen an attempt's life. The
    // fresh assembler drops whatever the server had sent for the previous offer.
    found->second.stamp = now;
    found->second.value = JoinUnderWay{attempt, AnswerAssembler(timing_.answer)};
  }
  // Refreshed with each signal, so the answer goes to the address and port the console used last.
  found->second.value.attempt.console = attempt.console;
  // Sent as the console itself, so that the server's signals name the console and come back here.
  link_->send(
      {attempt.console_id, proto::DiscoveryMessage{*server_id_, proto::format_signal(signal)}});
  // Means handed to the link; whether the datagram went out or arrived is not known here.
  return Carried::sent;
}

bool LanPortWay::carries(std::uint64_t console_id, std::uint64_t connection_id) const {
  const auto found = joins_.find(console_id);
  // Both ids must match: after a new offer from the same console, the earlier connection is no
  // longer carried.
  return found != joins_.end() && found->second.value.attempt.connection_id == connection_id;
}

void LanPortWay::on_packet(proto::DiscoveryPacket packet) {
  const auto log = tesk::log::get("tesk_discovery");
  if (const auto* response = std::get_if<proto::DiscoveryResponse>(&packet.body)) {
    const auto data = proto::decode_server_data(response->server_data);
    if (!data) {
      log->debug("the server's LAN port answered with unreadable ServerData: {}",
                 data.error().text());
      return;
    }
    // Learned from readable Responses only. carry() addresses its messages to this id, so an
    // unreadable answer must not make the way ready.
    server_id_ = packet.sender;
    // Taken from Clock, as the probe's round start is, because the probe compares the two; now_
    // times the attempts instead.
    answered_at_ = Clock::now();
    state_->update([&](ServiceState& s) { s.lan_port_advert = lan_port_advert(*data); });
    return;
  }
  const auto* message = std::get_if<proto::DiscoveryMessage>(&packet.body);
  if (!message) return;
  // The recipient is the console's id, because carry() sent the offer with that id as the sender.
  const auto found = joins_.find(message->recipient);
  if (found == joins_.end()) {
    log->debug("signal from the server's LAN port for unknown console {} dropped",
               message->recipient);
    return;
  }
  auto signal = proto::parse_signal(message->text);
  if (!signal) {
    log->debug("signal from the server's LAN port dropped: {}", signal.error().text());
    return;
  }
  auto& lan = found->second.value;
  const auto now = now_();
  switch (signal->type) {
  case proto::SignalType::CandidateAdd:
    lan.answer.add_candidate(std::move(signal->data), now);
    answer_wake_.wake(); // a waiting answer may be complete sooner now
    break;
  case proto::SignalType::ConnectResponse: {
    log->debug("NetherNet answer from the server's LAN port for console {}: {}",
               lan.attempt.console_id, proto::describe(proto::summarize_sdp(signal->data)));
    if (!lan.answer.add_answer(signal->connection_id, std::move(signal->data), now)) break;
    // Candidates may have come before the answer, so it can be due at once; otherwise
    // complete_answers is woken to take the new due time into account.
    if (const auto due = lan.answer.due(); due && *due <= now) {
      answered(found);
    } else { // no candidate yet: they follow the answer
      answer_wake_.wake();
    }
    break;
  }
  case proto::SignalType::ConnectError: {
    const auto code =
        proto::signal_error_code(signal->data).value_or(proto::SIGNALING_UNKNOWN_ERROR);
    // Copied before the erase, which ends the life of the entry that lan refers to. The connection
    // id is the one in the signal, so the refusal names the connection the server meant.
    auto attempt = lan.attempt;
    attempt.connection_id = signal->connection_id;
    joins_.erase(found);
    events_.refused(attempt, code);
    break;
  }
  case proto::SignalType::ConnectRequest:
    break; // a host does not offer to a console here
  }
}

// Leaves the attempt in place when take() has nothing to give. Otherwise the entry is erased
// before the event is raised, so a handler that calls back into this object finds the attempt
// finished.
void LanPortWay::answered(JoinsUnderWay::iterator found) {
  auto answer = found->second.value.answer.take(now_());
  if (!answer) return;
  auto attempt = found->second.value.attempt;
  attempt.connection_id = answer->connection_id;
  joins_.erase(found);
  events_.answered(attempt, answer->sdp, std::move(answer->candidates));
}

asio::awaitable<void> LanPortWay::complete_answers(std::shared_ptr<LanPortWay> way) {
  for (;;) {
    std::optional<Clock::time_point> next;
    // Finds the earliest due time of the attempts that have one. With due times at 5 s and 3 s it
    // sleeps until 3 s, and a wake makes it work the time out again.
    for (const auto& [console_id, entry] : way->joins_)
      if (const auto due = entry.value.answer.due()) next = next ? std::min(*next, *due) : *due;
    if (!co_await way->answer_wake_.sleep(next, way->now_())) co_return;
    const auto now = way->now_();
    for (auto it = way->joins_.begin(); it != way->joins_.end();) {
      const auto due = it->second.value.answer.due();
      // The iterator moves on first, because answered() may erase the entry it is given.
      auto current = it++;
      if (due && *due <= now) way->answered(current);
    }
  }
}

bool LanPortWay::open_link() {
  const auto log = tesk::log::get("tesk_discovery");
  auto link = LanPortLink::open(executor_, server_, own_discovery_, network_id_);
  if (!link) {
    // Without a network yet (a service started at boot): tried again on the probe's schedule.
    ++open_failures_;
    // The first failure is logged at info and the repeats at debug through the limiter, so a PC
    // that stays offline does not fill the log.
    if (open_failures_ == 1) {
      log->info("no LAN port probe yet: {}; trying again every {} s", error_chain(link.error()),
                std::chrono::duration_cast<std::chrono::seconds>(timing_.probe_period).count());
    } else if (const auto covered = open_failure_line_.occur(Clock::now())) {
      log->debug(router::with_held_back(
          fmt::format("no LAN port probe yet: {}", error_chain(link.error())), *covered));
    }
    return false;
  }
  if (open_failures_ > 0)
    log->info("LAN port probe socket open after {} failed tries", open_failures_);
  link_ = std::move(*link);
  // The receive callback holds the way weakly; a strong pointer would keep the way alive for as
  // long as the link's task runs.
  std::weak_ptr<LanPortWay> weak = weak_from_this();
  // The task shares ownership of the link, so dropping link_ alone would not end it: move_to() has
  // to close the socket first.
  net::spawn(executor_,
             LanPortLink::run(link_,
                              [weak](proto::DiscoveryPacket packet) {
                                if (auto self = weak.lock()) self->on_packet(std::move(packet));
                              }),
             "LAN port link");
  return true;
}

void LanPortWay::move_to(const udp::endpoint& server) {
  if (server == server_) return;
  server_ = server;
  // The old server's id and attempts mean nothing to the new one. Clearing the id also makes
  // ready() false until the new server has answered.
  server_id_.reset();
  joins_.clear();
  if (link_) link_->close();
  link_.reset();
  (void)open_link(); // a failure is tried again on the probe's schedule
  // Read when the probe starts its next round, where it overrides a recheck time set for the old
  // server.
  ask_now_ = true;
}

asio::awaitable<void> LanPortWay::run(std::shared_ptr<LanPortWay> way) {
  using namespace asio::experimental::awaitable_operators;
  // An exception in either loop cancels the other and leaves run().
  co_await (probe(way) && complete_answers(way)); // both for the service's life
}

asio::awaitable<void> LanPortWay::probe(std::shared_ptr<LanPortWay> way) {
  asio::steady_timer timer(way->executor_);
  auto next_probe = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (std::exchange(way->ask_now_, false)) next_probe = now;
    // Without a link, opening is tried only when a probe is due; a failure puts the next try one
    // probe_period off, and a success goes straight on to the Request below.
    if (!way->link_ && now >= next_probe && !way->open_link())
      next_probe = now + way->timing_.probe_period;
    if (way->link_ && now >= next_probe) {
      // A Request left unanswered is sent again: the port counts as silent only after `tries`.
      bool answered = false;
      // The link is tested on each pass because move_to() may have dropped it during the wait.
      // With 3 tries and a wait of 1 s, a silent port is given up after about 3 s.
      for (unsigned tried = 0; tried < way->timing_.tries && !answered && way->link_; ++tried) {
        way->link_->send({way->network_id_(), proto::DiscoveryRequest{}});
        timer.expires_after(way->timing_.answer_wait);
        if (auto [error] = co_await timer.async_wait(net::as_result); error) co_return;
        // Compared with the start of the round, not of this try, so a late reply to an earlier
        // Request still counts.
        answered = way->answered_at_ >= now;
      }
      if (!answered) {
        // Clearing the advert makes ready() false, so new signals are refused until a Response
        // sets it again.
        way->state_->update([](ServiceState& s) { s.lan_port_advert.reset(); });
        if (way->link_) way->link_->server_gone();
      }
      // Counted from the start of the round, so the time spent waiting for answers does not add to
      // the period.
      next_probe = now + (answered ? way->timing_.recheck_period : way->timing_.probe_period);
    }
    way->events_.checked();
    // Sleeps one probe_period at most, even when the next Request is further off. With a recheck
    // of 60 s and a probe period of 10 s, the loop wakes about every 10 s to raise checked() and
    // read ask_now_, without sending each time.
    timer.expires_at(std::min(next_probe, Clock::now() + way->timing_.probe_period));
    if (auto [error] = co_await timer.async_wait(net::as_result); error) co_return;
  }
}

} // namespace tesk::core
