#include "platform/LargeBlocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VS_OWN_ALLOCATOR 1
#endif

namespace {

#if defined(__GLIBC__) && !defined(VS_OWN_ALLOCATOR)
std::size_t MappedBytes() {
    return mallinfo2().hblkhd;
}

// A report replaces a year's arrays with the next report's: once one large
// block has been freed, glibc would serve blocks up to its size from the
// thread's heap, where a growing array leaves its old copies resident.
TEST(LargeBlocksTest, BlocksAfterAFreedLargeOneAreStillMappedOfTheirOwn) {
    ReturnLargeBlocksToSystem();
    { std::vector<char> previousReport(16u << 20, 1); }
    std::size_t grown = 0;
    std::thread reportThread([&] {
        const std::size_t before = MappedBytes();
        std::vector<double> points;
        for (int i = 0; i < 1000000; ++i) // 8 MB, grown one value at a time
            points.push_back(i);
        grown = MappedBytes() - before;
    });
    reportThread.join();
    EXPECT_GE(grown, 1000000 * sizeof(double));
}
#else
TEST(LargeBlocksTest, BlocksAfterAFreedLargeOneAreStillMappedOfTheirOwn) {
    GTEST_SKIP() << "glibc's allocator is not the one in use";
}
#endif

} // namespace
