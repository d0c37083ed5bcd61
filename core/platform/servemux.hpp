#pragma once
// A request multiplexer with the classic path rules:
// - a pattern without a trailing "/" matches only that path; one with a
//   trailing "/" matches itself and every path below it; the longest match wins;
// - a path that is not in clean form ("//", "." or ".." segments) is answered
//   301 with its cleaned form, keeping a trailing "/";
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

class ServeMux {
 public:
  void Handle(std::string pattern, HttpHandler handler);
  void Serve(const std::shared_ptr<HttpExchange>& exchange) const;

  // The registered patterns, in registration order (read by tests that check
  // what the route table covers).
  std::vector<std::string> Patterns() const;

 private:
  const HttpHandler* Match(std::string_view path) const;
  bool HasExact(std::string_view path) const;

  struct Route {
    std::string pattern;
    HttpHandler handler;
  };
  std::vector<Route> routes_;
};

// The cleaned form of a path: one "/" between segments, no "." or ".."
// segments, a leading "/", and the trailing "/" kept when the path had one.
std::string CleanPath(std::string_view path);

// Writes a 404 "404 page not found" plain-text answer.
void NotFound(const std::shared_ptr<HttpExchange>& exchange);

}  // namespace platform
