#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace platform {
namespace {

// A file whose size says less than it holds, as one that grows while it is
// read: the kernel's own files report a size of 0 and give their text when
// read. The bound still holds over the bytes that really come.
TEST(ReadRegularFileTest, TheBoundHoldsOverTheBytesReadNotOnlyTheSizeStatSays) {
  const std::filesystem::path file = "/proc/self/status";
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) {
    GTEST_SKIP() << "no file here that reports less than it holds";
  }
  std::string contents;
  ASSERT_FALSE(ReadRegularFile(file, contents, 1 << 20));
  ASSERT_GT(contents.size(), 16u);

  const PathStatus bounded = ReadRegularFile(file, contents, 16);
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->code, std::make_error_code(std::errc::file_too_large));
  EXPECT_EQ(bounded->op, "read");
  EXPECT_TRUE(contents.empty());
}

}  // namespace
}  // namespace platform
