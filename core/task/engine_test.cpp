#include "task/engine.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "platform/files.hpp"
#include "task/testing/testsupport.hpp"

namespace task {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ErrorText;
using testing_support::ReadText;
using testing_support::TempDir;

const std::string kTask = "task_0c5e2a61-7d3b-4f0e-9a1c-2b8d4e6f7a90";

// A disk whose first write stalls until the test lets it go and then fails
// (no space left); every later write goes through.
class StallingDisk final : public platform::FileSink {
 public:
  long Write(int fd, const void* data, std::size_t size) const override {
    std::unique_lock lock(mu_);
    if (stalled_ || released_) return ::write(fd, data, size);
    stalled_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    errno = ENOSPC;
    return -1;
  }

  bool WaitUntilStalled() const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 10s, [this] { return stalled_; });
  }

  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  mutable bool stalled_ = false;
  bool released_ = false;
};

// The input store removes the folders a failed first part made; a result
// written for the same task at that moment waits for it, instead of making
// its folder in a task folder that is about to go.
TEST(TaskEngineStores, AResultWriteWaitsWhileAFailedFirstPartRemovesTheTaskFolder) {
  TempDir dir;
  auto disk = std::make_shared<StallingDisk>();
  const Engine engine = NewEngine(dir.path(), disk);

  auto part = std::async(std::launch::async, [&] { return engine.dataStore->WriteInputPart(kTask, 0, "part"); });
  ASSERT_TRUE(disk->WaitUntilStalled());
  auto result = std::async(std::launch::async,
                           [&] { return engine.resultStore->WriteResult(kTask, "application/json", "{}"); });
  EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout)
      << "the result was written while the task's first part was failing";

  disk->Release();
  EXPECT_EQ(ErrorText(part.get()), "failed to write part 0 to storage: write " +
                                       (dir.path() / kTask / "input" / "part_000000").string() +
                                       ": No space left on device");
  const types::Result<std::string> ref = result.get();
  ASSERT_TRUE(ref.ok()) << ref.error().Message();
  EXPECT_EQ(*ref, "task-result://" + kTask + "/result.json");
  EXPECT_FALSE(fs::exists(dir.path() / kTask / "input"));
  EXPECT_EQ(ReadText(dir.path() / kTask / "result" / "result.json"), "{}");
}

}  // namespace
}  // namespace task
