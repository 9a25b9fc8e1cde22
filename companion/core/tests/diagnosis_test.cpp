// The diagnosis's texts and rules: the searches summary, this PC's address line, when each hint
// is due on a driven clock, and the firewall check for every finding, unknown included.
#include "tesk/core/diagnosis.hpp"
#include "tesk/core/timings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;
using platform::Finding;
using platform::FirewallFindings;
using Clock = std::chrono::steady_clock;

const Clock::time_point T0 = Clock::time_point{} + 1h;

// The age is cut down, not rounded: 150 s is 2.5 minutes and reads 2 min. Seconds are still used
// at 119 s, and hours by 3 h; the exact points where the unit changes are not pinned here.
TEST(SearchesSummary, NoneYetThenConsolesAndTheAgeOfTheLatestSearch) {
  EXPECT_EQ(searches_summary({}, T0), "none yet");
  EXPECT_EQ(searches_summary({{"192.168.1.20", 4, T0 - 3s}}, T0), "1 console, last 3 s ago");
  // The consoles are counted, not their searches, and the age is the smaller of 9 s and 3 s,
  // though the later search stands second in the list.
  EXPECT_EQ(searches_summary({{"192.168.1.20", 4, T0 - 9s}, {"192.168.1.21", 1, T0 - 3s}}, T0),
            "2 consoles, last 3 s ago");
  EXPECT_EQ(searches_summary({{"192.168.1.20", 1, T0 - 119s}}, T0), "1 console, last 119 s ago");
  EXPECT_EQ(searches_summary({{"192.168.1.20", 1, T0 - 150s}}, T0), "1 console, last 2 min ago");
  EXPECT_EQ(searches_summary({{"192.168.1.20", 1, T0 - 3h}}, T0), "1 console, last 3 h ago");
  // A search stamped after the frame's clock reading shows as 0 s, never negative.
  EXPECT_EQ(searches_summary({{"192.168.1.20", 1, T0 + 1s}}, T0), "1 console, last 0 s ago");
}

TEST(SearchLine, NamesTheConsole) {
  EXPECT_EQ(search_line("192.168.1.20"), "console 192.168.1.20 is searching for games");
}

TEST(PcAddressesLine, DefaultRouteFirstAndVirtualAdaptersFlagged) {
  using asio::ip::make_address_v4;
  EXPECT_EQ(pc_addresses_line({}), "This PC: no home-network address");
  // The line keeps the order of the list it is given and adds the word virtual for an entry whose
  // last flag is set.
  EXPECT_EQ(pc_addresses_line({{make_address_v4("192.168.1.10"), "eth0", true, false},
                               {make_address_v4("172.17.0.1"), "docker0", false, true}}),
            "This PC: 192.168.1.10 (eth0), 172.17.0.1 (docker0, virtual)");
}

struct RuleCase {
  std::string name;
  // In order: the time since the start, whether the server answers, the time since the first
  // search (empty while there was none) and whether a console has started to join.
  HintFacts facts;
  std::optional<Hint> expected;
};

class HintRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(HintRule, DecidesWhichHintIsDue) {
  // A new object per row, because HintRules remembers which hints it gave and would hold back a
  // repeat.
  HintRules rules(HINT_WAIT);
  EXPECT_EQ(rules.due(GetParam().facts), GetParam().expected);
}

// The wait is reached at 60 s exactly, not after it. A server that is down holds back no_search,
// whose text says it answers, but not search_without_join. A join holds back the latter, yet
// without a search no_search still comes.
INSTANTIATE_TEST_SUITE_P(
    Facts, HintRule,
    ::testing::Values(
        RuleCase{"NoSearchBeforeAMinute", {59s, true, std::nullopt, false}, std::nullopt},
        RuleCase{"NoSearchAfterAMinute", {60s, true, std::nullopt, false}, Hint::no_search},
        RuleCase{"NoSearchButServerDown", {300s, false, std::nullopt, false}, std::nullopt},
        RuleCase{"SearchesWithoutJoinBeforeAMinute", {300s, true, 59s, false}, std::nullopt},
        RuleCase{
            "SearchesWithoutJoinAfterAMinute", {300s, true, 60s, false}, Hint::search_without_join},
        RuleCase{
            "SearchesWithoutJoinServerDown", {300s, false, 60s, false}, Hint::search_without_join},
        RuleCase{"SearchesAndAJoin", {300s, true, 240s, true}, std::nullopt},
        RuleCase{"AJoinWithoutSearch", {300s, true, std::nullopt, true}, Hint::no_search}),
    [](const auto& test) { return test.param.name; });

