/*
 * Tests NetworkUtils' address filter on interface entries built by hand, then checks the live
 * system list for the same properties. Interfaces stores IPv4 and IPv6 socket addresses in deques
 * and keeps rows pointing at them; emplace_back on a deque never moves existing elements, so
 * earlier row pointers stay valid as more entries are added. Copying is deleted so that rows
 * cannot end up pointing into another builder's storage. Each case fills a fresh builder and
 * compares localIPAddresses' result with an ordered list.
 */
#include "host/network_utils.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <deque>
#include <functional>

namespace orvanta {
namespace {

// Interface entries over addresses kept alive by the builder.
class Interfaces {
public:
  Interfaces() = default;
  // A copy would hold rows that point into the original's deques.
  Interfaces(const Interfaces&) = delete;
  Interfaces& operator=(const Interfaces&) = delete;

  Interfaces& ipv4(const char* name, const char* address) {
    // emplace_back() value-initialises the sockaddr_in, so port and padding are zero and only
    // family and address are set.
    sockaddr_in& entry = v4_.emplace_back();
    entry.sin_family = AF_INET;
    inet_pton(AF_INET, address, &entry.sin_addr);
    // The row's flags stay 0, meaning not loopback.
    rows_.push_back({name, reinterpret_cast<const sockaddr*>(&entry)});
    return *this;
  }
  Interfaces& ipv6(const char* name, const char* address) {
    sockaddr_in6& entry = v6_.emplace_back();
    entry.sin6_family = AF_INET6;
    inet_pton(AF_INET6, address, &entry.sin6_addr);
    rows_.push_back({name, reinterpret_cast<const sockaddr*>(&entry)});
    return *this;
  }
  // An address of an interface flagged as loopback, whatever its name.
  Interfaces& loopback(const char* name, const char* address) {
    ipv4(name, address);
    // Marks the row ipv4 just appended, so the flag decides the outcome whatever the address or
    // name.
    rows_.back().flags = IFF_LOOPBACK | IFF_UP;
    return *this;
  }
  Interfaces& withoutAddress(const char* name) {
    rows_.push_back({name, nullptr});
    return *this;
  }
  Interfaces& withoutName(const char* address) {
    // The address is parsed normally; only the name is then cleared, so the skip can only come
    // from the null name.
    ipv4("x", address);
    rows_.back().name = nullptr;
    return *this;
  }
  const std::vector<NetworkUtils::InterfaceAddress>& rows() const { return rows_; }

private:
  std::deque<sockaddr_in> v4_;
  std::deque<sockaddr_in6> v6_;
  std::vector<NetworkUtils::InterfaceAddress> rows_;
};

TEST(NetworkUtilsTest, WalkKeepsOfferedIPv4AddressesInOrder) {
  struct Case {
    const char* name;
    std::function<void(Interfaces&)> fill;
    QStringList expected;
  };
  const Case cases[] = {
      {"loopback only (Linux)", [](Interfaces& i) { i.ipv4("lo", "127.0.0.1").ipv6("lo", "::1"); }, {}},
      {"loopback only (macOS)", [](Interfaces& i) { i.ipv4("lo0", "127.0.0.1").ipv4("lo0", "127.0.0.2"); }, {}},
      {"benchmark range and link-local",
       [](Interfaces& i) { i.ipv4("en0", "198.18.0.1").ipv4("en1", "198.19.0.1").ipv4("en2", "169.254.10.3"); },
       {"198.19.0.1"}},
      {"every address of a loopback-flagged interface (127.0.1.1 on Linux's lo)",
       [](Interfaces& i) {
         i.loopback("lo", "127.0.0.1").loopback("lo", "127.0.1.1").ipv4("eth0", "10.0.0.7").loopback("lo1", "10.9.9.9");
       },
       {"10.0.0.7"}},
      {"other 127 addresses off lo0",
       [](Interfaces& i) { i.ipv4("lo", "127.0.0.1").ipv4("lo", "127.0.0.2").ipv4("utun", "127.1.2.3"); },
       {"127.0.0.2", "127.1.2.3"}},
      {"same address twice, IPv6 skipped",
       [](Interfaces& i) { i.ipv4("eth0", "192.168.1.5").ipv6("eth0", "fe80::1").ipv4("br0", "192.168.1.5"); },
       {"192.168.1.5", "192.168.1.5"}},
      {"entries without address or name are skipped",
       [](Interfaces& i) { i.withoutAddress("eth0").withoutName("10.0.0.9").ipv4("eth1", "10.0.0.1"); },
       {"10.0.0.1"}},
      {"nothing", [](Interfaces&) {}, {}},
  };
  for (const Case& c : cases) {
    // A fresh builder for each case, so rows never carry over.
    Interfaces interfaces;
    c.fill(interfaces);
    EXPECT_EQ(NetworkUtils::localIPAddresses(interfaces.rows()), c.expected) << c.name;
  }
}

TEST(NetworkUtilsTest, TheSystemListHoldsOnlyOfferedIPv4Addresses) {
  // The live list depends on the machine, so only its properties are checked; an empty list
  // passes.
  for (const QString& address : NetworkUtils::getLocalIPAddresses()) {
    in_addr parsed{};
    // Each entry must parse back as a dotted IPv4 address, which also rules out IPv6 entries.
    EXPECT_EQ(inet_pton(AF_INET, address.toLatin1().constData(), &parsed), 1) << address.toStdString();
    EXPECT_NE(address, "127.0.0.1");
    EXPECT_FALSE(address.startsWith("169.254.") || address.startsWith("198.18.")) << address.toStdString();
  }
}

}  // namespace
}  // namespace orvanta
