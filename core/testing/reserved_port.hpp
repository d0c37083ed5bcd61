#pragma once
// Loopback port numbers for tests that hand a listener a fixed port.
//
// A port picked by binding port 0 and closing again is free only for a
// moment: another test process running side by side can get the same number
// before our listener binds it. Ports handed out here come from below the
// kernel's ephemeral range, where no port-0 bind and no outgoing connection
// lands, and each is claimed by a lock file that stays locked until this
// process ends, so no two test processes get the same one.
//
// POSIX only, no core library: the desktop's tests use it too.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace testing_support {

namespace reserved_port_detail {

// Below Linux's (32768) and macOS's (49152) ephemeral ranges, above the
// ports well-known services use.
constexpr unsigned short kFirstPort = 20000;
constexpr unsigned short kPortCount = 12000;

inline std::filesystem::path LockFolder() {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error) /
                ("tarnlink-test-ports-" + std::to_string(::getuid()));
  std::filesystem::create_directories(folder, error);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  return folder;
}

// Whether any listener could bind 127.0.0.1:port now, also one without
// SO_REUSEADDR: a port where a connection closed by an earlier process
// still waits out its TIME_WAIT (60 s) binds only with SO_REUSEADDR, and is
// not handed out.
inline bool Bindable(unsigned short port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  if (probe < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return bound;
}

// Locks the claim file of `port`; the descriptor stays open (and locked)
// for the rest of the process when the claim succeeds.
inline bool Claim(const std::filesystem::path& folder, unsigned short port) {
  const auto file = folder / std::to_string(port);
  const int fd = ::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !Bindable(port)) {
    ::close(fd);
    return false;
  }
  return true;
}

}  // namespace reserved_port_detail

// A 127.0.0.1 port that is free and reserved for this process; 0 when the
// whole range is taken.
inline unsigned short ReservePort() {
  namespace detail = reserved_port_detail;
  static std::mutex guard;
  static const std::filesystem::path folder = detail::LockFolder();
  // Processes start at different places so they rarely try the same claims.
  static unsigned offset = static_cast<unsigned>(::getpid()) * 7919u % detail::kPortCount;
  std::lock_guard lock(guard);
  for (unsigned tries = 0; tries < detail::kPortCount; ++tries) {
    const auto port = static_cast<unsigned short>(detail::kFirstPort + offset);
    offset = (offset + 1) % detail::kPortCount;
    if (detail::Claim(folder, port)) return port;
  }
  return 0;
}

}  // namespace testing_support
