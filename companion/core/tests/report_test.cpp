// The report a player copies: what it says for a given state, and what never goes in.
#include "tesk/core/report.hpp"

#include "diagnosis/report_scrub.hpp"
#include "tesk/core/transport.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tesk::core {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// A fixed moment instead of the real clock, so ages in the report such as "last 3 s ago" come out
// the same on each run. It lies an hour after the epoch, which leaves room for the earlier search
// times.
const auto NOW = std::chrono::steady_clock::time_point(1h);
// A public address the report may show because it is the server's own; other public addresses in
// the cases have to disappear.
const auto SERVER = asio::ip::make_address("203.0.113.5");

// A token as a join offer's identity carries one: a JWT's three parts.
constexpr std::string_view JWT =
    "eyJhbGciOiJFUzM4NCJ9.eyJjcGsiOiJNSFl3RUFZSEtvWkl6ajBDQVFZRks0RUVBQ0lEWWdBRSJ9."
    "c2lnbmF0dXJlMTIzNDU2Nzg5MGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6";

// `kept` is the complete line after scrubbing. Cases that must pass untouched repeat the input,
// which guards against removing too much.
struct ScrubCase {
  const char* name;
  std::string line;
  std::string kept;
};

// An address is replaced on its own and its port stays, as in "[address removed]:50000.". SDP is
// cut from where it starts to the end of the line, so words after it are lost as well. A token
// keeps its first part and loses the other two.
TEST(ScrubReportLine, KeepsTheHomeNetworkAndTheServerAndRemovesEverythingElseSecret) {
  const ReportAllowed allowed{.server = SERVER, .not_addresses = {"1.26.51.1"}};
  const std::vector<ScrubCase> cases = {
      {"a console on the LAN", "console 192.168.1.20 joining over NetherNet",
       "console 192.168.1.20 joining over NetherNet"},
      {"the server, with its port", "relaying 203.0.113.5:19132", "relaying 203.0.113.5:19132"},
      {"the server as a mapped IPv6 address", "to ::ffff:203.0.113.5", "to ::ffff:203.0.113.5"},
      {"a four-part game version", "server reachable (1.26.51.1)", "server reachable (1.26.51.1)"},
      {"another address of the server's name",
       "server play.example.net moved from 198.51.100.7 to 203.0.113.5",
       "server play.example.net moved from [address removed] to 203.0.113.5"},
      {"a public address with a port, ending a sentence", "answer named 198.51.100.7:50000.",
       "answer named [address removed]:50000."},
      {"a public IPv6 address in brackets", "via [2001:db8::7]:19132",
       "via [[address removed]]:19132"},
      {"a public address mapped into IPv6", "from ::ffff:198.51.100.7", "from [address removed]"},
      {"local ranges of every kind",
       "10.0.0.2 172.16.5.1 100.64.1.2 169.254.3.4 fe80::1%eth0 fd00::5 127.0.0.1",
       "10.0.0.2 172.16.5.1 100.64.1.2 169.254.3.4 fe80::1%eth0 fd00::5 127.0.0.1"},
      {"a wildcard bind and the broadcast address",
       "could not bind 0.0.0.0:7551; searching 255.255.255.255",
       "could not bind 0.0.0.0:7551; searching 255.255.255.255"},
      {"SDP from its first attribute on",
       "answer was a=identity:eyJpZHAiOnsiZG9tYWluIjoic2VsZiJ9fQ== a=ice-pwd:secretsecret",
       "answer was [SDP removed]"},
      {"SDP from its version line on", "body: v=0 o=- 123 2 IN IP4 198.51.100.7",
       "body: [SDP removed]"},
      {"a candidate as CANDIDATEADD carries it",
       "added candidate:1 1 udp 2113937151 198.51.100.7 19132 typ host ufrag ab",
       "added [SDP removed]"},
      {"a token on its own", fmt::format("sent {} back", JWT),
       "sent eyJhbGciOiJFUzM4NCJ9.[token removed].[token removed] back"},
      {"host names, URLs and words that only look like SDP or addresses",
       "NetherNet joins go over HTTP to https://Play.Example-Server2024.net:19132; "
       "metadata=1; aa:bb:cc:dd:ee:ff at 12:30:45; version 1.21.50; decade",
       "NetherNet joins go over HTTP to https://Play.Example-Server2024.net:19132; "
       "metadata=1; aa:bb:cc:dd:ee:ff at 12:30:45; version 1.21.50; decade"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scrub_report_line(c.line, allowed), c.kept) << c.name;
}

// The exception for the server comes only from `allowed`: with an empty one, the address kept in
// the test above is removed here, and the port still stays.
TEST(ScrubReportLine, WithoutAKnownServerEveryPublicAddressGoes) {
  EXPECT_EQ(scrub_report_line("to 203.0.113.5:19132", {}), "to [address removed]:19132");
}

// The common starting point of the report tests: both transports answer and a console is playing.
// Changing a value here changes the full text expected by the first test and may affect the cases
// that alter this state.
ServiceState playing_state() {
  ServiceState s;
  s.reachable = true;
  s.latency_ms = 12;
  s.server_name = "Dedicated Server";
  s.server_version = "1.21.50";
  s.players_online = 3;
  s.players_max = 10;
  s.consoles = 1;
  s.server_address = asio::ip::udp::endpoint(SERVER, 19132);
  s.probed = true;
  s.nethernet = true;
  // False, as opposed to absent, is what makes the report say "over plain HTTP"; absent goes with
  // no NetherNet status.
  s.join_secure = false;
  s.transport = Transport::both;
  // Two consoles searched, at different times. The report gives the age of the newest search, 3 s
  // and not 40 s, and then the count for each console.
  s.searches = {{"192.168.1.20", 4, NOW - 3s}, {"192.168.1.21", 1, NOW - 40s}};
  // The last flag is what the report shows as "virtual" for docker0.
  s.pc_addresses = {{asio::ip::make_address_v4("192.168.1.10"), "eth0", true, false},
                    {asio::ip::make_address_v4("172.17.0.1"), "docker0", false, true}};
  for (const auto* line : {"beacon listening on 0.0.0.0:19132", "server reachable (1.21.50)",
                           "console 192.168.1.20 is searching for games",
                           "console 192.168.1.20 joining over NetherNet",
                           "console 192.168.1.20 refused by the server: identity not allowed (37)"})
    s.push_log(line);
  return s;
}

// What the state does not hold. `server` is the name as given, and the report puts the address
// from the state after it, following "at".
const ReportFacts FACTS{.version = "0.1.0",
                        .system = "Linux 6.1.0 (x86_64), Debian GNU/Linux 12 (bookworm)",
                        .server = "play.example.net:19132",
                        .keep_awake = "on; Sleep is being held off.",
                        .now = NOW};

TEST(BuildReport, SaysWhatTheWindowShowsWithTheProgramTheServerAndTheLatestActivity) {
  // The whole text is compared, so the order of the lines, their wording and the final line break
  // are all fixed. A new line in the report has to be added here too.
  EXPECT_EQ(build_report(playing_state(), FACTS),
            "tesk report: tesk 0.1.0 on Linux 6.1.0 (x86_64), Debian GNU/Linux 12 (bookworm)\n"
            "Server: play.example.net:19132 at 203.0.113.5:19132\n"
            "Status: connected (12 ms)\n"
            "Transport: RakNet and NetherNet (NetherNet status over plain HTTP)\n"
            "Server name: Dedicated Server\n"
            "Version: 1.21.50\n"
            "Players online: 3 / 10\n"
            "Consoles on this beacon: 1\n"
            "Searches from consoles: 2 consoles, last 3 s ago (192.168.1.20 4x, 192.168.1.21 1x)\n"
            "This PC: 192.168.1.10 (eth0), 172.17.0.1 (docker0, virtual)\n"
            "Keep awake: on; Sleep is being held off.\n"
            "Activity (5 lines):\n"
            "  beacon listening on 0.0.0.0:19132\n"
            "  server reachable (1.21.50)\n"
            "  console 192.168.1.20 is searching for games\n"
            "  console 192.168.1.20 joining over NetherNet\n"
            "  console 192.168.1.20 refused by the server: identity not allowed (37)\n");
}

// A change to the playing state, and lines the report then has and has not.
struct ReportCase {
  // `change` edits the state in place and may replace it altogether. Entries in `has` that end in
  // a line break also fix where the line ends, so nothing may follow the expected text.
  const char* name;
  std::function<void(ServiceState&)> change;
  std::vector<std::string> has;
  std::vector<std::string> lacks;
};

TEST(BuildReport, FollowsTheState) {
  const std::vector<ReportCase> cases = {
      {"nothing known yet",
       [](ServiceState& s) { s = ServiceState{}; },
       {"Server: play.example.net:19132\n", "Status: unreachable\n", "Transport: not known yet\n",
        "Server name: -\n", "Version: -\n", "Players online: 0 / 0\n",
        "Searches from consoles: none yet\n", "This PC: no home-network address\n",
        "Activity: nothing yet\n"},
       {" at ", "Last error", "Note:"}},
      {"down after answering",
       [](ServiceState& s) {
         // The server answered before and is silent now. The latency must go, hence no "ms)", but
         // the transport learned earlier and the server's name stay in the report.
         s.reachable = false;
         s.latency_ms.reset();
         s.nethernet = false;
         s.join_secure.reset();
         s.last_error = "probe timed out";
       },
       {"Status: unreachable\n", "Last error: probe timed out\n",
        "Transport: RakNet and NetherNet (no NetherNet status over HTTP)\n",
        "Server name: Dedicated Server\n"},
       {"ms)"}},
      {"NetherNet alone",
       [](ServiceState& s) {
         // RakNet is silent while NetherNet answers. The name, version and player counts must now
         // come from join_status, although the older RakNet values such as "Dedicated Server" are
         // still in the state.
         s.reachable = false;
         s.latency_ms.reset();
         s.last_error = "probe recv";
         s.transport = Transport::nethernet;
         s.join_secure = true;
         s.join_status.emplace();
         s.join_status->name = "NN world";
         // Four parts again, so this version could be taken for an address both on its own line
         // and in Activity. The case therefore forbids "[address removed]" anywhere in the report.
         s.join_status->version = "1.26.51.1";
         s.join_status->players = 2;
         s.join_status->max_players = 12;
         s.lan_port_advert.emplace();
         s.lan_port_advert->name = "NN world";
         s.push_log("server reachable (1.26.51.1)");
       },
       {"Status: up over NetherNet\n", "Last error: probe recv\n",
        fmt::format("Note: {}\n", NETHERNET_ONLY_NOTE),
        "Transport: NetherNet (NetherNet status over HTTPS; the server's NetherNet LAN port "
        "answers)\n",
        "Server name: NN world\n", "Version: 1.26.51.1\n", "Players online: 2 / 12\n",
        "  server reachable (1.26.51.1)\n"},
       {"[address removed]"}},
      {"more lines than the report keeps",
       [](ServiceState& s) {
         // The counter starts over together with the log; otherwise the five lines from
         // playing_state() could still count towards the total in the heading.
         s.log.clear();
         s.log_appended = 0;
         for (int line = 0; line < 60; ++line)
           s.push_log(fmt::format("line {:02}", line));
       },
       {"Activity (the last 50 of 60 lines):\n  line 10\n", "  line 59\n"},
       {"line 09"}},
      {"secrets in Activity lines and the error",
       [](ServiceState& s) {
         // The error line has to be scrubbed like the Activity lines. The texts the case forbids
         // include a piece of the token's second part and one of its third, so a half-removed
         // token fails as well.
         s.last_error = "POST failed: 198.51.100.7 refused";
         s.push_log(fmt::format("server said a=identity:{}", JWT));
         s.push_log(fmt::format("token {}", JWT));
         s.push_log("server play.example.net moved from 198.51.100.7 to 203.0.113.5");
       },
       {"Last error: POST failed: [address removed] refused\n", "  server said [SDP removed]\n",
        "  token eyJhbGciOiJFUzM4NCJ9.[token removed].[token removed]\n",
        "  server play.example.net moved from [address removed] to 203.0.113.5\n"},
       {"198.51.100.7", "a=identity", "c2lnbmF0dXJl", "eyJjcGsi"}},
      {"a server named by a public address it no longer has",
       [](ServiceState& s) {
         // The allowed address is taken from the state, so this public address stays in the Server
         // line although it is not the SERVER used elsewhere.
         s.server_address = asio::ip::udp::endpoint(asio::ip::make_address("198.51.100.9"), 19132);
       },
       {"Server: play.example.net:19132 at 198.51.100.9:19132\n"},
       {}},
  };
  for (const auto& c : cases) {
    // Each case changes its own new state, so no case sees what another one did.
    auto state = playing_state();
    c.change(state);
    const auto report = build_report(state, FACTS);
    for (const auto& line : c.has)
      EXPECT_THAT(report, HasSubstr(line)) << c.name;
    for (const auto& text : c.lacks)
      EXPECT_THAT(report, Not(HasSubstr(text))) << c.name;
  }
}

} // namespace
} // namespace tesk::core
