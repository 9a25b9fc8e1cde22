// The relay end to end over loopback: sessions, what is relayed, and how sessions end.
#include "relay_harness.hpp"
#include "tesk/net/address.hpp"
#include "tesk/net/forwarding_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

namespace tesk::router::testing {
namespace {

using net::forwarding_loop_text;
using net::to_string;

using spdlog::level::debug;
using spdlog::level::info;
using spdlog::level::warn;

// Polls every 2 ms until PATIENCE runs out. The condition is tested before the deadline, so one
// that already holds returns true without sleeping. It may be called many times, so it must be
// harmless to repeat.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + PATIENCE;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Each peer holds a socket of its own, so consoles alive at the same time have different
// endpoints, and the relay sees them as different sources.
std::unique_ptr<UdpPeer> new_console() {
  return std::make_unique<UdpPeer>(EchoServer::loopback_v4());
}

// A clock the test moves by hand.
struct ManualClock {
  // The reading is shared through a pointer and atomic, so the test can move it while the relay
  // reads it. It starts one hour after the clock's epoch.
  std::shared_ptr<std::atomic<Clock::time_point>> time =
      std::make_shared<std::atomic<Clock::time_point>>(Clock::time_point{} + std::chrono::hours(1));

  // The function captures the pointer by value. A test's ManualClock is a local that dies before
  // the fixture's router, and the copy keeps the reading alive until the router has let go of it.
  std::function<Clock::time_point()> source() const {
    return [time = time] { return time->load(); };
  }
  // Const because only the pointed-to value changes. The load and the store are two steps, so a
  // single thread may advance the clock.
  void advance(Clock::duration by) const { time->store(time->load() + by); }
};

// Members are destroyed in reverse order: the fixture's hold on the router goes first, then the
// echo server, then the runtime, and the log capture last.
class RelayTest : public ::testing::Test {
protected:
  // A failed ASSERT here leaves start() but not the calling test, which would go on with a null
  // router.
  void start(const udp::endpoint& upstream, RelaySetup setup = {}) {
    router = start_relay(runtime, upstream, std::move(setup));
    ASSERT_NE(router, nullptr);
  }
  // Relays to the fixture's echo server. Tests that must choose what the server sends, or when,
  // pass a scripted peer to the other overload.
  void start(RelaySetup setup = {}) { start(server.endpoint(), std::move(setup)); }
  [[nodiscard]] udp::endpoint relay() const { return router->local_endpoint(); }

  // Sends `bytes` from `console` and expects the echo back from the relay's own port.
  void round_trip(UdpPeer& console, const std::string& bytes) {
    // Waiting for the echo also synchronises the test: the datagram has crossed the relay in both
    // directions, so callers read session counts and server records afterwards without polling. An
    // empty echo still counts as a reply, because receive() returns an optional.
    console.send_to(bytes, relay());
    const auto reply = console.receive();
    ASSERT_TRUE(reply.has_value()) << "no reply to " << bytes.size() << " bytes";
    EXPECT_EQ(reply->bytes, bytes);
    EXPECT_EQ(reply->from, relay());
  }

  // Has to match the relay's log line word for word, since tests count and wait for this exact
  // text.
  std::string new_session_line(const UdpPeer& console, const udp::endpoint& upstream) {
    return "new session " + to_string(console.endpoint()) + " -> " + to_string(upstream);
  }

