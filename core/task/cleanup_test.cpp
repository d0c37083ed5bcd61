/*
 * Tests the task cleaner, whose pass removes tasks whose last change is older than an age set by
 * their state, deletes their input and result files and logs one line per removed task. The
 * fixture builds each task through the manager, writes an input part and a result, then moves it
 * along the state chain. The cleaner's idea of now comes from a FakeClock passed in through the
 * options, so ages are exact to the nanosecond. The tests cover the thresholds, a mixed table over
 * two passes, deletions that fail, a pass running against a held part write, and the background
 * thread's start and stop.
 */
#include "task/cleanup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "task/testing/testsupport.hpp"
#include "testing/held_file.hpp"

namespace task {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::LogCapture;
using testing_support::TempDir;

// A clock that stands still until a test moves it.
class FakeClock {
 public:
  // Atomic because the cleaner's thread reads the time while the test thread sets it.
  Time operator()() const { return now_.load(); }
  void Set(Time now) { now_.store(now); }

 private:
  // Starts at the real clock's time; tests then set it relative to a task's UpdatedAt.
  std::atomic<Time> now_{Clock::now()};
};

class CleanerTest : public ::testing::Test {
 protected:
  // The lambda captures the fixture, so a cleaner built from these options must not outlive it.
  // With a one-hour period a started thread would not tick during a test, so passes run only
  // through RunCleanup.
  CleanerOptions Options() {
    return CleanerOptions{.period = 1h, .now = [this] { return clock(); }};
  }

  // A task of `state` with an input part and a result on disk.
  std::string TaskWithFiles(TaskState state) {
    // The id returned here is also the folder name the stores file the task's input and result
    // under.
    const std::string id = manager->CreateTask({"wrenfold", "a", "kind", "parts", std::nullopt})->TaskID;
    // A Status holds a value only on failure, so has_value() false means the part was written.
    EXPECT_FALSE(inputs->WriteInputPart(id, 0, "in").has_value());
    EXPECT_TRUE(results->WriteResult(id, "application/json", "{}").ok());
    // Files are written first, so UpdatedAt is stamped by the last state change, which is what the
    // cleaner measures age from.
    MoveTo(id, state);
    return id;
  }

  // Walks Created, ReceivingInput, Ready, Starting, Running, Completed and stops at `state`;
  // Failed and Cancelled are reached straight from Created. For example, Starting takes three
  // marks: ReceivingInput, Ready, Starting.
  void MoveTo(const std::string& id, TaskState state) {
    using S = TaskState;
    if (state == S::Created) return;
    if (state == S::Failed) return Expect(manager->MarkFailed(id, "", "E", "m"));
    if (state == S::Cancelled) return Expect(manager->MarkCancelled(id, ""));
    Expect(manager->MarkReceivingInput(id));
    if (state == S::ReceivingInput) return;
    Expect(manager->MarkReady(id, "task-store://" + id));
    if (state == S::Ready) return;
    Expect(manager->MarkStarting(id));
    if (state == S::Starting) return;
    Expect(manager->MarkRunning(id, "working", 0.5));
    if (state == S::Running) return;
    Expect(manager->MarkCompleted(id, ""));
  }

  // gtest evaluates the streamed message only when the check fails, so the empty status is never
  // dereferenced.
  static void Expect(const types::Status& status) {
    EXPECT_FALSE(status.has_value()) << status->Message();
  }

  Time UpdatedAt(const std::string& id) const { return manager->GetTask(id)->UpdatedAt; }
  // A task the cleaner removed no longer comes back from GetTask.
  bool InTable(const std::string& id) const { return manager->GetTask(id).ok(); }

