/*
 * Table-driven tests of the origin and host checks. Each array of inputs is looped over, and a
 * failing input is streamed into the message, quoted where emptiness or a leading space matters.
 */
#include "platform/origin.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace platform {
namespace {

// Scheme and host match in any case, and an explicit :443 is the same as no port.
TEST(IsAllowedOrigin, AcceptsExtensionsAndTheExtensionsSites) {
  const std::string_view allowed[] = {
      "chrome-extension://abcdefghijklmnopabcdefghijklmnop",
      "moz-extension://2d5e1b5c-7d3c-4a9e-9d0b-4c1f2e8a6b70",
      "safari-web-extension://2D5E1B5C-7D3C-4A9E-9D0B-4C1F2E8A6B70",
      "CHROME-EXTENSION://abc",
      "https://x.com",
      "https://X.COM",
      "https://pro.x.com",
      "https://twitter.com",
      "https://mobile.twitter.com",
      "https://chatgpt.com",
      "https://gemini.google.com",
      "https://grok.com",
      "https://x.com:443",
  };
  for (std::string_view origin : allowed) EXPECT_TRUE(IsAllowedOrigin(origin)) << origin;
}

TEST(IsAllowedOrigin, RefusesEveryOtherOrigin) {
  // Each refusal comes from parsing. A suffix, prefix, user info, path, query or fragment breaks
  // the host; a wrong scheme or port breaks the site rule; an extension origin with a port or path
  // is refused.
  const std::string_view refused[] = {
      "",
      "null",
      "https://evil.com",
      "https://x.com.evil.com",
      "https://evil.com#x.com",
      "https://evil.com/x.com",
      "https://evil.com?x.com",
      "https://x.com@evil.com",
      "https://user@x.com",
      "https://evilx.com",
      "https://.x.com",
      "https://a..x.com",
      "http://x.com",
      "wss://x.com",
      "https://x.com:8443",
      "https://x.com:",
      "https://google.com",
      "https://mail.google.com",
      "http://localhost.evil.com",
      "http://127.0.0.1.evil.com",
      "http://128.0.0.1",
      "http://127.0.0",
      "http://127.0.0.256",
      "http://127.0.0.01",
      "ftp://localhost",
      "http://localhost:99999",
      "http://[::2]",
      "http://[::1",
      "http://localhost/",
      "x.com",
      "://x.com",
      "chrome-extension://",
      "chrome-extension://abc:1",
      "chrome-extension://abc/path",
      "file://",
      "https://x.com\\@evil.com",
  };
  for (std::string_view origin : refused) EXPECT_FALSE(IsAllowedOrigin(origin)) << origin;
}

// Any local program can serve a page; its origin is a page's like any other.
TEST(IsAllowedOrigin, RefusesPagesOnLoopbackInEverySpelling) {
  // IsAllowedOrigin has no loopback rule of its own. Each of these is refused because it matches
  // neither an extension scheme nor a listed https site on the default port, whatever address its
  // host spells.
  const std::string_view refused[] = {
      "http://localhost",
      "http://localhost:3000",
      "https://localhost:8443",
      "http://LOCALHOST",
      "http://LocalHost:3000",
      "http://localhost.",
      "http://localhost.:3000",
      "http://app.localhost",
      "https://APP.LOCALHOST.:8443",
      "http://127.0.0.1",
      "http://127.0.0.1:46086",
      "http://127.0.0.1.",
      "http://127.255.3.4:1",
      "http://127.1",
      "http://2130706433",
      "http://0x7f.0.0.1",
      "http://[::1]",
      "http://[::1]:8080",
      "https://[::1]",
      "http://[0:0:0:0:0:0:0:1]",
      "http://[::ffff:127.0.0.1]",
      "ws://localhost:10086",
      "file://localhost",
  };
  for (std::string_view origin : refused) EXPECT_FALSE(IsAllowedOrigin(origin)) << origin;
}


TEST(IsAllowedHost, AcceptsIpLiteralsAndLocalhostWithOrWithoutAPort) {
  const std::string_view allowed[] = {
      "127.0.0.1",   "127.0.0.1:10088", "127.1.2.3:80", "192.168.1.20:10088", "10.0.0.7", "0.0.0.0:1",
      "localhost",   "localhost:10088", "LOCALHOST",    "LOCALHOST.",         "LocalHost.:65535",
      "[::1]",       "[::1]:10088",     "[fe80::1]",    "[::ffff:127.0.0.1]:8080",
  };
  for (std::string_view host : allowed) EXPECT_TRUE(IsAllowedHost(host)) << host;
}

TEST(IsAllowedHost, RefusesNamesAndMalformedHosts) {
  const std::string_view refused[] = {
      "",
      "rebind.example",
      "rebind.example:10088",
      "localhost.rebind.example",
      "127.0.0.1.rebind.example",
      "app.localhost",
      "localhost..",
      "user@127.0.0.1",
      "127.0.0.1@rebind.example",
      "127.0.0.1:10088/path",
      "127.0.0.1:",
      "127.0.0.1:65536",
      "127.0.0.1:-1",
      "127.0.0.1:http",
      "127.0.0.1:10088:1",
      "127.1",
      "127.0.0.256",
      "127.0.0.01",
      "::1",
      "[::1",
      "[::1]:",
      "[::1]x",
      "[rebind.example]",
      "[fe80::1%25eth0]",
      " localhost",
  };
  for (std::string_view host : refused) EXPECT_FALSE(IsAllowedHost(host)) << '"' << host << '"';
}

TEST(IsLoopbackHost, TellsLoopbackFromEveryOtherAddress) {
  // A mapped address is judged by its IPv4 part, and the unspecified addresses are not loopback. A
  // value that SplitHost or the address parser refuses gives false.
  const std::pair<std::string_view, bool> cases[] = {
      {"127.0.0.1", true},         {"127.0.0.1:10088", true},       {"127.1.2.3:80", true},
      {"localhost", true},         {"LOCALHOST.:10088", true},      {"[::1]:10088", true},
      {"[::ffff:127.0.0.1]", true}, {"0.0.0.0:10088", false},        {"0.0.0.0", false},
      {"192.168.1.20:10088", false}, {"10.0.0.7", false},            {"[fe80::1]:10088", false},
      {"[::]:10088", false},       {"[::ffff:192.168.1.20]", false}, {"rebind.example", false},
      {"127.0.0.1:", false},       {"", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(IsLoopbackHost(host), loopback) << '"' << host << '"';
}

}  // namespace
}  // namespace platform
