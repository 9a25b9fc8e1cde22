// The composition root: starting every task of the service and wiring them together.
#include "tesk/core/service.hpp"

#include "diagnosis/diagnosis_task.hpp"
#include "nethernet/discovery_listener.hpp"
#include "nethernet/discovery_source.hpp"
#include "nethernet/join_monitor.hpp"
#include "nethernet/nethernet_bridge.hpp"
#include "nethernet/network_id.hpp"
#include "raknet/beacon.hpp"
#include "raknet/game_port_relay.hpp"
#include "raknet/reachability_monitor.hpp"
#include "server/server_endpoint.hpp"
#include "server/server_name_follower.hpp"
#include "service/runtime.hpp"
#include "tesk/net/coroutine.hpp"
#include "tesk/net/file_limit.hpp"

namespace tesk::core {

Result<ServiceHandle> start_service(const asio::ip::udp::endpoint& listen,
                                    const asio::ip::udp::endpoint& upstream, ServiceTiming timing) {
  return start_service(listen, upstream, timing, std::nullopt);
}

Result<ServiceHandle> start_service(const asio::ip::udp::endpoint& listen,
                                    const asio::ip::udp::endpoint& upstream, ServiceTiming timing,
                                    std::optional<JoinTarget> join,
                                    const asio::ip::udp::endpoint& discovery,
                                    std::optional<ServerName> name, ServiceTestSeams test) {
  // Every console costs a socket; where the system caps open files below what it allows,
  // take all of it. Without the raise the relay still works, for fewer consoles.
  (void)net::raise_open_file_limit();
  auto state = std::make_shared<SharedState>();
  std::unique_ptr<JoinMonitor> join_monitor;
  if (join) {
    auto started = JoinMonitor::start(*join, state, timing.join);
    if (!started) return std::unexpected(std::move(started.error()));
    join_monitor = std::move(*started);
  }
  auto runtime = Runtime::create();
  if (!runtime) return std::unexpected(std::move(runtime.error()));
  const auto relay = (*runtime)->relay_executor();
  // Consoles' searches and joins, from the relay and the discovery listener, for the diagnosis.
  auto counter = std::make_shared<SearchCounter>();
  const router::RelayHooks relay_hooks{
      .on_console_step =
          [counter](const asio::ip::udp::endpoint& from, router::ConsoleStep step) {
            counter->note(from.address(), step);
          },
      .on_foreign_drop = [counter](std::size_t datagrams) { counter->note_foreign(datagrams); }};
  // Held by the two tasks only, so it goes with them when the runtime shuts down.
  auto game_port = std::make_shared<GamePortRelay>(
      relay, listen, upstream, state,
      router::RelaySetup{.periods = timing.beacon.relay, .hooks = relay_hooks});
  // Where the server is now: every part that sends to it follows a move, on its own executor.
  auto server = std::make_shared<ServerEndpoint>(upstream);
  // The state names the address in use, for the report a player copies; nothing moves it before
  // the follower starts, below.
  state->update([&](ServiceState& s) { s.server_address = upstream; });
  server->watch((*runtime)->service_executor(), [state](const asio::ip::udp::endpoint& moved) {
    state->update([&](ServiceState& s) { s.server_address = moved; });
  });
  server->watch(relay, [weak = std::weak_ptr<GamePortRelay>(game_port)](const auto& moved) {
    if (auto alive = weak.lock()) alive->set_upstream(moved);
  });
  // The media relays of NetherNet joins; their consoles count with the others.
  // Their datagrams are WebRTC, not RakNet: the first answer of the server counts as a join.
  JoinRelayHooks join_relay_hooks{.on_joined =
                                      [counter](const asio::ip::address& console) {
                                        counter->note(console, router::ConsoleStep::join);
                                      },
                                  .relay = {.on_foreign_drop = relay_hooks.on_foreign_drop}};
  auto join_relays = join ? std::make_shared<JoinRelays>(
                                relay, state, JoinRelayTiming{.relay = timing.beacon.relay},
                                JoinRelayLimits{}, std::move(join_relay_hooks))
                          : nullptr;
  net::spawn(relay,
             run_beacon(listen, server, state, timing.beacon, relay_hooks, game_port,
                        join_relays ? ConsoleCounts{[join_relays] {
                          return std::uint64_t{join_relays->session_count()};
                        }}
                                    : ConsoleCounts{}),
             "beacon");
  // Only a name is looked up again; an address literal never is.
  auto follower = name ? std::make_shared<ServerNameFollower>(
                             (*runtime)->service_executor(), std::move(*name), server, state,
                             timing.lookup, std::move(test.server_lookup), Clock::now())
                       : nullptr;
  net::spawn((*runtime)->service_executor(),
             monitor_reachability(server, state, timing.monitor, game_port, follower),
             "reachability monitor");
  // Only the join monitor tells whether the server speaks NetherNet: without it, nothing to offer.
  if (join_monitor) {
    const auto service = (*runtime)->service_executor();
    auto source = discovery_source(state, random_network_id());
    source.on_search = [counter](const asio::ip::udp::endpoint& from) {
      counter->note(from.address(), router::ConsoleStep::search);
    };
    auto poster = std::make_shared<JoinPoster>(
        JoinPosterOptions{.timeout = timing.bridge.post_timeout, .ca_file = join->ca_file});
    (*runtime)->at_stop([poster] { poster->stop(); });
    auto bridge = std::make_shared<NetherNetBridge>(
        service, state,
        BridgeTarget{.http = *join, .server = upstream.address(), .discovery = discovery},
        timing.bridge, source.network_id, join_relays,
        [poster](std::vector<std::string> urls, std::string body, JoinPoster::Done done) {
          return poster->post(std::move(urls), std::move(body), std::move(done));
        });
    server->watch(service, [weak = std::weak_ptr<NetherNetBridge>(bridge)](const auto& moved) {
      if (auto alive = weak.lock()) alive->move_server(moved.address());
    });
    source.message = [bridge](std::uint64_t console, std::uint64_t host, std::string_view text,
                              const asio::ip::udp::endpoint& from,
                              std::weak_ptr<DiscoveryListener> listener) {
      bridge->on_console_message(console, host, text, from, std::move(listener));
    };
    net::spawn(service, NetherNetBridge::run(bridge), "NetherNet bridge");
    net::spawn(service, run_discovery_listener(discovery, std::move(source), state),
               "discovery listener");
  }
  net::spawn((*runtime)->service_executor(),
             run_diagnosis(counter, state, timing.diagnosis, system_diagnosis_sources()),
             "diagnosis");
  return ServiceHandle(std::move(*runtime), std::move(state), std::move(join_monitor));
}

Result<ServiceHandle> start_service(const asio::ip::udp::endpoint& listen,
                                    const asio::ip::udp::endpoint& upstream) {
  return start_service(listen, upstream, ServiceTiming{});
}

} // namespace tesk::core