  std::shared_ptr<LogCapture> log = LogCapture::install();
  Runtime runtime;
  EchoServer server;
  std::shared_ptr<Router> router;
};

TEST_F(RelayTest, FirstDatagramOpensASessionThatLaterDatagramsReuse) {
  start();
  auto console = new_console();

  round_trip(*console, "first");
  round_trip(*console, "second");
  round_trip(*console, "third");

  EXPECT_EQ(log->count(info, new_session_line(*console, server.endpoint())), 1U);
  EXPECT_EQ(router->session_count(), 1U);
  // The echo server notes one sender per datagram, so the three round trips give three entries,
  // and a repeated endpoint means the upstream socket was reused.
  const auto senders = server.senders();
  ASSERT_EQ(senders.size(), 3U);
  EXPECT_EQ(senders[1], senders[0]) << "the server must see one source port per console";
  EXPECT_EQ(senders[2], senders[0]);
  EXPECT_NE(senders[0].port(), relay().port());
}

TEST_F(RelayTest, EverySourcePortIsASessionOfItsOwn) {
  start();
  std::vector<std::unique_ptr<UdpPeer>> consoles;
  for (int i = 0; i < 4; ++i)
    consoles.push_back(new_console());

  for (std::size_t i = 0; i < consoles.size(); ++i) {
    round_trip(*consoles[i], "console " + std::to_string(i));
  }
  // The second pass comes after all four sessions exist. It shows that opening later ones did not
  // displace earlier ones: still one "new session" line per console.
  for (std::size_t i = 0; i < consoles.size(); ++i) {
    round_trip(*consoles[i], "again " + std::to_string(i));
    EXPECT_EQ(log->count(info, new_session_line(*consoles[i], server.endpoint())), 1U);
  }

  EXPECT_EQ(router->session_count(), consoles.size());
  const auto senders = server.senders();
  // The set folds repeated senders together: eight datagrams were echoed, but they may come from
  // four upstream endpoints only.
  const std::set<udp::endpoint> upstream_ports(senders.begin(), senders.end());
  EXPECT_EQ(upstream_ports.size(), consoles.size());
}

TEST_F(RelayTest, OneAddressGetsAtMost32SessionsAndTheRestAreRefusedWithALine) {
  start();
  constexpr std::size_t PORTS = 40; // one device cycling through its source ports
  // The peers stay in the vector for the whole test. Were one destroyed, the system could give its
  // port to a later peer, and fewer than 40 sources would be seen.
  std::vector<std::unique_ptr<UdpPeer>> ports;
  for (std::size_t i = 0; i < PORTS; ++i) {
    ports.push_back(new_console());
    ports.back()->send_to("port " + std::to_string(i), relay());
  }
  // Ports are drained after all 40 datagrams are sent. The 32 with a session have an echo to
  // collect, while the other 8 each wait out the full SILENCE.
  std::size_t answered = 0;
  for (const auto& port : ports)
    if (port->receive(SILENCE).has_value()) ++answered;

  EXPECT_EQ(answered, 32U);
  EXPECT_EQ(router->session_count(), 32U);
  EXPECT_EQ(server.senders().size(), 32U);
  const auto lines = log->records();
  // Matched by start and end, because the refused address in between depends on which port went
  // over the limit.
  const auto refusals = std::count_if(lines.begin(), lines.end(), [](const LogRecord& record) {
    return record.level == warn && record.text.starts_with("refused ") &&
           record.text.ends_with(": at the limit of 32 sessions from one address");
  });
  EXPECT_EQ(refusals, 1) << "one line, not one per refused port";
}

TEST_F(RelayTest, DatagramsAreRelayedByteForByteBothWays) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b)
    every_byte.push_back(static_cast<char>(b));
  // The ping needs its explicit length of 9: built from the bare literal, the string would end at
  // the first zero byte and hold one byte. The last case is the largest size that passes; the next
  // test starts one byte above it.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty datagram", ""},
      {"text that is no RakNet message", "GET / HTTP/1.0\r\n\r\n"},
      {"RakNet unconnected ping", std::string("\x01\0\0\0\0\0\0\0\x2a", 9)},
      {"every byte value", every_byte},
      {"exactly the buffer size", std::string(DATAGRAM_BUFFER, '\x5a')},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto console = new_console(); // each opens its own session, the empty one too
    round_trip(*console, c.bytes);
    EXPECT_EQ(log->count(info, new_session_line(*console, server.endpoint())), 1U);
  }
  EXPECT_EQ(router->session_count(), std::size(cases));
}

