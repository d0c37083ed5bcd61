/*
 * Checks how the runtime's threads treat exceptions thrown by posted handlers. One test posts a
 * throwing handler that holds an OwnerRef and checks that only that owner is told. The other posts
 * ownerless throwing handlers and checks that each one is logged. RunAfter acts as a barrier: a
 * context runs on a single thread, so work posted after the earlier handlers runs only once they
 * are done.
 */
#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/log_watch.hpp"

namespace platform {
namespace {

using testing_support::LogWindow;

// An owner that records the faults it is told of.
class RecordingOwner : public FaultOwner {
 public:
  void OnHandlerFault(std::string_view what) override {
    std::lock_guard lock(mu_);
    faults_.emplace_back(what);
  }
  std::vector<std::string> Faults() const {
    std::lock_guard lock(mu_);
    return faults_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> faults_;
};

// Runs `work` on `executor` after everything posted there before it.
void RunAfter(const boost::asio::any_io_executor& executor, std::function<void()> work) {
  std::promise<void> done;
  // The promise and the work are captured by reference, and the wait below keeps both alive until
  // the posted handler has run.
  boost::asio::post(executor, [&done, &work] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

TEST(RuntimeTest, ThrowingHandlerEndsOnlyItsOwnerAndTheThreadRunsOn) {
  const auto executor = NextExecutor();
  auto failing = std::make_shared<RecordingOwner>();
  auto steady = std::make_shared<RecordingOwner>();
  // The OwnerRef is made with no exception in flight, so the throw that destroys this lambda notes
  // `failing` for the catch in RunHandlers.
  boost::asio::post(executor, [owner = OwnerRef<RecordingOwner>(failing)] {
    throw std::runtime_error("owner's handler broke");
  });
  boost::asio::post(executor, [owner = OwnerRef<RecordingOwner>(steady)] {});

  bool ranAfter = false;
  RunAfter(executor, [&ranAfter] { ranAfter = true; });
  EXPECT_TRUE(ranAfter);
  EXPECT_EQ(failing->Faults(), std::vector<std::string>{"owner's handler broke"});
  EXPECT_TRUE(steady->Faults().empty());
}

TEST(RuntimeTest, ThrowingHandlerWithoutOwnerIsLogged) {
  const LogWindow log;
  const auto executor = NextExecutor();
  boost::asio::post(executor, [] { throw std::logic_error("stray handler broke"); });
  boost::asio::post(executor, [] { throw 42; });
  RunAfter(executor, [] {});
  EXPECT_TRUE(log.Has("I/O handler failed: stray handler broke"));
  EXPECT_TRUE(log.Has("I/O handler failed: unknown exception"));
}

}  // namespace
}  // namespace platform
