// The sender filter and the forwarding-loop guard, as tables of addresses.
#include "tesk/net/forwarding_loop.hpp"
#include "tesk/net/interfaces.hpp"
#include "tesk/net/local_network.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace tesk::net {
namespace {

// Address literals become asio values through two small helpers, and tables of them drive the
// sender filter, the loop guard, the netmask rule and the naming of non-unicast addresses. Most
// tests pass in their own subnets or addresses, so they give the same result on any host. The ones
// that call own_subnets, is_this_host or check_forwarding_loop depend on the machine's real
// interfaces. A mistyped literal makes make_address throw, which fails the test that uses it.
asio::ip::address ip(const char* text) {
  return asio::ip::make_address(text);
}
asio::ip::udp::endpoint at(const char* address, unsigned short port) {
  return {ip(address), port};
}

TEST(SenderFilter, AcceptsOnlyTheLocalNetwork) {
  // This PC sits in a public /24 (a hotel network) and a home IPv6 /64.
  const std::vector<Subnet> own{{ip("203.0.113.10"), 24}, {ip("2001:db8:1:2::5"), 64}};
  const struct {
    const char* sender;
    bool accepted;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"10.0.0.1", true},
      {"10.255.255.255", true},
      {"11.0.0.1", false},
      {"172.15.255.255", false},
      {"172.16.0.1", true},
      {"172.31.255.254", true},
      {"172.32.0.1", false},
      {"192.168.1.20", true},
      {"192.169.0.1", false},
      {"169.254.10.10", true},
      {"169.255.0.1", false},
      {"100.64.0.1", true},
      {"100.127.255.254", true},
      {"100.128.0.1", false},
      {"100.63.255.255", false},
      {"203.0.113.77", true},
      {"203.0.114.1", false},
      {"8.8.8.8", false},
      {"0.0.0.0", false},
      {"::1", true},
      {"fe80::1", true},
      {"fd12:3456::1", true},
      {"fc00::1", true},
      {"2001:db8:1:2::99", true},
      {"2001:db8:1:3::1", false},
      {"2606:4700::1111", false},
      {"::ffff:192.168.1.20", true},
      {"::ffff:8.8.8.8", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_local_sender(ip(c.sender), own), c.accepted) << c.sender;
  }
}

TEST(SenderFilter, SubnetsCompareOnlyTheirPrefix) {
  // Prefixes that are no multiple of eight exercise the partial byte. With /14 the mask is 0xFC,
  // so 23 gives 20 and matches while 24 does not; with /33 only the top bit of the fifth byte
  // counts, so 7f matches 00 and 80 does not. A /0 matches any address of its family, since
  // contains itself sets no lower limit; that limit is in is_local_sender.
  const struct {
    Subnet subnet;
    const char* address;
    bool inside;
  } cases[] = {
      {{ip("192.168.1.0"), 24}, "192.168.1.255", true},
      {{ip("192.168.1.0"), 24}, "192.168.2.0", false},
      {{ip("192.168.1.7"), 32}, "192.168.1.7", true},
      {{ip("192.168.1.7"), 32}, "192.168.1.8", false},
      {{ip("10.1.2.3"), 0}, "198.51.100.1", true},
      {{ip("172.20.0.0"), 14}, "172.23.255.255", true},
      {{ip("172.20.0.0"), 14}, "172.24.0.0", false},
      {{ip("10.0.0.0"), 8}, "::ffff:10.9.9.9", true},
      {{ip("10.0.0.0"), 8}, "::1", false},
      {{ip("2001:db8::"), 33}, "2001:db8:7fff::1", true},
      {{ip("2001:db8::"), 33}, "2001:db8:8000::1", false},
      {{ip("10.0.0.0"), 40}, "10.0.0.0", false}, // a prefix longer than the address
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.subnet.contains(ip(c.address)), c.inside)
        << c.subnet.network.to_string() << "/" << c.subnet.prefix_length << " vs " << c.address;
  }
}

