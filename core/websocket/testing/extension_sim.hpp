#pragma once
// websocket::testing::ExtensionSim: plays one browser-extension instance
// against the hub over a real WebSocket connection.
//
// It connects (optionally with an Origin header), says hello, pings, sends
// task events and any frame, answers "request.*" frames by id, and records
// every frame it receives. It runs asynchronously on the executor it is given;
// the blocking calls (Connect, Hello, the Wait* family) must come from a thread
// that does not run that executor.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/error.hpp"

namespace websocket::testing {

struct SimOptions {
  std::string clientName = "wrenfold";
  std::string instanceID;  // empty: the hello carries no instanceId
  std::string instanceName;
  std::string clientVersion = "1.0.0";
  std::vector<std::string> capabilities;
  std::string origin;  // empty: no Origin header, like a native program
  // More upgrade request headers, set last: a "Host" here replaces the hub's
  // address, a browser's "Sec-Fetch-Site" can be added.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string path = "/";
  bool answerRequests = true;  // reply to every "request.*" frame by its id
  int receiveBufferBytes = 0;  // SO_RCVBUF set before connecting; 0: the system's
};

// Builds the reply to one request frame; nullopt sends nothing.
using Responder = std::function<std::optional<std::string>(const std::string& request)>;

// The default reply: type "response." plus the request type's rest, the
// request's id, payload {"ok":true,"requestType":<type>}.
std::optional<std::string> EchoReply(const std::string& request);

class ExtensionSim : public std::enable_shared_from_this<ExtensionSim> {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kWait{10'000};

  static std::shared_ptr<ExtensionSim> Create(boost::asio::any_io_executor executor,
                                              SimOptions options = {});
  // Use Create; the tag keeps construction to it.
  struct ConstructionTag {
   private:
    friend class ExtensionSim;
    ConstructionTag() = default;
  };
  ExtensionSim(ConstructionTag, boost::asio::any_io_executor executor, SimOptions options);
  ExtensionSim(const ExtensionSim&) = delete;
  ExtensionSim& operator=(const ExtensionSim&) = delete;
  ~ExtensionSim();

  const SimOptions& options() const noexcept { return options_; }

  // Connects and upgrades; blocks until done or `timeout`.
  types::Status Connect(const boost::asio::ip::tcp::endpoint& hub, Duration timeout = kWait);
  // The HTTP status of a refused upgrade (0 when none was refused).
  int RefusedStatus() const;

  // Sends "client.hello" and waits for the frame answering its id (the ack).
  types::Result<std::string> Hello(Duration timeout = kWait);
  // The hello frame this simulator sends (a fresh id each call).
  std::string HelloFrame(const std::string& id) const;

  // Queue a text frame; never blocks. Frames go out in order.
  void Send(std::string frame);
  // Sends a "ping" and returns its id.
  std::string SendPing();
  // Sends a "client.hello" without waiting; returns its id.
  std::string SendHello();
  // Sends an envelope of `type` with the raw JSON `payload`; returns its id.
  std::string SendEnvelope(std::string_view type, std::string_view payload, std::string id = {});

  // Replaces the reply builder used when answerRequests is on.
  void SetResponder(Responder responder);

  // Waits for a received frame (any so far or later) that `match` accepts.
  std::optional<std::string> WaitFor(const std::function<bool(const std::string&)>& match,
                                     Duration timeout = kWait);
  // Waits for a received frame whose "id" is `id`.
  std::optional<std::string> WaitForID(const std::string& id, Duration timeout = kWait);
  std::vector<std::string> Received() const;

  // Stops reading after the read in progress (the hub's writes then back up
  // once the socket buffers fill); ResumeReading reads on.
  void PauseReading();
  void ResumeReading();

  // Waits until the connection has ended (read error or close).
  bool WaitClosed(Duration timeout = kWait);
  bool Closed() const;
  // Closes the TCP connection without a close frame.
  void Close();

 private:
  void ReadNext();
  void OnFrame(std::string frame);
  void WriteNext();
  std::string NextID(std::string_view prefix);

  using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  SimOptions options_;
  Stream ws_;  // everything on its strand
  boost::beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;  // on the strand
  bool reading_ = false;            // on the strand
  bool paused_ = false;             // on the strand

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> received_;
  bool closed_ = false;
  int refusedStatus_ = 0;
  Responder responder_ = EchoReply;
  unsigned long nextID_ = 0;
};

}  // namespace websocket::testing
