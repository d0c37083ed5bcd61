#include "platform/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/no_destructor.hpp"

namespace platform {
namespace {

thread_local bool onIoThread = false;

class Runtime {
 public:
  Runtime() {
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      // The pool lives as long as the process; its threads are never joined.
      std::thread([this] {
        onIoThread = true;
        io_.run();
      }).detach();
    }
  }

  boost::asio::io_context& io() { return io_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
};

}  // namespace

boost::asio::io_context& IoContext() {
  static NoDestructor<Runtime> runtime;
  return runtime.get().io();
}

bool OnIoThread() { return onIoThread; }

}  // namespace platform
