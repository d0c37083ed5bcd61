/*
 * Replaces global operator new and delete with malloc-backed versions that throw std::bad_alloc
 * once a request reaches a shared ceiling, which an AllocationCeiling lowers while it lives.
 */
#include "restapi/testing/allocation_ceiling.hpp"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<std::size_t> allocationCeiling{std::numeric_limits<std::size_t>::max()};

void* Allocate(std::size_t size) {
  if (size >= allocationCeiling.load(std::memory_order_relaxed)) throw std::bad_alloc();
  // malloc(0) may return null, so a zero-byte request asks for one byte rather than throwing.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace restapi::testing {

AllocationCeiling::AllocationCeiling(std::size_t bytes) { allocationCeiling.store(bytes); }

// Restores the unlimited maximum, not any earlier ceiling, so nested ceilings do not stack.
AllocationCeiling::~AllocationCeiling() { allocationCeiling.store(std::numeric_limits<std::size_t>::max()); }

}  // namespace restapi::testing
