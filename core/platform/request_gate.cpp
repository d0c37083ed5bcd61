#include "platform/request_gate.hpp"

#include <iterator>

#include "platform/origin.hpp"
#include "types/format.hpp"

namespace platform {

namespace http = boost::beast::http;

namespace {

// The fetch metadata header that every browser sending fetch metadata puts on
// every request, the one that says who made it. The others (Sec-Fetch-Mode,
// -Dest, -User) never come without it from a browser, but do from programs:
// Node's built-in fetch sends "Sec-Fetch-Mode: cors" alone.
constexpr std::string_view kFetchSite = "Sec-Fetch-Site";

struct Mark {
  std::string header;
  std::string value;
};

// Whether the request came to a loopback address: the connection's own end,
// and every Host it names (a browser calls a listener on 0.0.0.0 as
// http://0.0.0.0:<port>, which the system connects through loopback). It
// decides only what a browser may do, never whether a request is a browser's.
bool CameToLoopback(const GateRequest& request) {
  if (!IsLoopbackAddress(request.local)) return false;
  for (auto [host, end] = request.headers.equal_range(http::field::host); host != end; ++host) {
    if (!IsLoopbackHost(host->value())) return false;
  }
  return true;
}

// Whether a User-Agent names a browser engine: every current browser's
// carries "Gecko" (Firefox's "Gecko/<date>", every other's "like Gecko") or
// "AppleWebKit". The default ones of programs carry neither: Qt's is
// "Mozilla/5.0", PowerShell's "Mozilla/5.0 (...) WindowsPowerShell/<version>"
// or "... PowerShell/<version>"; curl, python, Node, Go, Java and .NET send
// their own names or none.
bool NamesBrowserEngine(std::string_view agent) {
  return agent.find("Gecko") != std::string_view::npos || agent.find("AppleWebKit") != std::string_view::npos;
}

// The first mark of a browser the request carries; nullopt for a program's.
// The marks are what every browser sends and a page cannot remove:
// Sec-Fetch-Site (over plain http sent to loopback names only, and not to
// every spelling of them: no browser takes [::ffff:127.0.0.1] for loopback),
// and a User-Agent naming a browser engine (sent everywhere, including by
// browsers that send no fetch metadata at all, such as Safari before 16.4; a
// page cannot change it on a no-cors request or a navigation, and a fetch
// that sets it is preflighted, with an Origin). Whatever the Host and the
// local address, the same marks.
std::optional<Mark> BrowserMark(const GateRequest& request) {
  const http::fields& headers = request.headers;
  if (const auto site = headers.find(kFetchSite); site != headers.end()) {
    return Mark{std::string(kFetchSite), std::string(site->value())};
  }
  for (auto [agent, end] = headers.equal_range(http::field::user_agent); agent != end; ++agent) {
    if (NamesBrowserEngine(agent->value())) return Mark{"User-Agent", std::string(agent->value())};
  }
  return std::nullopt;
}

// The user's own request (a typed URL, a bookmark, a link opened from another
// program) or a privileged context's (the API's own origin, an extension with
// host access): exactly one Sec-Fetch-Site, "none" or "same-origin".
bool IsUsersOwn(const http::fields& headers) {
  auto [site, end] = headers.equal_range("Sec-Fetch-Site");
  if (site == end || std::next(site) != end) return false;
  return site->value() == "none" || site->value() == "same-origin";
}

bool MayServeBrowserWithoutOrigin(const GateRequest& request) {
  if (!CameToLoopback(request)) return false;
  switch (request.route()) {
    case RouteKind::None:
      // Its plain 404 (or a redirect to a clean path that no route serves,
      // judged again when followed), whoever asks: Firefox asks for a page's
      // /favicon.ico as "cross-site" even when the page is this origin's own.
      return true;
    case RouteKind::Reads:
      return IsUsersOwn(request.headers) && (request.method == "GET" || request.method == "HEAD");
    case RouteKind::Changes:
      return false;
  }
  return false;
}

}  // namespace

std::string_view GateRefusal::ErrorText() const {
  return reason == Reason::Host ? "host_not_allowed" : "origin_not_allowed";
}

std::string GateRefusal::LogText(std::string_view remote, std::string_view method, std::string_view target) const {
  std::string why;
  switch (reason) {
    case Reason::Host:
      why = types::Sprintf("host %q not allowed", types::CutForLog(value));
      break;
    case Reason::Origin:
      why = types::Sprintf("origin %q not allowed", types::CutForLog(value));
      break;
    case Reason::Browser:
      why = types::Sprintf("%s %q without Origin", mark, types::CutForLog(value));
      break;
  }
  return types::Sprintf("request from %s refused: %s: %s %q", remote, why, types::CutForLog(method),
                        types::CutForLog(target));
}

std::optional<GateRefusal> CheckRequestGate(const GateRequest& request) {
  const http::fields& headers = request.headers;
  for (auto [host, end] = headers.equal_range(http::field::host); host != end; ++host) {
    if (!IsAllowedHost(host->value())) return GateRefusal{GateRefusal::Reason::Host, std::string(host->value()), {}};
  }
  const auto origin = headers.find(http::field::origin);
  if (origin != headers.end()) {
    if (IsAllowedOrigin(origin->value())) return std::nullopt;
    return GateRefusal{GateRefusal::Reason::Origin, std::string(origin->value()), {}};
  }
  std::optional<Mark> mark = BrowserMark(request);
  if (!mark || MayServeBrowserWithoutOrigin(request)) return std::nullopt;
  return GateRefusal{GateRefusal::Reason::Browser, std::move(mark->value), std::move(mark->header)};
}

}  // namespace platform
