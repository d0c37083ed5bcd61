/*
 * Fixes glibc's mmap threshold at 1 MiB where malloc.h defines M_MMAP_THRESHOLD; elsewhere it does
 * nothing.
 */
#include "platform/large_blocks.hpp"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace orvanta {

void returnLargeBlocksToTheSystem() {
#if defined(M_MMAP_THRESHOLD)
  constexpr int largeBlockBytes = 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
#endif
}

}  // namespace orvanta
