// The link to the server's LAN port with a host that answers as the game does: Reliable packets
// acknowledged as the console they name and handed on once, signals to such a host in Reliable
// packets until acknowledged; this host's own packets and its own discovery port refused.
#include "nethernet/lan_port_link.hpp"

#include "test_support.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace tesk::core {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;

using testing::CONSOLE_ID;
using testing::HOST_ID;
using testing::LOOPBACK;
using testing::OWN_ID;
// Runs a real LanPortLink against a UDP socket that plays the server's host, and checks which
// packets cross in each direction. The link lives on a background thread: the tests post work to
// it, and what it hands on is collected under a mutex. The host's socket is used on the test
// thread only and learns the link's address from the packets it receives, so a test has to call
// introduce before the host can send. This re-send period is short so that repeats come quickly,
// and the waits for silence are measured against it.
constexpr auto RESEND = 150ms;

class LanPortLinkTest : public ::testing::Test {
protected:
  LanPortLinkTest() : host_(host_context_, LOOPBACK) {
    host_.non_blocking(false);
    // The third argument is the endpoint of this PC's own discovery socket. Port 1 keeps it
    // different from the host's port, since open refuses when the two are the same.
    auto link =
        LanPortLink::open(context_.get_executor(), host_.local_endpoint(), {LOOPBACK.address(), 1},
                          [] { return OWN_ID; }, {.resend = RESEND});
    EXPECT_TRUE(link.has_value()) << link.error().text();
    link_ = std::move(*link);
    // Spawned before the thread starts, so the link is ready to receive as soon as the context
    // runs. The callback runs on that thread, hence the lock.
    asio::co_spawn(context_,
                   LanPortLink::run(link_,
                                    [this](proto::DiscoveryPacket packet) {
                                      const std::lock_guard lock(mutex_);
                                      received_.push_back(std::move(packet));
                                    }),
                   asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }
  ~LanPortLinkTest() override {
    // Leaving run before the members are destroyed matters here because the callback writes to
    // mutex_ and received_.
    work_.reset();
    context_.stop();
    thread_.join();
  }

  // The host sends `packet` to the link's socket (known once the link has sent something).
  void host_sends(const proto::DiscoveryPacket& packet) {
    const auto datagram = proto::encode_discovery_packet(packet);
    host_.send_to(asio::buffer(*datagram), link_at_);
  }

  // The next packet the host gets from the link, within `patience`.
  std::optional<proto::DiscoveryPacket> host_receives(std::chrono::milliseconds patience = 3s) {
    const auto until = std::chrono::steady_clock::now() + patience;
    std::array<std::uint8_t, 8192> buffer{};
    // The constructor made the socket blocking; it has to be non-blocking here, or a receive with
    // nothing to read would wait past the patience.
    host_.non_blocking(true);
    while (std::chrono::steady_clock::now() < until) {
      std::error_code error;
      // Also stores the sender in link_at_, which is where host_sends sends to.
      const auto size = host_.receive_from(asio::buffer(buffer), link_at_, 0, error);
      if (!error) {
        auto packet = proto::decode_discovery_packet(std::span(buffer).first(size));
        EXPECT_TRUE(packet.has_value());
        // A packet that cannot be decoded gives nullopt just as a timeout does, but the
        // expectation above has then already failed the test.
        return packet ? std::optional(*packet) : std::nullopt;
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  void link_sends(const proto::DiscoveryPacket& packet) {
    // The link is used on its own thread only, so the send is posted there. The lambda has its own
    // copies of the pointer and the packet, as it may run after this call has returned.
    asio::post(context_, [link = link_, packet] { link->send(packet); });
  }

  // How many of the link's Reliables were acknowledged, read on the link's own thread.
  std::uint64_t acknowledged() {
    std::promise<std::uint64_t> count;
    // Capturing the local promise by reference works because get waits until the value is set.
    // Called on the link's own thread, it would wait for itself forever.
    asio::post(context_, [&] { count.set_value(link_->reliable_counts().acknowledged); });
    return count.get_future().get();
  }

  std::vector<proto::DiscoveryPacket> received() {
    // Returns a copy, so the caller can compare it without holding the lock.
    const std::lock_guard lock(mutex_);
    return received_;
  }

  // The link's Request reaches the host first, so that the host knows where the link is.
  void introduce() {
    link_sends({OWN_ID, proto::DiscoveryRequest{}});
    ASSERT_TRUE(host_receives().has_value()) << "the link's Request did not come";
  }

  // The nonce is fixed at 99 so that the expected Ack can be written out; the sequence is what
  // tells one Reliable from the next.
  static proto::DiscoveryPacket reliable_to_console(std::uint64_t sequence, std::string text) {
    return {HOST_ID, proto::DiscoveryReliable{.recipient = CONSOLE_ID,
                                              .nonce = 99,
                                              .sequence = sequence,
                                              .message_sender = HOST_ID,
                                              .message = {CONSOLE_ID, std::move(text)}}};
  }

  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{context_.get_executor()};
  asio::io_context host_context_;
  udp::socket host_;
  udp::endpoint link_at_;
  std::shared_ptr<LanPortLink> link_;
  std::mutex mutex_;
  std::vector<proto::DiscoveryPacket> received_;
  std::thread thread_;
};

TEST_F(LanPortLinkTest, AHostsReliableAnswerIsAcknowledgedAsTheConsoleAndHandedOnOnce) {
  introduce();
  // The same sequence goes out twice, as when the first Ack was lost. Each copy has to be
  // acknowledged, or the host would go on sending, but only the first may be handed on.
  for (int copy = 0; copy < 2; ++copy) {
    host_sends(reliable_to_console(1, "CONNECTRESPONSE 42 v=0"));
    // The Ack carries the console's id as its sender, not this host's own, because the Reliable
    // was addressed to the console.
    EXPECT_EQ(host_receives(),
              (proto::DiscoveryPacket{CONSOLE_ID, proto::DiscoveryAck{HOST_ID, 99, 1}}))
        << "copy " << copy;
  }
  host_sends({HOST_ID, proto::DiscoveryMessage{CONSOLE_ID, "CANDIDATEADD 42 c"}});
  // Leaves time for the last packet to be handed on, and for a second copy to show up if there
  // were one.
  std::this_thread::sleep_for(200ms);
  // The Reliable arrives unwrapped, as the plain Message it contained, so whoever receives it
  // handles one form only.
  EXPECT_EQ(received(),
            (std::vector<proto::DiscoveryPacket>{
                {HOST_ID, proto::DiscoveryMessage{CONSOLE_ID, "CONNECTRESPONSE 42 v=0"}},
                {HOST_ID, proto::DiscoveryMessage{CONSOLE_ID, "CANDIDATEADD 42 c"}}}));
}

TEST_F(LanPortLinkTest, SignalsToAHostThatSpeaksReliableGoAsReliablesUntilAcknowledged) {
  introduce();
  const proto::DiscoveryPacket offer{CONSOLE_ID,
                                     proto::DiscoveryMessage{HOST_ID, "CONNECTREQUEST 42 v=0"}};
  link_sends(offer);
  EXPECT_EQ(host_receives(), offer) << "before the host spoke Reliable: a plain Message";

  // A Reliable from the host is what switches the link over to sending Reliables itself.
  host_sends(reliable_to_console(1, "CANDIDATEADD 42 c"));
  // Takes the Ack off the socket, so that the next packet read is the link's own signal.
  ASSERT_TRUE(host_receives().has_value()) << "no Ack";
  const proto::DiscoveryPacket candidate{CONSOLE_ID,
                                         proto::DiscoveryMessage{HOST_ID, "CANDIDATEADD 42 d"}};
  link_sends(candidate);
  const auto first = host_receives();
  ASSERT_TRUE(first.has_value());
  const auto* reliable = std::get_if<proto::DiscoveryReliable>(&first->body);
  ASSERT_NE(reliable, nullptr) << "not a Reliable";
  EXPECT_EQ(first->sender, CONSOLE_ID) << "sent as the console";
  EXPECT_EQ(reliable->message_sender, CONSOLE_ID);
  EXPECT_EQ(reliable->message, std::get<proto::DiscoveryMessage>(candidate.body));
  // The second copy has to be equal in every field. A new nonce or sequence would make it a
  // different packet to the host.
  EXPECT_EQ(host_receives(), first) << "not re-sent without an Ack";
  host_sends({HOST_ID, proto::DiscoveryAck{CONSOLE_ID, reliable->nonce, reliable->sequence}});
  // Gives the Ack time to arrive, then reads away copies sent before it did. The loop ends after
  // 10 ms of silence, far less than the 150 ms between copies.
  std::this_thread::sleep_for(50ms);
  while (host_receives(10ms)) {
  }
  // 4 * 150 ms = 600 ms of silence, time in which several more copies would have come.
  EXPECT_FALSE(host_receives(4 * RESEND).has_value()) << "re-sent after its Ack";
  // However many copies were sent, they count as one acknowledged Reliable.
  EXPECT_EQ(acknowledged(), 1U);

  // The server stopped answering; what comes back on the port may speak plain Messages only.
  asio::post(context_, [link = link_] { link->server_gone(); });
  // Posted after server_gone to a context that one thread runs, so the link has gone back to plain
  // Messages by the time it sends this.
  link_sends(offer);
  EXPECT_EQ(host_receives(), offer) << "after the server was gone: a plain Message";
}

// A server on this PC: the port answers with this host's own Response.
TEST_F(LanPortLinkTest, PacketsWithThisHostsOwnIdAreDropped) {
  introduce();
  host_sends({OWN_ID, proto::DiscoveryResponse{{7}}});
  host_sends({OWN_ID, proto::DiscoveryMessage{CONSOLE_ID, "CONNECTREQUEST 1 v=0"}});
  // The only packet with another sender. Its arrival shows that the link was receiving, so the two
  // before it were dropped and not just late.
  host_sends({HOST_ID, proto::DiscoveryResponse{{8}}});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(received(),
            (std::vector<proto::DiscoveryPacket>{{HOST_ID, proto::DiscoveryResponse{{8}}}}));
}

// The context is never run, so open has to refuse by itself, before any packet is exchanged.
TEST(LanPortLinkOpen, NeverToThisPcsOwnDiscoverySocket) {
  asio::io_context context;
  udp::socket own(context, LOOPBACK);
  const auto at = own.local_endpoint();
  const udp::endpoint wildcard(asio::ip::address_v4::any(), at.port());
  for (const auto& listen : {at, wildcard}) {
    const auto link = LanPortLink::open(context.get_executor(), at, listen, [] { return OWN_ID; });
    ASSERT_FALSE(link.has_value()) << "opened to " << listen;
    EXPECT_EQ(link.error().text(), "the server's LAN port 127.0.0.1:" + std::to_string(at.port()) +
                                       " is this PC's own discovery port");
  }
  // The address alone is no reason to refuse: port 1 differs from the port of the discovery
  // socket, so a server on this PC can still be reached.
  EXPECT_TRUE(
      LanPortLink::open(context.get_executor(), {at.address(), 1}, at, [] { return OWN_ID; })
          .has_value())
      << "another port of this PC is no loop";
}

} // namespace
} // namespace tesk::core
