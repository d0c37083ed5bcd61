/*
 * Judges Origin and Host header values by parsing them into parts, never by substring matching.
 * ParseOrigin splits an Origin into a lower-cased scheme, host and optional port. IsAllowedOrigin
 * then accepts only a browser-extension origin or an https origin of a listed site or its
 * subdomain. SplitHost separates a Host value into host and port. IsAllowedHost requires an IPv4
 * literal, a bracketed IPv6 literal or localhost, and IsLoopbackHost further requires that name to
 * reach loopback. ParsePort and Lower serve both paths.
 */
#include "platform/origin.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

namespace platform {
namespace {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 host keeps its brackets
  std::optional<unsigned> port;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::optional<unsigned> ParsePort(std::string_view text) {
  // IsDigits already refuses empty text and signs. The five-digit cap keeps the loop from
  // overflowing: 99999 passes it and is then refused by the 65535 check.
  if (!IsDigits(text) || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value > 65535) return std::nullopt;
  return value;
}

bool IsHostChar(unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_'; }

// scheme "://" host [":" port], nothing before or after: no user info, path,
// query or fragment. An origin is never more than that.
std::optional<Origin> ParseOrigin(std::string_view text) {
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, separator);
  if (!std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
      })) {
    return std::nullopt;
  }
  std::string_view authority = text.substr(separator + 3);

  Origin origin;
  origin.scheme = Lower(scheme);
  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The host keeps its brackets, and only the text between them is checked, for hex digits,
    // colons and dots. Anything after ']' must be ':' and a non-empty port.
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
    const std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](unsigned char c) {
          return std::isxdigit(c) != 0 || c == ':' || c == '.';
        })) {
      return std::nullopt;
    }
  } else {
    // Only the first colon splits off the port, so a second colon lands in the port text and fails
    // ParsePort.
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return std::nullopt;
  }
  if (!port.empty()) {
    origin.port = ParsePort(port);
    if (!origin.port) return std::nullopt;
  }
  origin.host = Lower(host);
  return origin;
}

bool IsExtensionOrigin(const Origin& origin) {
  constexpr std::array<std::string_view, 3> kSchemes{"chrome-extension", "moz-extension",
                                                     "safari-web-extension"};
  return std::find(kSchemes.begin(), kSchemes.end(), origin.scheme) != kSchemes.end() &&
         !origin.port && origin.host.find('.') == std::string::npos;
}

bool IsSiteOrigin(const Origin& origin) {
  constexpr std::array<std::string_view, 5> kSites{"x.com", "twitter.com", "chatgpt.com",
                                                   "gemini.google.com", "grok.com"};
  // Only https on the default port passes: an explicit :443 is accepted, :8443 is not.
  if (origin.scheme != "https" || (origin.port && *origin.port != 443)) return false;
  const std::string_view host = origin.host;
  return std::any_of(kSites.begin(), kSites.end(), [host](std::string_view site) {
    if (host == site) return true;
    // A subdomain must end in '.' plus the site. For pro.x.com, index 9-5-1=3 holds '.'; evilx.com
    // has 'l' there. A leading dot or an empty label (a..x.com) is also refused.
    return host.size() > site.size() + 1 && host.ends_with(site) &&
           host[host.size() - site.size() - 1] == '.' && host.front() != '.' &&
           host.find("..") == std::string_view::npos;
  });
}

bool IsIPv4Literal(std::string_view text) {
  boost::system::error_code ec;
  boost::asio::ip::make_address_v4(std::string(text), ec);
  return !ec;
}

// The text between the brackets of an IPv6 host; no zone id.
bool IsIPv6Literal(std::string_view text) {
  // The filter refuses '%', so a zone id such as fe80::1%25eth0 never reaches the boost parser.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isxdigit(c) != 0 || c == ':' || c == '.';
      })) {
    return false;
  }
  boost::system::error_code ec;
  boost::asio::ip::make_address_v6(std::string(text), ec);
  return !ec;
}

// A Host value split into its host and whether it is a bracketed IPv6
// literal; nullopt when the port is malformed or the brackets do not close.
struct HostName {
  std::string_view host;  // without the brackets
  bool ipv6 = false;
};

std::optional<HostName> SplitHost(std::string_view text) {
  std::string_view host = text;
  std::string_view port;
  bool hasPort = false;
  bool ipv6 = false;
  if (!host.empty() && host.front() == '[') {
    // In the bracketed case, host becomes the text inside the brackets. A ']' followed by anything
    // but ':' is refused, and so is an empty port after the colon.
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    hasPort = !rest.empty();
    port = hasPort ? rest.substr(1) : rest;
    host = host.substr(1, close - 1);
    ipv6 = true;
  } else {
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      hasPort = true;
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
  }
  // The port is only checked, not kept. An unbracketed host is not validated here; the callers
  // test it as localhost or an IP literal.
  if (hasPort && !ParsePort(port)) return std::nullopt;
  return HostName{host, ipv6};
}

bool IsLocalhostName(std::string_view host) {
  const std::string lower = Lower(host);
  // Only one trailing dot is allowed, so "localhost.." and "app.localhost" fail.
  return lower == "localhost" || lower == "localhost.";
}

}  // namespace

bool IsAllowedHost(std::string_view text) {
  const std::optional<HostName> name = SplitHost(text);
  if (!name) return false;
  // A bracketed value must be an IPv6 literal; "[localhost]" or "[rebind.example]" is refused.
  if (name->ipv6) return IsIPv6Literal(name->host);
  return IsLocalhostName(name->host) || IsIPv4Literal(name->host);
}

bool IsLoopbackHost(std::string_view text) {
  const std::optional<HostName> name = SplitHost(text);
  if (!name) return false;
  if (!name->ipv6 && IsLocalhostName(name->host)) return true;
  if (name->ipv6 && !IsIPv6Literal(name->host)) return false;
  boost::system::error_code ec;
  const boost::asio::ip::address address = boost::asio::ip::make_address(std::string(name->host), ec);
  return !ec && IsLoopbackAddress(address);
}

bool IsLoopbackAddress(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).is_loopback();
  }
  return address.is_loopback();
}

bool IsAllowedOrigin(std::string_view text) {
  const std::optional<Origin> origin = ParseOrigin(text);
  if (!origin) return false;
  return IsExtensionOrigin(*origin) || IsSiteOrigin(*origin);
}

}  // namespace platform
