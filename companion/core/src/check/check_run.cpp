// The one-shot check's steps against the system; what each found goes into CheckFindings.
#include "check/check_run.hpp"

#include "tesk/base/remote_text.hpp"
#include "tesk/core/join_target.hpp"
#include "tesk/core/server_address.hpp"
#include "tesk/platform/http_client.hpp"
#include "tesk/router/probe.hpp"

#include "tesk/base/error_chain.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include <future>
#include <memory>
#include <thread>

namespace tesk::core {
namespace {

using asio::ip::udp;

// The lookup runs on a thread of its own that is left behind when it takes longer than `wait`:
// the system's resolver cannot be stopped.
LookupFinding look_up(const std::string& server_text, Clock::duration wait) {
  // The finding starts out failed. `name` is set from the text alone, so the caller knows whether
  // a name was being looked up even when the lookup times out.
  LookupFinding found;
  found.name = server_name(server_text).has_value();
  // The promise is shared because the thread can outlive this call. A late result then still has a
  // place to go after `future` is gone, and nobody reads it. The text is copied into the thread
  // for the same reason.
  auto promise = std::make_shared<std::promise<Result<udp::endpoint>>>();
  auto future = promise->get_future();
  std::thread([promise, server_text] { promise->set_value(resolve_server(server_text)); }).detach();
  if (future.wait_for(wait) != std::future_status::ready) {
    // Rounded up to whole seconds, so a wait of 1500 ms reads "2 s" and a short one never reads "0
    // s".
    found.failure = fmt::format("no answer from the resolver within {} s",
                                std::chrono::ceil<std::chrono::seconds>(wait).count());
    return found;
  }
  auto address = future.get();
  if (address) {
    found.address = *address;
  } else {
    found.failure = error_chain(address.error());
  }
  return found;
}

// Either `failure` and `error` are filled in, or the latency and the pong's fields, never both.
// Text that came from the server goes through clean_remote_text before it is stored.
RaknetFinding judge_probe(const router::ProbeResult& result, std::chrono::milliseconds took) {
  RaknetFinding found;
  if (!result) {
    found.failure = result.error().kind();
    found.error = clean_remote_text(result.error().text());
    return found;
  }
  found.latency = took;
  found.name = clean_remote_text(result->motd.display_name());
  found.version = clean_remote_text(result->motd.version);
  found.players = result->motd.players;
  found.max_players = result->motd.max_players;
  return found;
}

// The clock runs around the whole probe, so the latency covers everything router::probe does, not
// just one round trip on the wire. `server` is taken by value because the coroutine runs later, on
// the probe thread.
asio::awaitable<RaknetFinding> ping(udp::endpoint server, std::chrono::seconds timeout) {
  const auto started = Clock::now();
  const auto result = co_await router::probe(server, timeout);
  co_return judge_probe(
      result, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started));
}

// Blocks its thread for up to two requests, each with its own `timeout`: with 3 s, about 6 s when
// neither is answered. A client that cannot be created becomes an answer with only a description.
JoinAnswer ask_join(const JoinTarget& target, std::chrono::milliseconds timeout) {
  auto client = platform::HttpClient::create({.timeout = timeout, .ca_file = {}});
  if (!client) {
    JoinAnswer answer;
    answer.description = fmt::format("no answer ({})", error_chain(client.error()));
    return answer;
  }
  auto https = client->get(join_url(target, true));
  std::optional<platform::HttpResult> plain;
  // `plain` stays empty when HTTPS gave a result, which tells judge_join_round that HTTP was not
  // asked.
  if (!https) plain = client->get(join_url(target, false)); // as the game: HTTPS, then HTTP
  return judge_join_round(https, plain);
}

// Binds the port on all IPv4 addresses for a moment, as the service would, and lets it go.
PortFinding test_port(std::uint16_t port) {
  PortFinding found;
  found.port = port;
  asio::io_context context;
  udp::socket socket(context);
  asio::error_code ec;
  socket.open(udp::v4(), ec);
  // Skipped when the open failed, so `ec` keeps the first error. The close below does not write to
  // `ec`, so the outcome is still there to judge afterwards.
  if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), port), ec);
  socket.close();
  found.free = !ec;
  if (ec) {
    found.bind_error = clean_remote_text(ec.message());
    // The holder is looked up only after a failed bind, as a free port has none.
    found.holder = platform::udp_port_holder(port);
  }
  return found;
}

} // namespace

CheckFindings run_check_steps(const std::string& server_text, const CheckTiming& timing) {
  CheckFindings found;
  found.server_text = clean_remote_text(server_text);
  found.probe_timeout = timing.probe_timeout;
  found.lookup = look_up(server_text, timing.lookup_wait);

  // The two questions to the server wait at once, each on a thread of its own.
  std::future<RaknetFinding> probe;
  // The order of these declarations matters. Locals are destroyed in reverse, so both jthreads
  // join before `context` goes away, also when a later step throws. With `context` declared after
  // probe_thread, the ping could still be running on a destroyed context.
  std::future<JoinAnswer> join;
  asio::io_context context;
  std::jthread probe_thread;
  std::jthread join_thread;
  // Without an address neither question is asked. Both futures then stay invalid, and `raknet` and
  // `join` keep their defaults.
  if (found.lookup.address) {
    // Spawned before the thread starts, because run() returns as soon as the context has no work.
    probe = asio::co_spawn(context, ping(*found.lookup.address, timing.probe_timeout),
                           asio::use_future);
    probe_thread = std::jthread([&context] { context.run(); });
    // The target is built here, on the calling thread, and moved into the task. An exception from
    // ask_join is carried by the future instead of ending the program on the other thread.
    std::packaged_task<JoinAnswer()> task(
        [target = join_target(server_text, found.lookup.address->port()),
         timeout = timing.request_timeout] { return ask_join(target, timeout); });
    // The future has to be taken before the task is moved into its thread.
    join = task.get_future();
    join_thread = std::jthread(std::move(task));
  }

  // The local steps meanwhile.
  found.game_port = test_port(timing.game_port);
  found.discovery_port = test_port(timing.discovery_port);
  // A failed read leaves the list empty, the same as a PC with no address.
  if (auto addresses = net::lan_addresses()) found.pc_addresses = std::move(*addresses);
  found.firewall = platform::system_firewall_reader()->read();

  // Collected last, so the waits overlap with the local steps instead of adding to them. get()
  // blocks until the answer is in and throws again whatever the thread's work threw.
  if (probe.valid()) found.raknet = probe.get();
  if (join.valid()) found.join = join.get();
  return found;
}

} // namespace tesk::core
