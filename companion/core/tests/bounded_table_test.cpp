// The bounded table: caps per group and in total, the oldest entry that may give way leaving
// first, and a refusal when none may.
#include "shared/bounded_table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;
using Table = BoundedTable<int, char, std::string>;
const Clock::time_point T0{};

const auto ANY = [](const Table::Entry&) { return true; };
const auto NONE = [](const Table::Entry&) { return false; };
// Only entries whose value is "orphan" may give way.
const auto ORPHANS = [](const Table::Entry& one) { return one.value == "orphan"; };

TEST(BoundedTable, AFullGroupMakesRoomFromItsOwnOldestThatMayGo) {
  Table table(TableCaps{.per_group = 2, .total = 10});
  table.add(1, 'a', T0 + 2ms, "orphan", ANY);
  table.add(2, 'a', T0 + 1ms, "orphan", ANY); // older, though added later
  table.add(3, 'b', T0, "orphan", ANY);       // oldest of all, but another group's
  ASSERT_NE(table.add(4, 'a', T0 + 3ms, "offer", ORPHANS), table.end());
  EXPECT_EQ(table.find(2), table.end()) << "the group's oldest that may go";
  EXPECT_NE(table.find(1), table.end());
  EXPECT_NE(table.find(3), table.end()) << "another group's entry stays";
  EXPECT_EQ(table.add(5, 'a', T0 + 4ms, "offer",
                      [](const Table::Entry& one) { return one.value == "nothing here"; }),
            table.end())
      << "a full group where none may go refuses";
  EXPECT_EQ(table.given_way(), 1U) << "a refusal makes no room";
}

// A renewed entry counts from its new stamp: the quietest leaves, not the first added.
TEST(BoundedTable, ARenewedEntryIsNoLongerTheOldest) {
  Table table(TableCaps{.per_group = 2, .total = 2});
  table.add(1, 'a', T0, "first", ANY);
  table.add(2, 'a', T0 + 1ms, "second", ANY);
  table.find(1)->second.stamp = T0 + 2ms;
  ASSERT_NE(table.add(3, 'a', T0 + 3ms, "third", ANY), table.end());
  EXPECT_NE(table.find(1), table.end()) << "renewed after the second was added";
  EXPECT_EQ(table.find(2), table.end());
}

TEST(BoundedTable, AFullTableMakesRoomFromTheOldestOfAnyGroupOrRefuses) {
  Table table(TableCaps{.per_group = 5, .total = 3});
  table.add(1, 'a', T0 + 1ms, "offer", ANY);
  table.add(2, 'b', T0 + 2ms, "orphan", ANY);
  table.add(3, 'c', T0 + 3ms, "orphan", ANY);
  ASSERT_NE(table.add(4, 'd', T0 + 4ms, "offer", ORPHANS), table.end());
  EXPECT_EQ(table.size(), 3U);
  EXPECT_EQ(table.find(2), table.end()) << "the oldest orphan, not the older offer";
  EXPECT_NE(table.find(1), table.end());
  ASSERT_NE(table.add(5, 'e', T0 + 5ms, "offer", ORPHANS), table.end());
  EXPECT_EQ(table.add(6, 'f', T0 + 6ms, "offer", ORPHANS), table.end()) << "only offers left";
  EXPECT_EQ(table.add(6, 'f', T0 + 6ms, "offer", NONE), table.end());
  table.erase_if([](const Table::Entry& one) { return one.stamp < T0 + 2ms; });
  EXPECT_NE(table.add(6, 'f', T0 + 6ms, "offer", NONE), table.end()) << "room once one left";
}

} // namespace
} // namespace tesk::core
