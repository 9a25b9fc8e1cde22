// Reliable delivery with a driven clock: every copy acknowledged, each Message handed on once,
// the checks, re-sends until acknowledged (at most five tries), and the caps on memory.
#include "nethernet/reliable_delivery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace tesk::core {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;

// The ids and nonces all differ, so a mix-up of sender and recipient, or of the two nonces, shows
// in a comparison. An Ack carries the nonce of the side whose packet it answers: THEIR_NONCE in
// ours, OUR_NONCE in the console's.
constexpr std::uint64_t OWN = 0x0102030405060708;
constexpr std::uint64_t CONSOLE = 0x1122334455667788;
constexpr std::uint64_t THEIR_NONCE = 0x0a0b0c0d0e0f1011;
constexpr std::uint64_t OUR_NONCE = 0x77;

const udp::endpoint CONSOLE_AT{asio::ip::make_address("192.168.1.2"), 50000};

// Builds a packet that passes the checks. Sender and recipient each stand in it twice, once
// outside and once with the inner message, and the copies agree; the refused cases below break one
// of them at a time.
proto::DiscoveryPacket reliable(std::uint64_t sequence, std::string text = "CANDIDATEADD 42 c",
                                std::uint64_t sender = CONSOLE, std::uint64_t recipient = OWN) {
  return {sender, proto::DiscoveryReliable{.recipient = recipient,
                                           .nonce = THEIR_NONCE,
                                           .sequence = sequence,
                                           .message_sender = sender,
                                           .message = {recipient, std::move(text)}}};
}

// What a caller hands to prepare(): a plain Message, which comes back either unchanged or wrapped
// as a Reliable.
proto::DiscoveryPacket message_to_console(std::string text) {
  return {OWN, proto::DiscoveryMessage{CONSOLE, std::move(text)}};
}

// std::get throws when the packet holds another kind of body, so a wrong kind fails the test
// instead of being read as a Reliable.
const proto::DiscoveryReliable& as_reliable(const proto::DiscoveryPacket& packet) {
  return std::get<proto::DiscoveryReliable>(packet.body);
}

// Time is passed into each call, so the tests move now_ instead of sleeping. It starts 1000 h
// after the clock's epoch, which leaves room for times before it.
class ReliableDeliveryTest : public ::testing::Test {
protected:
  ReliableDelivery delivery_{OUR_NONCE};
  Clock::time_point now_ = Clock::time_point{} + 1000h;
};

// The Ack must go out for duplicates too: a copy may mean that the earlier Ack was lost, and
// without a new one the console would keep sending. Only the first copy yields the inner Message.
TEST_F(ReliableDeliveryTest, EveryCopyIsAcknowledgedAndItsMessageHandedOnOnce) {
  for (int copy = 0; copy < 3; ++copy) {
    const auto got = delivery_.receive(reliable(1), CONSOLE_AT, OWN, now_);
    ASSERT_TRUE(got.ack.has_value()) << "copy " << copy;
    EXPECT_EQ(*got.ack,
              (proto::DiscoveryPacket{OWN, proto::DiscoveryAck{CONSOLE, THEIR_NONCE, 1}}));
    EXPECT_EQ(got.packet.has_value(), copy == 0) << "copy " << copy;
    if (got.packet) {
      EXPECT_EQ(*got.packet, (proto::DiscoveryPacket{
                                 CONSOLE, proto::DiscoveryMessage{OWN, "CANDIDATEADD 42 c"}}));
    }
    now_ += 500ms;
  }
  EXPECT_EQ(delivery_.counts().duplicates, 2U);
  // The next sequence is new; after 15 s the first one is forgotten and handed on again.
  EXPECT_TRUE(delivery_.receive(reliable(2), CONSOLE_AT, OWN, now_).packet.has_value());
  // Sequence 1 first came at 0 s and its last copy at 1 s; now it is 15.5 s. It counts as new
  // although that last copy is only 14.5 s old, so duplicates do not extend the memory. Sequence 2
  // came at 1.5 s, is 14 s old and is still known.
  now_ += 14s;
  EXPECT_FALSE(delivery_.receive(reliable(2), CONSOLE_AT, OWN, now_).packet.has_value());
  EXPECT_TRUE(delivery_.receive(reliable(1), CONSOLE_AT, OWN, now_).packet.has_value());
}

