#pragma once
// The one allow-list of browser origins that may open a connection to the
// core, checked by the hub on every WebSocket upgrade and by the REST side,
// and the names a request's Host header may give this machine.
//
// A request without an Origin header (a native program) is allowed by the
// caller before it gets here; this function judges the header's value:
//   - a browser-extension origin: chrome-extension://, moz-extension:// or
//     safari-web-extension:// with any extension id;
//   - an https origin of the sites the extensions work in: x.com, twitter.com,
//     chatgpt.com, gemini.google.com, grok.com and their subdomains, on the
//     default port.
// Anything else is refused, "null" and malformed origins included, and so
// are pages served from the user's own machine (localhost, 127.0.0.0/8,
// [::1]): any local program or development server can serve a page, and a
// page must not drive the user's accounts or take over an extension's
// session whatever its address. Origins are parsed (scheme, host, optional
// port), never matched as substrings, so "https://x.com.evil.com",
// "https://evil.com#x.com" and "https://x.com@evil.com" are refused.

#include <boost/asio/ip/address.hpp>

#include <string_view>

namespace platform {

bool IsAllowedOrigin(std::string_view origin);

// Whether a Host header's value names this machine the way only a caller
// that means this machine does: an IPv4 literal, a bracketed IPv6 literal or
// "localhost" (any case, one trailing dot allowed), with or without a port.
// Any other name is refused, empty and malformed values included (user info,
// a path, an empty port): a name is whatever its owner's DNS says, and one
// pointed at 127.0.0.1 would make the owner's page same-origin with the core
// (DNS rebinding). A LAN client calls by IP address.
bool IsAllowedHost(std::string_view host);

// Whether an allowed Host value names this machine's loopback: "localhost",
// an address in 127.0.0.0/8 or [::1] (an IPv4-mapped one included). A LAN
// address and 0.0.0.0 do not.
bool IsLoopbackHost(std::string_view host);

// Whether an address is loopback, an IPv4-mapped IPv6 one included.
bool IsLoopbackAddress(const boost::asio::ip::address& address);

}  // namespace platform
