// The relay tells what consoles' datagrams are doing: a search (unconnected ping) or the start
// of a join (open connection request 1), once per run of datagrams and step.
#include "relay_harness.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tesk::router::testing {
namespace {

using namespace std::string_literals;

// What the relay reported, in order, from any thread.
struct StepLog {
  std::mutex mutex;
  std::vector<std::pair<udp::endpoint, ConsoleStep>> steps;

  auto record() {
    return [this](const udp::endpoint& from, ConsoleStep step) {
      const std::lock_guard lock(mutex);
      steps.emplace_back(from, step);
    };
  }
  auto taken() {
    const std::lock_guard lock(mutex);
    return steps;
  }
};

// A relay that reports its consoles' steps to `log`, the echo server behind it and one console.
struct StepRig {
  Runtime runtime;
  EchoServer server;
  StepLog log;
  std::shared_ptr<Router> relay;
  UdpPeer console{EchoServer::loopback_v4()};

  StepRig() {
    RelaySetup setup;
    setup.hooks.on_console_step = log.record();
    relay = start_relay(runtime, server.endpoint(), std::move(setup));
  }
};

struct StepCase {
  std::string name;
  std::string first_byte; // the datagram's id
  std::vector<ConsoleStep> expected;
};

class ConsoleStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(ConsoleStepTest, DatagramIdDecidesTheStep) {
  StepRig rig;
  ASSERT_NE(rig.relay, nullptr);

  const std::string datagram = GetParam().first_byte + "rest of the datagram"s;
  rig.console.send_to(datagram, rig.relay->local_endpoint());
  ASSERT_TRUE(rig.console.receive().has_value()); // relayed, so looked at before the echo came back

  std::vector<ConsoleStep> seen;
  for (const auto& [from, step] : rig.log.taken()) {
    EXPECT_EQ(from, rig.console.endpoint());
    seen.push_back(step);
  }
  EXPECT_EQ(seen, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, ConsoleStepTest,
    ::testing::Values(StepCase{"UnconnectedPing", "\x01"s, {ConsoleStep::search}},
                      StepCase{"UnconnectedPingOpenConnections", "\x02"s, {ConsoleStep::search}},
                      StepCase{"OpenConnectionRequest1", "\x05"s, {ConsoleStep::join}},
                      StepCase{"OpenConnectionRequest2", "\x07"s, {}},
                      StepCase{"ConnectedFrame", "\x84"s, {}}, StepCase{"Pong", "\x1c"s, {}}),
    [](const auto& test) { return test.param.name; });

TEST(ConsoleStep, AnEmptyDatagramIsNoStep) {
  StepRig rig;
  ASSERT_NE(rig.relay, nullptr);

  rig.console.send_to("", rig.relay->local_endpoint());
  rig.console.send_to("\x01ping"s, rig.relay->local_endpoint());
  ASSERT_TRUE(rig.console.receive().has_value());
  ASSERT_TRUE(rig.console.receive().has_value());

  const auto steps = rig.log.taken();
  ASSERT_FALSE(steps.empty());
  for (const auto& [from, step] : steps)
    EXPECT_EQ(step, ConsoleStep::search);
}

} // namespace
} // namespace tesk::router::testing