TEST_F(ReliableDeliveryTest, PlainPacketsPassAsTheyCame) {
  const proto::DiscoveryPacket plain{CONSOLE, proto::DiscoveryMessage{OWN, "CONNECTREQUEST 1 v=0"}};
  // The same plain Message is handed on both times: without a sequence there is nothing to tell a
  // copy by, and no Ack is due.
  for (int copy = 0; copy < 2; ++copy) {
    const auto got = delivery_.receive(plain, CONSOLE_AT, OWN, now_);
    EXPECT_FALSE(got.ack.has_value());
    EXPECT_EQ(got.packet, plain);
  }
  EXPECT_EQ(delivery_.prepare(message_to_console("CONNECTRESPONSE 1 v=0"), CONSOLE_AT, now_),
            message_to_console("CONNECTRESPONSE 1 v=0"))
      << "a console that sent plain Messages gets plain Messages";
  // A plain answer is not kept for sending again.
  EXPECT_EQ(delivery_.pending(), 0U);
}

struct CheckCase {
  const char* what;
  proto::DiscoveryPacket packet;
};

class ReliableChecks : public ReliableDeliveryTest,
                       public ::testing::WithParamInterface<CheckCase> {};

// A refused packet must leave no trace but the count. In particular it must not mark the console
// as speaking Reliable, or answers to that console would change form because of a packet that
// failed the checks.
TEST_P(ReliableChecks, FailingOnesGetNoAckAndAreNotHandedOn) {
  const auto got = delivery_.receive(GetParam().packet, CONSOLE_AT, OWN, now_);
  EXPECT_FALSE(got.ack.has_value());
  EXPECT_FALSE(got.packet.has_value());
  EXPECT_EQ(delivery_.counts().refused, 1U);
  EXPECT_FALSE(delivery_.speaks_reliable(CONSOLE, now_));
}

// Takes the packet by value and lets `change` edit its Reliable body, so each case differs from a
// valid packet in just the field it names.
proto::DiscoveryPacket with(proto::DiscoveryPacket packet, auto change) {
  change(std::get<proto::DiscoveryReliable>(packet.body));
  return packet;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReliableChecks,
    ::testing::Values(CheckCase{"for another host", reliable(1, "x", CONSOLE, OWN + 1)},
                      CheckCase{"Message for another recipient",
                                with(reliable(1), [](auto& r) { r.message.recipient = OWN + 1; })},
                      CheckCase{
                          "Message from another sender",
                          with(reliable(1), [](auto& r) { r.message_sender = CONSOLE + 1; })}),
    [](const auto& test) {
      // The descriptions contain spaces, which gtest does not accept in test names, so they are
      // taken out here.
      std::string name = test.param.what;
      std::erase(name, ' ');
      return name;
    });

// With no own id to compare with, the recipient check cannot apply. The Ack then borrows the id
// the packet was addressed to: a packet from 777 to 4242 is acknowledged as from 4242 to 777.
TEST_F(ReliableDeliveryTest, WithoutAnOwnIdAnyRecipientIsAcknowledgedAsItself) {
  const auto got = delivery_.receive(reliable(1, "x", 777, 4242), CONSOLE_AT, std::nullopt, now_);
  ASSERT_TRUE(got.ack.has_value());
  EXPECT_EQ(got.ack->sender, 4242U);
  EXPECT_EQ(std::get<proto::DiscoveryAck>(got.ack->body).recipient, 777U);
}

