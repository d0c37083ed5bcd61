#pragma once
// Storage for a process-wide object that is built on first use and never
// destroyed. Threads that are never stopped (the task cleaner, HTTP request
// threads) may still log while the process runs its exit handlers; the
// logger and the log buffer must outlive them.

#include <cstddef>
#include <new>
#include <utility>

namespace platform {

template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  ~NoDestructor() = default;  // deliberately leaves the object alive
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) std::byte storage_[sizeof(T)];
};

}  // namespace platform
