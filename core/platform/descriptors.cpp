/*
 * Chooses and applies the process's soft limit on open descriptors, and derives from it how many
 * connections the core may hold. ConnectionSlots counts taken slots under a mutex. A Slot gives
 * its slot back when it is destroyed or assigned over. Giving a slot back wakes every queued
 * listener, outside the lock, so that it can call TryTake again.
 */
#include "platform/descriptors.hpp"

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/no_destructor.hpp"
#include "types/format.hpp"

namespace platform {

rlim_t DescriptorLimitTarget(rlim_t soft, rlim_t hard) {
  rlim_t target = hard;
#ifdef __APPLE__
  // Example: soft 256 with an unlimited hard limit targets OPEN_MAX on macOS and RLIM_INFINITY
  // elsewhere.
  target = std::min<rlim_t>(target, OPEN_MAX);
#endif
  // Never lowers the limit, even when the soft limit already exceeds the capped hard one.
  return std::max(target, soft);
}

types::Status RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return types::Errorf("getrlimit: %s", std::generic_category().message(errno));
  }
  const rlim_t target = DescriptorLimitTarget(limit.rlim_cur, limit.rlim_max);
  // Nothing to change, so setrlimit is not called.
  if (target == limit.rlim_cur) return std::nullopt;
  // Only the soft limit moves; rlim_max is passed back unchanged.
  limit.rlim_cur = target;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return types::Errorf("setrlimit: %s", std::generic_category().message(errno));
  }
  return std::nullopt;
}

// Examples: a limit of 100 reserves 50 and a limit of 65536 reserves 512, leaving caps of 50 and
// 65024.
rlim_t DescriptorReserve(rlim_t limit) { return std::min<rlim_t>(512, limit / 2); }

std::size_t ConnectionCapFor(rlim_t limit) {
  // Unlimited descriptors mean no practical cap.
  if (limit == RLIM_INFINITY) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(limit - DescriptorReserve(limit));
}

rlim_t SoftDescriptorLimit() {
  rlimit limit{};
  // An unreadable limit falls through ConnectionCapFor to no cap.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return RLIM_INFINITY;
  return limit.rlim_cur;
}

void ConnectionSlots::Slot::Release() {
  // Moving owner_ out makes a second Release do nothing, and the local pointer keeps the slots
  // alive while GiveBack runs.
  if (std::shared_ptr<ConnectionSlots> owner = std::move(owner_)) owner->GiveBack();
}

std::shared_ptr<ConnectionSlots> ConnectionSlots::Create(Cap cap) {
  return std::make_shared<ConnectionSlots>(ConstructionTag(), std::move(cap));
}

const std::shared_ptr<ConnectionSlots>& ConnectionSlots::Process() {
  // The cap function reads the soft limit on each take, so raising the limit later also raises the
  // cap.
  static NoDestructor<std::shared_ptr<ConnectionSlots>> slots(
      Create([] { return ConnectionCapFor(SoftDescriptorLimit()); }));
  return slots.get();
}

ConnectionSlots::Slot ConnectionSlots::TryTake(std::function<void()> whenFree) {
  // Called before locking, so a cap function never runs with lock_ held.
  const std::size_t cap = cap_();
  std::lock_guard guard(lock_);
  if (taken_ < cap) {
    ++taken_;
    return Slot(shared_from_this());
  }
  waiting_.push_back(std::move(whenFree));
  return Slot();
}

std::size_t ConnectionSlots::taken() const {
  std::lock_guard guard(lock_);
  return taken_;
}

// Every waiting listener is woken: one that closed meanwhile takes nothing,
// and one that finds the slot gone again waits again.
void ConnectionSlots::GiveBack() {
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard guard(lock_);
    --taken_;
    // Swapping empties the queue, so each callback runs once; they run after the lock is dropped
    // because they may call TryTake.
    woken.swap(waiting_);
  }
  for (auto& wake : woken) wake();
}

}  // namespace platform