TEST_F(ReliableDeliveryTest, AConsoleThatSpokeReliableIsAnsweredReliablyUntilAcknowledged) {
  // This receive is what switches prepare() to Reliable for the console; without it both answers
  // below would stay plain.
  ASSERT_TRUE(delivery_.receive(reliable(1), CONSOLE_AT, OWN, now_).packet.has_value());
  const auto first =
      delivery_.prepare(message_to_console("CONNECTRESPONSE 42 v=0"), CONSOLE_AT, now_);
  const auto second = delivery_.prepare(message_to_console("CANDIDATEADD 42 c"), CONSOLE_AT, now_);
  ASSERT_TRUE(std::holds_alternative<proto::DiscoveryReliable>(first.body));
  EXPECT_EQ(first.sender, OWN);
  EXPECT_EQ(as_reliable(first),
            (proto::DiscoveryReliable{.recipient = CONSOLE,
                                      .nonce = OUR_NONCE,
                                      .sequence = 1,
                                      .message_sender = OWN,
                                      .message = {CONSOLE, "CONNECTRESPONSE 42 v=0"}}));
  EXPECT_EQ(as_reliable(second).nonce, OUR_NONCE) << "one nonce";
  EXPECT_EQ(as_reliable(second).sequence, 2U) << "a rising sequence";
  // Both packets went out at now_, so both fall due one second later and not a millisecond before.
  EXPECT_EQ(delivery_.next_due(), now_ + 1s);
  EXPECT_TRUE(delivery_.due(now_ + 999ms).empty());

  now_ += 1s;
  auto resent = delivery_.due(now_);
  ASSERT_EQ(resent.size(), 2U);
  EXPECT_EQ(resent[0].packet, first) << "the same packet, sequence and all";
  EXPECT_EQ(resent[0].to, CONSOLE_AT);

  // The console's Ack of the first stops its re-sends; an Ack from anyone else does not.
  const proto::DiscoveryPacket forged{CONSOLE + 1, proto::DiscoveryAck{OWN, OUR_NONCE, 2}};
  // The forged Ack has the right nonce and names sequence 2, which is pending; only its sender is
  // wrong. That sequence 2 is still sent again below shows that it was ignored.
  EXPECT_FALSE(delivery_.receive(forged, CONSOLE_AT, OWN, now_).packet.has_value());
  const proto::DiscoveryPacket ack{CONSOLE, proto::DiscoveryAck{OWN, OUR_NONCE, 1}};
  const auto got = delivery_.receive(ack, CONSOLE_AT, OWN, now_);
  EXPECT_FALSE(got.ack.has_value());
  EXPECT_FALSE(got.packet.has_value());
  // Only the genuine Ack is counted.
  EXPECT_EQ(delivery_.counts().acknowledged, 1U);
  now_ += 1s;
  resent = delivery_.due(now_);
  // Of the two pending packets the acknowledged sequence 1 is gone, and the other goes out once
  // more.
  ASSERT_EQ(resent.size(), 1U);
  EXPECT_EQ(as_reliable(resent[0].packet).sequence, 2U);
}

TEST_F(ReliableDeliveryTest, AnUnacknowledgedReliableGoesFiveTimesOneSecondApart) {
  (void)delivery_.receive(reliable(1), CONSOLE_AT, OWN, now_);
  const auto start = now_;
  (void)delivery_.prepare(message_to_console("CONNECTERROR 42 15"), CONSOLE_AT, now_);
  // Starts at 1 because the packet returned by prepare() is itself the first try. Four more at 1,
  // 2, 3 and 4 s make five.
  int sends = 1;
  std::vector<Clock::duration> at;
  // Jumps the clock to each due time. The loop ends only when next_due() is empty, so it also
  // proves that an unanswered packet is dropped in the end; a round that returns no packets adds
  // nothing to the count.
  while (const auto next = delivery_.next_due()) {
    now_ = *next;
    for (const auto& out : delivery_.due(now_)) {
      (void)out;
      ++sends;
      at.push_back(now_ - start);
    }
  }
  EXPECT_EQ(sends, 5);
  EXPECT_EQ(at, (std::vector<Clock::duration>{1s, 2s, 3s, 4s}));
  EXPECT_EQ(delivery_.counts().given_up, 1U);
  EXPECT_EQ(delivery_.pending(), 0U);
}

TEST_F(ReliableDeliveryTest, AConsoleSilentForAMinuteGetsPlainMessagesAgain) {
  (void)delivery_.receive(reliable(1), CONSOLE_AT, OWN, now_);
  // The minute ends exactly at 60 s: at 59 s the console still counts as speaking Reliable, at 60
  // s no longer.
  EXPECT_TRUE(delivery_.speaks_reliable(CONSOLE, now_ + 59s));
  EXPECT_FALSE(delivery_.speaks_reliable(CONSOLE, now_ + 60s));
  EXPECT_TRUE(std::holds_alternative<proto::DiscoveryMessage>(
      delivery_.prepare(message_to_console("CANDIDATEADD 1 c"), CONSOLE_AT, now_ + 61s).body));
}

