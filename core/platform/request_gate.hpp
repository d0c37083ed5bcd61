#pragma once
// The gate that every request to the hub (its upgrade) and to the REST API
// passes before anything else reads it: which requests a browser may make.
//
//   - Host: when present, every value must name this machine
//     (IsAllowedHost); a page on a name rebound to 127.0.0.1 is refused.
//   - Origin: when present, its first value must be allowed
//     (IsAllowedOrigin); such a request is served, any other Origin refused.
//   - Without an Origin, a request that carries no mark of a browser is a
//     program's (curl, an HTTP library, Qt, PowerShell) and is served. The
//     marks of a browser are what every browser sends and a page cannot
//     remove: Sec-Fetch-Site (every browser that sends fetch metadata sends
//     it on every request; the other Sec-Fetch-* headers never come without
//     it from a browser, while Node's fetch sends "Sec-Fetch-Mode: cors"
//     alone), and a User-Agent naming a browser engine, "Gecko"
//     ("Gecko/<date>", "like Gecko") or "AppleWebKit" (every current
//     browser's has one; a page cannot change it on a no-cors request or a
//     navigation, and a fetch that sets it is preflighted, with an Origin).
//     Qt's default "Mozilla/5.0" and PowerShell's
//     ("WindowsPowerShell/<version>", "PowerShell/<version>") name none. The
//     marks are the same whatever the Host and the local address: browsers
//     send fetch metadata to loopback names but not to every spelling of them
//     ([::ffff:127.0.0.1] is no loopback name to them) nor to a LAN address or
//     0.0.0.0, and some send none anywhere (Safari before 16.4), so only the
//     User-Agent tells those apart.
//   - A browser's request without an Origin is served only when it is the
//     user's own or a privileged context's (Sec-Fetch-Site "none": a typed URL,
//     a bookmark, a link opened from another program; "same-origin": the API's
//     own origin, which serves no pages (every answer is sandboxed), or an
//     extension with host access) AND it is a GET or HEAD of a route that only
//     reads AND it came to a loopback address (both the address the connection
//     came in on and the Host it names). A path that is no route gets its plain
//     404 from any browser on a loopback address (Firefox asks for a page's
//     favicon as "cross-site"). A path that would be redirected to its clean
//     form is judged by the route its redirect leads to. Everything else is
//     refused: a page's request (cross-site, same-site), a route that changes
//     something even when the user opened it (a link through a redirect keeps
//     "none"), any browser request to a LAN address or 0.0.0.0, and a
//     browser's request without fetch metadata on any name (a page's no-cors
//     request or navigation to [::ffff:127.0.0.1], a LAN address or 0.0.0.0,
//     where browsers send neither fetch metadata nor an Origin).

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/fields.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/servemux.hpp"

namespace platform {

// What the gate judges: the request's headers and method, what the path it
// names does (RouteKind, from the multiplexer; the hub's upgrade changes),
// and the address its connection came in on. The route's kind is asked for
// only when it decides: for a browser's request without an Origin.
struct GateRequest {
  const boost::beast::http::fields& headers;
  std::string_view method;
  std::function<RouteKind()> route;
  boost::asio::ip::address local;
};

struct GateRefusal {
  enum class Reason { Host, Origin, Browser };
  Reason reason;
  std::string value;  // the refused Host or Origin, or the value of the browser's mark
  std::string mark;   // Browser: the header that marks the request ("Sec-Fetch-Site", "User-Agent")

  // The REST API's error text: "host_not_allowed" or "origin_not_allowed"
  // (a browser's request without an Origin is refused like a refused origin).
  std::string_view ErrorText() const;
  // The log text, the same on the hub and the REST API:
  // `request from <remote> refused: origin "<origin>" not allowed: <method> "<target>"`,
  // with `host "<host>" not allowed` or `<mark> without Origin` (the mark
  // being `Sec-Fetch-Site "<value>"` or `User-Agent "<value>"`) in place of
  // the origin for the other reasons.
  // Values are quoted and cut.
  std::string LogText(std::string_view remote, std::string_view method, std::string_view target) const;
};

// The refusal for this request; nullopt when it may pass.
std::optional<GateRefusal> CheckRequestGate(const GateRequest& request);

}  // namespace platform
