// Carrying NetherNet joins from the LAN to the server and back.
#include "tesk/core/nethernet_bridge.hpp"

#include "tesk/base/log.hpp"
#include "tesk/base/remote_text.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"
#include "tesk/net/local_network.hpp"
#include "tesk/proto/join_reply.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <variant>

namespace tesk::core {
namespace {

using asio::ip::udp;

// Takes NetherNet signals from consoles on the LAN and carries their offers to the server, by
// HTTP(S) POST or through the server's LAN port. On the HTTP way the assembler first gathers an
// offer and its candidates; on the LAN port way signals are forwarded as they come. Answers from
// both ways meet in relay_answer, which opens a relay on this PC and gives the console an SDP that
// names it, while refuse logs a failed join and sends the console an error. probe_lan_port keeps
// the server's advert in the shared state, from which join_way picks the way.
constexpr std::size_t LAN_ATTEMPTS = 32; // consoles joining over the LAN port at once

std::string console_text(const udp::endpoint& console) {
  return console.address().to_string();
}

std::string joining_line(const udp::endpoint& console) {
  return fmt::format("console {} joining over NetherNet", console_text(console));
}

std::string refused_line(const udp::endpoint& console, std::string_view reason,
                         std::uint32_t code) {
  return fmt::format("console {} refused by the server: {} ({})", console_text(console), reason,
                     code);
}

std::string not_joined_line(const udp::endpoint& console, std::string_view reason,
                            std::uint32_t code) {
  return fmt::format("console {} could not join over NetherNet: {} ({})", console_text(console),
                     reason, code);
}

// Decided by exclusion: an address counts as public when it is specified, not multicast and not
// local by net::is_local_sender.
bool is_public(const asio::ip::address& address) {
  return !address.is_unspecified() && !address.is_multicast() && !net::is_local_sender(address, {});
}

// This PC's address on the way to `console`: the system's choice of source address for it.
Result<asio::ip::address> address_towards(const asio::any_io_executor& executor,
                                          const udp::endpoint& console) {
  // Connecting a UDP socket sends nothing: it makes the system choose a route, and local_endpoint
  // then reports the source address that goes with it. Each step runs only if the one before
  // succeeded, so `error` keeps the first failure.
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

// HTTP wins when both ways are open. An unset `nethernet` counts as no, so until it is known the
// LAN port is used if it has answered.
JoinWay join_way(const ServiceState& state) {
  if (state.nethernet.value_or(false)) return JoinWay::http;
  if (state.lan_port_advert) return JoinWay::lan_port;
  return JoinWay::none;
}

std::string join_way_line(JoinWay way, const ServiceState& state, const BridgeTarget& target) {
  switch (way) {
  case JoinWay::http: {
    // A colon in the host marks an IPv6 literal, which gets brackets so that its own colons do not
    // run into the one before the port.
    const bool v6 = target.http.host.find(':') != std::string::npos;
    return fmt::format("NetherNet joins go over {} to {}{}{}:{}",
                       state.join_secure.value_or(false) ? "HTTPS" : "HTTP", v6 ? "[" : "",
                       target.http.host, v6 ? "]" : "", target.http.port);
  }
  case JoinWay::lan_port:
    return fmt::format("NetherNet joins go over the server's LAN port {}",
                       net::to_string(udp::endpoint(target.server, target.lan_port)));
  case JoinWay::none:
    break;
  }
  return "NetherNet joins stopped: the server takes no offers over HTTP or its LAN port";
}

// Negative player counts become 0 before the cast to unsigned; -1 would otherwise show as
// 4294967295.
ServerAdvert lan_port_advert(const proto::ServerData& data) {
  return ServerAdvert{.name = clean_remote_text(data.server_name),
                      .protocol = data.protocol,
                      .version = clean_remote_text(data.game_version),
                      .level = clean_remote_text(data.level_name),
                      .players = static_cast<std::uint32_t>(std::max(data.players, 0)),
                      .max_players = static_cast<std::uint32_t>(std::max(data.max_players, 0)),
                      .game_type = data.game_type};
}

// Prefers the first public IPv4 candidate, then the first public IPv6 one, then the first that is
// not public, whatever their order in the list. For private, public IPv6, public IPv4 it keeps the
// first two aside and returns the third. nullopt when no candidate is UDP with a port and a
// numeric address.
std::optional<JoinUpstream> choose_upstream(std::span<const proto::IceCandidate> candidates,
                                            const asio::ip::address& server) {
  std::optional<JoinUpstream> private_one;
  std::optional<JoinUpstream> public_v6;
  for (const auto& candidate : candidates) {
    std::string transport = candidate.transport;
    // Lowercased so that "UDP" matches too; the unsigned char parameter keeps std::tolower defined
    // for bytes above 127.
    std::ranges::transform(transport, transport.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (transport != "udp" || candidate.port == 0) continue;
    std::error_code error;
    const auto address = asio::ip::make_address(candidate.address, error);
    if (error) continue; // an mDNS name: nothing to send to
    if (!is_public(address)) {
      // A private address may mean nothing outside the server's own network, so only its port is
      // kept and joined to the server's known address. The `true` marks this for the log line in
      // relay_answer.
      if (!private_one) private_one = JoinUpstream{udp::endpoint(server, candidate.port), true};
      continue;
    }
    if (address.is_v4()) return JoinUpstream{udp::endpoint(address, candidate.port), false};
    if (!public_v6) public_v6 = JoinUpstream{udp::endpoint(address, candidate.port), false};
  }
  if (public_v6) return public_v6;
  return private_one;
}

NetherNetBridge::NetherNetBridge(asio::any_io_executor executor, std::shared_ptr<SharedState> state,
                                 BridgeTarget target, BridgeTiming timing,
                                 std::function<std::uint64_t()> network_id,
                                 std::shared_ptr<JoinRelays> relays, PostOffer post)
    : executor_(executor), state_(std::move(state)), target_(std::move(target)), timing_(timing),
      network_id_(std::move(network_id)), relays_(std::move(relays)), post_(std::move(post)),
      assembler_(timing.assembler), assembler_wake_(executor), lan_answer_wake_(executor) {}

// Entry point for each signal a console sends. What passes the first checks goes straight to the
// server's LAN port when that is the way, else into the assembler, from which assemble takes it
// when ready.
void NetherNetBridge::on_console_message(std::uint64_t console_id, std::string_view text,
                                         const udp::endpoint& from,
                                         std::weak_ptr<DiscoveryListener> listener) {
  // Stored before the signal is checked: replies leave through the listener last heard from. The
  // weak pointer does not keep that listener alive.
  listener_ = std::move(listener);
  const auto log = tesk::log::get("tesk_discovery");
  auto signal = proto::parse_signal(text);
  if (!signal) {
    log->debug("signal from console {} at {} dropped: {}", console_id, net::to_string(from),
               signal.error().text());
    return;
  }
  if (signal->type == proto::SignalType::ConnectResponse) return; // a host's, not a console's
  if (signal->data.empty() && signal->type != proto::SignalType::ConnectError) return;

  // The link and the server's id are needed besides the way itself, since a Message cannot be
  // addressed without the id, which is learned from the server's first readable response.
  if (state_->read(join_way) == JoinWay::lan_port && link_ && lan_port_id_) {
    const Attempt attempt{console_id, signal->connection_id, from};
    if (signal->type == proto::SignalType::ConnectRequest) {
      state_->update([&](ServiceState& s) { s.push_log(joining_line(from)); });
      log->debug("NetherNet offer from console {} at {}, connection {}: {}; to the server's LAN "
                 "port",
                 console_id, net::to_string(from), signal->connection_id,
                 proto::describe(proto::summarize_sdp(signal->data)));
    }
    carry_to_lan_port(attempt, *signal);
    return;
  }

  // Read now because the signal is moved into the assembler on the next line, and the log below
  // still needs to know.
  const bool offer = signal->type == proto::SignalType::ConnectRequest;
  if (!assembler_.add(console_id, from, std::move(*signal), std::chrono::steady_clock::now())) {
    if (offer)
      log->debug("NetherNet offer from console {} at {} not taken (a second one for its "
                 "connection, or too many at once)",
                 console_id, net::to_string(from));
    return;
  }
  assembler_wake_.cancel(); // the quiet period may end sooner now
}

// The pointer is taken by value so that this coroutine's frame keeps the bridge alive; the two
// spawned loops hold it through their own `self`.
asio::awaitable<void> NetherNetBridge::run(std::shared_ptr<NetherNetBridge> bridge) {
  asio::co_spawn(bridge->executor_, bridge->assemble(), asio::detached);
  asio::co_spawn(bridge->executor_, bridge->complete_lan_answers(), asio::detached);
  co_await bridge->probe_lan_port();
}

asio::awaitable<void> NetherNetBridge::assemble() {
  const auto self = shared_from_this();
  for (;;) {
    // Asked again after every wake, because a new signal can move the earliest due time either
    // way.
    const auto due = assembler_.next_due();
    if (due) {
      assembler_wake_.expires_at(*due);
    } else {
      // Nothing is waiting, so this is only a long sleep that the cancel in on_console_message
      // cuts short.
      assembler_wake_.expires_after(std::chrono::hours(24));
    }
    const auto [error] = co_await assembler_wake_.async_wait(net::as_result);
    // operation_aborted is the normal early wake, sent by that cancel, so the loop goes on; any
    // other error ends it.
    if (error && error != asio::error::operation_aborted) co_return;
    for (auto& offer : assembler_.take_ready(std::chrono::steady_clock::now()))
      post_offer(std::move(offer));
  }
}

void NetherNetBridge::post_offer(ConsoleOffer offer) {
  const auto log = tesk::log::get("tesk_discovery");
  const Attempt attempt{offer.console_id, offer.connection_id, offer.from};
  log->debug("NetherNet offer from console {} at {}, connection {}: {}; {} candidates by "
             "CANDIDATEADD",
             offer.console_id, net::to_string(offer.from), offer.connection_id,
             proto::describe(proto::summarize_sdp(offer.sdp)), offer.added_candidates);
  // The way is read again because it may have changed while the offer was being assembled. Both
  // values come from one read, so they belong to the same state.
  const auto [way, secure] =
      state_->read([](const ServiceState& s) { return std::pair(join_way(s), s.join_secure); });
  if (way == JoinWay::none) {
    refuse(attempt, proto::NO_SIGNALING_CHANNEL,
           not_joined_line(offer.from, "the server takes no NetherNet offers",
                           proto::NO_SIGNALING_CHANNEL));
    return;
  }
  state_->update([&](ServiceState& s) { s.push_log(joining_line(offer.from)); });
  // The LAN port became the way after the offer had entered the assembler, so the assembled SDP
  // goes there as a single offer.
  if (way == JoinWay::lan_port) {
    carry_to_lan_port(attempt, {proto::SignalType::ConnectRequest, offer.connection_id, offer.sdp});
    return;
  }

  std::vector<std::string> urls;
  const auto path = fmt::format("/{}", offer.console_id);
  // join_secure unset gives both URLs, HTTPS first; true gives HTTPS alone, and false gives HTTP
  // alone.
  if (secure.value_or(true)) urls.push_back(join_url(target_.http, true) + path);
  if (!secure.value_or(false)) urls.push_back(join_url(target_.http, false) + path);
  // The callback holds the bridge weakly, so an outcome that comes after the bridge is gone is
  // dropped. It posts to the bridge's executor instead of calling in directly, which keeps
  // lan_attempts_ and the other members to that executor. The SDP travels along for a second try
  // over the LAN port.
  std::weak_ptr<NetherNetBridge> weak = weak_from_this();
  const bool posted = post_(
      std::move(urls), offer.sdp,
      [weak, attempt, executor = executor_, sdp = offer.sdp](JoinPostOutcome outcome) mutable {
        asio::post(executor,
                   [weak, attempt, sdp = std::move(sdp), outcome = std::move(outcome)]() mutable {
                     if (auto bridge = weak.lock())
                       bridge->on_post_outcome(attempt, sdp, std::move(outcome));
                   });
      });
  if (!posted)
    refuse(attempt, proto::SIGNALING_UNKNOWN_ERROR,
           not_joined_line(offer.from, "too many joins at once", proto::SIGNALING_UNKNOWN_ERROR));
}

// An answer is relayed to the console. A failed POST or a refusal is tried once more over the LAN
// port if that is open, and only otherwise reported to the console.
void NetherNetBridge::on_post_outcome(const Attempt& attempt, const std::string& offer,
                                      JoinPostOutcome outcome) {
  const auto log = tesk::log::get("tesk_discovery");
  // Judged when the outcome arrives, not when the offer was posted: a probe may have found or lost
  // the LAN port in between.
  const bool lan_port = link_ && lan_port_id_ && state_->read([](const ServiceState& s) {
    return s.lan_port_advert.has_value();
  });
  if (!outcome.response) {
    const auto reason = clean_remote_text(outcome.response.error().text());
    log->debug("POST {} for console {}: {}", outcome.url, attempt.console_id, reason);
    if (lan_port) {
      log->debug("trying the server's LAN port for console {}", attempt.console_id);
      carry_to_lan_port(attempt, {proto::SignalType::ConnectRequest, attempt.connection_id, offer});
      return;
    }
    if (outcome.timed_out) {
      refuse(attempt, proto::NEGOTIATION_TIMEOUT_WAITING_FOR_RESPONSE,
             not_joined_line(attempt.console,
                             fmt::format("the server did not answer within {} s",
                                         timing_.post_timeout.count() / 1000),
                             proto::NEGOTIATION_TIMEOUT_WAITING_FOR_RESPONSE));
    } else {
      refuse(attempt, proto::NO_SIGNALING_CHANNEL,
             not_joined_line(attempt.console,
                             fmt::format("the server's signalling is unreachable ({})", reason),
                             proto::NO_SIGNALING_CHANNEL));
    }
    return;
  }
  const auto& response = *outcome.response;
  auto judged = proto::judge_join_reply(response.status, response.body, response.body_cut);
  // A body of "0" names no error: the console still needs one to end its attempt.
  if (!judged.answer && judged.error == 0) judged.error = proto::SIGNALING_UNKNOWN_ERROR;
  log->debug("POST {} for console {}: {}, {} bytes{}", outcome.url, attempt.console_id,
             response.status, response.body.size(),
             judged.answer ? fmt::format(", answer: {}",
                                         proto::describe(proto::summarize_sdp(*judged.answer)))
                           : fmt::format(", refusal: {}", clean_remote_text(judged.reason)));
  if (judged.answer) {
    relay_answer(attempt, *judged.answer, {});
    return;
  }
  // A refusal over HTTP does not end the join while the LAN port answers; its reason then appears
  // only in the debug log above.
  if (lan_port) {
    log->debug("trying the server's LAN port for console {}", attempt.console_id);
    carry_to_lan_port(attempt, {proto::SignalType::ConnectRequest, attempt.connection_id, offer});
    return;
  }
  // A reason that starts with "HTTP" is shown as cleaned text; for the others the line gives the
  // name of the error code.
  const std::string reason = judged.reason.starts_with("HTTP")
                                 ? clean_remote_text(judged.reason)
                                 : std::string(proto::signal_error_name(judged.error));
  refuse(attempt, judged.error, refused_line(attempt.console, reason, judged.error));
}

// Keeps one entry per console id, because the server's signals come back with just that id and the
// entry holds the endpoint to reply to. Without a link or the server's id it does nothing.
void NetherNetBridge::carry_to_lan_port(const Attempt& attempt, const proto::Signal& signal) {
  if (!link_ || !lan_port_id_) return;
  auto found = lan_attempts_.find(attempt.console_id);
  if (found == lan_attempts_.end()) {
    // At 32 consoles the map's first entry makes room. Its console is told nothing, and the
    // server's later signals for it are dropped as unknown unless it sends again.
    if (lan_attempts_.size() >= LAN_ATTEMPTS) lan_attempts_.erase(lan_attempts_.begin());
    found =
        lan_attempts_
            .emplace(attempt.console_id, LanAttempt{attempt, AnswerAssembler(timing_.lan_answer)})
            .first;
  }
  // A new offer starts with an empty assembler, so an answer or candidates left from the console's
  // previous connection cannot mix with the new one. Other signals keep what has been gathered.
  if (signal.type == proto::SignalType::ConnectRequest)
    found->second = {attempt, AnswerAssembler(timing_.lan_answer)};
  // A later signal may come from another port, and replies should go to the endpoint last heard
  // from.
  found->second.attempt.console = attempt.console;
  // Sent as the console itself, so that the server's signals name the console and come back here.
  link_->send(
      {attempt.console_id, proto::DiscoveryMessage{*lan_port_id_, proto::format_signal(signal)}});
}

void NetherNetBridge::on_lan_port_packet(proto::DiscoveryPacket packet) {
  const auto log = tesk::log::get("tesk_discovery");
  if (const auto* response = std::get_if<proto::DiscoveryResponse>(&packet.body)) {
    const auto data = proto::decode_server_data(response->server_data);
    if (!data) {
      log->debug("the server's LAN port answered with unreadable ServerData: {}",
                 data.error().text());
      return;
    }
    // The id is taken from the response itself; from here on carry_to_lan_port can address the
    // server.
    lan_port_id_ = packet.sender;
    // probe_lan_port compares this time with the start of its probe to tell whether the server
    // answered.
    lan_answered_at_ = std::chrono::steady_clock::now();
    state_->update([&](ServiceState& s) { s.lan_port_advert = lan_port_advert(*data); });
    return;
  }
  const auto* message = std::get_if<proto::DiscoveryMessage>(&packet.body);
  if (!message) return;
  // The recipient is a console's id, since offers went out under it, and so it is the key of
  // lan_attempts_.
  const auto found = lan_attempts_.find(message->recipient);
  if (found == lan_attempts_.end()) {
    log->debug("signal from the server's LAN port for unknown console {} dropped",
               message->recipient);
    return;
  }
  auto signal = proto::parse_signal(message->text);
  if (!signal) {
    log->debug("signal from the server's LAN port dropped: {}", signal.error().text());
    return;
  }
  auto& lan = found->second;
  const auto now = std::chrono::steady_clock::now();
  switch (signal->type) {
  case proto::SignalType::CandidateAdd:
    lan.answer.add_candidate(std::move(signal->data), now);
    lan_answer_wake_.cancel(); // a waiting answer may be complete sooner now
    break;
  case proto::SignalType::ConnectResponse: {
    log->debug("NetherNet answer from the server's LAN port for console {}: {}",
               lan.attempt.console_id, proto::describe(proto::summarize_sdp(signal->data)));
    if (!lan.answer.add_answer(signal->connection_id, std::move(signal->data), now)) break;
    // An answer already due is relayed without waiting for the timer. relay_lan_answer may erase
    // the entry, so neither `found` nor `lan` may be used after it.
    if (const auto due = lan.answer.due(); due && *due <= now) {
      relay_lan_answer(found);
    } else { // no candidate yet: they follow the answer
      // complete_lan_answers sleeps until the earliest time it knew of; the cancel makes it look
      // again and count this answer in.
      lan_answer_wake_.cancel();
    }
    break;
  }
  case proto::SignalType::ConnectError: {
    // Text that holds no readable code still ends the console's attempt, with the unknown error.
    const auto code =
        proto::signal_error_code(signal->data).value_or(proto::SIGNALING_UNKNOWN_ERROR);
    // Copied because `lan` refers into the entry erased on the next line.
    const auto attempt = lan.attempt;
    lan_attempts_.erase(found);
    refuse({attempt.console_id, signal->connection_id, attempt.console}, code,
           refused_line(attempt.console, proto::signal_error_name(code), code));
    break;
  }
  case proto::SignalType::ConnectRequest:
    break; // a host does not offer to a console here
  }
}

// Relays LAN port answers whose candidates stop coming: it sleeps until the earliest due time
// among the attempts, then goes through all of them.
asio::awaitable<void> NetherNetBridge::complete_lan_answers() {
  const auto self = shared_from_this();
  for (;;) {
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const auto& [console_id, lan] : lan_attempts_)
      if (const auto due = lan.answer.due()) next = next ? std::min(*next, *due) : *due;
    if (next) {
      lan_answer_wake_.expires_at(*next);
    } else {
      lan_answer_wake_.expires_after(std::chrono::hours(24));
    }
    const auto [error] = co_await lan_answer_wake_.async_wait(net::as_result);
    if (error && error != asio::error::operation_aborted) co_return;
    const auto now = std::chrono::steady_clock::now();
    for (auto it = lan_attempts_.begin(); it != lan_attempts_.end();) {
      const auto due = it->second.answer.due();
      // The loop steps on before the relay, since relay_lan_answer may erase the entry that
      // `current` points to.
      auto current = it++;
      if (due && *due <= now) relay_lan_answer(current);
    }
  }
}

void NetherNetBridge::relay_lan_answer(LanAttempts::iterator found) {
  // Without an answer to take, the entry stays in the table for a later call.
  auto answer = found->second.answer.take(std::chrono::steady_clock::now());
  if (!answer) return;
  // The connection id is the one that came with the answer, and the endpoint is copied out before
  // the entry goes.
  const Attempt attempt{found->second.attempt.console_id, answer->connection_id,
                        found->second.attempt.console};
  lan_attempts_.erase(found);
  relay_answer(attempt, answer->sdp, answer->candidates);
}

// Common end of both ways. It picks the server endpoint from the answer's own candidates and those
// that came separately, opens a relay to it, and sends the console the answer rewritten to name
// the relay.
void NetherNetBridge::relay_answer(const Attempt& attempt, const std::string& answer,
                                   std::span<const std::string> more_candidates) {
  const auto log = tesk::log::get("tesk_discovery");
  auto candidates = proto::sdp_candidates(answer);
  // A line that does not parse is skipped, so one bad candidate does not spoil the join.
  for (const auto& line : more_candidates)
    if (auto candidate = proto::parse_candidate(line)) candidates.push_back(std::move(*candidate));
  const auto upstream = choose_upstream(candidates, target_.server);
  if (!upstream) {
    refuse(attempt, proto::SIGNALING_PARSING_FAILURE,
           refused_line(attempt.console, "its answer has no UDP candidate",
                        proto::SIGNALING_PARSING_FAILURE));
    return;
  }
  if (upstream->private_only)
    log->info("the server's answer for console {} has only private addresses: relaying to the "
              "server's own address {}",
              console_text(attempt.console), net::to_string(upstream->endpoint));
  // Looked up per console because a PC on several networks has a different address on each, and
  // the console must be given the one it can reach.
  const auto pc = address_towards(executor_, attempt.console);
  // If the address lookup failed, no relay is opened and its error is carried into `port`, so the
  // one check below covers both steps and `pc` holds a value after it.
  auto port = pc ? relays_->open(attempt.console, upstream->endpoint)
                 : Result<std::uint16_t>(std::unexpected(pc.error()));
  if (!port) {
    log->warn("relay for console {}: {}", console_text(attempt.console), port.error().text());
    refuse(attempt, proto::SIGNALING_UNKNOWN_ERROR,
           not_joined_line(attempt.console, "this PC could not open a relay for it",
                           proto::SIGNALING_UNKNOWN_ERROR));
    return;
  }
  // The relay becomes the one host candidate, so the console connects to this PC, which passes its
  // traffic to the upstream chosen above.
  auto rewritten = proto::sdp_with_one_host_candidate(answer, pc->to_string(), *port);
  log->debug("NetherNet answer for console {} relayed through {}:{} to {}: {}", attempt.console_id,
             pc->to_string(), *port, net::to_string(upstream->endpoint),
             proto::describe(proto::summarize_sdp(rewritten)));
  reply(attempt, {proto::SignalType::ConnectResponse, attempt.connection_id, std::move(rewritten)});
}

// Sent under this host's network id, not the server's LAN port id, because the console addressed
// its offer to this host. With the listener gone the signal is dropped.
void NetherNetBridge::reply(const Attempt& attempt, proto::Signal signal) {
  const auto listener = listener_.lock();
  if (!listener) return;
  listener->send(
      {network_id_(), proto::DiscoveryMessage{attempt.console_id, proto::format_signal(signal)}},
      attempt.console);
}

// Logs the line for the user and sends the code as decimal text, the form of a ConnectError's
// data. Without the error the console would be left waiting.
void NetherNetBridge::refuse(const Attempt& attempt, std::uint32_t code, const std::string& line) {
  state_->update([&](ServiceState& s) { s.push_log(line); });
  reply(attempt, {proto::SignalType::ConnectError, attempt.connection_id, std::to_string(code)});
}

void NetherNetBridge::announce_way() {
  state_->update([&](ServiceState& s) {
    const auto way = join_way(s);
    // Logs only a change. A first `none` stays unannounced and unrecorded, because the line for it
    // says that joins stopped and none had begun.
    if (announced_ == way || (!announced_ && way == JoinWay::none)) return;
    announced_ = way;
    s.push_log(join_way_line(way, s, target_));
  });
}

// Keeps the server's LAN port advert up to date: sends a request, waits answer_wait for
// on_lan_port_packet to record a response, and clears the advert if none came.
asio::awaitable<void> NetherNetBridge::probe_lan_port() {
  const auto self = shared_from_this();
  const auto log = tesk::log::get("tesk_discovery");
  auto link = LanPortLink::open(executor_, udp::endpoint(target_.server, target_.lan_port));
  if (link) {
    link_ = std::move(*link);
    // The link's receive loop holds the bridge weakly, so it does not prolong the bridge's life.
    std::weak_ptr<NetherNetBridge> weak = weak_from_this();
    asio::co_spawn(executor_,
                   LanPortLink::run(link_,
                                    [weak](proto::DiscoveryPacket packet) {
                                      if (auto bridge = weak.lock())
                                        bridge->on_lan_port_packet(std::move(packet));
                                    }),
                   asio::detached);
  } else {
    log->debug("no LAN port probe: {}", link.error().text());
  }
  asio::steady_timer timer(executor_);
  auto next_probe = std::chrono::steady_clock::now();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (link_ && now >= next_probe) {
      link_->send({network_id_(), proto::DiscoveryRequest{}});
      timer.expires_after(timing_.answer_wait);
      if (auto [error] = co_await timer.async_wait(net::as_result); error) co_return;
      // `now` was taken before the request left, so an answer to an earlier probe that arrived
      // before this one does not count.
      const bool answered = lan_answered_at_ >= now;
      // Clearing the advert is enough to take the LAN port out of join_way; the server's id is
      // kept.
      if (!answered) state_->update([](ServiceState& s) { s.lan_port_advert.reset(); });
      // Counted from the start of the probe, so answer_wait is part of the period and not added to
      // it.
      next_probe = now + (answered ? timing_.recheck_period : timing_.probe_period);
    }
    announce_way();
    // While the server answers, the next probe may be further off than probe_period. With a
    // recheck of 60 s and a probe period of 10 s, the loop still wakes after 10 s, so announce_way
    // reports a change of way without waiting for the recheck.
    timer.expires_at(std::min(next_probe, std::chrono::steady_clock::now() + timing_.probe_period));
    if (auto [error] = co_await timer.async_wait(net::as_result); error) co_return;
  }
}

} // namespace tesk::core