TEST_F(RelayTest, DatagramsLongerThanTheBufferAreDroppedWholeBothWays) {
  // A scripted peer does not echo, so each direction can be sent and checked separately.
  UdpPeer scripted(EchoServer::loopback_v4());
  start(scripted.endpoint());
  auto console = new_console();
  const auto address = to_string(console->endpoint());
  const std::string fits(DATAGRAM_BUFFER, 'f');

  console->send_to("join", relay());
  const auto join = scripted.receive();
  ASSERT_TRUE(join.has_value());

  // One running count covers both directions. The first size expects 1 for the console's datagram
  // and 2 for the server's, and the third size ends at 5 and 6.
  std::size_t drops = 0;
  for (const std::size_t size : {DATAGRAM_BUFFER + 1, std::size_t{3072}, std::size_t{65'000}}) {
    SCOPED_TRACE(size);
    console->send_to(std::string(size, 'c'), relay());
    // The datagram that fits follows the oversized one as a marker. If the long one were passed
    // on, even cut to the buffer size, the server would receive its 'c' bytes first and the
    // comparison would fail.
    console->send_to(fits, relay());
    const auto upstream = scripted.receive();
    ASSERT_TRUE(upstream.has_value());
    EXPECT_EQ(upstream->bytes, fits) << "only the datagram that fits reaches the server";
    EXPECT_TRUE(log->wait_for(debug, "dropped a datagram from " + address + ": longer than " +
                                         std::to_string(DATAGRAM_BUFFER) + " bytes (" +
                                         std::to_string(++drops) + " dropped so far)"));

    // The server addresses the session's upstream socket, which it learned from the join datagram.
    scripted.send_to(std::string(size, 's'), join->from);
    scripted.send_to(fits, join->from);
    const auto reply = console->receive();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->bytes, fits) << "only the datagram that fits reaches the console";
    EXPECT_TRUE(log->wait_for(debug, "dropped a server datagram for " + address + ": longer than " +
                                         std::to_string(DATAGRAM_BUFFER) + " bytes (" +
                                         std::to_string(++drops) + " dropped so far)"));
  }
  EXPECT_FALSE(scripted.receive(SILENCE).has_value());
  EXPECT_FALSE(console->receive(SILENCE).has_value());
  EXPECT_EQ(router->session_count(), 1U);
}

TEST_F(RelayTest, BurstsFromSeveralConsolesArriveWholeAndInOrder) {
  start();
  constexpr int ROUNDS = 5;
  // Both consoles send their burst before any reply is read, so 80 datagrams are under way per
  // round. Draining them before the next round keeps the full 400 from piling up in socket
  // buffers, where the system may drop them.
  constexpr int BURST = 40; // datagrams per console and round, sent without waiting
  auto first = new_console();
  auto second = new_console();
  // Payloads name their console and index, and their length grows with the index: console 'a' at
  // 12 sends "a12" and twelve dots, 15 bytes. Loss, reordering, truncation or a mix-up between
  // consoles therefore shows as a mismatch.
  const auto bytes = [](char console, int i) {
    return console + std::to_string(i) + std::string(static_cast<std::size_t>(i), '.');
  };
  for (int round = 0; round < ROUNDS; ++round) {
    for (int i = round * BURST; i < (round + 1) * BURST; ++i) {
      first->send_to(bytes('a', i), relay());
      second->send_to(bytes('b', i), relay());
    }
    for (int i = round * BURST; i < (round + 1) * BURST; ++i) {
      const auto a = first->receive();
      const auto b = second->receive();
      ASSERT_TRUE(a.has_value() && b.has_value()) << "datagram " << i << " lost";
      EXPECT_EQ(a->bytes, bytes('a', i));
      EXPECT_EQ(b->bytes, bytes('b', i));
    }
  }
  EXPECT_EQ(router->session_count(), 2U);
}

TEST_F(RelayTest, UpstreamSocketsUseTheServersAddressFamily) {
  for (const auto& bind_to : {EchoServer::loopback_v4(), EchoServer::loopback_v6()}) {
    SCOPED_TRACE(to_string(bind_to));
    EchoServer family_server(bind_to);
    // Each pass has its own runtime and router, and the fixture's router stays null. The console
    // is IPv4 both times, so the second pass relays between an IPv4 console and an IPv6 server.
    Runtime own_runtime;
    auto own_router = start_relay(own_runtime, family_server.endpoint());
    ASSERT_NE(own_router, nullptr);
    auto console = new_console();

    console->send_to("hello", own_router->local_endpoint());
    const auto reply = console->receive();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->bytes, "hello");

    const auto senders = family_server.senders();
    ASSERT_EQ(senders.size(), 1U);
    EXPECT_EQ(senders[0].address(), bind_to.address()); // the wildcard of that family, routed
    EXPECT_EQ(senders[0].protocol(), bind_to.protocol());
  }
}

TEST_F(RelayTest, ServerThatIsDownEndsTheSession) {
  const auto nobody = unused_endpoint();
  start(nobody);
  auto console = new_console();
  const auto address = to_string(console->endpoint());

  console->send_to("ping", relay());

  // The ICMP port unreachable comes back as a failed receive on the upstream socket.
  EXPECT_TRUE(log->wait_for_prefix(debug, "upstream recv for " + address + ": ").has_value());
  EXPECT_TRUE(log->wait_for(info, "session closed " + address));
  // Polled, because the closing line alone does not tell whether the session has already left the
  // table.
  EXPECT_TRUE(eventually([&] { return router->session_count() == 0; }));
  EXPECT_FALSE(console->receive(SILENCE).has_value());

  const auto lines = log->records();
  const auto position = [&](const std::string& prefix) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const LogRecord& r) { return r.text.starts_with(prefix); });
  };
  // The records were copied after both lines had been waited for, so this compares their order.
  // Had the receive error not been logged, its position would be the end and the check would fail.
  EXPECT_LT(position("upstream recv for "), position("session closed "));
}

