// The one-shot check's lines and verdict, from findings: a server that works, then one fault at a
// time, each with the line that says it, the marks of every step and the verdict.
#include "check/check_lines.hpp"
#include "shared/plain_words.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tesk::core {
namespace {

using asio::ip::make_address_v4;
using platform::Finding;
using router::ProbeFailure;

// A server that answers both transports, on a PC of a home network with both ports free.
CheckFindings working() {
  CheckFindings found;
  found.server_text = "mc.home.test:19132";
  // The name flag says the server text held a host name that was looked up. With it set, a failed
  // lookup gets the line on the name's spelling; the text_without_a_port case clears it and gets
  // the line that asks for host:port instead.
  found.lookup.name = true;
  found.lookup.address = asio::ip::udp::endpoint(asio::ip::make_address("203.0.113.10"), 19132);
  found.raknet =
      RaknetFinding{std::nullopt, "", std::chrono::milliseconds(12), "World", "1.26.51", 3, 10};
  JoinAnswer join;
  join.nethernet = true;
  join.http_status = 200;
  join.definite = true;
  join.secure = false;
  join.status = proto::JoinStatus{"World", 2193, "1.26.51", "L", 3, 10, 0};
  join.description = "over plain HTTP (HTTPS: TLS handshake failed): 200, status of \"World\"";
  found.join = join;
  // The fields are the port, whether it is free, the system's error and the program that holds it.
  // A free port carries neither an error nor a holder.
  found.game_port = {19132, true, "", std::nullopt};
  found.discovery_port = {7551, true, "", std::nullopt};
  // The last flag is what adds the word virtual to the line. The order matters as well: the
  // only_virtual_adapters case erases the first element to leave docker0 alone.
  found.pc_addresses =
      std::vector<net::LanAddress>{{make_address_v4("192.168.50.1"), "br0", true, false},
                                   {make_address_v4("172.17.0.1"), "docker0", false, true}};
  return found;
}

RaknetFinding probe_failed(ProbeFailure kind, std::string error) {
  RaknetFinding found;
  found.failure = kind;
  found.error = std::move(error);
  return found;
}

// The whole output is compared here, so the table below need compare just one line per fault.
// Seven steps come first, in a fixed order, and the verdict is last. The firewall findings are
// left at their defaults, which is why that step is marked info rather than ok; this does not
// spoil the verdict.
TEST(CheckLines, AWorkingServerStepByStep) {
  EXPECT_EQ(check_lines(working()),
            (std::vector<std::string>{
                "[ok]   Server: mc.home.test:19132 is 203.0.113.10:19132",
                "[ok]   RakNet: the server answers in 12 ms: \"World\", version 1.26.51, 3/10 "
                "players",
                "[ok]   NetherNet: GET /v1/join answers 200 over HTTP: \"World\", version 1.26.51, "
                "3/10 players; NetherNet consoles join through this PC over HTTP",
                "[ok]   UDP 19132: free: tesk can listen there for consoles' searches and games",
                "[ok]   UDP 7551: free: tesk can answer NetherNet consoles' searches there",
                "[ok]   This PC: 192.168.50.1 (br0), 172.17.0.1 (docker0, virtual): a home "
                "network; the console must be on the same one, not on a guest Wi-Fi",
                "[info] Firewall: not read on this system; if one runs on this PC, it must let UDP "
                "19132 and 7551 in from the home network",
                "Verdict: consoles on this network can list and join the server through this PC.",
            }));
}

// One row of the fault table. The fault is applied to a fresh working() result, so a row states
// just what differs from a server that works, and the marks show which other steps the fault
// touches.
struct CheckCase {
  const char* what;
  std::function<void(CheckFindings&)> fault;
  std::string marks;      // each step's mark, in order
  // Counted from 0 in the order of the marks: 0 server, 1 RakNet, 2 NetherNet, 3 UDP 19132, 4 UDP
  // 7551, 5 this PC, 6 firewall.
  std::size_t step;       // the line that says the fault
  std::string line;       // that line
  // A transport counts when the server answers on it and consoles can reach tesk for it, so a
  // taken port can clear one although the server's own step stays ok.
  bool raknet, nethernet; // the verdict's transports
  bool consoles_can_join; // the exit status 0
};

// Joins the words between the brackets of each line but the last, since that one is the verdict.
// For "[warn] NetherNet: ..." the closing bracket is at index 5, so substr(1, 4) gives warn. The
// lines read here must begin with a bracketed mark.
std::string marks_of(const std::vector<std::string>& lines) {
  std::string marks;
  // Adding to i instead of taking from size() keeps an empty vector from wrapping the unsigned
  // bound. With eight lines i runs from 0 to 6, and the space is left out at 6, where i + 2 is 8.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    marks += lines[i].substr(1, lines[i].find(']') - 1) + (i + 2 < lines.size() ? " " : "");
  return marks;
}

// Built from the program's own constant, so the expected line follows a change of that wording. As
// a std::string it can be joined to the literals in the table with +.
const std::string HIDDEN(HIDDEN_STATUS_LINE);

class CheckFaults : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckFaults, SayWhatIsWrongAndDecideTheVerdict) {
  auto found = working();
  GetParam().fault(found);
  const auto lines = check_lines(found);
  // An assert, because step and back() index into the lines next. The count stays at eight even
  // when steps are skipped.
  ASSERT_EQ(lines.size(), 8U);
  EXPECT_EQ(marks_of(lines), GetParam().marks);
  EXPECT_EQ(lines[GetParam().step], GetParam().line);
  const auto verdict = check_verdict(found);
  EXPECT_EQ(verdict.raknet, GetParam().raknet);
  EXPECT_EQ(verdict.nethernet, GetParam().nethernet);
  EXPECT_EQ(verdict.consoles_can_join, GetParam().consoles_can_join);
  // Ties the wording to the flag in both directions: the verdict must begin with "consoles cannot"
  // when none can join, and must not when some can.
  EXPECT_EQ(lines.back().starts_with("Verdict: consoles cannot"), !GetParam().consoles_can_join)
      << lines.back();
}

