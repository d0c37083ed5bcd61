#include "task/cleanup.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log.hpp"

namespace task {
namespace {

// How long after its last change a task of some state is purged, and the
// line that says so.
struct PurgeRule {
  std::chrono::hours age;
  std::string_view logFormat;
};

std::optional<PurgeRule> PurgeRuleFor(TaskState state) {
  using std::chrono::hours;
  switch (state) {
    case TaskState::Failed:
    case TaskState::Cancelled:
      return PurgeRule{hours(24), "[TaskCleaner] Cleared failed/cancelled task %s"};
    case TaskState::Completed:
      return PurgeRule{hours(1), "[TaskCleaner] Cleared completed task %s"};
    case TaskState::Created:
    case TaskState::ReceivingInput:
    case TaskState::Ready:
      return PurgeRule{hours(1), "[TaskCleaner] Cleared zombie task %s"};
    case TaskState::Starting:
    case TaskState::Running:
      return std::nullopt;
  }
  return std::nullopt;
}

// The first tick on the grid `tick`, `tick` + period, ... that lies after
// `consumed`: the ticks that fell due while one was waiting to be taken are
// dropped.
template <class TimePoint>
TimePoint NextTickAfter(TimePoint tick, TimePoint consumed, std::chrono::nanoseconds period) {
  const auto missed = (consumed - tick) / period;
  return tick + (missed + 1) * period;
}

// Options with a usable period and clock: a period that is not positive, or
// no clock, takes the default.
CleanerOptions WithDefaults(CleanerOptions options) {
  const CleanerOptions defaults;
  if (options.period <= std::chrono::nanoseconds::zero()) options.period = defaults.period;
  if (!options.now) options.now = defaults.now;
  return options;
}

}  // namespace

Cleaner::Cleaner(std::shared_ptr<Manager> taskManager, std::shared_ptr<DataStore> inputs,
                 std::shared_ptr<ResultStore> results, CleanerOptions cleanerOptions)
    : manager(std::move(taskManager)),
      dataStore(std::move(inputs)),
      resultStore(std::move(results)),
      options(WithDefaults(std::move(cleanerOptions))) {}

Cleaner::~Cleaner() { Stop(); }

std::unique_ptr<Cleaner> NewCleaner(std::shared_ptr<Manager> manager,
                                    std::shared_ptr<DataStore> dataStore,
                                    std::shared_ptr<ResultStore> resultStore,
                                    CleanerOptions options) {
  return std::make_unique<Cleaner>(std::move(manager), std::move(dataStore),
                                   std::move(resultStore), std::move(options));
}

void Cleaner::Start() {
  std::lock_guard lock(stopMu);
  if (thread.joinable() || stopCh) return;
  thread = std::thread([this] { run(); });
}

void Cleaner::Stop() {
  std::thread ending;
  {
    std::lock_guard lock(stopMu);
    stopCh = true;
    ending = std::move(thread);
  }
  stopCv.notify_all();
  if (ending.joinable()) ending.join();
}

bool Cleaner::waitForTick(TickClock::time_point tick) {
  std::unique_lock lock(stopMu);
  return !stopCv.wait_until(lock, tick, [this] { return stopCh; });
}

void Cleaner::run() {
  TickClock::time_point tick = TickClock::now() + options.period;
  while (waitForTick(tick)) {
    const TickClock::time_point consumed = TickClock::now();
    RunCleanup();
    tick = NextTickAfter(tick, consumed, options.period);
  }
}

void Cleaner::RunCleanup() {
  struct Purged {
    std::string taskID;
    std::string_view logFormat;
  };
  std::vector<Purged> purged;
  {
    std::unique_lock lock(manager->mu);
    const Time now = options.now();
    for (auto entry = manager->tasks.begin(); entry != manager->tasks.end();) {
      const std::optional<PurgeRule> rule = PurgeRuleFor(entry->second.State);
      if (!rule || !(entry->second.UpdatedAt + rule->age < now)) {
        ++entry;
        continue;
      }
      purged.push_back({entry->first, rule->logFormat});
      entry = manager->tasks.erase(entry);
    }
  }
  // The folders are deleted after the manager's lock is released, so task
  // operations and events never wait for the disk. A purged task is already
  // unknown to them, and it leaves the table even when its folders cannot be
  // deleted.
  for (const Purged& task : purged) {
    (void)dataStore->CleanupTaskInput(task.taskID);
    (void)resultStore->CleanupTaskResult(task.taskID);
    platform::Logf(task.logFormat, types::CutForLog(task.taskID));
  }
}

}  // namespace task
