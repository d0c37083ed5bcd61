#pragma once
// The one allow-list of browser origins that may open a connection to the
// core, checked by the hub on every WebSocket upgrade and by the REST side.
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

#include <string_view>

namespace platform {

bool IsAllowedOrigin(std::string_view origin);

}  // namespace platform
