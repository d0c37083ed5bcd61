#pragma once
// A stand-in for the service core's C interface: it answers with the log
// lines and instance JSON a test sets, counts the calls, and checks that every
// string it hands out is released exactly once.

#include "host/tarnlink_core_interface.hpp"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

namespace orvanta::testing {

class FakeCore : public TarnlinkCoreInterface {
public:
  ~FakeCore() override {
    for (char* text : outstanding_) std::free(text);
  }

  // ---- what the core answers ----
  // The log lines; null answers a null pointer.
  void setLogLines(const QStringList& lines) {
    std::lock_guard lock(mutex_);
    logsJSON_ = QJsonDocument(QJsonArray::fromStringList(lines)).toJson(QJsonDocument::Compact);
  }
  void setLogsJSON(std::optional<QByteArray> json) {
    std::lock_guard lock(mutex_);
    logsJSON_ = std::move(json);
  }
  // The instance list's text; none answers a null pointer.
  void setInstancesJSON(std::optional<QByteArray> json) {
    std::lock_guard lock(mutex_);
    instancesJSON_ = std::move(json);
  }
  void setStartResult(int result) { startResult_ = result; }
  // Offer a "TarnlinkClearLogs" of its own.
  void offerClearLogs(bool offered) { clearOffered_ = offered; }

  // Makes every log fetch wait until release() (for a poll held running).
  void holdLogFetches() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Waits until a log fetch is held; false after 10 s.
  bool waitUntilAFetchIsHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return waiting_ > 0; });
  }

  // ---- what was asked ----
  int starts() const { return starts_; }
  int stops() const { return stops_; }
  int logFetches() const { return logFetches_; }
  int instanceFetches() const { return instanceFetches_; }
  static int clearCalls() { return clearCalls_; }
  // Strings handed out and not yet released; releases of unknown strings.
  std::size_t outstandingStrings() const {
    std::lock_guard lock(mutex_);
    return outstanding_.size();
  }
  int badReleases() const { return badReleases_; }

  // ---- the interface ----
  int start(int, int) override {
    ++starts_;
    return startResult_;
  }
  void stop() override { ++stops_; }
  char* getInstancesJSON() override {
    ++instanceFetches_;
    std::lock_guard lock(mutex_);
    return handOut(instancesJSON_);
  }
  char* getLogsJSON() override {
    ++logFetches_;
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    --waiting_;
    return handOut(logsJSON_);
  }
  void freeString(char* text) override {
    if (text == nullptr) return;
    std::lock_guard lock(mutex_);
    if (outstanding_.erase(text) == 0) {
      ++badReleases_;
      return;
    }
    std::free(text);
  }
  ClearLogsFunction lookUpClearLogs() override { return clearOffered_ ? &countClear : nullptr; }

private:
  static void countClear() { ++clearCalls_; }

  // A C-allocated copy of json; null for none. Called under mutex_.
  char* handOut(const std::optional<QByteArray>& json) {
    if (!json) return nullptr;
    auto* text = static_cast<char*>(std::malloc(static_cast<std::size_t>(json->size()) + 1));
    std::memcpy(text, json->constData(), static_cast<std::size_t>(json->size()));
    text[json->size()] = '\0';
    outstanding_.insert(text);
    return text;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<QByteArray> logsJSON_ = QByteArray("[]");
  std::optional<QByteArray> instancesJSON_ = QByteArray("[]");
  std::set<char*> outstanding_;
  bool held_ = false;
  int waiting_ = 0;
  std::atomic<int> startResult_{0};
  std::atomic<bool> clearOffered_{false};
  std::atomic<int> starts_{0};
  std::atomic<int> stops_{0};
  std::atomic<int> logFetches_{0};
  std::atomic<int> instanceFetches_{0};
  std::atomic<int> badReleases_{0};
  static inline std::atomic<int> clearCalls_{0};
};

// A fake core whose instance list can be held back: while the gate is
// closed, every fetch of the list waits.
class GatedCore : public FakeCore {
public:
  void closeGate() {
    std::lock_guard lock(gateMutex_);
    gateOpen_ = false;
  }
  void openGate() {
    {
      std::lock_guard lock(gateMutex_);
      gateOpen_ = true;
    }
    gateChanged_.notify_all();
  }
  // Fetches of the instance list begun so far (held ones included), and
  // those that have returned.
  int fetchesBegun() const { return fetchesBegun_; }
  int fetchesEnded() const { return fetchesEnded_; }

  char* getInstancesJSON() override {
    ++fetchesBegun_;
    {
      std::unique_lock lock(gateMutex_);
      gateChanged_.wait(lock, [this] { return gateOpen_; });
    }
    char* list = FakeCore::getInstancesJSON();
    ++fetchesEnded_;
    return list;
  }

private:
  std::mutex gateMutex_;
  std::condition_variable gateChanged_;
  bool gateOpen_ = true;
  std::atomic<int> fetchesBegun_{0};
  std::atomic<int> fetchesEnded_{0};
};

}  // namespace orvanta::testing
