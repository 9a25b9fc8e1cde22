// The per-console count of searches and joins on a driven clock.
#include "diagnosis/search_counter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;
using router::ConsoleStep;

// The time point sits behind a shared pointer, so a test that advances *clock.time also moves the
// time the counter reads. It starts one hour past the epoch, which keeps a noted time distinct
// from a default-constructed time_point.
struct DrivenClock {
  std::shared_ptr<Clock::time_point> time =
      std::make_shared<Clock::time_point>(Clock::time_point{} + 1h);
  auto source() const {
    // Captures a copy of the pointer, not the struct, so the returned function holds the time
    // point alive by itself.
    return [time = time] { return *time; };
  }
};

asio::ip::address address(const char* text) {
  return asio::ip::make_address(text);
}

TEST(SearchCounter, CountsPerConsoleWithFirstAndLastTimeInFirstSeenOrder) {
  DrivenClock clock;
  SearchCounter counter(clock.source());
  const auto start = *clock.time;

  counter.note(address("192.168.1.20"), ConsoleStep::search);
  *clock.time += 2s;
  counter.note(address("192.168.1.21"), ConsoleStep::search);
  *clock.time += 3s;
  counter.note(address("192.168.1.20"), ConsoleStep::search);

  // The first console was noted at start and again after 2 s + 3 s, hence start + 5s; the second
  // only at start + 2s.
  const auto consoles = counter.consoles();
  ASSERT_EQ(consoles.size(), 2U);
  EXPECT_EQ(consoles[0].console, address("192.168.1.20"));
  EXPECT_EQ(consoles[0].searches, 2U);
  EXPECT_EQ(consoles[0].first_search, start);
  EXPECT_EQ(consoles[0].last_search, start + 5s);
  EXPECT_FALSE(consoles[0].joined);
  EXPECT_EQ(consoles[1].console, address("192.168.1.21"));
  EXPECT_EQ(consoles[1].searches, 1U);
  EXPECT_EQ(consoles[1].last_search, start + 2s);
}

TEST(SearchCounter, AJoinMarksTheConsoleWithoutCountingASearch) {
  DrivenClock clock;
  SearchCounter counter(clock.source());

  counter.note(address("192.168.1.20"), ConsoleStep::join);
  auto consoles = counter.consoles();
  ASSERT_EQ(consoles.size(), 1U);
  EXPECT_TRUE(consoles[0].joined);
  EXPECT_EQ(consoles[0].searches, 0U);

  *clock.time += 1s;
  counter.note(address("192.168.1.20"), ConsoleStep::search);
  consoles = counter.consoles();
  EXPECT_EQ(consoles[0].searches, 1U);
  // The entry was created by the join a second earlier, yet the first search time is that of the
  // search itself.
  EXPECT_EQ(consoles[0].first_search, *clock.time);
  EXPECT_TRUE(consoles[0].joined);
}

TEST(SearchCounter, IPv4AndIPv6AddressesAreDifferentConsoles) {
  SearchCounter counter;
  counter.note(address("192.168.1.20"), ConsoleStep::search);
  counter.note(address("fe80::1"), ConsoleStep::search);
  counter.note(address("fe80::1"), ConsoleStep::search);
  const auto consoles = counter.consoles();
  ASSERT_EQ(consoles.size(), 2U);
  EXPECT_EQ(consoles[1].searches, 2U);
}

TEST(SearchCounter, BeyondItsCapacityNewConsolesAreCountedAsUntrackedOnly) {
  SearchCounter counter;
  for (std::size_t i = 0; i < SEARCH_COUNTER_CAPACITY; ++i) {
    const auto host = static_cast<unsigned>(i);
    counter.note(asio::ip::address_v4((10U << 24) | host), ConsoleStep::search);
  }
  counter.note(address("192.168.1.20"), ConsoleStep::search);
  counter.note(address("192.168.1.20"), ConsoleStep::join);
  counter.note(address("10.0.0.0"), ConsoleStep::search); // tracked already: still counted

  const auto consoles = counter.consoles();
  EXPECT_EQ(consoles.size(), SEARCH_COUNTER_CAPACITY);
  EXPECT_EQ(consoles[0].searches, 2U);
  // The search and the join of the one refused address count separately, so this is a number of
  // notes, not of consoles.
  EXPECT_EQ(counter.untracked(), 2U);
}

TEST(SearchCounter, ForeignDatagramsAreOnlyACountAndNoConsole) {
  SearchCounter counter;
  counter.note_foreign(2);
  counter.note_foreign(3);
  EXPECT_EQ(counter.foreign(), 5U);
  EXPECT_TRUE(counter.consoles().empty());
}

TEST(SearchCounter, NotesFromSeveralThreadsAreAllCounted) {
  SearchCounter counter;
  constexpr int PER_THREAD = 2000;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter, t] {
      const auto console = asio::ip::address_v4(0xC0A80100U + static_cast<unsigned>(t % 2));
      for (int i = 0; i < PER_THREAD; ++i)
        counter.note(console, ConsoleStep::search);
    });
  }
  // Destroying a jthread joins it, so all notes are in before the counts are read.
  threads.clear();
  const auto consoles = counter.consoles();
  ASSERT_EQ(consoles.size(), 2U);
  // Which console comes first depends on scheduling, so only the sum is checked: 4 * 2000 = 8000.
  EXPECT_EQ(consoles[0].searches + consoles[1].searches, 4U * PER_THREAD);
}

} // namespace
} // namespace tesk::core
