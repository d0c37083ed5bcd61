/*
 * Splits a path at every slash into views of the caller's characters, which must outlive the
 * result.
 */
#include "platform/paths.hpp"

namespace platform {

std::vector<std::string_view> SplitAtSlashes(std::string_view path) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t slash = path.find('/');
    // substr with npos takes the remainder, so the last piece is pushed before returning.
    pieces.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return pieces;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace platform
