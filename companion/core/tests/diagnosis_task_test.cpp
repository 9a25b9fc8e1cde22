// The diagnosis task's pass on a driven clock, with a fake firewall and fake LAN addresses: the
// searches and first-search lines it writes, and the hints it logs, each once.
#include "diagnosis/diagnosis_task.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;
using platform::Finding;
using platform::FirewallFindings;
using router::ConsoleStep;
using Clock = std::chrono::steady_clock;

// Hands back the findings it was given and counts the calls, so a test can show that the firewall
// is read when a hint needs it and left alone otherwise.
class FakeFirewall final : public platform::FirewallReader {
public:
  explicit FakeFirewall(FirewallFindings findings) : findings_(findings) {}
  [[nodiscard]] FirewallFindings read() const override {
    ++reads;
    return findings_;
  }
  mutable std::atomic<int> reads{0};

private:
  FirewallFindings findings_;
};

class DiagnosisTest : public ::testing::Test {
protected:
  // The no-search hint needs a server that answers, so the shared state begins with one; tests of
  // other states overwrite it before the ticks.
  DiagnosisTest() {
    state.update([](ServiceState& s) {
      s.reachable = true;
      s.latency_ms = 4;
      s.server_version = "1.21.50";
      s.transport = Transport::raknet;
    });
  }

  Diagnosis make(FirewallFindings findings = {}) {
    firewall = std::make_shared<FakeFirewall>(findings);
    return Diagnosis(counter,
                     {.firewall = firewall,
                      .lan_addresses =
                          [] {
                            return std::vector<net::LanAddress>{
                                {asio::ip::make_address_v4("192.168.1.10"), "Wi-Fi", true, false}};
                          }},
                     HINT_WAIT, start);
  }

  std::vector<std::string> log() const {
    const auto s = state.snapshot();
    return {s.log.begin(), s.log.end()};
  }

  std::size_t lines_starting(const std::string& prefix) const {
    const auto lines = log();
    return static_cast<std::size_t>(std::ranges::count_if(
        lines, [&](const std::string& line) { return line.starts_with(prefix); }));
  }

  const Clock::time_point start = Clock::time_point{} + 1h;
  Clock::time_point now = start;
  // The counter stamps a note with the fixture's now through this lambda, so a test moves now
  // before it notes. It captures this, so the counter must not be used after the fixture is gone.
  // The ticks get their time as an argument and may run ahead of now.
  std::shared_ptr<SearchCounter> counter = std::make_shared<SearchCounter>([this] { return now; });
  std::shared_ptr<FakeFirewall> firewall;
  SharedState state;
};

TEST_F(DiagnosisTest, FirstSearchOfEachConsoleIsLoggedOnceAndSearchesAreCopied) {
  auto diagnosis = make();
  diagnosis.tick(state, now, true);
  EXPECT_TRUE(state.snapshot().searches.empty());

  now += 1s;
  counter->note(asio::ip::make_address("192.168.1.20"), ConsoleStep::search);
  counter->note(asio::ip::make_address("192.168.1.21"), ConsoleStep::search);
  diagnosis.tick(state, now, false);
  // Now becomes start + 3 s, so the first console ends with 2 searches stamped there and the
  // second keeps 1 at start + 1 s. The repeat adds no log line.
  now += 2s;
  counter->note(asio::ip::make_address("192.168.1.20"), ConsoleStep::search);
  diagnosis.tick(state, now, false);

  EXPECT_EQ(log(), (std::vector<std::string>{"console 192.168.1.20 is searching for games",
                                             "console 192.168.1.21 is searching for games"}));
  const auto s = state.snapshot();
  ASSERT_EQ(s.searches.size(), 2U);
  EXPECT_EQ(s.searches[0], (ConsoleSearch{"192.168.1.20", 2, start + 3s}));
  EXPECT_EQ(s.searches[1], (ConsoleSearch{"192.168.1.21", 1, start + 1s}));
  EXPECT_EQ(searches_summary(s.searches, now), "2 consoles, last 0 s ago");
  ASSERT_EQ(s.pc_addresses.size(), 1U); // read on the first tick only
  EXPECT_EQ(firewall->reads, 0);
}

TEST_F(DiagnosisTest, AConsoleThatOnlyJoinsIsNoSearch) {
  auto diagnosis = make();
  counter->note(asio::ip::make_address("192.168.1.20"), ConsoleStep::join);
  diagnosis.tick(state, now, true);
  // A join reaches the same counter as a search but must add neither a search entry nor a log
  // line.
  EXPECT_TRUE(state.snapshot().searches.empty());
  EXPECT_TRUE(log().empty());
}

