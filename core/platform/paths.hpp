#pragma once
// Slash-separated paths: request paths and references taken apart into
// their pieces.

#include <string_view>
#include <vector>

namespace platform {

// The pieces of `path` between its slashes, in order. Empty pieces are kept:
// "" gives one empty piece, "/a/" gives "", "a" and "".
std::vector<std::string_view> SplitAtSlashes(std::string_view path);

}  // namespace platform