TEST_F(RelayTest, IdleSessionIsReapedAndTheNextDatagramOpensANewOne) {
  // This test runs on the real clock with short periods, so the relay's own timer does the reaping
  // and reap() is not called by hand.
  start({.periods = {.idle_timeout = 100ms, .reap_period = 10ms}});
  auto console = new_console();
  const auto address = to_string(console->endpoint());

  round_trip(*console, "before");
  EXPECT_TRUE(log->wait_for(info, "reaping idle session " + address));
  EXPECT_EQ(router->session_count(), 0U);

  round_trip(*console, "after");
  EXPECT_EQ(log->count(info, new_session_line(*console, server.endpoint())), 2U);
  const auto senders = server.senders();
  ASSERT_EQ(senders.size(), 2U);
  EXPECT_NE(senders[0], senders[1]) << "a new session has a new upstream socket";
}

TEST_F(RelayTest, ServerTrafficAloneKeepsASessionAlive) {
  UdpPeer talker(EchoServer::loopback_v4()); // a server that keeps sending
  // With an hour between automatic passes and a clock moved by hand, the test decides when a pass
  // runs and how old the session is. The idle timeout keeps its default of 60 s.
  const ManualClock clock;
  start(talker.endpoint(),
        {.periods = {.reap_period = std::chrono::hours(1)}, .test = {.now = clock.source()}});
  auto console = new_console();

  console->send_to("join", relay());
  const auto joined = talker.receive();
  ASSERT_TRUE(joined.has_value());
  // Receiving the tick before calling reap() makes sure the relay has handled it. If server
  // traffic did not refresh the entry, the second pass, at 60 s, would remove the session.
  for (int i = 0; i < 5; ++i) { // 5 x 30 s without a word from the console
    clock.advance(30s);
    talker.send_to("tick", joined->from);
    const auto tick = console->receive();
    ASSERT_TRUE(tick.has_value());
    EXPECT_EQ(tick->bytes, "tick");
    EXPECT_EQ(tick->from, relay());
    router->reap();
  }

  EXPECT_EQ(router->session_count(), 1U);
  EXPECT_EQ(log->count(info, "reaping idle session " + to_string(console->endpoint())), 0U);
}

TEST_F(RelayTest, ReapedSessionStillDeliversLateRepliesThenClosesItsSocket) {
  UdpPeer slow_server(EchoServer::loopback_v4());
  const ManualClock clock;
  start(slow_server.endpoint(),
        {.periods = {.reap_period = std::chrono::hours(1)}, .test = {.now = clock.source()}});
  auto console = new_console();
  const auto address = to_string(console->endpoint());

  console->send_to("ping", relay());
  const auto ping = slow_server.receive();
  ASSERT_TRUE(ping.has_value());
  const auto upstream_socket = ping->from;
  // Exactly 60 s idle is enough to reap. The table entry goes, but the session's upstream socket
  // stays open and keeps receiving.
  clock.advance(60s);
  router->reap();
  ASSERT_EQ(log->count(info, "reaping idle session " + address), 1U);

  slow_server.send_to("late pong", upstream_socket);
  const auto late = console->receive();
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->bytes, "late pong");
  EXPECT_EQ(late->from, relay());
  EXPECT_EQ(router->session_count(), 0U) << "a late reply creates no entry";

  // The late reply restarted the quiet period: 59 s later the task still runs.
  clock.advance(59s);
  router->reap();
  EXPECT_FALSE(log->wait_for(info, "session closed " + address, SILENCE));

  // The late reply came at 60 s, so the pass at 119 s finds 59 s of quiet and this one, at 120 s,
  // finds the full 60 s and ends the task.
  clock.advance(1s);
  router->reap();
  ASSERT_TRUE(log->wait_for(info, "session closed " + address));
  EXPECT_EQ(router->session_count(), 0U);
  // Binding the wildcard address to that port fails while the upstream socket holds it. Each try
  // uses a fresh socket, and polling allows for the socket being released a little after the
  // closing line.
  EXPECT_TRUE(eventually([&] {
    asio::io_context io;
    udp::socket rebind(io, upstream_socket.protocol());
    std::error_code in_use;
    rebind.bind({asio::ip::address_v4::any(), upstream_socket.port()}, in_use);
    return !in_use;
  })) << "the upstream port must be free again";
}

