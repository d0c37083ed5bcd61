#pragma once
// A file whose opening the test holds: a named pipe in the place of a task
// file. Whoever opens it waits in the file system (in open(), as on a stalled
// disk) until the test opens the other end, so a test can hold a part write
// or a part read at a known point, check what goes on meanwhile, and then let
// it finish. Linux only: a thread waiting in such an open shows
// "wait_for_partner" as its wait channel.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "testing/log_watch.hpp"

namespace testing_support {

class HeldFile {
 public:
  // Makes the pipe at `path` and a second name for it at `spare`, through
  // which it can still be let go when `path` was deleted.
  HeldFile(std::filesystem::path path, std::filesystem::path spare) : spare_(std::move(spare)) {
    if (::mkfifo(path.c_str(), 0644) != 0 || ::link(path.c_str(), spare_.c_str()) != 0) {
      throw std::system_error(errno, std::generic_category(), "mkfifo " + path.string());
    }
  }

  // Whether some thread of this process waits in the opening of a pipe,
  // within the bound.
  static bool SomeoneWaits() {
    return Eventually([] {
      std::error_code ec;
      for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream wchan(thread.path() / "wchan");
        std::string channel;
        if (std::getline(wchan, channel) && channel == "wait_for_partner") return true;
      }
      return false;
    });
  }

  // Lets a held writer go on: reads what it writes until it closes the file.
  std::string TakeWrite() const {
    const int fd = ::open(spare_.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes;
    char buffer[64 * 1024];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
      if (n < 0 && errno != EINTR) break;
    }
    if (fd >= 0) ::close(fd);
    return bytes;
  }

  // Lets a held reader go on: gives it `bytes` and closes the file.
  void GiveRead(std::string_view bytes) const {
    const int fd = ::open(spare_.c_str(), O_WRONLY | O_CLOEXEC);
    while (fd >= 0 && !bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno != EINTR) break;
      if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (fd >= 0) ::close(fd);
  }

 private:
  std::filesystem::path spare_;
};

}  // namespace testing_support
