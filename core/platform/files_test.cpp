#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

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

// A folder of its own under the system's temporary folder.
class OpenWholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnlink-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  static void Write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }

  // Every byte of an open file, read at its offsets.
  static std::string ReadAll(const OpenFile& file) {
    std::string all(file.size(), '\0');
    for (std::size_t at = 0; at < all.size();) {
      const long got = file.ReadAt(at, all.data() + at, all.size() - at);
      if (got <= 0) return all.substr(0, at) + "<ended>";
      at += static_cast<std::size_t>(got);
    }
    return all;
  }

  std::filesystem::path dir_;
};

// A regular file is left open, not read; what is read from it later is the
// file as it was when opened, to its size then, whatever has been renamed
// over its name or however it was removed meanwhile.
TEST_F(OpenWholeFileTest, ARegularFileIsLeftOpenAndReadAsItWasWhenOpened) {
  const std::filesystem::path file = dir_ / "part";
  std::string bytes(300 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  Write(file, bytes);
  FileContent content;
  ASSERT_FALSE(OpenWholeFile(file, content));
  ASSERT_TRUE(std::holds_alternative<OpenFile>(content.value));
  const OpenFile& open = std::get<OpenFile>(content.value);
  EXPECT_TRUE(open.is_open());
  EXPECT_EQ(open.size(), bytes.size());
  EXPECT_EQ(content.size(), bytes.size());

  Write(dir_ / "other", "another file, renamed over it");
  std::filesystem::rename(dir_ / "other", file);
  EXPECT_TRUE(ReadAll(open) == bytes);
  std::filesystem::remove(file);
  EXPECT_TRUE(ReadAll(open) == bytes);
  char tail[16];
  EXPECT_EQ(open.ReadAt(bytes.size(), tail, sizeof tail), 0);

  FileContent moved;
  moved.value = std::move(content.value);
  EXPECT_TRUE(ReadAll(std::get<OpenFile>(moved.value)) == bytes);
}

// Whatever else opens is read whole at once, as ReadWholeFile reads it, and
// every failure is ReadWholeFile's, with its text.
TEST_F(OpenWholeFileTest, AnythingElseIsReadAsReadWholeFileReadsIt) {
  struct Case {
    const char* name;
    std::filesystem::path file;
  };
  std::filesystem::create_directory(dir_ / "folder");
  Write(dir_ / "empty", "");
  const Case cases[] = {
      {"missing", dir_ / "missing"},
      {"a folder", dir_ / "folder"},
      {"an empty file", dir_ / "empty"},
      {"a device", "/dev/null"},
      {"a kernel file that says 0 and holds text", "/proc/self/cmdline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string read;
    const PathStatus readFailure = ReadWholeFile(c.file, read);
    FileContent opened;
    const PathStatus openFailure = OpenWholeFile(c.file, opened);
    ASSERT_EQ(openFailure.has_value(), readFailure.has_value());
    if (readFailure) {
      EXPECT_EQ(openFailure->ToError().Message(), readFailure->ToError().Message());
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(opened.value));
    EXPECT_EQ(std::get<std::string>(opened.value), read);
    EXPECT_EQ(opened.size(), read.size());
  }
}

}  // namespace
}  // namespace platform