TEST(HintRules, EachHintOnceAndTheSecondStillAfterTheFirst) {
  HintRules rules(HINT_WAIT);
  // Facts as at the start: a server that answers, no search, no join. One HintRules object serves
  // the whole run, so giving the first hint must not use up the second.
  HintFacts facts{0s, true, std::nullopt, false};
  // A driven clock: one second per step.
  std::vector<std::pair<int, Hint>> given;
  for (int second = 0; second <= 400; ++second) {
    facts.since_start = std::chrono::seconds(second);
    // The first search comes at second 100, so 60 s of searching is reached at 160. The no-search
    // hint has been given by then, at 60. The steps run on to 400 to catch a repeat.
    if (second >= 100) facts.since_first_search = std::chrono::seconds(second - 100);
    if (const auto hint = rules.due(facts)) given.emplace_back(second, *hint);
  }
  EXPECT_EQ(given, (std::vector<std::pair<int, Hint>>{{60, Hint::no_search},
                                                      {160, Hint::search_without_join}}));
}

TEST(HintRules, AShortenedWaitIsHonoured) {
  HintRules rules(5s);
  EXPECT_EQ(rules.due({4s, true, std::nullopt, false}), std::nullopt);
  EXPECT_EQ(rules.due({5s, true, std::nullopt, false}), Hint::no_search);
}

TEST(HintRules, AServerThatComesUpLateGetsTheHintThen) {
  HintRules rules(HINT_WAIT);
  // Due by time but held back as the server is down. This must not mark the hint as given, or the
  // next call could not return it; the third call shows that giving it does.
  EXPECT_EQ(rules.due({90s, false, std::nullopt, false}), std::nullopt);
  EXPECT_EQ(rules.due({91s, true, std::nullopt, false}), Hint::no_search);
  EXPECT_EQ(rules.due({92s, true, std::nullopt, false}), std::nullopt);
}

struct FirewallCase {
  std::string name;
  FirewallFindings findings;
  std::optional<std::string> expected;
};

class FirewallCheck : public ::testing::TestWithParam<FirewallCase> {};

TEST_P(FirewallCheck, SaysWhatWasReadInPlainWords) {
  EXPECT_EQ(firewall_check(GetParam().findings), GetParam().expected);
}

constexpr auto yes = Finding::yes;
constexpr auto no = Finding::no;
constexpr auto unknown = Finding::unknown;

// The expected texts are written out here rather than taken from the program, so a change of
// wording has to be made in both places.
const std::string BLOCKS_PUBLIC = "Windows Firewall blocks tesk on this network (Public). Allow "
                                  "tesk on private networks, or mark this network Private.";
const std::string BLOCKS = "Windows Firewall blocks tesk with an inbound rule. Allow tesk through "
                           "Windows Firewall on private networks.";
const std::string PUBLIC = "This network is marked Public, where Windows Firewall lets fewer "
                           "programs in. Mark this network Private, or allow tesk on public "
                           "networks.";
const std::string UNREADABLE = "Windows Firewall could not be read. Check that it allows tesk on "
                               "private networks and that this network is marked Private.";
const std::string OFF =
    "Windows Firewall is off for this network, so it does not stop the console.";
const std::string CLEAR = "Windows Firewall has no rule that blocks tesk, and this network is "
                          "Private.";

// Findings are in the order Windows, firewall on, blocking rule, public network. A firewall that
// is off outweighs a public network and unread rules. With it on, a blocking rule comes first,
// then a public network, even when the rules could not be read. The all-clear needs three known
// answers: on, no rule, not public. The remaining rows with an unknown get the could-not-be-read
// text.
INSTANTIATE_TEST_SUITE_P(
    Findings, FirewallCheck,
    ::testing::Values(FirewallCase{"NotWindows", {false, unknown, unknown, unknown}, std::nullopt},
                      FirewallCase{"BlockedOnPublic", {true, yes, yes, yes}, BLOCKS_PUBLIC},
                      FirewallCase{"BlockedOnPrivate", {true, yes, yes, no}, BLOCKS},
                      FirewallCase{"BlockedCategoryUnknown", {true, yes, yes, unknown}, BLOCKS},
                      FirewallCase{"PublicNoRule", {true, yes, no, yes}, PUBLIC},
                      FirewallCase{"PublicRulesUnknown", {true, yes, unknown, yes}, PUBLIC},
                      FirewallCase{"AllUnknown", {true, unknown, unknown, unknown}, UNREADABLE},
                      FirewallCase{"RulesUnknown", {true, yes, unknown, no}, UNREADABLE},
                      FirewallCase{"CategoryUnknown", {true, yes, no, unknown}, UNREADABLE},
                      FirewallCase{"StateUnknown", {true, unknown, no, no}, UNREADABLE},
                      FirewallCase{"Off", {true, no, unknown, yes}, OFF},
                      FirewallCase{"OnNoRulePrivate", {true, yes, no, no}, CLEAR}),
    [](const auto& test) { return test.param.name; });

