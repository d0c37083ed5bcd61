#pragma once
// websocket::ClientSession: one extension instance that said hello on a hub
// connection, with its bounded send queue and its writer.
//
// The writer is an asynchronous loop on the connection's strand and the only
// writer of data frames for the session: Send() queues a frame and wakes the
// writer when it is idle, never waiting for room. Each turn of the writer
// takes the frames queued by then, up to a batch's size, and writes them back
// to back. The close signal ends the writer after the write in progress;
// frames still queued are dropped.

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "types/error.hpp"

namespace websocket {

namespace detail {
class Connection;
}

class Server;

class ClientSession : public std::enable_shared_from_this<ClientSession> {
 public:
  static constexpr std::size_t kSendQueueCapacity = 100;
  // The most bytes of frames one turn of the writer takes; a larger frame is
  // written alone.
  static constexpr std::size_t kBatchBytes = 64 * 1024;

  // What the hello told about the instance.
  struct Hello {
    std::string ClientName;
    std::string InstanceID;  // the hello's instanceId, or "tmp-" and a fresh UUID
    std::string InstanceName;
    std::string ClientVersion;
    std::vector<std::string> Capabilities;
  };

  // Called on the connection's strand when a write fails before the close
  // signal, with the error text.
  using WriteErrorHandler =
      std::function<void(const std::shared_ptr<ClientSession>& session, const std::string& error)>;

  ClientSession(std::string sessionID, Hello hello, std::shared_ptr<detail::Connection> conn,
                WriteErrorHandler onWriteError);
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  const std::string SessionID;
  const std::string ClientName;
  const std::string InstanceID;
  const std::string InstanceName;
  const std::string ClientVersion;
  const std::vector<std::string> Capabilities;
  const std::string XScreenName;  // nothing fills it
  const std::chrono::system_clock::time_point ConnectedAt;

  // The connection that said the hello.
  const std::shared_ptr<detail::Connection>& Conn() const noexcept { return conn_; }
  const std::string& Remote() const noexcept;

  // Queues one encoded frame without blocking: "session closed" once the close
  // signal is raised, "send queue full" when 100 frames wait already.
  types::Status Send(std::string frame);

  // Frames queued and not yet taken by the writer.
  std::size_t QueuedFrames() const;

  // Requests sent on this session's connection still waiting for their reply.
  std::size_t AwaitedReplies() const noexcept;
  // Where the session's connection runs its handlers (its reader among them).
  boost::asio::any_io_executor Executor() const;

  struct SeenAt {
    std::chrono::system_clock::time_point wall;
    std::chrono::steady_clock::time_point steady;  // for ages
  };
  // When the connection's last readable frame arrived (the hello at first).
  SeenAt LastSeenAt() const;

 private:
  friend class Server;

  enum class WriterState { NotStarted, Idle, Writing, Done };
  enum class CloseState { Open, Closing, Closed };

  // Marks a readable frame.
  void Touch();

  // Starts the writer; frames queued before are written first.
  void StartWriter();
  // Raises the close signal: Send fails from now on and the writer ends.
  void SignalClose();
  // Runs `done` once the writer has ended (at once when it has).
  void OnWriterDone(std::function<void()> done);

  // Claims the close sequence. True: the caller runs it and then calls
  // FinishClose(). False: another close runs or ran; `done` runs when it has
  // finished (at once when it already has).
  bool BeginClose(std::function<void()> done);
  void FinishClose();

  void WakeWriter();
  void WriteNext();
  // Moves the frames of the next batch from the queue; call under queueMu_.
  void TakeBatchLocked();
  void OnWritten(const std::string& error);
  void EndWriter();

  std::shared_ptr<detail::Connection> conn_;
  WriteErrorHandler onWriteError_;

  mutable std::mutex seenMu_;  // the session lock: guards lastSeen_
  SeenAt lastSeen_;

  mutable std::mutex queueMu_;  // guards the writer's state below
  std::deque<std::string> queue_;
  std::vector<std::string> inFlight_;  // the frames being written; touched only by the writer
  WriterState writer_ = WriterState::NotStarted;
  bool closeSignalled_ = false;
  std::vector<std::function<void()>> writerDoneWaiters_;

  std::mutex closeMu_;  // guards the close sequence's once-state
  CloseState close_ = CloseState::Open;
  std::vector<std::function<void()>> closeWaiters_;
};

}  // namespace websocket
