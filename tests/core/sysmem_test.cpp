#include <gtest/gtest.h>

#include "core/sysmem.h"

namespace {

TEST(SysMem, FreeMemoryOverrideAndSystemQuery)
{
    setFreeMemoryOverride(1600000000);
    EXPECT_EQ(freeMemoryBytes(), 1600000000u);
    setFreeMemoryOverride(0);  // "cannot tell"
    EXPECT_EQ(freeMemoryBytes(), 0u);
    setFreeMemoryOverride(-1);
#if defined(__linux__)
    EXPECT_GT(freeMemoryBytes(), 0u);
#endif
}

TEST(SysMem, ResizeLargeKeepsContents)
{
    std::vector<int> v = {1, 2, 3};
    sysmem::resizeLarge(v, 2);
    EXPECT_EQ(v, (std::vector<int>{1, 2}));
    std::vector<float> big = {7, 8};
    sysmem::resizeLarge(big, size_t(3) << 20);
    ASSERT_EQ(big.size(), size_t(3) << 20);
    EXPECT_EQ(big[0], 7.0f);
    EXPECT_EQ(big[1], 8.0f);
    EXPECT_EQ(big.back(), 0.0f);
}

}  // namespace
