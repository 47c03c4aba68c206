/*
 * Fixes glibc's mapping threshold at 4 MiB, which also turns off its automatic adjustment.
 */
#include "platform/LargeBlocks.h"

#include <cstdlib> // defines __GLIBC__ on glibc systems

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ReturnLargeBlocksToSystem() {
#if defined(__GLIBC__)
    constexpr int kThreshold = 4 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kThreshold);
#endif
}
