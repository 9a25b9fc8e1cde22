// The platform's firewall reader on the system it runs on: on Windows (and under Wine) it reads
// Windows Firewall and the network list without crashing and says so; elsewhere it reads nothing.
#include "tesk/platform/firewall.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tesk::platform {
namespace {

const char* name_of(Finding finding) {
  switch (finding) {
  case Finding::no:
    return "no";
  case Finding::yes:
    return "yes";
  case Finding::unknown:
    return "unknown";
  }
  return "?";
}

TEST(FirewallReader, ReadsTheSystemAndReportsWhatItAnswered) {
  const auto reader = system_firewall_reader();
  ASSERT_NE(reader, nullptr);
  const auto findings = reader->read();
  // What this system answered, for the test's output.
  RecordProperty("firewall_on", name_of(findings.firewall_on));
  RecordProperty("blocking_rule", name_of(findings.blocking_rule));
  RecordProperty("public_network", name_of(findings.public_network));
  std::printf("firewall on: %s, blocking rule: %s, public network: %s\n",
              name_of(findings.firewall_on), name_of(findings.blocking_rule),
              name_of(findings.public_network));
#ifdef _WIN32
  EXPECT_TRUE(findings.applicable);
#else
  EXPECT_EQ(findings, FirewallFindings{}); // not applicable, nothing read, nothing called fine
#endif
  // A second reading in the same process (COM set up and torn down again) answers the same.
  EXPECT_EQ(reader->read(), findings);
}

} // namespace
} // namespace tesk::platform
