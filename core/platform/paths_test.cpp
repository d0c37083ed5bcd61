/*
 * Checks SplitAtSlashes against a table of paths and expected pieces, covering empty, leading,
 * trailing and doubled slashes and a backslash kept inside a piece.
 */
#include "platform/paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace platform {
namespace {

using testing::ElementsAreArray;

TEST(SplitAtSlashes, KeepsEveryPieceBetweenSlashesIncludingEmptyOnes) {
  struct Case {
    std::string_view path;
    std::vector<std::string_view> pieces;
  };
  const Case cases[] = {
      {"", {""}},
      {"task_1", {"task_1"}},
      {"task_1/input/0", {"task_1", "input", "0"}},
      {"/", {"", ""}},
      {"/a/", {"", "a", ""}},
      {"a//b", {"a", "", "b"}},
      {"a\\b", {"a\\b"}},
  };
  for (const Case& c : cases) {
    // ElementsAreArray compares both count and order, and the path is streamed so a failure names
    // its case.
    EXPECT_THAT(SplitAtSlashes(c.path), ElementsAreArray(c.pieces)) << c.path;
  }
}

}  // namespace
}  // namespace platform
