// The address the phone reaches this computer at: the private IPv4 address of the network
// interface that holds the default route (the network the computer, and so the phone beside it,
// is on), and the computer's other private addresses, named on the page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvix::serve {

// Shown by the window and the command line when there is no private address to serve on.
inline constexpr char kSameNetworkMessage[] =
    "No private network address found: the phone must be on the same network as this computer.";

struct TInterfaceAddress {
  std::string Interface;  // "wlan0"
  std::string Address;    // "192.168.1.20"
};

struct TServeAddresses {
  std::string Primary;              // empty: none found
  std::vector<std::string> Others;  // further private addresses
};

// 10/8, 172.16/12, 192.168/16 (the private ranges), and 169.254/16 (link-local, a direct
// Wi-Fi link without a router).
bool IsPrivateIPv4(std::string_view address);
// The interfaces of the up default routes in the text of /proc/net/route, lowest metric first.
std::vector<std::string> DefaultRouteInterfaces(std::string_view proc_net_route);
// The choice: the first private address of the first default-route interface, else the first
// private address of any interface; the other private addresses after it.
TServeAddresses ChooseServeAddresses(std::string_view proc_net_route,
                                     const std::vector<TInterfaceAddress>& addresses);
// The IPv4 addresses of the interfaces that are up (getifaddrs), loopback left out.
std::vector<TInterfaceAddress> LocalIPv4Addresses();
// ChooseServeAddresses for this computer.
TServeAddresses FindServeAddresses();

}  // namespace trelvix::serve
