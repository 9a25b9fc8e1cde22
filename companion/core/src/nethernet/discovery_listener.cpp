// The NetherNet discovery listener: one socket, Requests in, unicast Responses out, signals
// handed on once and answered in the form they came.
#include "nethernet/discovery_listener.hpp"

#include "shared/bind_failure.hpp"
#include "tesk/base/log.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/coroutine.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <variant>

namespace tesk::core {

using asio::ip::udp;

// reliable_ takes its executor from the member socket_, as the parameter has been moved from, so
// socket_ must be declared before reliable_. The callback captures `this`, which holds because
// bind() builds the listener in place and it must not move afterwards.
DiscoveryListener::DiscoveryListener(udp::socket socket, DiscoverySource source,
                                     ReliableLimits limits)
    : socket_(std::move(socket)), source_(std::move(source)),
      reliable_(socket_.get_executor(), limits,
                [this](const proto::DiscoveryPacket& packet, const udp::endpoint& to) {
                  send_as_is(packet, to);
                }) {}

Result<std::shared_ptr<DiscoveryListener>>
DiscoveryListener::bind(const asio::any_io_executor& executor, const udp::endpoint& listen,
                        DiscoverySource source, ReliableLimits limits) {
  udp::socket socket(executor);
  std::error_code error;
  // A failed open skips the bind, so `error` still holds the first cause when the message is
  // built.
  socket.open(listen.protocol(), error);
  if (!error) socket.bind(listen, error);
  if (error)
    return fail(error, fmt::format("binding discovery socket on {}", net::to_string(listen)));
  return std::make_shared<DiscoveryListener>(std::move(socket), std::move(source), limits);
}

udp::endpoint DiscoveryListener::local_endpoint() const {
  std::error_code ignored;
  return socket_.local_endpoint(ignored);
}

namespace {

// The packet of a datagram from an accepted sender; nullopt (and a debug line) otherwise.
std::optional<proto::DiscoveryPacket> accept(const DiscoverySource& source,
                                             std::span<const std::uint8_t> datagram,
                                             const udp::endpoint& from) {
  const auto log = tesk::log::get("tesk_discovery");
  // Checked before decoding, so bytes from a refused address are never parsed.
  if (!source.accepts_sender(from.address())) {
    log->debug("discovery datagram from {} dropped: not on the local network",
               net::to_string(from));
    return std::nullopt;
  }
  auto packet = proto::decode_discovery_packet(datagram);
  if (!packet) {
    log->debug("discovery datagram from {} dropped: {}", net::to_string(from),
               packet.error().text());
    return std::nullopt;
  }
  return std::move(*packet);
}

// The Response to a Request, or nullopt while there is no advert.
std::optional<proto::DiscoveryPacket> respond(const DiscoverySource& source,
                                              const proto::DiscoveryPacket& packet,
                                              const udp::endpoint& from) {
  const auto log = tesk::log::get("tesk_discovery");
  log->debug("NetherNet search from {} (network id {})", net::to_string(from), packet.sender);
  // Reported before the advert is looked up, so a search counts even when it gets no Response.
  if (source.on_search) source.on_search(from);
  const auto advert = source.advert();
  if (!advert) return std::nullopt;
  const auto id = source.network_id();
  return proto::DiscoveryPacket{
      id, proto::DiscoveryResponse{proto::encode_server_data(advert_server_data(*advert, id))}};
}

} // namespace

// A peer may still use the id of an earlier Response after the host's id has changed. The current
// id matches without any record; an older one matches until its last Response is RECENT_ID_LIFE
// old.
bool DiscoveryListener::is_own_id(std::uint64_t id, std::uint64_t current,
                                  Clock::time_point now) const {
  return id == current || std::ranges::any_of(answered_ids_, [&](const auto& one) {
           return one.first == id && now - one.second < RECENT_ID_LIFE;
         });
}

// Keeps one entry per id with the time of its latest Response. When RECENT_IDS are held, the one
// unused longest gives way to a new id, so the list stays bounded.
void DiscoveryListener::answered_under(std::uint64_t id, Clock::time_point now) {
  auto found = std::ranges::find(answered_ids_, id, &decltype(answered_ids_)::value_type::first);
  if (found == answered_ids_.end()) {
    if (answered_ids_.size() >= RECENT_IDS)
      answered_ids_.erase(std::ranges::min_element(answered_ids_, {},
                                                   &decltype(answered_ids_)::value_type::second));
    answered_ids_.emplace_back(id, now);
    return;
  }
  found->second = now;
}

// Takes one datagram through sender check and decoding, the test for this host's own packets, then
// reliable_, and last to the message handler or a Response. Each stage can end it, and the later
// ones rely on what the earlier ones have filtered out.
void DiscoveryListener::handle(std::span<const std::uint8_t> datagram, const udp::endpoint& from) {
  auto packet = accept(source_, datagram, from);
  if (!packet) return;
  // Time and id are read once, so the ownership checks below judge this datagram by the same
  // values.
  const auto now = Clock::now();
  const auto current_id = source_.network_id();
  if (reliable_.own_come_back(is_own_id(packet->sender, current_id, now), from,
                              "the discovery socket"))
    return;
  // A Reliable passes when it names one of this host's ids (and its Ack goes out under that id).
  auto recipient = current_id;
  // For example, if the id went from 7 to 9 and 7 was answered under recently, a Reliable to 7
  // keeps 7 as recipient, while one to 5 is compared with 9.
  if (const auto* reliable = std::get_if<proto::DiscoveryReliable>(&packet->body);
      reliable && is_own_id(reliable->recipient, current_id, now))
    recipient = reliable->recipient;
  // The packet is moved from here, so the code below must use `received`. An empty result means
  // there is nothing further to handle.
  const auto received = reliable_.receive(std::move(*packet), from, recipient);
  if (!received) return;
  if (const auto* message = std::get_if<proto::DiscoveryMessage>(&received->body)) {
    // A Message for another id is dropped silently. The handler gets a weak pointer, so it can
    // reply through this listener later without keeping it alive.
    if (source_.message && is_own_id(message->recipient, current_id, now))
      source_.message(received->sender, message->recipient, message->text, from, weak_from_this());
    return;
  }
  if (!std::holds_alternative<proto::DiscoveryRequest>(received->body)) return;
  if (const auto response = respond(source_, *received, from)) {
    // Records the sender id in the Response, not current_id, because respond() reads the id again
    // and it may have changed. Done before sending, so the id is known by the time a peer can use
    // it.
    answered_under(response->sender, now);
    send_as_is(*response, from);
  }
}

// The way out for packets that should pass through reliable_; it puts its own packets on the wire
// through send_as_is.
void DiscoveryListener::send(const proto::DiscoveryPacket& packet, const udp::endpoint& to) {
  reliable_.send(packet, to);
}

// Sends once and synchronously. A packet that cannot be encoded or sent leaves only a debug line;
// the caller is not told.
void DiscoveryListener::send_as_is(const proto::DiscoveryPacket& packet, const udp::endpoint& to) {
  const auto log = tesk::log::get("tesk_discovery");
  const auto datagram = proto::encode_discovery_packet(packet);
  if (!datagram) {
    log->debug("discovery packet for {} not built: {}", net::to_string(to),
               datagram.error().text());
    return;
  }
  std::error_code error;
  socket_.send_to(asio::buffer(*datagram), to, 0, error);
  if (error) log->debug("discovery packet to {} failed: {}", net::to_string(to), error.message());
}

asio::awaitable<void> DiscoveryListener::run(std::shared_ptr<DiscoveryListener> listener) {
  using namespace asio::experimental::awaitable_operators;
  // The re-sends live as long as the receive: both end when the socket closes.
  auto& self = *listener;
  // Waits for both halves to finish. `self` stays valid meanwhile because the `listener` parameter
  // lives in this coroutine's frame.
  co_await (receive(listener) && self.reliable_.resend([&self] { return self.socket_.is_open(); }));
}

asio::awaitable<void> DiscoveryListener::receive(std::shared_ptr<DiscoveryListener> listener) {
  std::array<std::uint8_t, DISCOVERY_RECEIVE_BUFFER> buffer{};
  udp::endpoint from;
  while (listener->socket_.is_open()) {
    const auto [error, size] =
        co_await listener->socket_.async_receive_from(asio::buffer(buffer), from, net::as_result);
    // Leaves the loop rather than the coroutine, so that reliable_.stop() below is still reached;
    // returning here would leave run() waiting for the re-sends.
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) break;
    // Other receive errors (an ICMP report of an earlier answer, a datagram cut short) concern
    // one datagram only.
    if (error) continue;
    // handle() finishes before the next receive starts, so the buffer and `from` can be reused
    // without a copy.
    listener->handle(std::span(buffer).first(size), from);
  }
  listener->reliable_.stop(); // the re-sends see the socket closed and end
}

asio::awaitable<void> run_discovery_listener(udp::endpoint listen, DiscoverySource source,
                                             std::shared_ptr<SharedState> state) {
  auto bound =
      DiscoveryListener::bind(co_await asio::this_coro::executor, listen, std::move(source));
  // A failed bind is not retried: it is recorded in the state, logged, and the coroutine ends.
  if (!bound) {
    state->update([&](ServiceState& s) { record_bind_failure(s, listen, bound.error()); });
    log_bind_failure(listen, bound.error());
    co_return;
  }
  state->update([&](ServiceState& s) {
    s.push_log(fmt::format("discovery listening on {}", net::to_string(listen)));
  });
  co_await DiscoveryListener::run(std::move(*bound));
}

} // namespace tesk::core
