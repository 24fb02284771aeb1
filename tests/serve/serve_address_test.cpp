// The address the phone is shown: the private address of the interface with the default route,
// the others after it, none when the computer has no private address.
#include <gtest/gtest.h>

#include "serve/serve_address.h"

namespace trelvix::serve {
namespace {

// The heading row has the column layout of Linux's /proc/net/route, which the route text of each
// case follows.
constexpr char kHeading[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(ServeAddress, PrivateRanges) {
  const std::pair<const char*, bool> cases[] = {
      {"10.1.2.3", true},     {"172.16.0.1", true},  {"172.31.255.254", true},
      {"172.32.0.1", false},  {"172.15.0.1", false}, {"192.168.0.10", true},
      {"192.169.0.1", false}, {"169.254.3.4", true}, {"8.8.8.8", false},
      {"127.0.0.1", false},   {"100.64.0.1", false}, {"not an address", false},
  };
  for (const auto& [address, is_private] : cases)
    EXPECT_EQ(IsPrivateIPv4(address), is_private) << address;
}

TEST(ServeAddress, ChoosesTheDefaultRouteInterfaceFirst) {
  struct Case {
    const char* name;
    std::string routes;
    std::vector<TInterfaceAddress> addresses;
    std::string primary;
    std::vector<std::string> others;
  };
  // Three interfaces, one of them with a public address that must never be offered.
  const std::vector<TInterfaceAddress> two = {
      {"docker0", "172.17.0.1"}, {"eth0", "203.0.113.5"}, {"wlan0", "192.168.1.20"}};
  // In "lowest metric wins", eth1 with metric 100 beats wlan0 with 600. The down case differs from
  // it only in its Flags column, and the expected answer falls back to wlan0. With the default
  // route on a public address, docker0's private address, first in the list, is expected. Without
  // a route table, the private address is still chosen.
  const Case cases[] = {
      {"default route on wlan0",
       std::string(kHeading) + "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                               "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                               "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n",
       two,
       "192.168.1.20",
       {"172.17.0.1"}},
      {"lowest metric wins",
       std::string(kHeading) + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                               "eth1\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       {{"wlan0", "192.168.1.20"}, {"eth1", "10.0.0.9"}},
       "10.0.0.9",
       {"192.168.1.20"}},
      {"a route that is down does not count",
       std::string(kHeading) + "eth1\t00000000\t0100000A\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
       {{"wlan0", "192.168.1.20"}, {"eth1", "10.0.0.9"}},
       "192.168.1.20",
       {"10.0.0.9"}},
      {"public address on the default route: another private one is used",
       std::string(kHeading) + "eth0\t00000000\t017100CB\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
       two,
       "172.17.0.1",
       {"192.168.1.20"}},
      {"no private address at all",
       std::string(kHeading) + "eth0\t00000000\t017100CB\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
       {{"eth0", "203.0.113.5"}},
       "",
       {}},
      {"no route table", "", {{"wlan0", "192.168.1.20"}}, "192.168.1.20", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TServeAddresses chosen = ChooseServeAddresses(c.routes, c.addresses);
    EXPECT_EQ(chosen.Primary, c.primary);
    // Others never holds the primary or a public address, and it keeps the order the addresses
    // were given in.
    EXPECT_EQ(chosen.Others, c.others);
  }
}

}  // namespace
}  // namespace trelvix::serve