TEST(ReliableDeliveryCaps, RememberedKeysHaveAPerAddressAndATotalCapOldestOutFirst) {
  // The caps set here are small enough to reach by hand; those not named keep their defaults.
  ReliableDelivery delivery(OUR_NONCE, {.keys_per_address = 4, .keys = 6});
  const auto now = Clock::time_point{} + 1000h;
  const udp::endpoint other{asio::ip::make_address("192.168.1.3"), 50000};
  for (std::uint64_t sequence = 1; sequence <= 6; ++sequence)
    ASSERT_TRUE(delivery.receive(reliable(sequence), CONSOLE_AT, OWN, now).packet.has_value());
  // Sequences 1 to 6 came from one address with room for 4, so 3 to 6 are left and two have been
  // dropped. All came at the same instant, so the oldest is told by order of arrival.
  EXPECT_EQ(delivery.remembered_keys(), 4U) << "one address holds at most 4";
  // Sequences 1 and 2 went first: a copy of 3 is still a duplicate, one of 1 is new again.
  EXPECT_FALSE(delivery.receive(reliable(3), CONSOLE_AT, OWN, now).packet.has_value());
  for (std::uint64_t sequence = 1; sequence <= 3; ++sequence)
    (void)delivery.receive(reliable(sequence, "x", CONSOLE + 1), other, OWN, now);
  // Four keys of the first address and three of the second would make seven, so the total cap
  // drops one more. With the two from before that gives at least 3 dropped.
  EXPECT_EQ(delivery.remembered_keys(), 6U) << "at most 6 in all";
  EXPECT_GE(delivery.counts().keys_dropped, 3U);
}

TEST(ReliableDeliveryCaps, PendingReSendsHaveAPerAddressAndATotalCap) {
  ReliableDelivery delivery(OUR_NONCE, {.pending_per_address = 3, .pending = 5});
  const auto now = Clock::time_point{} + 1000h;
  (void)delivery.receive(reliable(1), CONSOLE_AT, OWN, now);
  // Four packets against a limit of 3 for the address: sequence 1 is dropped, and 2, 3 and 4
  // remain to be sent again.
  for (int i = 0; i < 4; ++i)
    (void)delivery.prepare(message_to_console("CANDIDATEADD 1 c" + std::to_string(i)), CONSOLE_AT,
                           now);
  EXPECT_EQ(delivery.pending(), 3U);
  const auto due = delivery.due(now + 1s);
  ASSERT_EQ(due.size(), 3U);
  EXPECT_EQ(as_reliable(due[0].packet).sequence, 2U) << "the oldest went first";

  const udp::endpoint other{asio::ip::make_address("192.168.1.3"), 50000};
  (void)delivery.receive(reliable(1, "x", CONSOLE + 1), other, OWN, now);
  // The second address is within its own limit with 3, but 3 and 3 exceed the total of 5, so one
  // more goes. That is the second of the two drops counted below.
  for (int i = 0; i < 3; ++i)
    (void)delivery.prepare({OWN, proto::DiscoveryMessage{CONSOLE + 1, "CANDIDATEADD 2 c"}}, other,
                           now);
  EXPECT_EQ(delivery.pending(), 5U);
  EXPECT_EQ(delivery.counts().pending_dropped, 2U);
}

TEST(ReliableDeliveryCaps, PeersThatSpokeReliableHaveAPerAddressCap) {
  // Three peers fit the total of 3, so only the limit of 2 for one address can push one out.
  ReliableDelivery delivery(OUR_NONCE, {.peers_per_address = 2, .peers = 3});
  auto now = Clock::time_point{} + 1000h;
  for (std::uint64_t peer = 1; peer <= 3; ++peer) {
    (void)delivery.receive(reliable(1, "x", peer), CONSOLE_AT, OWN, now);
    // Gives each peer its own time, so it is clear which one is the oldest.
    now += 1ms;
  }
  EXPECT_FALSE(delivery.speaks_reliable(1, now)) << "the oldest of the address went";
  EXPECT_TRUE(delivery.speaks_reliable(2, now));
  EXPECT_TRUE(delivery.speaks_reliable(3, now));
}

} // namespace
} // namespace tesk::core
