#include <gtest/gtest.h>

#include <cstdlib>

#include "util/MemoryHunger.h"

namespace {

TEST(MemoryHunger, StartsEmptyAndReleasesWhatItHolds) {
    ASSERT_EQ(MemoryHungerPools(), nullptr);
    MemoryHunger_Startup();
    MemoryPools* pools = MemoryHungerPools();
    ASSERT_NE(pools, nullptr);
    EXPECT_TRUE(pools->PoolBlocks.empty());
    EXPECT_EQ(pools->PoolBlocks.capacity(), 0u);
    for (const auto& bin : pools->PoolBins) {
        EXPECT_TRUE(bin.empty());
    }
    EXPECT_TRUE(pools->PoolObjects.empty());

    // Blocks and objects left in the pools are released at shutdown (LeakSanitizer
    // would report them otherwise); null entries are skipped.
    static int destroyed = 0;
    struct Counted : PoolObject {
        ~Counted() override { ++destroyed; }
    };
    pools->PoolBlocks.push_back(std::malloc(16));
    pools->PoolBlocks.push_back(nullptr);
    pools->PoolBins[255].push_back(std::malloc(8));
    pools->PoolObjects.push_back(std::make_unique<Counted>());
    MemoryHunger_Shutdown();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(MemoryHungerPools(), nullptr);
}

}  // namespace
