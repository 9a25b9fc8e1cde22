// Gathering a console's offer from its signals: candidates before and after the offer, the quiet
// period, attempts that end or never get an offer, and the limits.
#include "nethernet/join_assembler.hpp"

#include "tesk/proto/sdp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;
using proto::Signal;
using proto::SignalType;
using ::testing::HasSubstr;

const asio::ip::udp::endpoint CONSOLE{asio::ip::make_address("192.168.1.20"), 53000};
// The assembler gets the time as an argument, so the tests move it by hand from this point and
// never sleep.
const Clock::time_point T0{};

// Carries no candidate line, so an attempt with this offer has to wait for the quiet period.
const std::string OFFER =
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
    "a=fingerprint:sha-256 AA:BB\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\na=ice-ufrag:abcd\r\na=ice-pwd:0123456789012345678901\r\n"
    "a=setup:actpass\r\na=mid:0\r\n";
// The bare text as a signal carries it. Inside an SDP it needs "a=" in front and a line end
// behind.
const std::string CANDIDATE_A =
    "candidate:1 1 udp 2130706431 192.168.1.20 53187 typ host generation 0";
const std::string CANDIDATE_B =
    "candidate:2 1 udp 2130706175 192.168.1.20 53188 typ host generation 0";

Signal offer(std::uint64_t connection = 7) {
  return {SignalType::ConnectRequest, connection, OFFER};
}
Signal candidate(const std::string& text, std::uint64_t connection = 7) {
  return {SignalType::CandidateAdd, connection, text};
}

// Each signal starts the quiet period again. The last one comes at 100 ms and the attempt is due
// at 350 ms, so the period is 250 ms; counted from the offer at 10 ms it would have been over by
// 260 ms.
TEST(JoinAssembler, CandidatesBeforeAndAfterTheOfferJoinItOnceTheConsoleIsQuiet) {
  JoinAssembler assembler;
  EXPECT_EQ(assembler.add(1, CONSOLE, candidate(CANDIDATE_A), T0), Gathered::kept);
  EXPECT_EQ(assembler.add(1, CONSOLE, offer(), T0 + 10ms), Gathered::kept);
  EXPECT_EQ(assembler.add(1, CONSOLE, candidate(CANDIDATE_B), T0 + 100ms), Gathered::kept);
  EXPECT_TRUE(assembler.take_ready(T0 + 300ms).empty()) << "the console spoke 200 ms ago";
  EXPECT_EQ(assembler.next_due(), T0 + 350ms);

  // The due time itself is enough: an attempt is ready at 350 ms, not only after it.
  const auto ready = assembler.take_ready(T0 + 350ms);
  ASSERT_EQ(ready.size(), 1U);
  EXPECT_EQ(ready[0].console_id, 1U);
  EXPECT_EQ(ready[0].connection_id, 7U);
  EXPECT_EQ(ready[0].from, CONSOLE);
  EXPECT_EQ(ready[0].added_candidates, 2U);
  const auto candidates = proto::sdp_candidates(ready[0].sdp);
  ASSERT_EQ(candidates.size(), 2U);
  // The candidate that came before the offer is first, so the order of arrival is kept.
  EXPECT_EQ(candidates[0].port, 53187);
  EXPECT_EQ(candidates[1].port, 53188);
  EXPECT_THAT(ready[0].sdp, HasSubstr("a=fingerprint:sha-256 AA:BB\r\n"));
  // Taking an attempt removes it, and with nothing left there is no due time either.
  EXPECT_EQ(assembler.waiting(), 0U);
  EXPECT_FALSE(assembler.next_due().has_value());
}

TEST(JoinAssembler, AnOfferWithCandidatesOfItsOwnGoesAtOnceWithThoseThatCameBefore) {
  JoinAssembler assembler;
  EXPECT_EQ(assembler.add(1, CONSOLE, candidate(CANDIDATE_B), T0), Gathered::kept);
  // A candidate line inside the offer makes the attempt due at the offer's own time, 5 ms, without
  // the 250 ms of quiet.
  EXPECT_EQ(assembler.add(1, CONSOLE,
                          {SignalType::ConnectRequest, 7, OFFER + "a=" + CANDIDATE_A + "\r\n"},
                          T0 + 5ms),
            Gathered::kept);
  EXPECT_EQ(assembler.next_due(), T0 + 5ms);
  const auto ready = assembler.take_ready(T0 + 5ms);
  ASSERT_EQ(ready.size(), 1U) << "werift and the game's newer versions inline every candidate";
  // One is the offer's own candidate, the other was held since T0.
  EXPECT_EQ(proto::sdp_candidates(ready[0].sdp).size(), 2U);
}

