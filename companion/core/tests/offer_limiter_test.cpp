// Offers and Activity lines per console address, on a driven clock.
#include "nethernet/offer_limiter.hpp"

#include <gtest/gtest.h>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;
// Every time below is an offset from this point, so the tests cross periods without sleeping.
const Clock::time_point T0{};
const auto FLOODER = asio::ip::make_address("192.168.1.66");
const auto CONSOLE = asio::ip::make_address("192.168.1.20");

TEST(OfferLimiter, AFewOffersPerAddressAndPeriodTheRestRefusedAndCounted) {
  OfferLimiter limiter; // the program's rates
  const auto offers = OfferRates{}.offers;
  std::size_t taken = 0;
  // The last offer comes at 1999 * 2.5 ms = 4.9975 s, so the flood ends before the new period
  // checked at 10 s.
  for (int i = 0; i < 2000; ++i) // 2,000 offers in 5 s
    taken += limiter.take_offer(FLOODER, T0 + i * 2500us) ? 1U : 0U;
  EXPECT_EQ(taken, offers);
  EXPECT_EQ(limiter.refused(), 2000 - offers);
  EXPECT_TRUE(limiter.take_offer(CONSOLE, T0 + 5s)) << "another console is not held back";
  EXPECT_TRUE(limiter.take_offer(FLOODER, T0 + 10s)) << "a new period";
}

TEST(OfferLimiter, AFewJoinLinesAndOneRefusalPerAddressAndPeriodThenTheCountLeftOut) {
  using Line = OfferLimiter::Line;
  OfferLimiter limiter(OfferRates{.period = 10s, .offers = 10, .lines = 3});
  // A value means the line may be written and tells how many were left out before it; nullopt
  // means it is left out.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(limiter.line(FLOODER, Line::join, T0 + i * 1ms), 0U) << "the period's first few";
  EXPECT_EQ(limiter.line(FLOODER, Line::refusal, T0 + 3ms), 0U) << "refusals count on their own";
  // 500 rounds from 30 ms to 5.02 s, within the first period: each kind leaves out 500 lines,
  // counted separately.
  for (int i = 3; i < 503; ++i) {
    EXPECT_FALSE(limiter.line(FLOODER, Line::join, T0 + i * 10ms).has_value());
    EXPECT_FALSE(limiter.line(FLOODER, Line::refusal, T0 + i * 10ms).has_value());
  }
  EXPECT_EQ(limiter.line(CONSOLE, Line::join, T0 + 5s), 0U)
      << "lines of another console still come";
  EXPECT_EQ(limiter.line(FLOODER, Line::join, T0 + 10s), 500U)
      << "a new period: the count left out";
  // Exactly one period after the first refusal line at 3 ms.
  EXPECT_EQ(limiter.line(FLOODER, Line::refusal, T0 + 10s + 3ms), 500U);
  // The 500 was reported once, at 10 s, so the count starts again from 0.
  EXPECT_EQ(limiter.line(FLOODER, Line::join, T0 + 11s), 0U);
  EXPECT_EQ(limiter.line(FLOODER, Line::join, T0 + 12s), 0U);
  EXPECT_FALSE(limiter.line(FLOODER, Line::join, T0 + 13s).has_value());
  EXPECT_FALSE(limiter.line(FLOODER, Line::refusal, T0 + 13s).has_value());
  // Joins at 10, 11 and 12 s used up the three lines; the one left out at 13 s is reported here.
  EXPECT_EQ(limiter.line(FLOODER, Line::join, T0 + 20s), 1U);
}

TEST(OfferLimiter, RemembersABoundedNumberOfAddresses) {
  // With one offer per 10 s, an address seen before can be taken again at 1 s only if it was
  // forgotten.
  OfferLimiter limiter(OfferRates{.period = 10s, .offers = 1, .addresses = 4});
  for (std::uint32_t i = 0; i < 100; ++i)
    EXPECT_TRUE(limiter.take_offer(asio::ip::make_address_v4(0x0A000000U + i), T0 + i * 1ms));
  // The first address was forgotten long ago: its offer is taken again; the latest one is not.
  EXPECT_TRUE(limiter.take_offer(asio::ip::make_address_v4(0x0A000000U), T0 + 1s));
  EXPECT_FALSE(limiter.take_offer(asio::ip::make_address_v4(0x0A000000U + 99), T0 + 1s));
}

} // namespace
} // namespace tesk::core
