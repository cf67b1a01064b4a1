/*
 * One file-local pointer owns the pools from startup to shutdown. Raw blocks go to std::free, so
 * they must come from malloc or its relatives; a shutdown without pools does nothing.
 */
#include "util/MemoryHunger.h"

#include <cstdlib>

namespace {
std::unique_ptr<MemoryPools> pools;

void releaseBlocks(std::vector<void*>& blocks) {
    for (void* block : blocks) {
        std::free(block);
    }
    blocks.clear();
}
}  // namespace

MemoryPools* MemoryHungerPools() {
    return pools.get();
}

void MemoryHunger_Startup() {
    pools = std::make_unique<MemoryPools>();
}

void MemoryHunger_Shutdown() {
    if (!pools) {
        return;
    }
    releaseBlocks(pools->PoolBlocks);
    for (auto& bin : pools->PoolBins) {
        releaseBlocks(bin);
    }
    // Reset one by one, which fixes the order of destruction.
    for (auto& object : pools->PoolObjects) {
        object.reset();
    }
    pools.reset();
}
