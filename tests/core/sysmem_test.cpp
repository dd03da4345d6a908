/*
 * Checks the memory queries in two ways: free memory through an override whose value comes back
 * unchanged, and resident memory by writing a block and watching the figure rise, plus a resize
 * helper that must keep what a vector already holds.
 */
#include <gtest/gtest.h>

#include "core/sysmem.h"

namespace {

TEST(SysMem, FreeMemoryOverrideAndSystemQuery)
{
    setFreeMemoryOverride(1600000000);
    EXPECT_EQ(freeMemoryBytes(), 1600000000u);
    setFreeMemoryOverride(0);  // "cannot tell"
    EXPECT_EQ(freeMemoryBytes(), 0u);
    // A negative value lifts the override, so the next call asks the system again; 0 would not do,
    // since it is itself an answer.
    setFreeMemoryOverride(-1);
#if defined(__linux__)
    EXPECT_GT(freeMemoryBytes(), 0u);
#endif
}

TEST(SysMem, ResidentBytesGrowsWithTouchedMemory)
{
#if defined(__linux__)
    const uint64_t before = residentBytes();
    ASSERT_GT(before, 0u);
    // Filling with 1 writes to all 64 MiB, because pages that are only reserved need not count as
    // resident. The check asks for 48 MiB, which leaves 16 MiB for other changes in the process.
    std::vector<char> block(size_t(64) << 20, 1);  // written: resident
    const uint64_t after = residentBytes();
    EXPECT_GE(after, before + (size_t(48) << 20));
    EXPECT_EQ(block[12345], 1);
#endif
}

TEST(SysMem, ResizeLargeKeepsContents)
{
    std::vector<int> v = {1, 2, 3};
    sysmem::resizeLarge(v, 2);
    EXPECT_EQ(v, (std::vector<int>{1, 2}));
    std::vector<float> big = {7, 8};
    // 3 << 20 is 3,145,728 floats, or 12 MiB; the new elements must read as zero up to the last
    // one.
    sysmem::resizeLarge(big, size_t(3) << 20);
    ASSERT_EQ(big.size(), size_t(3) << 20);
    EXPECT_EQ(big[0], 7.0f);
    EXPECT_EQ(big[1], 8.0f);
    EXPECT_EQ(big.back(), 0.0f);
}

}  // namespace
