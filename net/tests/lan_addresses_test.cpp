// This PC's LAN addresses: which adapters count as virtual, which addresses are private, and the
// order the window shows them in.
#include "tesk/net/lan_addresses.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::net {
namespace {

using asio::ip::make_address_v4;

// Checks the adapter filter in three layers. Single adapter names go through looks_virtual and
// single addresses through is_private_v4, then hand-built lists go through order_lan_addresses and
// lan_addresses_of, where the whole result is compared, order included. Those inputs are fixed, so
// the outcome does not depend on the host. The last test reads the real machine and therefore
// asserts only properties that hold whatever adapters it has.
struct NameCase {
  std::string name;
  bool is_virtual;
};

class AdapterName : public ::testing::TestWithParam<NameCase> {};

TEST_P(AdapterName, IsVirtualOrNot) {
  EXPECT_EQ(looks_virtual(GetParam().name), GetParam().is_virtual) << GetParam().name;
}

// The list pairs near misses: "Ethernet" is real while "vEthernet (WSL)" is virtual, so a bare
// match on "ethernet" decides nothing. "DOCKER0" beside "docker0" pins that the match ignores
// case.
INSTANTIATE_TEST_SUITE_P(
    Names, AdapterName,
    ::testing::Values(
        NameCase{"eth0", false}, NameCase{"enp3s0", false}, NameCase{"wlan0", false},
        NameCase{"wlp2s0", false}, NameCase{"Ethernet", false}, NameCase{"Wi-Fi", false},
        NameCase{"Ethernet 2", false}, NameCase{"Intel(R) Wi-Fi 6 AX201 160MHz", false},
        NameCase{"vEthernet (WSL)", true}, NameCase{"vEthernet (Default Switch)", true},
        NameCase{"Hyper-V Virtual Ethernet Adapter", true},
        NameCase{"VirtualBox Host-Only Network", true},
        NameCase{"VMware Network Adapter VMnet8", true}, NameCase{"TAP-Windows Adapter V9", true},
        NameCase{"WireGuard Tunnel", true}, NameCase{"NordVPN", true}, NameCase{"Tailscale", true},
        NameCase{"docker0", true}, NameCase{"br-3f2a9c", true}, NameCase{"veth12ab", true},
        NameCase{"tun0", true}, NameCase{"tap0", true}, NameCase{"wg0", true},
        NameCase{"ppp0", true}, NameCase{"virbr0", true}, NameCase{"DOCKER0", true}),
    [](const auto& test) {
      // GoogleTest takes only letters, digits and underscores in a parameter's test name, so every
      // other character becomes an underscore. The cast matters because std::isalnum is undefined
      // for a negative char.
      std::string name;
      for (const char c : test.param.name)
        name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
      // The index keeps names unique even if two adapters clean up to the same text: "Wi-Fi", the
      // sixth value, becomes "Wi_Fi_5".
      return name + "_" + std::to_string(test.index);
    });

TEST(PrivateAddress, OnlyTheThreePrivateRanges) {
  EXPECT_TRUE(is_private_v4(make_address_v4("10.0.0.1")));
  EXPECT_TRUE(is_private_v4(make_address_v4("172.16.0.1")));
  EXPECT_TRUE(is_private_v4(make_address_v4("172.31.255.254")));
  EXPECT_TRUE(is_private_v4(make_address_v4("192.168.1.20")));
  // The middle range is a /12, so its second octet runs from 16 to 31; 32 and 15 are the first
  // values outside on either side.
  EXPECT_FALSE(is_private_v4(make_address_v4("172.32.0.1")));
  EXPECT_FALSE(is_private_v4(make_address_v4("172.15.0.1")));
  EXPECT_FALSE(is_private_v4(make_address_v4("192.169.0.1")));
  EXPECT_FALSE(is_private_v4(make_address_v4("198.18.0.1")));
  // Loopback and link-local are not private here, although is_local_sender accepts both as
  // senders.
  EXPECT_FALSE(is_private_v4(make_address_v4("127.0.0.1")));
  EXPECT_FALSE(is_private_v4(make_address_v4("169.254.3.4")));
}

TEST(LanAddressOrder, DefaultRouteFirstThenRealBeforeVirtualAndPublicLeftOut) {
  // The two flags are default route and virtual adapter. The entries are shuffled so that keeping
  // the input order cannot pass.
  const std::vector<LanAddress> read = {
      {make_address_v4("172.17.0.1"), "docker0", false, true},
      {make_address_v4("192.168.1.30"), "wlan0", false, false},
      {make_address_v4("203.0.113.5"), "eth1", false, false},
      {make_address_v4("10.8.0.2"), "tun0", false, true},
      {make_address_v4("192.168.1.20"), "eth0", true, false},
      {make_address_v4("192.168.1.10"), "eth2", false, false},
  };
  const auto shown = order_lan_addresses(read);
  std::vector<std::string> names;
  for (const auto& a : shown)
    names.push_back(a.adapter);
  EXPECT_EQ(names, (std::vector<std::string>{"eth0", "eth2", "wlan0", "tun0", "docker0"}));
}

// The view of one walk: which interface addresses are LAN addresses, and how each is flagged.
TEST(LanAddressView, KeepsPrivateIpv4WithoutLoopbackAndFlagsVirtualAdapters) {
  using asio::ip::make_address;
  // address, prefix, name, description, loopback, point to point, default route
  const std::vector<InterfaceAddress> walk = {
      {make_address("127.0.0.1"), 8, "lo", "", true, false, false},
      {make_address("192.168.1.20"), 24, "eth0", "", false, false, true},
      {make_address("fe80::1"), 64, "eth0", "", false, false, false},
      {make_address("203.0.113.5"), 24, "eth1", "", false, false, false},
      {make_address("192.168.50.2"), 24, "Ethernet 3", "Hyper-V Virtual Ethernet Adapter", false,
       false, false},
      {make_address("10.64.0.9"), 32, "Mobile link", "", false, true, false},
      {make_address("192.168.1.21"), 24, "wlan\x1b[2J0", "", false, false, false},
  };
  // Three entries drop out: loopback, the IPv6 address and the public one. "Mobile link" counts as
  // virtual for being point to point, "Ethernet 3" for its description alone. The escape byte in
  // the wlan name comes out as U+FFFD, so an adapter name cannot send a control sequence to a
  // terminal.
  const std::vector<LanAddress> expected = {
      {make_address_v4("192.168.1.20"), "eth0", true, false},
      {make_address_v4("192.168.1.21"), "wlan\xEF\xBF\xBD[2J0", false, false},
      {make_address_v4("10.64.0.9"), "Mobile link", false, true},
      {make_address_v4("192.168.50.2"), "Ethernet 3", false, true},
  };
  EXPECT_EQ(lan_addresses_of(walk), expected);
}

// A host with no private address passes with an empty list; only a failed read stops the test.
TEST(LanAddresses, ReadsThisMachineWithoutLoopbackAndOnlyPrivate) {
  const auto read = lan_addresses();
  ASSERT_TRUE(read.has_value()) << read.error().text();
  for (const auto& a : *read) {
    EXPECT_TRUE(is_private_v4(a.address)) << a.address.to_string();
    EXPECT_FALSE(a.address.is_loopback());
    EXPECT_FALSE(a.adapter.empty());
  }
}

} // namespace
} // namespace tesk::net
