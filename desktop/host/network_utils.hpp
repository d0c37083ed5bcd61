#pragma once
// The machine's IPv4 addresses other than loopback, for the settings page's
// per-service address rows.

#include <QStringList>

#include <vector>

struct sockaddr;

namespace orvanta {

class NetworkUtils {
public:
  // One entry of the system's interface address list.
  struct InterfaceAddress {
    const char* name = nullptr;         // the interface's name; null when it has none
    const sockaddr* address = nullptr;  // null when the entry has no address
    unsigned int flags = 0;             // the interface's IFF_ flags
  };

  // The IPv4 addresses of the system's interfaces in the system's order,
  // without 127.0.0.1, 198.18.x.y, 169.254.x.y and the addresses of a
  // loopback interface (flagged as one, or named "lo0"); an address held by
  // two interfaces is listed twice. Empty when the system call fails.
  static QStringList getLocalIPAddresses();

  // The same walk over any list of interface entries.
  static QStringList localIPAddresses(const std::vector<InterfaceAddress>& interfaces);
};

}  // namespace orvanta
