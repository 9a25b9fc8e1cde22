// The NetherNet LAN discovery listener: consoles on the newer transport broadcast an
// encrypted Request to UDP 7551; while the server speaks NetherNet, the listener answers each
// Request from a local-network sender with a Response, by unicast to the Request's source,
// from the one socket that received it. Signals come as plain Messages or inside Reliable
// packets (acknowledged copy by copy, handed on once); a console's signals are answered in the
// form it used. Packets that claim this host's own network id as their sender are its own,
// come back (a loop through a server on this PC): they are dropped.
#pragma once

#include "nethernet/local_network_rule.hpp"
#include "nethernet/reliable_sender.hpp"
#include "tesk/base/error.hpp"
#include "tesk/core/server_advert.hpp"
#include "tesk/core/service_state.hpp"
#include "tesk/core/timings.hpp"
#include "tesk/proto/discovery.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tesk::core {

class DiscoveryListener;

// Where the listener's answers come from. Called on the listener's executor, once per
// Request: each must be safe to call from there.
struct DiscoverySource {
  // The advert while the server is known to speak NetherNet; nullopt: no answer.
  std::function<std::optional<ServerAdvert>()> advert;
  // The network id to answer as (advertised_network_id).
  std::function<std::uint64_t()> network_id;
  // Called for every datagram; by default the relay's rule, with this PC's own subnets.
  std::function<bool(const asio::ip::address&)> accepts_sender = LocalNetworkRule{};
  // A Message from an accepted sender addressed to network_id(), or to an id the listener
  // answered searches under within RECENT_ID_LIFE (a console keeps the id it discovered): the
  // console's network id, the id it addressed (answers go out under it), the signal text as it
  // arrived, where it came from, and the listener to answer through. Empty: Messages are ignored.
  std::function<void(std::uint64_t console_id, std::uint64_t recipient, std::string_view text,
                     const asio::ip::udp::endpoint& from,
                     std::weak_ptr<DiscoveryListener> listener)>
      message = nullptr;
  // Told of every Request from an accepted sender, answered or not; may be empty.
  std::function<void(const asio::ip::udp::endpoint& console)> on_search = nullptr;
};

// How long signals addressed to an id the listener answered under are still taken after it
// last answered under it: a console that discovered the server under one id joins under it.
inline constexpr std::chrono::seconds RECENT_ID_LIFE{90};
// Ids remembered at once; the one answered under longest ago goes first.
inline constexpr std::size_t RECENT_IDS = 8;

class DiscoveryListener : public std::enable_shared_from_this<DiscoveryListener> {
public:
  // Opens and binds the socket; a failure names the address over the system's reason.
  static Result<std::shared_ptr<DiscoveryListener>> bind(const asio::any_io_executor& executor,
                                                         const asio::ip::udp::endpoint& listen,
                                                         DiscoverySource source,
                                                         ReliableLimits limits = {});

  [[nodiscard]] asio::ip::udp::endpoint local_endpoint() const;

  // Receives (and re-sends Reliable packets) until the socket closes or the runtime drops the
  // task.
  static asio::awaitable<void> run(std::shared_ptr<DiscoveryListener> listener);

  // Encodes `packet` and sends it to `to` from the listener's socket (the one consoles send to):
  // a Message to a console that signalled with Reliable packets goes inside a Reliable, re-sent
  // until acknowledged. A failure goes to the debug log. Call on the listener's executor.
  void send(const proto::DiscoveryPacket& packet, const asio::ip::udp::endpoint& to);

  [[nodiscard]] const ReliableCounts& reliable_counts() const { return reliable_.counts(); }

  DiscoveryListener(asio::ip::udp::socket socket, DiscoverySource source,
                    ReliableLimits limits = {});

private:
  static asio::awaitable<void> receive(std::shared_ptr<DiscoveryListener> listener);
  void handle(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from);
  void send_as_is(const proto::DiscoveryPacket& packet, const asio::ip::udp::endpoint& to);
  // `id` is the current id or one answered under within RECENT_ID_LIFE.
  [[nodiscard]] bool is_own_id(std::uint64_t id, std::uint64_t current,
                               Clock::time_point now) const;
  void answered_under(std::uint64_t id, Clock::time_point now);

  asio::ip::udp::socket socket_;
  DiscoverySource source_;
  ReliableSender reliable_;
  // Ids Responses went out under, with when they last did (at most RECENT_IDS).
  std::vector<std::pair<std::uint64_t, Clock::time_point>> answered_ids_;
};

// Binds `listen`, says so in the Activity list and runs the listener. A failed
// bind is reported like the beacon's (an Activity line and `last_error`) and ends this task
// only.
asio::awaitable<void> run_discovery_listener(asio::ip::udp::endpoint listen, DiscoverySource source,
                                             std::shared_ptr<SharedState> state);

} // namespace tesk::core