TEST(HintLines, NoSearchNamesTheNetworkThenTheFirewall) {
  ServiceState state;
  state.pc_addresses = {{asio::ip::make_address_v4("192.168.1.10"), "Wi-Fi", true, false}};
  const auto lines = hint_lines(Hint::no_search, state, {true, yes, yes, yes});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Hint: the server answers, but no console has searched for games since "
                       "tesk started. Check, in order:",
                       "  1. The console is on the same network as this PC (192.168.1.10), not on "
                       "a guest Wi-Fi, another router or an isolated access point.",
                       "  2. " + BLOCKS_PUBLIC}));
}

TEST(HintLines, NoSearchElsewhereNamesThePortAndAnAddresslessPc) {
  // Empty findings stand for a system other than Windows: step 2 falls back to naming the UDP
  // port. With no addresses in the state the brackets are left out, not printed empty.
  const auto lines = hint_lines(Hint::no_search, ServiceState{}, FirewallFindings{});
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[1], "  1. The console is on the same network as this PC, not on a guest Wi-Fi, "
                      "another router or an isolated access point.");
  EXPECT_EQ(lines[2], "  2. No firewall on this PC blocks UDP port 19132.");
}

TEST(HintLines, NoSearchCountsDatagramsFromOtherNetworksWhenThereWere) {
  // A count of 0 adds no line, so the list keeps its three; with 1 or 12 a fourth follows,
  // unnumbered, as it reports and asks for no check. A count of 1 takes the singular.
  EXPECT_EQ(hint_lines(Hint::no_search, ServiceState{}, FirewallFindings{}, 0).size(), 3U);
  const auto one = hint_lines(Hint::no_search, ServiceState{}, FirewallFindings{}, 1);
  ASSERT_EQ(one.size(), 4U);
  EXPECT_EQ(one[3], "  tesk ignored 1 datagram from devices outside this PC's networks.");
  EXPECT_EQ(hint_lines(Hint::no_search, ServiceState{}, FirewallFindings{}, 12)[3],
            "  tesk ignored 12 datagrams from devices outside this PC's networks.");
  // Not part of the other hint.
  EXPECT_EQ(hint_lines(Hint::search_without_join, ServiceState{}, FirewallFindings{}, 5).size(),
            3U);
}

TEST(HintLines, SearchWithoutJoinNamesVersionAndTransport) {
  ServiceState state;
  state.reachable = true;
  state.latency_ms = 5;
  state.server_version = "1.21.50";
  state.transport = Transport::raknet;
  // Both checks are filled from the state: the version as given, the transport in its spoken form
  // RakNet.
  const auto lines = hint_lines(Hint::search_without_join, state, FirewallFindings{});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Hint: consoles search for games, but none has started to join through "
                       "tesk. Check, in order:",
                       "  1. The console's Minecraft version is the server's (1.21.50); update "
                       "the older one.",
                       "  2. The server's transport (RakNet): consoles on Minecraft 1.26.50 or "
                       "later use NetherNet, older ones RakNet; the server must speak the "
                       "console's."}));
}

TEST(HintLines, SearchWithoutJoinBeforeTheServerEverAnswered) {
  // A default state has neither a version nor a transport; both places must read (unknown) rather
  // than leave empty brackets. The size is asserted first since the lines are indexed next.
  const auto lines = hint_lines(Hint::search_without_join, ServiceState{}, FirewallFindings{});
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_NE(lines[1].find("(unknown)"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("(unknown)"), std::string::npos) << lines[2];
}

} // namespace
} // namespace tesk::core