TEST(ForwardingLoop, DetectsServerAddressesThatReachTheListenSocket) {
  // The own addresses are passed in, so the table needs no real interface with these values.
  const std::vector<asio::ip::address> own{ip("192.168.1.20"), ip("fe80::1234")};
  const struct {
    asio::ip::udp::endpoint listen;
    asio::ip::udp::endpoint upstream;
    bool loops;
  } cases[] = {
      {at("0.0.0.0", 19132), at("127.0.0.1", 19132), true},
      {at("0.0.0.0", 19132), at("127.0.0.53", 19132), true},
      {at("0.0.0.0", 19132), at("0.0.0.0", 19132), true},
      {at("0.0.0.0", 19132), at("192.168.1.20", 19132), true},
      {at("0.0.0.0", 19132), at("::ffff:127.0.0.1", 19132), true},
      {at("0.0.0.0", 19132), at("192.168.1.20", 19133), false},
      {at("0.0.0.0", 19132), at("127.0.0.1", 19133), false},
      {at("0.0.0.0", 19132), at("192.168.1.21", 19132), false},
      {at("0.0.0.0", 19132), at("203.0.113.5", 19132), false},
      {at("0.0.0.0", 19132), at("::1", 19132), false}, // an IPv4 socket never sees IPv6
      {at("::", 19132), at("::1", 19132), true},
      {at("::", 19132), at("fe80::1234", 19132), true},
      {at("::", 19132), at("127.0.0.1", 19132), true},
      {at("127.0.0.1", 19132), at("127.0.0.1", 19132), true},
      {at("127.0.0.1", 19132), at("0.0.0.0", 19132), true},
      {at("127.0.0.1", 19132), at("192.168.1.20", 19132), false},
      {at("0.0.0.0", 0), at("127.0.0.1", 0), false}, // no fixed port, nothing to loop on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(points_back_at_listener(c.listen, c.upstream, own), c.loops)
        << c.listen << " <- " << c.upstream;
  }
}

TEST(ForwardingLoop, TextNamesTheServerAddress) {
  const auto text = forwarding_loop_text(at("192.168.1.20", 19132));
  EXPECT_NE(text.find("192.168.1.20:19132"), std::string::npos) << text;
  EXPECT_NE(text.find("points back at this relay"), std::string::npos) << text;
}

TEST(ForwardingLoop, CheckUsesThisMachinesAddresses) {
  const auto interfaces = own_subnets();
  ASSERT_TRUE(interfaces.has_value()) << interfaces.error().text();
  // subnets_of copies the interface's address unmasked, so network here is an address this machine
  // holds, not the base of its subnet. That is what lets it serve as the upstream below.
  const auto own = std::find_if(interfaces->begin(), interfaces->end(), [](const Subnet& s) {
    return s.network.is_v4() && !s.network.is_loopback();
  });
  if (own == interfaces->end()) GTEST_SKIP() << "no IPv4 address besides loopback";

  const asio::ip::udp::endpoint listen(asio::ip::address_v4::any(), 19132);
  const asio::ip::udp::endpoint self(own->network, 19132);
  const auto refused = check_forwarding_loop(listen, self);
  // This has to stop the test on failure, because the next line reads error(), which is undefined
  // while a value is held.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), forwarding_loop_text(self));
  EXPECT_TRUE(check_forwarding_loop(listen, at("203.0.113.5", 19132)).has_value());
}

TEST(SenderFilter, OwnNetworksWiderThanSlashEightAreNotTrusted) {
  const std::vector<Subnet> own{
      {ip("198.51.100.7"), 0},  // a netmask reported as 0.0.0.0
      {ip("203.0.113.9"), 7},   // wider than /8
      {ip("2001:db8::5"), 4},   // wider than /8
      {ip("44.1.2.3"), 8},      // /8, trusted
      {ip("2001:db8:9::5"), 48} // trusted
  };
  const struct {
    const char* sender;
    bool accepted;
  } cases[] = {
      {"8.8.8.8", false},         {"198.51.100.7", false},  {"203.0.113.10", false},
      {"2606:4700::1111", false}, {"44.200.1.1", true},     {"45.0.0.1", false},
      {"2001:db8:9::1", true},    {"2001:db8:a::1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_local_sender(ip(c.sender), own), c.accepted) << c.sender;
  }
}

TEST(InterfaceList, AddressWithoutANetmaskIsAHostRoute) {
  // A missing mask and a mask of zero are different inputs: the first becomes the full address
  // length, 32 or 128, the second stays 0.
  const struct {
    const char* address;
    std::optional<unsigned> mask;
    unsigned prefix;
  } cases[] = {
      {"198.51.100.7", std::nullopt, 32},
      {"2001:db8::5", std::nullopt, 128},
      {"192.168.1.20", 24U, 24},
      {"fe80::1", 64U, 64},
      {"10.1.2.3", 0U, 0}, // kept as reported; the sender filter passes it over
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interface_prefix(ip(c.address), c.mask), c.prefix) << c.address;
  }
  // With /32 the subnet admits its own address and no neighbour. Had the missing mask become 0,
  // the filter would skip the entry and refuse the own address too.
  const std::vector<Subnet> own{{ip("198.51.100.7"), interface_prefix(ip("198.51.100.7"), {})}};
  EXPECT_TRUE(is_local_sender(ip("198.51.100.7"), own));
  EXPECT_FALSE(is_local_sender(ip("198.51.100.8"), own));
  EXPECT_FALSE(is_local_sender(ip("8.8.8.8"), own));
}

