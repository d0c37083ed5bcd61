#pragma once
// The allocator of the hostile-sizes test program: allocation_ceiling.cpp
// replaces the global operator new and delete so that, while an
// AllocationCeiling is set, every allocation of that many bytes or more fails
// with std::bad_alloc, as it does when the machine's memory runs out.
//
// The replacements have a source file of their own, away from the code that
// allocates: defined beside it, they are inlined into its new and delete
// expressions, and GCC then takes their malloc() and free() for a pointer
// from operator new handed to free() (-Wmismatched-new-delete).

#include <cstddef>

namespace restapi::testing {

// While it lives, allocations of `bytes` or more fail.
class AllocationCeiling {
 public:
  explicit AllocationCeiling(std::size_t bytes);
  ~AllocationCeiling();
  AllocationCeiling(const AllocationCeiling&) = delete;
  AllocationCeiling& operator=(const AllocationCeiling&) = delete;
};

}  // namespace restapi::testing
