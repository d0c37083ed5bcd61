#pragma once
// bench::Instance: a lean simulated extension instance for load. It connects
// to the hub, says hello, answers every "request.*" frame at once (unless
// answering is off), pings and times the pongs, and sends task events. Unlike
// the test simulator it keeps no history of the frames it receives, so its
// memory stays flat under load.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pool.hpp"

namespace bench {

struct InstanceOptions {
  std::string clientName = "wrenfold";
  std::string instanceID;  // empty: the hub gives a temporary one
  bool answer = true;      // reply to every "request.*" frame
  // The payload of every reply, as JSON text.
  std::string replyPayload = R"({"ok":true,"items":[]})";
};

class Instance : public std::enable_shared_from_this<Instance> {
 public:
  using Ready = std::function<void(std::string failure)>;  // empty: the hello was acknowledged
  using RequestSeen = std::function<void(std::string_view type, std::string_view frame)>;

  // An instance whose handlers run on the pool's next thread.
  static std::shared_ptr<Instance> Create(Pool& pool, InstanceOptions options);
  Instance(boost::asio::any_io_executor executor, InstanceOptions options);

  // Connects, upgrades and says hello; `ready` runs on the instance's thread.
  void Start(const boost::asio::ip::tcp::endpoint& hub, Ready ready);
  // The blocking form, for a thread outside the pool.
  std::string StartAndWait(const boost::asio::ip::tcp::endpoint& hub);

  // Sends a ping; the time to its pong is recorded. A ping still unanswered
  // is forgotten when the next one goes out.
  void Ping();
  // Sends an envelope of `type` with the raw JSON `payload`.
  void SendEnvelope(std::string_view type, std::string_view payload);
  // Called on the instance's thread for every request frame, answered or not.
  void OnRequest(RequestSeen seen);
  void Close();

  std::uint64_t RequestsSeen() const { return requestsSeen_.load(); }
  std::uint64_t PongsMissed() const { return pingsSent_.load() - pongsTimed_.load(); }
  // The pong latencies recorded so far, handed over and forgotten.
  std::vector<double> TakePongMicros();

  const InstanceOptions& options() const noexcept { return options_; }

 private:
  using Stream = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

  void Read();
  void OnFrame(std::string_view frame);
  void Queue(std::string frame);
  void WriteNext();
  std::string Envelope(std::string_view id, std::string_view type, std::string_view payload) const;

  InstanceOptions options_;
  Stream ws_;  // everything on the instance's thread
  boost::beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  std::string helloID_;
  Ready ready_;
  RequestSeen requestSeen_;
  std::uint64_t nextID_ = 0;

  // The ping waiting for its pong.
  std::string pingID_;
  std::chrono::steady_clock::time_point pingSent_;

  std::atomic<std::uint64_t> requestsSeen_{0};
  std::atomic<std::uint64_t> pingsSent_{0};
  std::atomic<std::uint64_t> pongsTimed_{0};
  std::mutex pongLock_;
  std::vector<double> pongMicros_;
};

}  // namespace bench