TEST(InterfaceList, SubnetsAreEveryAddressWithItsPrefix) {
  // address, prefix, name, description, loopback, point to point, default route
  const std::vector<InterfaceAddress> walk = {
      {ip("127.0.0.1"), 8, "lo", "", true, false, false},
      {ip("192.168.1.20"), 24, "eth0", "", false, false, true},
      {ip("fe80::1"), 64, "eth0", "", false, false, false},
  };
  const auto subnets = subnets_of(walk);
  // The loop below indexes both lists together, so a length mismatch must end the test here.
  // Loopback and link-local entries are expected to stay in, in walk order.
  ASSERT_EQ(subnets.size(), walk.size());
  for (std::size_t i = 0; i < walk.size(); ++i) {
    EXPECT_EQ(subnets[i].network, walk[i].address);
    EXPECT_EQ(subnets[i].prefix_length, walk[i].prefix_length);
  }
}

TEST(ServerAddress, NonUnicastAddressesAreNamed) {
  const std::vector<Subnet> networks{
      {ip("192.168.1.20"), 24}, {ip("10.0.0.5"), 31}, {ip("2001:db8::5"), 64}};
  const struct {
    const char* address;
    const char* kind;
  } cases[] = {
      {"224.0.0.1", "a multicast address"},
      {"239.1.2.3", "a multicast address"},
      {"ff02::1", "a multicast address"},
      {"::ffff:224.0.0.251", "a multicast address"},
      {"255.255.255.255", "the broadcast address"},
      {"0.0.0.0", "the unspecified address"},
      {"::", "the unspecified address"},
      {"0.0.0.1", "in 0.0.0.0/8"},
      {"0.255.255.255", "in 0.0.0.0/8"},
      {"192.168.1.255", "a subnet's broadcast address"},
      {"192.168.1.254", ""},
      {"192.168.2.255", ""},
      {"10.0.0.5", ""}, // a /31 has no broadcast address
      {"127.0.0.1", ""},
      {"203.0.113.5", ""},
      {"2001:db8::ffff:ffff:ffff:ffff", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(non_unicast_kind(ip(c.address), networks), c.kind) << c.address;
  }
}

TEST(ForwardingLoop, ThisHostIsWhatASocketCanBeBoundTo) {
  const struct {
    const char* address;
    bool own;
  } cases[] = {
      {"127.0.0.1", true},       {"::ffff:127.0.0.1", true}, {"0.0.0.0", false},
      {"224.0.0.1", false},      {"255.255.255.255", false}, {"198.51.100.77", false},
      {"2001:db8::1234", false}, {"ff02::1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_this_host(ip(c.address)), c.own) << c.address;
  }
  // The table can name only loopback as this host's, so the real interface addresses supply the
  // other positive cases.
  const auto interfaces = own_subnets();
  ASSERT_TRUE(interfaces.has_value()) << interfaces.error().text();
  for (const auto& own : *interfaces) {
    if (own.network.is_v6() && own.network.to_v6().is_link_local()) continue; // needs a scope
    EXPECT_TRUE(is_this_host(own.network)) << own.network.to_string();
  }
}

TEST(InterfaceList, HoldsLoopbackWithItsPrefix) {
  const auto interfaces = own_subnets();
  ASSERT_TRUE(interfaces.has_value()) << interfaces.error().text();
  const auto loopback = std::find_if(interfaces->begin(), interfaces->end(),
                                     [](const Subnet& s) { return s.network == ip("127.0.0.1"); });
  // find_if returns end() when nothing matches, and dereferencing that on the next line would be
  // undefined.
  ASSERT_NE(loopback, interfaces->end());
  EXPECT_EQ(loopback->prefix_length, 8U);
}

} // namespace
} // namespace tesk::net
