#include "platform/servemux.hpp"

namespace platform {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// RFC 3986: pchar = unreserved / pct-encoded / sub-delims / ":" / "@".
bool IsPathChar(unsigned char c) {
  return IsUnreserved(c) || std::string_view("!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

void AppendEscaped(std::string& out, unsigned char c) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Text for a Location: every byte outside pchar and `alsoKept` escaped
// (blanks, control bytes, backslashes, quotes, angle brackets, non-ASCII),
// so that the value holds nothing a header or a URL parser would read
// otherwise.
// A decoded path keeps only "/" (its "%", "?" and "#" are escaped); a query
// as sent keeps its escapes and its "/" and "?".
std::string EncodeForLocation(std::string_view text, std::string_view alsoKept) {
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    if (IsPathChar(c) || alsoKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

// `path` is clean, so its Location begins with one "/" and then a byte of a
// segment: it names a path on this origin, never another host ("//host",
// "/\\host"). The body is plain text, inert in any browser (the REST API's
// CORS layer adds nosniff to every answer).
void Redirect(const std::shared_ptr<HttpExchange>& exchange, std::string_view path) {
  std::string location = EncodeForLocation(path, "/");
  const std::string& query = exchange->request().raw_query;
  if (!query.empty()) location += "?" + EncodeForLocation(query, "/?%");
  exchange->SetHeader("Location", location);
  exchange->SetHeader("Content-Type", "text/plain; charset=utf-8");
  exchange->Respond(301, "301 Moved Permanently\n");
}

}  // namespace

std::string CleanPath(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    const std::size_t slash = path.find('/', pos);
    const std::string_view segment =
        path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  std::string cleaned;
  for (std::string_view segment : segments) {
    cleaned += '/';
    cleaned += segment;
  }
  const bool trailing = !path.empty() && path.back() == '/';
  if (cleaned.empty() || trailing) cleaned += '/';
  return cleaned;
}

void NotFound(const std::shared_ptr<HttpExchange>& exchange) {
  exchange->SetHeader("Content-Type", "text/plain; charset=utf-8");
  exchange->SetHeader("X-Content-Type-Options", "nosniff");
  exchange->Respond(404, "404 page not found\n");
}

void ServeMux::Handle(std::string pattern, HttpHandler handler, RouteKind kind) {
  routes_.push_back(Route{std::move(pattern), std::move(handler), kind});
}

const ServeMux::Route* ServeMux::Match(std::string_view path) const {
  const Route* best = nullptr;
  for (const Route& route : routes_) {
    const std::string_view pattern = route.pattern;
    const bool subtree = !pattern.empty() && pattern.back() == '/';
    const bool matches = subtree ? path.substr(0, pattern.size()) == pattern : path == pattern;
    if (matches && (best == nullptr || pattern.size() > best->pattern.size())) best = &route;
  }
  return best;
}

std::vector<std::string> ServeMux::Patterns() const {
  std::vector<std::string> patterns;
  patterns.reserve(routes_.size());
  for (const Route& route : routes_) patterns.push_back(route.pattern);
  return patterns;
}

bool ServeMux::HasExact(std::string_view path) const {
  for (const Route& route : routes_) {
    if (route.pattern == path) return true;
  }
  return false;
}

bool ServeMux::NeedsSlash(std::string_view path) const {
  return !HasExact(path) && !path.empty() && path.back() != '/' && HasExact(std::string(path) + "/");
}

RouteKind ServeMux::KindOf(std::string_view path) const {
  // A path that is redirected is what its redirect leads to.
  if (std::string cleaned = CleanPath(path); cleaned != path) return KindOf(cleaned);
  if (NeedsSlash(path)) return KindOf(std::string(path) + "/");
  const Route* route = Match(path);
  return route ? route->kind : RouteKind::None;
}

void ServeMux::Serve(const std::shared_ptr<HttpExchange>& exchange) const {
  const std::string& path = exchange->request().path;
  const std::string cleaned = CleanPath(path);
  if (cleaned != path) return Redirect(exchange, cleaned);
  if (NeedsSlash(path)) return Redirect(exchange, path + "/");
  const Route* route = Match(path);
  if (route == nullptr) return NotFound(exchange);
  route->handler(exchange);
}

}  // namespace platform