// An attempt is known by console id and connection id together; the address is the same
// throughout. The four signals make three attempts: console 1 with 7 and with 8, and console 2
// with 7.
TEST(JoinAssembler, AttemptsOfTwoConsolesAndTwoConnectionsStayApart) {
  JoinAssembler assembler;
  EXPECT_EQ(assembler.add(1, CONSOLE, offer(7), T0), Gathered::kept);
  EXPECT_EQ(assembler.add(1, CONSOLE, offer(8), T0), Gathered::kept);
  EXPECT_EQ(assembler.add(2, CONSOLE, candidate(CANDIDATE_A, 7), T0), Gathered::kept);
  EXPECT_EQ(assembler.add(2, CONSOLE, offer(7), T0), Gathered::kept);
  const auto ready = assembler.take_ready(T0 + 1s);
  ASSERT_EQ(ready.size(), 3U);
  // Summed over all the offers, so the check does not rely on their order. A candidate added to
  // two offers would give 2, a lost one 0.
  std::size_t with_candidate = 0;
  for (const auto& one : ready)
    with_candidate += proto::sdp_candidates(one.sdp).size();
  EXPECT_EQ(with_candidate, 1U) << "console 2's candidate went to console 1's offer";
}

// With two slots, console 1's offer and console 2's orphan fill the table. Console 3's offer
// pushes the orphan out, and then both slots hold offers, so console 4 gets nothing. A signal that
// does not fit its attempt is refused, while one that finds no slot gets full.
TEST(JoinAssembler, RefusalsEndingsAndForgetting) {
  AssemblerLimits limits;
  limits.attempts = 2;
  limits.candidates = 1;
  JoinAssembler assembler(limits);
  EXPECT_EQ(assembler.add(1, CONSOLE, offer(), T0), Gathered::kept);
  EXPECT_EQ(assembler.add(1, CONSOLE, offer(), T0), Gathered::refused)
      << "a second offer for one attempt";
  EXPECT_EQ(assembler.add(1, CONSOLE, candidate(CANDIDATE_A), T0), Gathered::kept);
  EXPECT_EQ(assembler.add(1, CONSOLE, candidate(CANDIDATE_B), T0), Gathered::refused)
      << "over the candidate limit";
  // A ConnectResponse is not taken, even with the ids of a waiting attempt.
  EXPECT_EQ(assembler.add(1, CONSOLE, {SignalType::ConnectResponse, 7, OFFER}, T0),
            Gathered::refused);
  EXPECT_EQ(assembler.add(2, CONSOLE, candidate(CANDIDATE_A, 9), T0), Gathered::kept)
      << "an orphan candidate";
  EXPECT_EQ(assembler.add(3, CONSOLE, offer(), T0), Gathered::kept)
      << "an offer takes the orphan's slot";
  EXPECT_EQ(assembler.add(4, CONSOLE, offer(), T0), Gathered::full) << "over the attempt limit";
  EXPECT_EQ(assembler.add(4, CONSOLE, candidate(CANDIDATE_A), T0), Gathered::full)
      << "offers make room for nothing";

  // A ConnectError ends the attempt with its ids and counts as kept. Sent again for console 3 it
  // finds nothing to end and is refused.
  EXPECT_EQ(assembler.add(1, CONSOLE, {SignalType::ConnectError, 7, "2"}, T0 + 1ms),
            Gathered::kept);
  EXPECT_EQ(assembler.add(3, CONSOLE, {SignalType::ConnectError, 7, "2"}, T0 + 1ms),
            Gathered::kept);
  EXPECT_EQ(assembler.add(3, CONSOLE, {SignalType::ConnectError, 7, "2"}, T0 + 1ms),
            Gathered::refused)
      << "the end of no attempt";
  EXPECT_TRUE(assembler.take_ready(T0 + 5s).empty()) << "the consoles gave up their attempts";
  EXPECT_EQ(assembler.add(2, CONSOLE, candidate(CANDIDATE_A, 9), T0 + 5s), Gathered::kept);
  EXPECT_EQ(assembler.waiting(), 1U) << "the orphan waits for its offer";
  // An attempt without an offer is held for 10 s, here from 5 s to 15 s. When that is over
  // take_ready() drops it and returns nothing for it, so callers see only attempts with an offer.
  EXPECT_EQ(assembler.next_due(), T0 + 15s);
  EXPECT_TRUE(assembler.take_ready(T0 + 15s).empty());
  EXPECT_EQ(assembler.waiting(), 0U) << "an offer that never came is forgotten";
}

