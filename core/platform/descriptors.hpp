#pragma once
// The process's limit on open descriptors. Every connection of the hub and
// the REST API holds one, so the core starts with the soft limit raised as
// far as the system lets an unprivileged process go.

#include <sys/resource.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "types/error.hpp"

namespace platform {

// The soft limit to ask for when the hard limit is `hard`: the hard limit
// itself, except on macOS, which refuses more than OPEN_MAX descriptors to a
// process whatever its hard limit says. Never below `soft`.
rlim_t DescriptorLimitTarget(rlim_t soft, rlim_t hard);

// Raises the soft limit on open descriptors to DescriptorLimitTarget; an
// error carries the system's text ("setrlimit: ...").
types::Status RaiseDescriptorLimit();

// The descriptors out of `limit` that the core's connections leave to the rest
// of the process: the runtime's event queues, the task stores' files, the
// log, and in the desktop program its threads (each with its own wake-up
// descriptors), windows, fonts and files. Half the limit, at most 512.
rlim_t DescriptorReserve(rlim_t limit);

// How many connections the core holds at most under `limit`: the limit less
// DescriptorReserve(limit).
std::size_t ConnectionCapFor(rlim_t limit);

// The current soft limit on open descriptors (RLIM_INFINITY when it cannot be read).
rlim_t SoftDescriptorLimit();

// A count of connections against a cap: a connection takes a slot when it is
// accepted and gives it back when it ends (its descriptor closes). A listener
// that finds none free waits until one is given back. Any thread.
class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  using Cap = std::function<std::size_t()>;

  // One taken slot; given back when destroyed.
  class Slot {
   public:
    Slot() = default;
    explicit Slot(std::shared_ptr<ConnectionSlots> owner) : owner_(std::move(owner)) {}
    Slot(Slot&&) noexcept = default;
    Slot& operator=(Slot&& other) noexcept {
      Release();
      owner_ = std::move(other.owner_);
      return *this;
    }
    ~Slot() { Release(); }
    explicit operator bool() const noexcept { return owner_ != nullptr; }

   private:
    void Release();
    std::shared_ptr<ConnectionSlots> owner_;
  };

  // `cap` is asked each time a slot is taken, so that it follows a limit
  // that changes.
  static std::shared_ptr<ConnectionSlots> Create(Cap cap);

  // The process's slots for the core's connections, capped at
  // ConnectionCapFor(SoftDescriptorLimit()).
  static const std::shared_ptr<ConnectionSlots>& Process();

  // A slot when fewer than the cap are taken; otherwise an empty one, and
  // `whenFree` runs once, on the thread that gives a slot back, when one is
  // given back (it should take one again: another may have come first).
  Slot TryTake(std::function<void()> whenFree);
  std::size_t taken() const;

  struct ConstructionTag {
   private:
    friend class ConnectionSlots;
    ConstructionTag() = default;
  };
  ConnectionSlots(ConstructionTag, Cap cap) : cap_(std::move(cap)) {}

 private:
  void GiveBack();

  const Cap cap_;
  mutable std::mutex lock_;
  std::size_t taken_ = 0;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace platform