TEST_F(RelayTest, ReapPassRemovesAtSixtySecondsAndKeepsFiftyNinePointNine) {
  const ManualClock clock;
  start({.periods = {.reap_period = std::chrono::hours(1)}, .test = {.now = clock.source()}});
  auto console = new_console();
  const auto address = to_string(console->endpoint());
  const auto lines_before = [&] { return log->records().size(); };

  const auto empty_before = lines_before();
  router->reap();
  EXPECT_EQ(lines_before(), empty_before) << "a pass over an empty table logs nothing";

  round_trip(*console, "ping"); // the reply refreshes the entry at the same reading
  // The limit is inclusive: 59.9 s stays and 60.0 s goes. The first pass must not refresh the
  // entry either, or the second would see an age of just 0.1 s.
  clock.advance(59'900ms);
  router->reap();
  EXPECT_EQ(router->session_count(), 1U);

  clock.advance(100ms);
  router->reap();
  EXPECT_EQ(router->session_count(), 0U);
  EXPECT_EQ(log->count(info, "reaping idle session " + address), 1U);
}

TEST_F(RelayTest, EndOfAReapedSessionLeavesTheConsolesNewerSessionAlone) {
  UdpPeer scripted(EchoServer::loopback_v4());
  const ManualClock clock;
  start(scripted.endpoint(),
        {.periods = {.reap_period = std::chrono::hours(1)}, .test = {.now = clock.source()}});
  auto console = new_console();
  const auto address = to_string(console->endpoint());

  console->send_to("one", relay());
  const auto first = scripted.receive();
  ASSERT_TRUE(first.has_value());
  clock.advance(61s);
  router->reap(); // the first session is reaped; its task keeps waiting

  // The console has no entry now, so this opens a second session. The first one's socket is still
  // open, which forces a different source port.
  console->send_to("two", relay());
  const auto second = scripted.receive();
  ASSERT_TRUE(second.has_value());
  ASSERT_NE(second->from, first->from);
  clock.advance(30s);
  console->send_to("three", relay()); // keeps the newer session fresh
  // Waiting for "three" pins its time at 91 s. If the clock moved first, the relay could stamp it
  // later and the session would look fresher than intended.
  ASSERT_TRUE(scripted.receive().has_value());

  clock.advance(31s); // the old task has relayed nothing for a further 60 s
  // At 122 s the old task has been quiet for over 60 s since its reaping and closes, while the
  // newer session is 31 s idle and must survive. Both belong to the same console address, so
  // removing by address alone would take the wrong one.
  router->reap();
  ASSERT_TRUE(log->wait_for(info, "session closed " + address));
  EXPECT_EQ(router->session_count(), 1U);

  console->send_to("four", relay());
  const auto fourth = scripted.receive();
  ASSERT_TRUE(fourth.has_value());
  EXPECT_EQ(fourth->from, second->from);
  EXPECT_EQ(log->count(info, new_session_line(*console, scripted.endpoint())), 2U);
}

TEST_F(RelayTest, ServerAddressOfTheRelayItselfIsRefused) {
  const auto own = unused_endpoint();
  for (const auto& upstream : {own, udp::endpoint(asio::ip::address_v4::any(), own.port())}) {
    SCOPED_TRACE(to_string(upstream));
    const auto refused = Router::bind(runtime.io.get_executor(), own, upstream);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().reason, BindFailure::Reason::points_back);
    EXPECT_EQ(refused.error().error.text(), forwarding_loop_text(upstream));
  }
}

TEST_F(RelayTest, BindFailureNamesTheListenAddress) {
  // The occupant keeps the port in use for the whole test, so the relay's bind fails. The upstream
  // is a different endpoint, so the reason must be the socket and not a forwarding loop.
  UdpPeer occupant(EchoServer::loopback_v4());
  const auto failed =
      Router::bind(runtime.io.get_executor(), occupant.endpoint(), server.endpoint());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().reason, BindFailure::Reason::socket);
  EXPECT_EQ(failed.error().error.text(),
            "binding router socket on " + to_string(occupant.endpoint()));
}

} // namespace
} // namespace tesk::router::testing
