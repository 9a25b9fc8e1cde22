// Carried joins on a driven clock: a repeat finds what was decided for the first offer, within the
// join's life, with caps per console address and in all.
#include "nethernet/carried_joins.hpp"

#include <gtest/gtest.h>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;
const Clock::time_point T0{};
const auto CONSOLE = asio::ip::make_address("192.168.1.20");
const auto OTHER = asio::ip::make_address("192.168.1.21");
const proto::Signal ANSWER{proto::SignalType::ConnectResponse, 7, "v=0"};

TEST(CarriedJoins, ARepeatFindsTheJoinUnderWayThenItsAnswerUntilItsLifeEnds) {
  CarriedJoins joins(CarriedJoinLimits{.life = 60s, .per_address = 4, .total = 8});
  EXPECT_FALSE(joins.find(1, 7, T0).has_value());
  joins.remember(1, 7, CONSOLE, T0);
  const auto under_way = joins.find(1, 7, T0 + 2ms);
  ASSERT_TRUE(under_way.has_value());
  EXPECT_FALSE(under_way->reply.has_value()) << "nothing decided yet: nothing to answer";
  joins.decide(1, 7, ANSWER);
  const auto answered = joins.find(1, 7, T0 + 300ms);
  ASSERT_TRUE(answered.has_value() && answered->reply.has_value());
  EXPECT_EQ(answered->reply->data, "v=0");
  EXPECT_FALSE(joins.find(1, 8, T0 + 1s).has_value()) << "another connection of the console";
  EXPECT_FALSE(joins.find(2, 7, T0 + 1s).has_value()) << "another console";
  EXPECT_FALSE(joins.find(1, 7, T0 + 60s).has_value()) << "past the join's life";
  joins.decide(9, 9, ANSWER); // of no remembered join: nothing
  EXPECT_FALSE(joins.find(9, 9, T0).has_value());
}

TEST(CarriedJoins, CappedPerAddressAndInAllTheOldestGoingFirst) {
  CarriedJoins joins(CarriedJoinLimits{.life = 60s, .per_address = 2, .total = 3});
  joins.remember(1, 1, CONSOLE, T0);
  joins.remember(1, 2, asio::ip::make_address("::ffff:192.168.1.20"), T0 + 1ms);
  joins.remember(1, 3, CONSOLE, T0 + 2ms); // the address's oldest goes
  EXPECT_FALSE(joins.find(1, 1, T0 + 3ms).has_value());
  EXPECT_TRUE(joins.find(1, 2, T0 + 3ms).has_value());
  joins.remember(2, 1, OTHER, T0 + 3ms);
  joins.remember(3, 1, asio::ip::make_address("192.168.1.22"), T0 + 4ms); // the oldest of all goes
  EXPECT_EQ(joins.size(), 3U);
  EXPECT_FALSE(joins.find(1, 2, T0 + 5ms).has_value());
  EXPECT_TRUE(joins.find(1, 3, T0 + 5ms).has_value());
  EXPECT_TRUE(joins.find(2, 1, T0 + 5ms).has_value());
}

} // namespace
} // namespace tesk::core
