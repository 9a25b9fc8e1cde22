/*
 * Checks the path from a configured server text to a UDP endpoint the relay can use. The text is
 * picked from an argument, an environment value or a built-in default, then split into host and
 * port, resolved if it is a name, and refused if the address is not unicast. Failures are compared
 * by their exact wording: an outer text naming the input as given, and a single cause beneath it.
 */
#include "tesk/core/server_address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tesk::core {
namespace {

using asio::ip::udp;

TEST(ChooseServerText, FirstSourceWithAValueWins) {
  struct Case {
    const char* name;
    std::optional<std::string_view> argument;
    std::optional<std::string_view> environment;
    std::string expected;
  };
  // Only nullopt passes the choice on to the next source; an empty string counts as a value and is
  // returned as it is. The byte 0xff cannot occur in UTF-8, so that variable is treated as if it
  // were not set.
  const std::vector<Case> cases = {
      {"nothing given", std::nullopt, std::nullopt, default_server_text()},
      {"argument over variable", "a.example:1", "b.example:2", "a.example:1"},
      {"empty argument is used", "", "b.example:2", ""},
      {"variable", std::nullopt, "b.example:2", "b.example:2"},
      {"empty variable is used", std::nullopt, "", ""},
      {"variable not UTF-8 is passed over", std::nullopt, "b\xff:2", default_server_text()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_server_text(c.argument, c.environment), c.expected) << c.name;
}

TEST(DefaultServerText, UsesPort19132) {
  const auto text = default_server_text();
  EXPECT_TRUE(text.ends_with(":19132")) << text;
  // The suffix ":19132" is six characters long, so a longer text has a host in front of it.
  EXPECT_GT(text.size(), 6U);
}

TEST(ResolveServer, NumericAddressesNeedNoLookup) {
  struct Case {
    std::string text;
    udp::endpoint expected;
  };
  // IPv6 literals need brackets to set their colons apart from the port's. Port 0 is accepted
  // here.
  const std::vector<Case> cases = {
      {"192.0.2.7:19132", {asio::ip::make_address("192.0.2.7"), 19132}},
      {"[2001:db8::7]:19133", {asio::ip::make_address("2001:db8::7"), 19133}},
      {"10.0.0.1:0", {asio::ip::make_address("10.0.0.1"), 0}},
  };
  for (const auto& c : cases) {
    const auto result = resolve_server(c.text);
    ASSERT_TRUE(result) << c.text << ": " << result.error().report();
    EXPECT_EQ(*result, c.expected) << c.text;
  }
}

TEST(ResolveServer, HostNameIsLookedUpWithThePort) {
  const auto result = resolve_server("localhost:4242");
  ASSERT_TRUE(result) << result.error().report();
  EXPECT_TRUE(result->address().is_loopback());
  EXPECT_EQ(result->port(), 4242);
}

TEST(ResolveServer, FailuresCarryTheServerTextAndOneCause) {
  // 65536 is one above the largest 16-bit port. The .invalid top-level domain is reserved and
  // never resolves, so the last case fails in the lookup rather than in parsing.
  const std::vector<std::string> texts = {
      "",                          // no colon at all
      "play.example.net",          // bare host name
      "play.example.net:65536",    // port out of range
      "play.example.net:19x32",    // port not a number
      "play.example.net:-1",       // sign
      ":19132",                    // no host
      "no-such-host.invalid:19132" // the resolver's own failure
  };
  for (const auto& text : texts) {
    const auto result = resolve_server(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().text(), "resolving server " + text);
    EXPECT_EQ(result.error().causes().size(), 1U) << result.error().report();
  }
}

TEST(ResolveServer, Ipv4MappedAddressBecomesIpv4) {
  const auto result = resolve_server("[::ffff:192.0.2.7]:19132");
  ASSERT_TRUE(result) << result.error().report();
  EXPECT_EQ(*result, udp::endpoint(asio::ip::make_address("192.0.2.7"), 19132));
  // An IPv4-mapped IPv6 address is a different value from its IPv4 form in asio, so the conversion
  // has to happen inside resolve_server.
  EXPECT_TRUE(result->address().is_v4());
}

TEST(ResolveServer, NonUnicastAddressesAreRefusedByName) {
  struct Case {
    std::string text;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"224.0.0.1:19132", "server address 224.0.0.1:19132 is a multicast address"},
      {"239.255.255.250:1900", "server address 239.255.255.250:1900 is a multicast address"},
      {"255.255.255.255:19132", "server address 255.255.255.255:19132 is the broadcast address"},
      {"0.0.0.0:19132", "server address 0.0.0.0:19132 is the unspecified address"},
      {"0.1.2.3:19132", "server address 0.1.2.3:19132 is in 0.0.0.0/8"},
      {"[ff02::1]:19132", "server address [ff02::1]:19132 is a multicast address"},
      {"[::]:19132", "server address [::]:19132 is the unspecified address"},
      {"[::ffff:224.0.0.1]:19132", "server address 224.0.0.1:19132 is a multicast address"},
  };
  for (const auto& c : cases) {
    const auto result = resolve_server(c.text);
    ASSERT_FALSE(result) << c.text;
    // The outer text repeats the input unchanged, brackets and mapped form included; only the
    // cause uses the converted address.
    EXPECT_EQ(result.error().text(), "resolving server " + c.text);
    const auto causes = result.error().causes();
    ASSERT_EQ(causes.size(), 1U) << result.error().report();
    EXPECT_EQ(causes[0], c.cause + "; the relay needs a unicast address");
  }
}

TEST(ListenAddress, AllIpv4InterfacesOnPort19132) {
  EXPECT_EQ(listen_address(), udp::endpoint(asio::ip::make_address("0.0.0.0"), 19132));
}

} // namespace
} // namespace tesk::core
