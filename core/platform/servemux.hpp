#pragma once
// A request multiplexer with the classic path rules:
// - a pattern without a trailing "/" matches only that path; one with a
//   trailing "/" matches itself and every path below it; the longest match wins;
// - a path that is not in clean form ("//", "." or ".." segments) is answered
//   301 with its cleaned form, keeping a trailing "/" and the query; the
//   Location is percent-encoded (every byte outside RFC 3986's pchar and "/")
//   and always names a path on this origin;
// - a path equal to a subtree pattern without its trailing "/" (and with no
//   exact pattern of its own) is answered 301 with the "/" added;
// - anything else unmatched gets 404 "404 page not found" as plain text.
// Matching uses the decoded path.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_server.hpp"

namespace platform {

// What a path's route does, as the request gate needs to know it
// (platform/request_gate.hpp): None for a path that no route serves (it is
// answered 404); Reads for a route whose GET and HEAD only read; Changes for
// any other route. A path that is redirected (to its clean form, or with a
// "/" added) has the kind of the path its redirect names.
enum class RouteKind { None, Reads, Changes };

class ServeMux {
 public:
  // A route changes something unless it is registered as one that reads.
  void Handle(std::string pattern, HttpHandler handler, RouteKind kind = RouteKind::Changes);
  void Serve(const std::shared_ptr<HttpExchange>& exchange) const;
  // The kind of the route Serve would run for `path`, or for the path it
  // would redirect `path` to; None when it would answer 404.
  RouteKind KindOf(std::string_view path) const;

  // The registered patterns, in registration order (read by tests that check
  // what the route table covers).
  std::vector<std::string> Patterns() const;

 private:
  struct Route {
    std::string pattern;
    HttpHandler handler;
    RouteKind kind;
  };

  const Route* Match(std::string_view path) const;
  bool HasExact(std::string_view path) const;
  // A subtree pattern's path without its "/" (and no exact pattern of its own).
  bool NeedsSlash(std::string_view path) const;

  std::vector<Route> routes_;
};

// The cleaned form of a path: one "/" between segments, no "." or ".."
// segments, a leading "/", and the trailing "/" kept when the path had one.
std::string CleanPath(std::string_view path);

// Writes a 404 "404 page not found" plain-text answer.
void NotFound(const std::shared_ptr<HttpExchange>& exchange);

}  // namespace platform
