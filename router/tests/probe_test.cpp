/*
 * Runs the probe against real UDP sockets on loopback and checks what it sends, what it reads from
 * a pong and how it reports each failure. A test gives FakeServer the bytes to answer with, built
 * by pong_bytes or by hand, and run_probe drives the coroutine to its end on a context of its own.
 * The server answers from its own thread and handles a single datagram, so each probe gets a fresh
 * FakeServer. Failures are compared by text and by kind.
 */
#include "tesk/router/probe.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tesk::router {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;

// Builds a pong around `status`: id (1 byte), time (8), GUID (8), magic (16) and the status length
// (2), 35 bytes before the status itself.
std::vector<std::uint8_t> pong_bytes(std::string_view status) {
  std::vector<std::uint8_t> out = {0x1C};
  for (int i = 0; i < 8; ++i)
    out.push_back(0x11); // echoed time
  for (int i = 0; i < 8; ++i)
    out.push_back(0x22); // server GUID
  out.insert(out.end(), proto::OFFLINE_MAGIC.begin(), proto::OFFLINE_MAGIC.end());
  // The length is big-endian, at offsets 33 and 34: a status of 2013 bytes gives 0x07 0xDD.
  out.push_back(static_cast<std::uint8_t>(status.size() >> 8U));
  out.push_back(static_cast<std::uint8_t>(status.size() & 0xFFU));
  out.insert(out.end(), status.begin(), status.end());
  return out;
}

// A game server stand-in on loopback: reads one datagram and answers with `reply`, if any.
class FakeServer {
public:
  explicit FakeServer(std::optional<std::vector<std::uint8_t>> reply,
                      const asio::ip::address& address = asio::ip::make_address("127.0.0.1"))
      : socket_(context_, udp::endpoint(address, 0)), reply_(std::move(reply)),
        thread_([this] { serve(); }) {}
  ~FakeServer() {
    // Wake a receive that is still waiting, then let the thread finish before the socket goes.
    asio::error_code ec;
    // Takes the server's own protocol, so that the wake-up reaches an IPv6 server as well as an
    // IPv4 one. If the server has already had its datagram, this one is simply never read.
    udp::socket waker(context_, endpoint().protocol());
    waker.send_to(asio::buffer("x", 1), endpoint(), 0, ec);
    thread_.join();
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  udp::endpoint endpoint() const { return socket_.local_endpoint(); }
  // What the probe sent and from where; valid once the probe has finished.
  std::vector<std::uint8_t> received;
  udp::endpoint sender;

private:
  // Fills `sender` and `received` before it answers, so a probe that has its reply leaves both
  // ready for the test to read.
  void serve() {
    std::vector<std::uint8_t> buffer(4096);
    asio::error_code ec;
    const auto n = socket_.receive_from(asio::buffer(buffer), sender, 0, ec);
    if (ec) return;
    received.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    // No reply means silence, which the timeout test needs; an empty vector is still a reply and
    // goes out as a datagram of length 0.
    if (reply_) socket_.send_to(asio::buffer(*reply_), sender, 0, ec);
  }

  asio::io_context context_;
  udp::socket socket_;
  std::optional<std::vector<std::uint8_t>> reply_;
  // Declared last, so the thread starts when the socket, the reply and the public fields it uses
  // have been constructed.
  std::thread thread_;
};

// run() returns once the probe has finished and nothing is left pending on the context, so get()
// finds the result ready and does not block.
ProbeResult run_probe(const udp::endpoint& server, std::chrono::milliseconds timeout) {
  asio::io_context context;
  auto result = asio::co_spawn(context, probe(server, timeout), asio::use_future);
  context.run();
  return result.get();
}

const std::string STATUS =
    "MCPE;Dedicated Server;594;1.20.81;3;10;1234;Bedrock level;Survival;1;19132;19133;";

TEST(Probe, ReturnsTheServersPong) {
  FakeServer server(pong_bytes(STATUS));
  const auto result = run_probe(server.endpoint(), 2s);
  ASSERT_TRUE(result) << result.error().text();
  // The GUID field is eight bytes of 0x22, told apart from the echoed time's 0x11: reading the
  // wrong field would show here.
  EXPECT_EQ(result->server_guid, 0x2222222222222222ULL);
  EXPECT_EQ(result->motd.name, "Dedicated Server");
  EXPECT_EQ(result->motd.version, "1.20.81");
  EXPECT_EQ(result->motd.players, 3U);
  EXPECT_EQ(result->motd.max_players, 10U);
}

TEST(Probe, SendsOneUnconnectedPingWithTheProbeGuidAndTheTime) {
  FakeServer server(pong_bytes(STATUS));
  // The clock is read before and after the probe, in the ping's unit of milliseconds, so the time
  // sent can be checked without knowing it exactly.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  ASSERT_TRUE(run_probe(server.endpoint(), 2s));
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // 33 bytes: id (1), time (8), magic (16) and the probe's GUID (8), which starts at offset 25.
  ASSERT_EQ(server.received.size(), 33U);
  EXPECT_EQ(server.received[0], 0x01);
  // Reads the time as a big-endian number, most significant byte first.
  std::int64_t time = 0;
  for (std::size_t i = 1; i < 9; ++i)
    time = time * 256 + server.received[i];
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  EXPECT_TRUE(std::equal(proto::OFFLINE_MAGIC.begin(), proto::OFFLINE_MAGIC.end(),
                         server.received.begin() + 9));
  EXPECT_EQ(std::string(server.received.begin() + 25, server.received.end()), "teskrout");
}

TEST(Probe, FailureMessagesForBadReplies) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> reply;
    std::string message;
    ProbeFailure kind;
  };
  auto overrun = pong_bytes(STATUS);
  // Offset 34 is the low byte of the status length. STATUS has 81 bytes, so the datagram has 35 +
  // 81 = 116 while its length field now claims 82.
  overrun[34] = static_cast<std::uint8_t>(overrun[34] + 1);
  // A server whose LAN visibility is off: the pong's header alone, or a status of length 0.
  const auto bare = pong_bytes("");
  // 33 bytes end right after the magic, so the two length bytes are missing too.
  const std::vector<std::uint8_t> header(bare.begin(), bare.begin() + 33);
  // The same text can come with different kinds: a wrong id and a pong cut off after its header
  // read alike, but only the second is hidden_status. A status of length 0 counts as one empty
  // field.
  const std::vector<Case> cases = {
      {"unconnected ping echoed",
       {0x01, 0, 0, 0},
       "reply was not a RakNet pong",
       ProbeFailure::not_a_pong},
      {"empty datagram", {}, "reply was not a RakNet pong", ProbeFailure::not_a_pong},
      {"five fields", pong_bytes("MCPE;x;1;1.0;2"),
       "MOTD has 5 fields, need at least 6: MCPE;x;1;1.0;2", ProbeFailure::bad_status},
      {"length beyond the datagram", overrun,
       "MOTD length " + std::to_string(STATUS.size() + 1) + " overruns " +
           std::to_string(overrun.size()) + " byte datagram",
       ProbeFailure::bad_status},
      {"33-byte pong without a status", header, "reply was not a RakNet pong",
       ProbeFailure::hidden_status},
      {"status of length 0", bare,
       "MOTD has 1 fields, need at least 6: ", ProbeFailure::hidden_status},
  };
  for (const auto& c : cases) {
    FakeServer server(c.reply);
    const auto result = run_probe(server.endpoint(), 2s);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().text(), c.message) << c.name;
    EXPECT_EQ(result.error().kind(), c.kind) << c.name;
    EXPECT_TRUE(result.error().causes().empty()) << c.name;
  }
}

