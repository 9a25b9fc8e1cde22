// The pure choices of a NetherNet join, without sockets: the way offers go, its Activity line,
// the LAN port's advert and the media relay's upstream.
#include "nethernet/join_way.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tesk::core {
namespace {

using asio::ip::make_address;
using asio::ip::udp;

// Checks four functions that only turn values into values: join_way picks a way from the service
// state, join_way_line words it, lan_port_advert converts the server's data, and choose_upstream
// picks where media goes. Three of them run over tables, where a row holds the inputs and the
// expected result and its name becomes the test's name. No state is shared between rows, so a new
// case is just a new row.
struct WayCase {
  const char* name;
  std::optional<bool> nethernet;
  bool lan_port_answers;
  JoinWay way;
};

class JoinWayCase : public ::testing::TestWithParam<WayCase> {};

TEST_P(JoinWayCase, HttpFirstThenTheLanPortThenNone) {
  ServiceState state;
  state.nethernet = GetParam().nethernet;
  // The advert's presence alone says that the LAN port answers; the name is only there to fill it.
  if (GetParam().lan_port_answers) {
    ServerAdvert advert;
    advert.name = "lan";
    state.lan_port_advert = advert;
  }
  EXPECT_EQ(join_way(state), GetParam().way);
}

// All six combinations of three HTTP states and two LAN port states. Unknown HTTP counts like no
// HTTP, so the LAN port is used if it answers, and HTTP wins when both are there.
INSTANTIATE_TEST_SUITE_P(States, JoinWayCase,
                         ::testing::Values(WayCase{"unknown", std::nullopt, false, JoinWay::none},
                                           WayCase{"unknownLanPort", std::nullopt, true,
                                                   JoinWay::lan_port},
                                           WayCase{"noHttp", false, false, JoinWay::none},
                                           WayCase{"noHttpLanPort", false, true, JoinWay::lan_port},
                                           WayCase{"http", true, false, JoinWay::http},
                                           WayCase{"httpOverLanPort", true, true, JoinWay::http}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

struct LineCase {
  const char* name;
  JoinWay way;
  const char* host;
  std::optional<bool> secure;
  const char* server;
  const char* line;
};

class JoinWayLineCase : public ::testing::TestWithParam<LineCase> {};

TEST_P(JoinWayLineCase, SaysTheWayAndWhere) {
  ServiceState state;
  state.join_secure = GetParam().secure;
  // Host and server address are separate so that the rows can tell which one a line uses: the HTTP
  // lines name the host as given, the LAN port lines the address. The two ports differ for the
  // same reason.
  const BridgeTarget target{.http = {.host = GetParam().host, .port = 19132, .ca_file = {}},
                            .server = make_address(GetParam().server),
                            .lan_port = 7551};
  EXPECT_EQ(join_way_line(GetParam().way, state, target), GetParam().line);
}

// HTTPS is named only when it is known to be in use; unknown security reads as HTTP. An IPv6
// address gets square brackets so that its own colons are not mixed up with the one before the
// port, as in [2001:db8::1]:19132.
INSTANTIATE_TEST_SUITE_P(
    Ways, JoinWayLineCase,
    ::testing::Values(
        LineCase{"http", JoinWay::http, "203.0.113.10", false, "203.0.113.10",
                 "NetherNet joins go over HTTP to 203.0.113.10:19132"},
        LineCase{"httpsByName", JoinWay::http, "mc.example.org", true, "203.0.113.10",
                 "NetherNet joins go over HTTPS to mc.example.org:19132"},
        LineCase{"httpUnknownSecurity", JoinWay::http, "mc.example.org", std::nullopt,
                 "203.0.113.10", "NetherNet joins go over HTTP to mc.example.org:19132"},
        LineCase{"httpV6", JoinWay::http, "2001:db8::1", false, "2001:db8::1",
                 "NetherNet joins go over HTTP to [2001:db8::1]:19132"},
        LineCase{"lanPort", JoinWay::lan_port, "mc.example.org", std::nullopt, "203.0.113.10",
                 "NetherNet joins go over the server's LAN port 203.0.113.10:7551"},
        LineCase{"lanPortV6", JoinWay::lan_port, "mc.example.org", std::nullopt, "2001:db8::1",
                 "NetherNet joins go over the server's LAN port [2001:db8::1]:7551"},
        LineCase{"none", JoinWay::none, "mc.example.org", true, "203.0.113.10",
                 "NetherNet joins stopped: the server takes no offers over HTTP or its LAN "
                 "port"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(LanPortAdvert, CleansTheServersTextAndClampsNegativeCounts) {
  proto::ServerData data;
  // The hex escape ends at the bracket, which is no hex digit, so the string holds the escape
  // character followed by plain "[31m".
  data.server_name = "Evil\x1b[31mServer";
  data.game_version = "1.26.51\n";
  data.level_name = "Level";
  data.protocol = 898;
  // Converted to unsigned as it stands, -3 would wrap to a huge player count; the advert has to
  // show 0.
  data.players = -3;
  data.max_players = 10;
  data.game_type = 1;
  const auto advert = lan_port_advert(data);
  // Each control character is replaced by U+FFFD, three bytes in UTF-8, and the printable rest is
  // kept. The newline at the end of the version is treated the same way.
  EXPECT_EQ(advert.name, "Evil\xEF\xBF\xBD[31mServer");
  EXPECT_EQ(advert.version, "1.26.51\xEF\xBF\xBD");
  EXPECT_EQ(advert.level, "Level");
  EXPECT_EQ(advert.protocol, 898);
  EXPECT_EQ(advert.players, 0U);
  EXPECT_EQ(advert.max_players, 10U);
  EXPECT_EQ(advert.game_type, 1);
}

// Only transport, address and port vary between the rows. The other fields are fixed, so no row
// depends on priority or type.
proto::IceCandidate candidate(const char* transport, const char* address, std::uint16_t port) {
  return {.foundation = "1",
          .component = 1,
          .transport = transport,
          .priority = 1,
          .address = address,
          .port = port,
          .type = "host"};
}

// An empty upstream means that no candidate can be used, not even with the server's own address in
// place of the candidate's.
struct UpstreamCase {
  const char* name;
  std::vector<proto::IceCandidate> candidates;
  std::optional<JoinUpstream> upstream;
};

class ChooseUpstreamCase : public ::testing::TestWithParam<UpstreamCase> {};

TEST_P(ChooseUpstreamCase, PicksThePublicUdpCandidateElseTheServersOwnAddress) {
  const auto server = make_address("198.51.100.7");
  const auto chosen = choose_upstream(GetParam().candidates, server);
  // Stops the test when only one side has a value, so that the comparisons below never read an
  // empty optional. Both being empty is a pass and returns on the next line.
  ASSERT_EQ(chosen.has_value(), GetParam().upstream.has_value());
  if (!chosen) return;
  EXPECT_EQ(chosen->endpoint, GetParam().upstream->endpoint);
  EXPECT_EQ(chosen->private_only, GetParam().upstream->private_only);
}

// The expected choice. private_only is true where the server's own address replaces that of a
// private candidate.
JoinUpstream up(const char* address, std::uint16_t port, bool private_only) {
  return {udp::endpoint(make_address(address), port), private_only};
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ChooseUpstreamCase,
    ::testing::Values(
        UpstreamCase{"none", {}, std::nullopt},
        UpstreamCase{"tcpOnly", {candidate("tcp", "203.0.113.1", 9)}, std::nullopt},
        UpstreamCase{"portZero", {candidate("udp", "203.0.113.1", 0)}, std::nullopt},
        UpstreamCase{"mdnsOnly", {candidate("udp", "abcd.local", 5000)}, std::nullopt},
        UpstreamCase{
            "publicV4", {candidate("UDP", "203.0.113.1", 5000)}, up("203.0.113.1", 5000, false)},
        UpstreamCase{"v4BeforeV6",
                     {candidate("udp", "2001:db8::5", 6000), candidate("udp", "203.0.113.1", 5000)},
                     up("203.0.113.1", 5000, false)},
        UpstreamCase{
            "publicV6", {candidate("udp", "2001:db8::5", 6000)}, up("2001:db8::5", 6000, false)},
        UpstreamCase{"publicOverPrivate",
                     {candidate("udp", "192.168.1.4", 4000), candidate("udp", "203.0.113.1", 5000)},
                     up("203.0.113.1", 5000, false)},
        UpstreamCase{"privateOnly",
                     {candidate("udp", "10.0.0.4", 4000), candidate("udp", "192.168.1.4", 4100)},
                     up("198.51.100.7", 4000, true)},
        UpstreamCase{"unspecifiedIsNotPublic",
                     {candidate("udp", "0.0.0.0", 4000)},
                     up("198.51.100.7", 4000, true)}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
} // namespace tesk::core
