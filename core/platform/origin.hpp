#pragma once
// The one allow-list of browser origins that may open a connection to the
// core, checked by the hub on every WebSocket upgrade and by the REST side.
//
// A request without an Origin header (a native program) is allowed by the
// caller before it gets here; this function judges the header's value:
//   - a browser-extension origin: chrome-extension://, moz-extension:// or
//     safari-web-extension:// with any extension id;
//   - a loopback origin: http or https, host localhost, an IPv4 address in
//     127.0.0.0/8 or [::1], any port;
//   - an https origin of the sites the extensions work in: x.com, twitter.com,
//     chatgpt.com, gemini.google.com, grok.com and their subdomains, on the
//     default port.
// Anything else is refused, "null" and malformed origins included. Origins
// are parsed (scheme, host, optional port), never matched as substrings, so
// "https://x.com.evil.com", "https://evil.com#x.com" and "https://x.com@evil.com"
// are refused.

#include <string_view>

namespace platform {

bool IsAllowedOrigin(std::string_view origin);

}  // namespace platform
