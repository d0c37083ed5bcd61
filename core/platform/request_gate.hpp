#pragma once
// The gate that every request to the hub (its upgrade) and to the REST API
// passes before anything else reads it: which requests a browser may make.
//
//   - Host: when present, every value must name this machine
//     (IsAllowedHost); a page on a name rebound to 127.0.0.1 is refused.
//   - Origin: when present, its first value must be allowed (IsAllowedOrigin).
//   - Sec-Fetch-Site: a browser marks with it who made the request. Any value
//     other than "none" (which a browser sends for the user's own and the
//     extensions' requests) means a page made it; such a request is served
//     only with an allowed Origin. Browsers send no Origin on a page's
//     no-cors GET (an <img>, a script, fetch in no-cors mode) nor on its
//     navigations (an iframe, a link, a form's GET), and those must not
//     reach an extension.
// A request without these headers (a native program, curl) passes.

#include <boost/beast/http/fields.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct GateRefusal {
  enum class Reason { Host, Origin, FetchSite };
  Reason reason;
  std::string value;  // the refused Host, Origin or Sec-Fetch-Site value

  // The REST API's error text: "host_not_allowed" or "origin_not_allowed"
  // (a page's request without an Origin is refused like a refused origin).
  std::string_view ErrorText() const;
  // The log text, the same on the hub and the REST API:
  // `request from <remote> refused: origin "<origin>" not allowed: <method> "<target>"`,
  // with `host "<host>" not allowed` or `Sec-Fetch-Site "<value>" without Origin`
  // in place of the origin for the other reasons. Values are quoted and cut.
  std::string LogText(std::string_view remote, std::string_view method, std::string_view target) const;
};

// The refusal for a request with these headers; nullopt when it may pass.
std::optional<GateRefusal> CheckRequestGate(const boost::beast::http::fields& headers);

}  // namespace platform
