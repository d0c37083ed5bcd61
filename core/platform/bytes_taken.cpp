/*
 * Reads the peer-acknowledged byte count from the kernel's TCP_INFO record on Linux and reports
 * nothing elsewhere.
 */
#include "platform/bytes_taken.hpp"

#include <sys/socket.h>

#include <cstddef>

#if defined(__linux__)
#include <linux/tcp.h>
#include <netinet/in.h>
#endif

namespace platform {

#if defined(__linux__)
std::optional<std::uint64_t> BytesTaken(int socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
  // Kernels before 4.1 fill a shorter record without the count.
  constexpr auto kEnd = offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked;
  // size is what the kernel filled; a shorter record would leave tcpi_bytes_acked at zero.
  if (size < kEnd) return std::nullopt;
  return info.tcpi_bytes_acked;
}
#else
std::optional<std::uint64_t> BytesTaken(int) { return std::nullopt; }
#endif

}  // namespace platform