// Replaces the working answer by one in which neither HTTPS nor HTTP replied. The finding itself
// stays present, so the step is marked as failed and not skipped, and the bracketed reasons of the
// description reappear in its line.
void no_join(CheckFindings& f) {
  f.join = JoinAnswer{};
  f.join->description = "no answer (HTTPS: connection refused; HTTP: connection refused)";
}

// The two transport steps look at the server's answers: warn while the other transport answers,
// fail when neither does. The two port steps look at what is left for consoles: warn while one
// transport still works from end to end, fail when none does. Firewall findings are in the order
// Windows, firewall on, blocking rule, public network; a blocking rule fails, while a public
// network without one warns and leaves the verdict alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckFaults,
    testing::Values(
        CheckCase{"name_not_found",
                  [](CheckFindings& f) {
                    // Without an address there is nothing to probe, so both probe findings are
                    // emptied as well; a missing finding is what gives the two skip marks. The
                    // steps about this PC do not depend on the server and stay ok.
                    f.lookup.address.reset();
                    f.lookup.failure = "resolving server mc.home.test:19132: Host not found";
                    f.raknet.reset();
                    f.join.reset();
                  },
                  "fail skip skip ok ok ok info", 0,
                  "[fail] Server: mc.home.test:19132: the name mc.home.test cannot be looked up: "
                  "check its spelling and this PC's internet connection (resolving server "
                  "mc.home.test:19132: Host not found)",
                  false, false, false},
        CheckCase{"text_without_a_port",
                  [](CheckFindings& f) {
                    f.server_text = "mc.home.test";
                    f.lookup = {std::nullopt, false, "resolving server mc.home.test: no port"};
                    f.raknet.reset();
                    f.join.reset();
                  },
                  "fail skip skip ok ok ok info", 0,
                  "[fail] Server: \"mc.home.test\" gives no address (resolving server "
                  "mc.home.test: no port): write it as host:port, e.g. play.example.net:19132",
                  false, false, false},
        CheckCase{
            "hidden_server",
            [](CheckFindings& f) {
              f.raknet = probe_failed(ProbeFailure::hidden_status, "reply was not a RakNet pong");
              // With the status gone and hidden set, NetherNet no longer counts, although
              // nethernet stays true and the status code stays 200 from working().
              f.join->status.reset();
              f.join->hidden = true;
            },
            "ok fail fail ok ok ok info", 1,
            "[fail] RakNet: " + HIDDEN + " (reply was not a RakNet pong)", false, false, false},
        CheckCase{"nothing_answers",
                  [](CheckFindings& f) {
                    f.raknet = probe_failed(ProbeFailure::refused, "probe recv");
                    no_join(f);
                  },
                  "ok fail fail ok ok ok info", 1,
                  "[fail] RakNet: nothing answers on port 19132 of 203.0.113.10: the server's PC "
                  "refused the game's ping (wrong port, or the server is not running) (probe recv)",
                  false, false, false},
        CheckCase{"silence",
                  [](CheckFindings& f) {
                    f.raknet = probe_failed(ProbeFailure::timed_out, "probe timed out");
                    no_join(f);
                  },
                  "ok fail fail ok ok ok info", 2,
                  "[fail] NetherNet: GET /v1/join gets no answer over HTTPS or HTTP (HTTPS: "
                  "connection refused; HTTP: connection refused): the server takes no NetherNet "
                  "joins over HTTP, so NetherNet consoles (Minecraft 1.26.50 and later) cannot "
                  "join it through this PC",
                  false, false, false},
        CheckCase{"raknet_only",
                  [](CheckFindings& f) {
                    // A 404 that is a definite answer: the line gives the code and the scheme
                    // rather than the reasons for silence. RakNet still answers, so the step is a
                    // warn and consoles can join.
                    f.join = JoinAnswer{};
                    f.join->definite = true;
                    f.join->http_status = 404;
                    f.join->secure = true;
                  },
                  "ok ok warn ok ok ok info", 2,
                  "[warn] NetherNet: GET /v1/join answers 404 over HTTPS: the server takes no "
                  "NetherNet joins over HTTP, so NetherNet consoles (Minecraft 1.26.50 and later) "
                  "cannot join it through this PC",
                  true, false, true},
        CheckCase{"nethernet_only",
                  [](CheckFindings& f) {
                    f.raknet = probe_failed(ProbeFailure::timed_out, "probe timed out");
                  },
                  "ok warn ok ok ok ok info", 1,
                  "[warn] RakNet: no answer from 203.0.113.10:19132 within 4 s: the server is "
                  "down, the address is wrong, or a firewall on the way drops the game's ping "
                  "(probe timed out); consoles of older versions, which speak only RakNet, cannot "
                  "join",
                  false, true, true},
        CheckCase{"game_port_taken",
                  [](CheckFindings& f) {
                    // NetherNet is taken away first so that RakNet is the one way in; the taken
                    // port then closes it, which makes step 3 a fail. RakNet's own step stays ok,
                    // because the server does answer.
                    f.join = JoinAnswer{};
                    f.join->http_status = 404;
                    f.game_port = {19132, false, "Address already in use",
                                   platform::PortHolder{"node", 4242}};
                  },
                  "ok ok warn fail ok ok info", 3,
                  "[fail] UDP 19132: taken by node (process 4242) (Address already in use): "
                  "consoles' RakNet searches and games go to that program, not to tesk; stop "
                  "that program, then start tesk",
                  false, false, false},
        CheckCase{"game_port_held_by_another_user",
                  [](CheckFindings& f) {
                    // No holder is known, so the line cannot name one. NetherNet from working() is
                    // still there, hence a warn where the case before has a fail.
                    f.game_port = {19132, false, "Address already in use", std::nullopt};
                  },
                  "ok ok ok warn ok ok info", 3,
                  "[warn] UDP 19132: taken by another program (the system does not say which) "
                  "(Address already in use): consoles' RakNet searches and games go to that "
                  "program, not to tesk; stop that program, then start tesk",
                  false, true, true},
        CheckCase{"both_ports_taken",
                  [](CheckFindings& f) {
                    f.game_port = {19132, false, "Address already in use", std::nullopt};
                    f.discovery_port = {7551, false, "Address already in use", std::nullopt};
                  },
                  "ok ok ok fail fail ok info", 4,
                  "[fail] UDP 7551: taken by another program (the system does not say which) "
                  "(Address already in use): NetherNet consoles' searches go to that program, not "
                  "to tesk; stop that program, then start tesk",
                  false, false, false},
        CheckCase{"nethernet_only_with_its_port_taken",
                  [](CheckFindings& f) {
                    // RakNet gives no way in here, so the loss of UDP 7551 is a fail; in
                    // discovery_port_taken the same loss is a warn.
                    f.raknet = probe_failed(ProbeFailure::refused, "probe recv");
                    f.discovery_port = {7551, false, "Address already in use",
                                        platform::PortHolder{"bedrock_server", 5}};
                  },
                  "ok warn ok ok fail ok info", 4,
                  "[fail] UDP 7551: taken by bedrock_server (process 5) (Address already in use): "
                  "NetherNet consoles' searches go to that program, not to tesk; stop that "
                  "program, then start tesk",
                  false, false, false},
        CheckCase{"tesk_already_runs",
                  [](CheckFindings& f) {
                    // The holder's name decides: a port held by tesk itself is marked ok and its
                    // transport still counts in the verdict.
                    f.game_port = {19132, false, "Address already in use",
                                   platform::PortHolder{"tesk-headless", 77}};
                    f.discovery_port = {7551, false, "Address already in use",
                                        platform::PortHolder{"tesk-headless", 77}};
                  },
                  "ok ok ok ok ok ok info", 3,
                  "[ok]   UDP 19132: held by tesk-headless (process 77): tesk already runs on "
                  "this PC",
                  true, true, true},
        CheckCase{"discovery_port_taken",
                  [](CheckFindings& f) {
                    f.discovery_port = {7551, false, "Address already in use",
                                        platform::PortHolder{"Minecraft.Windows.exe", 9}};
                  },
                  "ok ok ok ok warn ok info", 4,
                  "[warn] UDP 7551: taken by Minecraft.Windows.exe (process 9) (Address already "
                  "in use): NetherNet consoles' searches go to that program, not to tesk; stop "
                  "that program, then start tesk",
                  true, false, true},
        CheckCase{"no_home_network", [](CheckFindings& f) { f.pc_addresses->clear(); },
                  "ok ok ok ok ok fail info", 5,
                  "[fail] This PC: no home-network address (no private IPv4 address): connect "
                  "this PC to the network the console is on (Wi-Fi or cable)",
                  false, false, false},
        CheckCase{"only_virtual_adapters",
                  [](CheckFindings& f) { f.pc_addresses->erase(f.pc_addresses->begin()); },
                  "ok ok ok ok ok warn info", 5,
                  "[warn] This PC: 172.17.0.1 (docker0, virtual): only virtual adapters (VPN, "
                  "virtual machines, containers); connect this PC to the network the console is "
                  "on (Wi-Fi or cable)",
                  true, true, true},
        CheckCase{
            "windows_firewall_blocks",
            [](CheckFindings& f) { f.firewall = {true, Finding::yes, Finding::yes, Finding::no}; },
            "ok ok ok ok ok ok fail", 6,
            "[fail] Firewall: Windows Firewall blocks tesk with an inbound rule. Allow tesk "
            "through Windows Firewall on private networks.",
            false, false, false},
        CheckCase{
            "windows_public_network",
            [](CheckFindings& f) { f.firewall = {true, Finding::yes, Finding::no, Finding::yes}; },
            "ok ok ok ok ok ok warn", 6,
            "[warn] Firewall: This network is marked Public, where Windows Firewall lets "
            "fewer programs in. Mark this network Private, or allow tesk on public networks.",
            true, true, true},
        CheckCase{
            "windows_firewall_fine",
            [](CheckFindings& f) { f.firewall = {true, Finding::yes, Finding::no, Finding::no}; },
            "ok ok ok ok ok ok ok", 6,
            "[ok]   Firewall: Windows Firewall has no rule that blocks tesk, and this "
            "network is Private.",
            true, true, true}),
    [](const auto& test) { return std::string(test.param.what); });

} // namespace
} // namespace tesk::core
