#pragma once
// The allocator of the hostile-sizes test program: allocation_ceiling.cpp
// replaces the global operator new and delete so that, while an
// AllocationCeiling is set, every allocation of that many bytes or more fails
// with std::bad_alloc, as it does when the machine's memory runs out.
//
// The replacements have a source file of their own, away from the code that
// allocates: defined beside it, GCC inlines them into its new and delete
// expressions, then sees free() called on a pointer that operator new
// returned and warns of a mismatched pair (-Wmismatched-new-delete), although
// both ends are malloc's.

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
