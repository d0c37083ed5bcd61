#pragma once
// A loopback TCP peer for tests and fuzz targets that sends exactly the bytes
// it is given, however malformed, and reads what comes back. Every wait is
// bounded; waits interrupted by a signal (libFuzzer's timer) go on.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace testing_support {

class RawPeer {
 public:
  explicit RawPeer(unsigned short port, std::chrono::milliseconds bound = std::chrono::seconds(20))
      : RawPeer(bound) {
    Connect(port);
  }
  // A socket made now and connected later (Connect): its descriptor is taken
  // before a test lets the descriptors run out.
  explicit RawPeer(std::chrono::milliseconds bound = std::chrono::seconds(20))
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)), bound_(bound) {}
  ~RawPeer() { Close(); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const noexcept { return connected_; }

  // Asks for a receive buffer of `bytes` (the system doubles it); before
  // Connect, so that the window the service sees follows it from the start.
  // A small one makes the bytes the service can send follow what this end
  // reads, not what its system holds for it.
  void SetReceiveBuffer(int bytes) { ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

  // Connects to `port` on `ip` (an IPv4 literal, 127.0.0.1 unless given);
  // false when it could not.
  bool Connect(unsigned short port, const char* ip = "127.0.0.1") {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    connected_ = fd_ >= 0 && ::inet_pton(AF_INET, ip, &address.sin_addr) == 1 &&
                 ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    return connected_;
  }

  // This end as "ip:port", the way the service logs its peer.
  std::string Remote() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return {};
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(local.sin_port));
  }

  // Writes the bytes until they are out or the service stopped taking them.
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  // Sends on a thread of its own, so that an answer can be read meanwhile.
  void SendInBackground(std::shared_ptr<const std::string> bytes) {
    writer_ = std::thread([this, bytes = std::move(bytes)] { Send(*bytes); });
  }

  // What arrives up to and including the blank line that ends an HTTP head,
  // or before the connection ends.
  std::string ReadHead() {
    std::string head;
    char byte = 0;
    while (!head.ends_with("\r\n\r\n") && Read(&byte, 1) == 1) head += byte;
    return head;
  }

  // What arrives until the service ends the connection (or the bound passes).
  std::string ReadToEnd() {
    std::string got;
    char chunk[16 * 1024];
    for (ssize_t n; (n = Read(chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
    return got;
  }

  // What one read gives, at most `most` bytes; empty once the connection has
  // ended (or at the bound).
  std::string ReadSome(std::size_t most) {
    std::string bytes(most, '\0');
    const ssize_t got = Read(bytes.data(), most);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }

  // Ends the sending side: the service reads the end of the stream.
  void FinishSending() { ::shutdown(fd_, SHUT_WR); }

  // Reads until the service ends the connection; false when it is still open
  // at the bound.
  bool WaitClosed() {
    char sink[16 * 1024];
    for (;;) {
      const ssize_t got = Read(sink, sizeof sink);
      if (got == 0) return true;
      if (got < 0) return !timedOut_;
    }
  }

  // Closes the connection; a background send in progress ends.
  void Close() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    if (writer_.joinable()) writer_.join();
    ::close(fd_);
    fd_ = -1;
  }

 private:
  // What recv gives, waiting at most the bound in all; -1 on an error or when
  // the bound has passed.
  ssize_t Read(char* into, std::size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + bound_;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) {
        timedOut_ = polled == 0;
        return -1;
      }
      const ssize_t got = ::recv(fd_, into, size, 0);
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }

  int fd_;
  std::chrono::milliseconds bound_;
  bool connected_ = false;
  bool timedOut_ = false;
  std::thread writer_;
};

}  // namespace testing_support
