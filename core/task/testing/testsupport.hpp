#pragma once
// Helpers shared by the task engine's tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "platform/log.hpp"
#include "task/manager.hpp"

namespace task {

inline void PrintTo(TaskState state, std::ostream* out) { *out << ToString(state); }

namespace testing_support {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with
// everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarnlink-task-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) ADD_FAILURE() << "mkdtemp failed for " << pattern;
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every byte of a file's content as opened to be sent, read as the answer
// reads it: an open file from offset 0 to the size it was opened with.
inline std::string BytesOf(const platform::FileContent& content) {
  if (const auto* bytes = std::get_if<std::string>(&content.value)) return *bytes;
  const platform::OpenFile& file = std::get<platform::OpenFile>(content.value);
  std::string all(file.size(), '\0');
  for (std::size_t at = 0; at < all.size();) {
    const long got = file.ReadAt(at, all.data() + at, all.size() - at);
    if (got <= 0) {
      ADD_FAILURE() << "an open file ended at " << at << " of " << all.size() << " bytes";
      all.resize(at);
      break;
    }
    at += static_cast<std::size_t>(got);
  }
  return all;
}

// The text of the error a call gave, or "<success>" when it gave none.
template <class T>
std::string ErrorText(const types::Result<T>& result) {
  return result.ok() ? "<success>" : result.error().Message();
}
inline std::string ErrorText(const types::Status& status) {
  return status ? status->Message() : "<success>";
}

inline std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Names of the entries directly inside `dir` (none when it cannot be listed).
inline std::set<std::string> EntryNames(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator entry(dir, ec), end; !ec && entry != end; entry.increment(ec)) {
    names.insert(entry->path().filename().string());
  }
  return names;
}

// Ids that are not one path component, each to be refused by every store
// operation before the file system is touched.
inline std::vector<std::string> UnsafeTaskIDs() {
  return {"", ".", "..", "a/b", "../escaped", "/absolute", "trailing/", "a\\b", "..\\escaped",
          std::string("nul\0byte", 8)};
}

// Collects the messages the process-wide logger writes while it is alive,
// without their date and time.
class LogCapture final : public platform::LogOutput {
 public:
  LogCapture() : previous_(platform::SetLogOutput(this)) {}
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() override { platform::SetLogOutput(previous_); }

  std::size_t Write(std::string_view bytes) override {
    std::string line(bytes);
    const std::size_t prefix = platform::FormatLogPrefix({}).size();
    line.erase(0, prefix);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::lock_guard lock(mu_);
    messages_.push_back(std::move(line));
    return bytes.size();
  }

  std::vector<std::string> Messages() const {
    std::lock_guard lock(mu_);
    return messages_;
  }

 private:
  platform::LogOutput* previous_;
  mutable std::mutex mu_;
  std::vector<std::string> messages_;
};

}  // namespace testing_support
}  // namespace task