// The loop makes 121 ticks, one a second, and the hint falls due at 60 s. The later ticks must
// neither repeat it nor read the firewall again: one read, and three log lines, the heading and
// two checks.
TEST_F(DiagnosisTest, NoSearchInAMinuteGivesTheHintOnceWithTheFirewallFinding) {
  auto diagnosis = make({true, Finding::yes, Finding::yes, Finding::yes});
  for (auto at = 0s; at <= 120s; at += 1s)
    diagnosis.tick(state, start + at, at == 0s);

  EXPECT_EQ(firewall->reads, 1);
  EXPECT_EQ(lines_starting("Hint: the server answers, but no console has searched"), 1U);
  const auto lines = log();
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_NE(lines[1].find("(192.168.1.10)"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "  2. Windows Firewall blocks tesk on this network (Public). Allow tesk on "
                      "private networks, or mark this network Private.");
}

TEST_F(DiagnosisTest, TheNoSearchHintCountsWhatTheRelayDroppedFromOtherNetworks) {
  auto diagnosis = make();
  counter->note_foreign(4);
  diagnosis.tick(state, start + HINT_WAIT, true);
  const auto lines = log();
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[3], "  tesk ignored 4 datagrams from devices outside this PC's networks.");
}

TEST_F(DiagnosisTest, NoHintBeforeAMinuteNorWhileTheServerIsDown) {
  // Latency is emptied too, so the state no longer tells of an answer. Twice the wait then passes
  // without a hint.
  state.update([](ServiceState& s) {
    s.reachable = false;
    s.latency_ms.reset();
  });
  auto diagnosis = make();
  for (auto at = 0s; at <= 120s; at += 1s)
    diagnosis.tick(state, start + at, false);
  EXPECT_TRUE(log().empty());
}

// A server that hides its status (its LAN visibility is off) is not down: the hint comes.
TEST_F(DiagnosisTest, AServerThatHidesItsStatusStillGetsTheHint) {
  state.update([](ServiceState& s) {
    s.reachable = false;
    s.latency_ms.reset();
    // In the state, this field is the one difference from the test before, and it is enough for
    // the hint to come.
    s.probe_failure = router::ProbeFailure::hidden_status;
  });
  auto diagnosis = make();
  for (auto at = 0s; at <= 120s; at += 1s)
    diagnosis.tick(state, start + at, at == 0s);
  EXPECT_EQ(lines_starting("Hint: the server answers, but no console has searched"), 1U);
}

TEST_F(DiagnosisTest, SearchesWithoutAJoinGiveTheOtherHintAMinuteAfterTheFirstSearch) {
  auto diagnosis = make();
  now = start + 10s;
  counter->note(asio::ip::make_address("192.168.1.20"), ConsoleStep::search);
  // The wait runs from the first search at 10 s, not from the start: the last tick of the loop is
  // at 69 s, 59 s after it, and the tick at 70 s makes it 60. The tick at 71 s shows that the hint
  // is not repeated.
  for (auto at = 10s; at < 70s; at += 1s)
    diagnosis.tick(state, start + at, false);
  EXPECT_EQ(lines_starting("Hint:"), 0U);

  diagnosis.tick(state, start + 70s, false);
  diagnosis.tick(state, start + 71s, false);
  EXPECT_EQ(lines_starting("Hint: consoles search for games, but none has started to join"), 1U);
  EXPECT_EQ(lines_starting("Hint: the server answers"), 0U);
  EXPECT_EQ(lines_starting("  1. The console's Minecraft version is the server's (1.21.50)"), 1U);
}

TEST_F(DiagnosisTest, SearchesWithAJoinGiveNoHint) {
  auto diagnosis = make();
  counter->note(asio::ip::make_address("192.168.1.20"), ConsoleStep::search);
  now += 5s;
  // Noted before the first tick, so the join is known through all 181 ticks and no hint falls due;
  // the firewall is therefore not read.
  counter->note(asio::ip::make_address("192.168.1.20"), ConsoleStep::join);
  for (auto at = 0s; at <= 180s; at += 1s)
    diagnosis.tick(state, start + at, false);
  EXPECT_EQ(lines_starting("Hint:"), 0U);
  EXPECT_EQ(firewall->reads, 0);
}

// Both ends of the range count. Text outside it, or with anything but digits, such as "5s" or a
// leading space, gives the default instead of the nearest allowed value: "3601" becomes the
// default minute, not 3600 s.
TEST(HintWaitSetting, WholeSecondsFromOneToAnHourElseTheMinute) {
  EXPECT_EQ(hint_wait_setting(std::nullopt), HINT_WAIT);
  EXPECT_EQ(hint_wait_setting("5"), 5s);
  EXPECT_EQ(hint_wait_setting("3600"), 3600s);
  for (const char* text : {"", "0", "3601", "-5", "5s", " 5", "1.5", "99999", "x"})
    EXPECT_EQ(hint_wait_setting(std::string(text)), HINT_WAIT) << '"' << text << '"';
}

} // namespace
} // namespace tesk::core