// One device sends orphan candidates with new connection ids as fast as it can: it keeps only
// its own few slots, and another console's offer still gets in.
TEST(JoinAssembler, OneDevicesOrphanCandidatesCannotKeepAnotherConsolesOfferOut) {
  const asio::ip::udp::endpoint flooder{asio::ip::make_address("192.168.1.66"), 40000};
  JoinAssembler assembler; // the program's limits
  // Every id is new, so each candidate opens an attempt. Once the address has per_address of them,
  // the next one replaces its oldest and is still kept.
  for (std::uint64_t connection = 1; connection <= 100; ++connection)
    EXPECT_EQ(assembler.add(66, flooder, candidate(CANDIDATE_A, connection), T0), Gathered::kept)
        << "its own oldest orphan makes room";
  EXPECT_EQ(assembler.waiting(), AssemblerLimits{}.per_address);
  EXPECT_EQ(assembler.add(1, CONSOLE, offer(), T0 + 1ms), Gathered::kept);
  const auto ready = assembler.take_ready(T0 + 1s);
  // The flooder's orphans are still waiting at this time, but without an offer they are not handed
  // out.
  ASSERT_EQ(ready.size(), 1U);
  EXPECT_EQ(ready[0].console_id, 1U);
}

// A starting table and the two answers expected from it. The flooder's offer is added first, so
// the other console meets the table as that left it.
struct RoomCase {
  const char* name;
  std::size_t offers_from_flooder; // offers from 192.168.1.66, each its own attempt
  std::size_t orphans_from_others; // orphan candidates of other addresses
  Gathered flooders_next_offer;
  Gathered others_offer;
};

class AssemblerRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(AssemblerRoom, AnAddressHasAFewSlotsAndOnlyOrphansMakeRoom) {
  AssemblerLimits limits;
  limits.attempts = 6;
  limits.per_address = 3;
  JoinAssembler assembler(limits);
  const asio::ip::udp::endpoint flooder{asio::ip::make_address("192.168.1.66"), 40000};
  // Connection ids count up from 0, so the later offer(99) is a new attempt and not a second offer
  // for an old one.
  for (std::uint64_t i = 0; i < GetParam().offers_from_flooder; ++i)
    ASSERT_EQ(assembler.add(66, flooder, offer(i), T0), Gathered::kept);
  for (std::uint64_t i = 0; i < GetParam().orphans_from_others; ++i) {
    const asio::ip::udp::endpoint other{
        asio::ip::make_address_v4(static_cast<std::uint32_t>(0xC0A80200U + i)), 40000};
    ASSERT_EQ(assembler.add(100 + i, other, candidate(CANDIDATE_A), T0 + 1ms), Gathered::kept);
  }
  EXPECT_EQ(assembler.add(66, flooder, offer(99), T0 + 2ms), GetParam().flooders_next_offer);
  EXPECT_EQ(assembler.add(1, CONSOLE, offer(), T0 + 3ms), GetParam().others_offer);
}

// With 6 slots and 3 per address: after 3 offers the flooder's fourth is turned away although 3
// slots are free. With 2 offers and 4 orphans the table is full, yet the flooder's third offer and
// the other console's offer each replace an orphan. With 3 offers and 3 orphans the flooder is at
// its own limit, so orphans elsewhere do not help it, while the other console still takes one's
// place.
INSTANTIATE_TEST_SUITE_P(
    Tables, AssemblerRoom,
    ::testing::Values(RoomCase{"roomForBoth", 1, 0, Gathered::kept, Gathered::kept},
                      RoomCase{"flooderAtItsLimit", 3, 0, Gathered::full, Gathered::kept},
                      RoomCase{"tableFullOfOrphans", 2, 4, Gathered::kept, Gathered::kept},
                      RoomCase{"tableFullOfOffersAndOrphans", 3, 3, Gathered::full,
                               Gathered::kept}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
} // namespace tesk::core
