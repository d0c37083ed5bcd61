#include "host/network_utils.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>

namespace orvanta {
namespace {

// The numeric host text of an IPv4 address; empty when the conversion fails.
QString numericHost(const sockaddr* address) {
  std::array<char, NI_MAXHOST> host{};
  ::getnameinfo(address, sizeof(sockaddr_in), host.data(), host.size(), nullptr, 0, NI_NUMERICHOST);
  return QString::fromUtf8(host.data(), static_cast<qsizetype>(std::strlen(host.data())));
}

bool isOfferedAddress(const QString& host) {
  return !host.isEmpty() && host != QStringLiteral("127.0.0.1") && !host.startsWith(QStringLiteral("198.18.")) &&
         !host.startsWith(QStringLiteral("169.254."));
}

}  // namespace

QStringList NetworkUtils::localIPAddresses(const std::vector<InterfaceAddress>& interfaces) {
  QStringList result;
  for (const InterfaceAddress& entry : interfaces) {
    if (entry.address == nullptr || entry.name == nullptr) continue;
    if (entry.address->sa_family != AF_INET) continue;
    // Loopback addresses are no LAN addresses, whatever the interface is
    // called ("lo0" on macOS, "lo" on Linux, which also holds 127.0.1.1).
    if ((entry.flags & IFF_LOOPBACK) != 0 || std::strcmp(entry.name, "lo0") == 0) continue;
    const QString host = numericHost(entry.address);
    if (isOfferedAddress(host)) result.append(host);
  }
  return result;
}

QStringList NetworkUtils::getLocalIPAddresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0 || list == nullptr) return {};
  std::vector<InterfaceAddress> interfaces;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    interfaces.push_back(InterfaceAddress{entry->ifa_name, entry->ifa_addr, entry->ifa_flags});
  }
  QStringList result = localIPAddresses(interfaces);
  ::freeifaddrs(list);
  return result;
}

}  // namespace orvanta
