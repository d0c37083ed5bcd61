#include "platform/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/log.hpp"
#include "platform/no_destructor.hpp"

namespace platform {
namespace {

thread_local bool onIoThread = false;

// The owner whose handler the exception in flight on this thread unwound.
thread_local std::shared_ptr<FaultOwner> unwoundOwner;

class Runtime {
 public:
  Runtime() {
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) contexts_.push_back(std::make_unique<Context>());
    for (auto& context : contexts_) PrepareForSockets(context->io);
    for (auto& context : contexts_) {
      // The contexts live as long as the process; their threads are never joined.
      std::thread([&io = context->io] {
        onIoThread = true;
        RunHandlers(io);
      }).detach();
    }
  }

  boost::asio::io_context& First() { return contexts_.front()->io; }

  boost::asio::any_io_executor Next() {
    const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size();
    return contexts_[index]->io.get_executor();
  }

  // The next context in turn among those with the fewest hub connections.
  boost::asio::any_io_executor LeastHubWork() {
    const std::size_t start = next_.fetch_add(1, std::memory_order_relaxed);
    std::size_t chosen = start % contexts_.size();
    for (std::size_t step = 1; step < contexts_.size(); ++step) {
      const std::size_t index = (start + step) % contexts_.size();
      if (HubConnections(index) < HubConnections(chosen)) chosen = index;
    }
    return contexts_[chosen]->io.get_executor();
  }

  // The index of the context `executor` belongs to, -1 when it is none of them.
  int IndexOf(const boost::asio::any_io_executor& executor) const {
    for (std::size_t index = 0; index < contexts_.size(); ++index) {
      if (executor == boost::asio::any_io_executor(contexts_[index]->io.get_executor())) {
        return static_cast<int>(index);
      }
    }
    return -1;
  }

  void CountHubConnection(int index, int change) {
    contexts_[static_cast<std::size_t>(index)]->hubConnections.fetch_add(change, std::memory_order_relaxed);
  }

 private:
  struct Context {
    // One thread per context: handlers on it never run concurrently.
    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::atomic<int> hubConnections{0};
  };

  // A context sets up its event handling (descriptors of its own) when its
  // first socket or timer is made; made then, while descriptors run short,
  // that throws from wherever the socket is made, an accept among them. A
  // socket made and dropped here sets it up at once. Should even that fail,
  // the first socket made later tries again.
  static void PrepareForSockets(boost::asio::io_context& io) {
    try {
      boost::asio::ip::tcp::socket warmUp(io);
    } catch (const std::exception& error) {
      Logf("I/O context not ready for sockets: %s", error.what());
    }
  }

  int HubConnections(std::size_t index) const {
    return contexts_[index]->hubConnections.load(std::memory_order_relaxed);
  }

  std::vector<std::unique_ptr<Context>> contexts_;
  std::atomic<std::size_t> next_{0};
};

Runtime& TheRuntime() {
  static NoDestructor<Runtime> runtime;
  return runtime.get();
}

// Ends the owner of the handler that threw, or logs the exception when the
// handler had none.
void HandleFault(const std::exception_ptr& caught) noexcept {
  std::shared_ptr<FaultOwner> owner = std::move(unwoundOwner);
  unwoundOwner.reset();
  try {
    const std::string what = ExceptionText(caught);
    if (owner) {
      owner->OnHandlerFault(what);
    } else {
      Logf("I/O handler failed: %s", types::CutForLog(what));
    }
  } catch (...) {
    // Nothing is left to tell: not even a log line could be made.
  }
}

}  // namespace

std::string ExceptionText(const std::exception_ptr& caught) {
  try {
    std::rethrow_exception(caught);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

namespace detail {

void NoteUnwoundOwner(std::shared_ptr<FaultOwner> owner) noexcept {
  if (!unwoundOwner) unwoundOwner = std::move(owner);
}

}  // namespace detail

void RunHandlers(boost::asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (...) {
      // The io_context stays usable after a handler threw; run it again.
      HandleFault(std::current_exception());
    }
  }
}

boost::asio::io_context& IoContext() { return TheRuntime().First(); }

boost::asio::any_io_executor NextExecutor() { return TheRuntime().Next(); }

boost::asio::any_io_executor ConnectionExecutor(const boost::asio::any_io_executor& owner) {
  if (owner == boost::asio::any_io_executor(IoContext().get_executor())) return TheRuntime().LeastHubWork();
  return boost::asio::make_strand(owner);
}

HubConnectionMark::HubConnectionMark(const boost::asio::any_io_executor& executor)
    : context_(TheRuntime().IndexOf(executor)) {
  if (context_ >= 0) TheRuntime().CountHubConnection(context_, 1);
}

HubConnectionMark::~HubConnectionMark() {
  if (context_ >= 0) TheRuntime().CountHubConnection(context_, -1);
}

bool OnIoThread() { return onIoThread; }

}  // namespace platform
