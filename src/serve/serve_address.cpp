/*
 * Finds the private IPv4 addresses a phone on the same network can reach this computer at.
 * FindServeAddresses reads /proc/net/route as text and lists the up, non-loopback IPv4 interfaces
 * through getifaddrs, then hands both to ChooseServeAddresses. That function orders interfaces by
 * DefaultRouteInterfaces and filters each address with IsPrivateIPv4. The parsing and choosing
 * functions work only on the text and vector they are given, so they can be driven with any route
 * table and address list.
 */
#include "serve/serve_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace trelvix::serve {
namespace {

struct IfaddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

bool IsPrivateIPv4(std::string_view address) {
  in_addr a{};
  // inet_pton needs a NUL-terminated string, hence the copy; any text that is not a dotted IPv4
  // address, empty text included, is not private.
  if (inet_pton(AF_INET, std::string(address).c_str(), &a) != 1) return false;
  const uint32_t v = ntohl(a.s_addr);
  return (v >> 24) == 10 || (v >> 20) == ((172u << 4) | 1u) || (v >> 16) == ((192u << 8) | 168u) ||
         (v >> 16) == ((169u << 8) | 254u);
}

std::vector<std::string> DefaultRouteInterfaces(std::string_view proc_net_route) {
  // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT, the
  // addresses in hex; the first line is the heading.
  struct Route {
    std::string iface;
    unsigned long metric;
  };
  std::vector<Route> routes;
  std::istringstream in{std::string(proc_net_route)};
  std::string line;
  // Drops the heading line; empty text gives no routes.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
    // Lines with fewer than eight fields are skipped.
    if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
      continue;
    unsigned long flag_bits = 0;
    try {
      flag_bits = std::stoul(flags, nullptr, 16);
      // A default route has destination 0 and mask 0. Non-hex fields make stoul throw, and the
      // catch below skips that line.
      if (std::stoul(destination, nullptr, 16) != 0 || std::stoul(mask, nullptr, 16) != 0) continue;
      if (!(flag_bits & RTF_UP)) continue;
      routes.push_back({iface, std::stoul(metric)});
    } catch (const std::exception&) {
      continue;
    }
  }
  // stable_sort keeps the file's order among routes of equal metric.
  std::stable_sort(routes.begin(), routes.end(),
                   [](const Route& a, const Route& b) { return a.metric < b.metric; });
  std::vector<std::string> names;
  // An interface with several default routes is named once, at its lowest metric.
  for (const Route& r : routes)
    if (std::find(names.begin(), names.end(), r.iface) == names.end()) names.push_back(r.iface);
  return names;
}

TServeAddresses ChooseServeAddresses(std::string_view proc_net_route,
                                     const std::vector<TInterfaceAddress>& addresses) {
  std::vector<std::string> ordered;
  for (const std::string& iface : DefaultRouteInterfaces(proc_net_route))
    for (const TInterfaceAddress& a : addresses)
      if (a.Interface == iface && IsPrivateIPv4(a.Address)) ordered.push_back(a.Address);
  // Private addresses on interfaces without a default route, or with no route table at all, follow
  // in getifaddrs order.
  for (const TInterfaceAddress& a : addresses)
    if (IsPrivateIPv4(a.Address) &&
        std::find(ordered.begin(), ordered.end(), a.Address) == ordered.end())
      ordered.push_back(a.Address);
  TServeAddresses chosen;
  // No private address: Primary stays empty and Others empty.
  if (ordered.empty()) return chosen;
  chosen.Primary = ordered.front();
  chosen.Others.assign(ordered.begin() + 1, ordered.end());
  return chosen;
}

std::vector<TInterfaceAddress> LocalIPv4Addresses() {
  std::vector<TInterfaceAddress> found;
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return found;
  // Owning the list frees it on every return path.
  const std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
  for (const ifaddrs* i = raw; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    // A missing interface name becomes empty, so that address can only be placed by the second
    // pass of ChooseServeAddresses.
    found.push_back({i->ifa_name ? i->ifa_name : "", text});
  }
  return found;
}

TServeAddresses FindServeAddresses() {
  // If the file cannot be read the text ends up empty, and every private address is then ordered
  // by getifaddrs alone.
  std::ifstream route("/proc/net/route");
  std::stringstream text;
  text << route.rdbuf();
  return ChooseServeAddresses(text.str(), LocalIPv4Addresses());
}

}  // namespace trelvix::serve