TEST(Probe, ReplyBufferHolds2048Bytes) {
  // 35 bytes of pong header leave 2013 bytes of status string in 2048.
  const std::string head = "MCPE;";
  const std::string tail = ";594;1.20.81;3;10";
  // The head takes 5 bytes and the tail 17, which leaves 1991 for the name. The status has exactly
  // the six fields that are required, so nothing but its size is put to the test.
  const std::string longest = head + std::string(2013 - head.size() - tail.size(), 'n') + tail;
  {
    FakeServer server(pong_bytes(longest));
    const auto result = run_probe(server.endpoint(), 2s);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->motd.name.size(), 2013 - head.size() - tail.size());
  }
  {
    // One byte more: the receive delivers the first 2048 bytes, and the status is cut short.
    const std::string too_long = head + "n" + longest.substr(head.size());
    FakeServer server(pong_bytes(too_long));
    const auto result = run_probe(server.endpoint(), 2s);
    ASSERT_FALSE(result);
    // The length field still says 2014, but only 2048 - 35 = 2013 bytes of status arrived.
    EXPECT_EQ(result.error().text(), "MOTD length 2014 overruns 2048 byte datagram");
  }
}

TEST(Probe, SilentServerTimesOutAndTheSocketIsClosed) {
  FakeServer server(std::nullopt);
  const auto started = std::chrono::steady_clock::now();
  const auto result = run_probe(server.endpoint(), 200ms);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "probe timed out");
  EXPECT_EQ(result.error().kind(), ProbeFailure::timed_out);
  EXPECT_TRUE(result.error().causes().empty());
  // The lower bound shows that the probe waited its full timeout; the upper one is loose, to allow
  // for a busy machine.
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 3s);
  // The probe's own port is free again.
  asio::io_context context;
  udp::socket again(context, udp::v4());
  asio::error_code ec;
  // Binds the very address and port the probe sent from, which would fail if its socket were still
  // open.
  again.bind(server.sender, ec);
  EXPECT_FALSE(ec) << ec.message();
}

TEST(Probe, ClosedPortFailsTheReceive) {
  // Leaving the block closes the socket, so the port is a real one on which nothing listens any
  // more. The refusal comes out of the probe's receive, with the system's error as its cause,
  // instead of a timeout.
  udp::endpoint closed;
  {
    asio::io_context context;
    udp::socket taken(context, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    closed = taken.local_endpoint();
  }
  const auto result = run_probe(closed, 2s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "probe recv");
  EXPECT_EQ(result.error().kind(), ProbeFailure::refused);
  EXPECT_EQ(result.error().causes().size(), 1U);
}

TEST(Probe, Ipv6ServerIsProbedFromAnIpv6Socket) {
  asio::io_context context;
  // A host may open IPv6 sockets and still have no ::1, so binding is tried as well; either
  // failure skips the test.
  asio::error_code ec;
  udp::socket check(context);
  check.open(udp::v6(), ec);
  if (!ec) check.bind(udp::endpoint(asio::ip::make_address("::1"), 0), ec);
  if (ec) GTEST_SKIP() << "no IPv6 loopback: " << ec.message();
  check.close();

  FakeServer server(pong_bytes(STATUS), asio::ip::make_address("::1"));
  const auto result = run_probe(server.endpoint(), 2s);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_TRUE(server.sender.address().is_v6());
}

} // namespace
} // namespace tesk::router
