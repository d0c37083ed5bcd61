#include "platform/request_gate.hpp"

#include <array>

#include "platform/origin.hpp"
#include "types/format.hpp"

namespace platform {

namespace http = boost::beast::http;

namespace {

// The fetch metadata headers a browser sends, the one that says who made the
// request first: it is the one a refusal names when several are present.
constexpr std::array<std::string_view, 4> kFetchMetadata{"Sec-Fetch-Site", "Sec-Fetch-Mode", "Sec-Fetch-Dest",
                                                         "Sec-Fetch-User"};

struct Mark {
  std::string header;
  std::string value;
};

// Whether the request came to a loopback address: the connection's own end,
// and every Host it names (a browser calls a listener on 0.0.0.0 as
// http://0.0.0.0:<port>, which the system connects through loopback).
bool CameToLoopback(const GateRequest& request) {
  if (!IsLoopbackAddress(request.local)) return false;
  for (auto [host, end] = request.headers.equal_range(http::field::host); host != end; ++host) {
    if (!IsLoopbackHost(host->value())) return false;
  }
  return true;
}

// The first mark of a browser the request carries; nullopt for a program's.
// Browsers send fetch metadata with every request to a loopback name (a
// potentially trustworthy URL to them), so there a request without any is a
// program's, whatever its User-Agent: Qt's and PowerShell's default ones
// begin with "Mozilla/" too. To a LAN address or 0.0.0.0 a browser sends
// none, and its User-Agent is what tells it.
std::optional<Mark> BrowserMark(const GateRequest& request) {
  const http::fields& headers = request.headers;
  for (std::string_view name : kFetchMetadata) {
    const auto found = headers.find(name);
    if (found != headers.end()) return Mark{std::string(name), std::string(found->value())};
  }
  for (auto [agent, end] = headers.equal_range(http::field::user_agent); agent != end; ++agent) {
    if (!agent->value().starts_with("Mozilla/")) continue;
    if (CameToLoopback(request)) return std::nullopt;
    return Mark{"User-Agent", std::string(agent->value())};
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
