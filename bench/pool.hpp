#pragma once
// The benchmark's own threads: a few io_contexts, each run by one thread, with
// connections handed to them in turn. A connection's handlers then run on one
// thread without hand-offs, as the core's runtime does on its side.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace bench {

class Pool {
 public:
  explicit Pool(int threads) {
    for (int i = 0; i < threads; ++i) contexts_.push_back(std::make_unique<Context>());
    for (auto& context : contexts_) context->thread = std::thread([&io = context->io] { io.run(); });
  }
  ~Pool() { Stop(); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // The executor of the next context in turn.
  boost::asio::any_io_executor Next() {
    const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size();
    return contexts_[index]->io.get_executor();
  }

  int size() const { return static_cast<int>(contexts_.size()); }

  // Ends every context and joins its thread.
  void Stop() {
    for (auto& context : contexts_) {
      context->work.reset();
      context->io.stop();
    }
    for (auto& context : contexts_) {
      if (context->thread.joinable()) context->thread.join();
    }
  }

 private:
  struct Context {
    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
  };

  std::vector<std::unique_ptr<Context>> contexts_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace bench