  TempDir dir;
  FakeClock clock;
  LogCapture log;
  // Reassigned per case in the threshold test, so each case starts from an empty table.
  std::shared_ptr<Manager> manager = NewManager();
  std::shared_ptr<DataStore> inputs = NewDataStore(dir.path());
  std::shared_ptr<ResultStore> results = NewResultStore(dir.path());
};

// Thresholds are strict: Completed and the zombie states Created, ReceivingInput and Ready stay at
// exactly 1h and go at 1h+1ns, while Failed and Cancelled stay until 24h. Starting and Running
// still stay after 3650 days.
TEST_F(CleanerTest, PassRemovesTasksStrictlyPastTheAgeOfTheirState) {
  struct Case {
    TaskState state;
    std::chrono::nanoseconds sinceLastChange;
    const char* line;  // nullptr: the task stays
  };
  const char* completed = "[TaskCleaner] Cleared completed task ";
  const char* finished = "[TaskCleaner] Cleared failed/cancelled task ";
  const char* zombie = "[TaskCleaner] Cleared zombie task ";
  const Case cases[] = {
      {TaskState::Completed, 30min, nullptr},
      {TaskState::Completed, 1h, nullptr},
      {TaskState::Completed, 1h + 1ns, completed},
      {TaskState::Completed, 90min, completed},
      {TaskState::Failed, 1h + 1ns, nullptr},
      {TaskState::Failed, 24h, nullptr},
      {TaskState::Failed, 24h + 1ns, finished},
      {TaskState::Cancelled, 24h, nullptr},
      {TaskState::Cancelled, 25h, finished},
      {TaskState::Created, 1h, nullptr},
      {TaskState::Created, 1h + 1ns, zombie},
      {TaskState::ReceivingInput, 59min, nullptr},
      {TaskState::ReceivingInput, 2h, zombie},
      {TaskState::Ready, 1h, nullptr},
      {TaskState::Ready, 1h + 1ns, zombie},
      {TaskState::Starting, 24h * 3650, nullptr},
      {TaskState::Running, 24h * 3650, nullptr},
  };
  for (const Case& c : cases) {
    // Labels failures with the case, for example "Completed after 3600000000001ns".
    SCOPED_TRACE(std::string(ToString(c.state)) + " after " + std::to_string(c.sinceLastChange.count()) + "ns");
    manager = NewManager();
    // Built after the new manager, so it cleans this case's table and not an earlier one.
    Cleaner cleaner(manager, inputs, results, Options());
    const std::string id = TaskWithFiles(c.state);
    clock.Set(UpdatedAt(id) + c.sinceLastChange);
    // The capture keeps every earlier case's lines, so only lines after this count belong to this
    // pass.
    const std::size_t linesBefore = log.Messages().size();

    cleaner.RunCleanup();

    const std::vector<std::string> lines = log.Messages();
    const std::vector<std::string> newLines(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end());
    const bool removed = c.line != nullptr;
    EXPECT_EQ(InTable(id), !removed);
    EXPECT_EQ(fs::exists(dir.path() / id / "input"), !removed);
    EXPECT_EQ(fs::exists(dir.path() / id / "result"), !removed);
    // Only the input and result folders inside are deleted.
    EXPECT_TRUE(fs::is_directory(dir.path() / id));  // the task folder always stays
    if (removed) {
      // Exactly one line, made of the state's prefix and the task id.
      EXPECT_THAT(newLines, ElementsAre(c.line + id));
    } else {
      EXPECT_THAT(newLines, IsEmpty());
    }
  }
}

TEST_F(CleanerTest, OnePassSortsAMixedTableAndLaterPassesContinue) {
  Cleaner cleaner(manager, inputs, results, Options());
  const std::string oldCompleted = TaskWithFiles(TaskState::Completed);
  const std::string oldReady = TaskWithFiles(TaskState::Ready);
  const std::string oldRunning = TaskWithFiles(TaskState::Running);
  const std::string oldFailed = TaskWithFiles(TaskState::Failed);
  // Measured from the latest of the three aging tasks, so at +2h and +48h each one is at least
  // that far past its own last change. The running task is left out because it never ages out.
  const Time start = std::max({UpdatedAt(oldCompleted), UpdatedAt(oldReady), UpdatedAt(oldFailed)});

  // At +2h the Completed task and the Ready zombie are past 1h; the Failed task is still under
  // 24h.
  clock.Set(start + 2h);
  cleaner.RunCleanup();
  EXPECT_FALSE(InTable(oldCompleted));
  EXPECT_FALSE(InTable(oldReady));
  EXPECT_TRUE(InTable(oldRunning));
  EXPECT_TRUE(InTable(oldFailed));

  clock.Set(start + 48h);
  cleaner.RunCleanup();
  EXPECT_FALSE(InTable(oldFailed));
  EXPECT_TRUE(InTable(oldRunning));
  // Compared without regard to order.
  EXPECT_THAT(log.Messages(), ::testing::UnorderedElementsAre(
                                  "[TaskCleaner] Cleared completed task " + oldCompleted,
                                  "[TaskCleaner] Cleared zombie task " + oldReady,
                                  "[TaskCleaner] Cleared failed/cancelled task " + oldFailed));
}

TEST_F(CleanerTest, TaskLeavesTheTableEvenWhenItsFilesCannotBeDeleted) {
  // Stores rooted at a folder name longer than any file system allows: every
  // deletion below it fails, whatever the user's rights.
  const fs::path unreachable = dir.path() / std::string(300, 'x');
  std::shared_ptr<DataStore> brokenInputs = NewDataStore(unreachable);
  std::shared_ptr<ResultStore> brokenResults = NewResultStore(unreachable);
  Cleaner cleaner(manager, brokenInputs, brokenResults, Options());

  const std::string id = manager->CreateTask({})->TaskID;
  Expect(manager->MarkCancelled(id, "cancelled_by_user"));
  // Confirms the deletions really fail through these stores before the cleaner tries them.
  ASSERT_TRUE(brokenInputs->CleanupTaskInput(id).has_value());
  ASSERT_TRUE(brokenResults->CleanupTaskResult(id).has_value());

  clock.Set(UpdatedAt(id) + 25h);
  cleaner.RunCleanup();
  // The deletion errors do not keep the task in the table.
  EXPECT_FALSE(InTable(id));
  cleaner.RunCleanup();  // nothing is tried again
  // Once the task has left the table, the second pass finds nothing, so the captured messages are
  // exactly one line.
  EXPECT_THAT(log.Messages(), ElementsAre("[TaskCleaner] Cleared failed/cancelled task " + id));
}

TEST_F(CleanerTest, FolderDeletionHoldsUpNoTaskOperation) {
  Cleaner cleaner(manager, inputs, results, Options());
  const std::string zombie = manager->CreateTask({"wrenfold", "a", "kind", "parts", std::nullopt})->TaskID;
  Expect(manager->MarkReceivingInput(zombie));
  // The held file sits inside the input folder, so the folder has to exist first.
  fs::create_directories(dir.path() / zombie / "input");
  // A part write of the zombie is held in the file system; its deletion must
  // wait for it.
  ::testing_support::HeldFile held(platform::TemporaryNameFor(dir.path() / zombie / "input" / "part_000000"),
                                   dir.path() / "held");
  // The write holds the zombie's exclusive lock while it is stuck at the part's temporary name.
  auto write = std::async(std::launch::async, [&] { return inputs->WriteInputPart(zombie, 0, "late part"); });
  // The write must be held before the pass starts; otherwise the deletion could run first and the
  // ordering would not be tested.
  ASSERT_TRUE(::testing_support::HeldFile::SomeoneWaits());
  // ReceivingInput for 2h is past the 1h zombie age.
  clock.Set(UpdatedAt(zombie) + 2h);
  // The input deletion takes the same exclusive lock, so this pass blocks inside it.
  auto pass = std::async(std::launch::async, [&] { cleaner.RunCleanup(); });

  // While the pass waits to delete the folder, the table serves: the zombie
  // is already gone from it and other tasks are made and moved.
  EXPECT_TRUE(::testing_support::Eventually([&] { return !InTable(zombie); }));
  const std::string other = manager->CreateTask({"wrenfold", "b", "kind", "parts", std::nullopt})->TaskID;
  Expect(manager->MarkReceivingInput(other));
  // The cleared line comes only after the folder deletion, so it is absent while the pass is
  // blocked.
  EXPECT_THAT(log.Messages(), Not(Contains("[TaskCleaner] Cleared zombie task " + zombie)));

  // TakeWrite lets the held write finish and returns its bytes; the write succeeds because the
  // input was never sealed.
  EXPECT_EQ(held.TakeWrite(), "late part");
  EXPECT_FALSE(write.get().has_value());
  pass.get();
  // The late part went with the folder, because the deletion ran after the write.
  EXPECT_FALSE(fs::exists(dir.path() / zombie / "input"));
  EXPECT_THAT(log.Messages(), Contains("[TaskCleaner] Cleared zombie task " + zombie));
  EXPECT_TRUE(InTable(other));
}

TEST_F(CleanerTest, ThreadRunsPassesEveryPeriodUntilStopped) {
  const std::string first = TaskWithFiles(TaskState::Completed);
  clock.Set(UpdatedAt(first) + 2h);
  // The 5ms period lets the thread run many passes within the waits below.
  Cleaner cleaner(manager, inputs, results, {.period = 5ms, .now = [this] { return clock(); }});
  cleaner.Start();
  cleaner.Start();  // a second start changes nothing

  // Eventually, within a bound generous enough for a loaded machine.
  const auto waitUntilGone = [this](const std::string& id) {
    // Polls every 1ms for up to 60s, then reports whether the task left the table.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (InTable(id) && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    return !InTable(id);
  };
  EXPECT_TRUE(waitUntilGone(first));

  // A later task is taken by a later pass of the same thread. The clock goes
  // back first, so that no pass takes the task while it is being set up.
  clock.Set(Clock::now());
  const std::string second = TaskWithFiles(TaskState::Ready);
  clock.Set(UpdatedAt(second) + 2h);
  EXPECT_TRUE(waitUntilGone(second));

  cleaner.Stop();
  cleaner.Stop();  // stopping twice is harmless
}

TEST_F(CleanerTest, StopEndsTheThreadBeforeTheFirstTick) {
  const std::string id = TaskWithFiles(TaskState::Completed);
  clock.Set(UpdatedAt(id) + 2h);
  {
    // Period one hour, and the task is already 2h past its last change.
    std::unique_ptr<Cleaner> cleaner = NewCleaner(manager, inputs, results, Options());
    cleaner->Start();
  }  // destroying the cleaner stops it; the hour never passed
  EXPECT_TRUE(InTable(id));
  // No captured line mentions the task at all.
  EXPECT_THAT(log.Messages(), Not(Contains(::testing::HasSubstr(id))));
}

}  // namespace
}  // namespace task
