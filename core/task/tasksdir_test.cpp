/*
 * Checks TasksDir against HOME and XDG_DATA_HOME on the platform it is built for. Each Case names
 * the two variables, with nullopt meaning unset, and the path expected. ExpectTasksDirs applies
 * each Case through ScopedEnv guards and compares the result.
 */
#include "task/tasksdir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace task {
namespace {

// Sets or unsets one environment variable and restores it afterwards.
class ScopedEnv {
 public:
  // The old value is read before Apply overwrites it. A variable that was unset leaves saved_
  // empty, so the destructor unsets it again instead of setting it to "".
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    Apply(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { Apply(saved_); }

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

  const char* name_;
  std::optional<std::string> saved_;
};

struct Case {
  std::optional<std::string> home;
  std::optional<std::string> xdgDataHome;
  std::string expected;
};

// Both guards end with each iteration, in reverse order, so the environment is back as it was
// before the next case runs. The message names the inputs of a failing case.
void ExpectTasksDirs(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ScopedEnv home("HOME", c.home);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
    EXPECT_EQ(TasksDir().string(), c.expected)
        << "HOME=" << c.home.value_or("(unset)") << " XDG_DATA_HOME=" << c.xdgDataHome.value_or("(unset)");
  }
}

#ifdef __APPLE__
TEST(TasksDir, LiesInApplicationSupportUnderHome) {
  ExpectTasksDirs({
      {"/Users/ann", std::nullopt, "/Users/ann/Library/Application Support/Mirexa/tasks"},
      {"/Users/ann", "/data", "/Users/ann/Library/Application Support/Mirexa/tasks"},
      {std::nullopt, std::nullopt, "/Library/Application Support/Mirexa/tasks"},
  });
}
#else
// The trailing slash on HOME still gives a single separator. An empty or relative XDG_DATA_HOME
// falls back to HOME. An unset or empty HOME roots the path at "/".
TEST(TasksDir, FollowsXdgDataHomeElseHomeLocalShare) {
  ExpectTasksDirs({
      {"/home/ann", std::nullopt, "/home/ann/.local/share/Mirexa/tasks"},
      {"/home/ann/", std::nullopt, "/home/ann/.local/share/Mirexa/tasks"},
      {"/home/ann", "/data/ann", "/data/ann/Mirexa/tasks"},
      {std::nullopt, "/data/ann", "/data/ann/Mirexa/tasks"},
      {"/home/ann", "", "/home/ann/.local/share/Mirexa/tasks"},
      {"/home/ann", "relative/data", "/home/ann/.local/share/Mirexa/tasks"},
      {std::nullopt, std::nullopt, "/.local/share/Mirexa/tasks"},
      {"", std::nullopt, "/.local/share/Mirexa/tasks"},
  });
}
#endif

}  // namespace
}  // namespace task
