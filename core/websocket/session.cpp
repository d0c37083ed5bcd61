/*
 * Implements the session's bounded send queue, its single asynchronous writer and two once-only
 * handshakes: the writer's end and the close sequence. Send and StartWriter move writer_ to
 * Writing and post WriteNext to the connection's executor. WriteNext takes a batch and writes it,
 * and OnWritten loops back until the queue drains (Idle) or the close signal or a write error ends
 * it (Done). queueMu_ guards the queue and writer state, and closeMu_ separately guards the close
 * state. Waiters are collected under a lock and run after it is released.
 */
#include "websocket/session.hpp"

#include <boost/asio/post.hpp>

#include <utility>

#include "websocket/connection.hpp"

namespace websocket {
namespace {

// Takes the callbacks by value so that callers can run them after dropping their lock; a callback
// that reenters the session would otherwise deadlock on the non-recursive mutex.
void RunAll(std::vector<std::function<void()>> callbacks) {
  for (auto& callback : callbacks) {
    if (callback) callback();
  }
}

}  // namespace

ClientSession::ClientSession(std::string sessionID, Hello hello,
                             std::shared_ptr<detail::Connection> conn, WriteErrorHandler onWriteError)
    : SessionID(std::move(sessionID)),
      ClientName(std::move(hello.ClientName)),
      InstanceID(std::move(hello.InstanceID)),
      InstanceName(std::move(hello.InstanceName)),
      ClientVersion(std::move(hello.ClientVersion)),
      Capabilities(std::move(hello.Capabilities)),
      ConnectedAt(std::chrono::system_clock::now()),
      conn_(std::move(conn)),
      onWriteError_(std::move(onWriteError)),
      lastSeen_{ConnectedAt, std::chrono::steady_clock::now()} {}

const std::string& ClientSession::Remote() const noexcept { return conn_->Remote(); }

types::Status ClientSession::Send(std::string frame) {
  {
    std::lock_guard guard(queueMu_);
    if (closeSignalled_) return types::Error("session closed");
    if (queue_.size() >= kSendQueueCapacity) return types::Error("send queue full");
    queue_.push_back(std::move(frame));
    // Only the Send that flips Idle to Writing posts a wake. A running writer takes the frame on
    // its next turn, and a NotStarted writer leaves it for StartWriter.
    if (writer_ != WriterState::Idle) return std::nullopt;
    writer_ = WriterState::Writing;
  }
  WakeWriter();
  return std::nullopt;
}

std::size_t ClientSession::QueuedFrames() const {
  std::lock_guard guard(queueMu_);
  return queue_.size();
}

std::size_t ClientSession::AwaitedReplies() const noexcept { return conn_->AwaitedReplies(); }

boost::asio::any_io_executor ClientSession::Executor() const { return conn_->executor(); }

ClientSession::SeenAt ClientSession::LastSeenAt() const {
  std::lock_guard guard(seenMu_);
  return lastSeen_;
}

void ClientSession::Touch() {
  const SeenAt now{std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
  std::lock_guard guard(seenMu_);
  lastSeen_ = now;
}

void ClientSession::StartWriter() {
  {
    std::lock_guard guard(queueMu_);
    if (writer_ != WriterState::NotStarted) return;
    // Frames sent before the start are written at once; with an empty queue the writer waits Idle
    // for the next Send to wake it.
    writer_ = queue_.empty() ? WriterState::Idle : WriterState::Writing;
    if (writer_ == WriterState::Idle) return;
  }
  WakeWriter();
}

void ClientSession::WakeWriter() {
  // The captured shared_ptr keeps the session alive until the posted WriteNext runs.
  boost::asio::post(conn_->executor(), [self = shared_from_this()] { self->WriteNext(); });
}

// On the connection's strand, with writer_ == Writing.
void ClientSession::WriteNext() {
  bool closing = false;
  {
    std::lock_guard guard(queueMu_);
    closing = closeSignalled_;
    // The close signal wins over a non-empty queue: queued frames are dropped rather than written.
    if (!closing && queue_.empty()) {
      writer_ = WriterState::Idle;
      return;
    }
    if (!closing) TakeBatchLocked();
  }
  if (closing) {
    EndWriter();
    return;
  }
  // inFlight_ must stay intact until this callback; it is cleared only by the next TakeBatchLocked
  // or by EndWriter.
  conn_->Write(inFlight_, [self = shared_from_this()](boost::beast::error_code ec) {
    self->OnWritten(ec ? ec.message() : std::string());
  });
}

void ClientSession::TakeBatchLocked() {
  inFlight_.clear();
  std::size_t bytes = 0;
  // The first frame is always taken, even one over kBatchBytes. Example: with 40 KiB and 30 KiB
  // queued, 40960 bytes are taken, and 40960+30720=71680 exceeds 65536, so the second frame waits
  // for the next turn.
  while (!queue_.empty() && (inFlight_.empty() || bytes + queue_.front().size() <= kBatchBytes)) {
    bytes += queue_.front().size();
    inFlight_.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
}

void ClientSession::OnWritten(const std::string& error) {
  if (error.empty()) {
    // On success the writer stays Writing and starts its next turn.
    WriteNext();
    return;
  }
  bool closing = false;
  {
    std::lock_guard guard(queueMu_);
    closing = closeSignalled_;
  }
  // A write cut off by the hub's own close is the end of the writer, not a
  // write error.
  if (!closing && onWriteError_) onWriteError_(shared_from_this(), error);
  EndWriter();
}

void ClientSession::EndWriter() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard guard(queueMu_);
    writer_ = WriterState::Done;
    queue_.clear();
    inFlight_.clear();
    waiters.swap(writerDoneWaiters_);
  }
  RunAll(std::move(waiters));
}

void ClientSession::SignalClose() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard guard(queueMu_);
    closeSignalled_ = true;
    // An idle or never started writer has nothing in progress: it ends here.
    if (writer_ != WriterState::NotStarted && writer_ != WriterState::Idle) return;
    writer_ = WriterState::Done;
    queue_.clear();
    waiters.swap(writerDoneWaiters_);
  }
  RunAll(std::move(waiters));
}

void ClientSession::OnWriterDone(std::function<void()> done) {
  {
    std::lock_guard guard(queueMu_);
    // Waiters registered before Done run from EndWriter or SignalClose.
    if (writer_ != WriterState::Done) {
      writerDoneWaiters_.push_back(std::move(done));
      return;
    }
  }
  if (done) done();
}

bool ClientSession::BeginClose(std::function<void()> done) {
  {
    std::lock_guard guard(closeMu_);
    // Only the first caller gets true; its done waits with the others until FinishClose, and once
    // Closed, done runs at once.
    if (close_ == CloseState::Open) {
      close_ = CloseState::Closing;
      closeWaiters_.push_back(std::move(done));
      return true;
    }
    if (close_ == CloseState::Closing) {
      closeWaiters_.push_back(std::move(done));
      return false;
    }
  }
  if (done) done();
  return false;
}

void ClientSession::FinishClose() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard guard(closeMu_);
    close_ = CloseState::Closed;
    waiters.swap(closeWaiters_);
  }
  RunAll(std::move(waiters));
}

}  // namespace websocket
