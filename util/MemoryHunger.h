#pragma once

#include <array>
#include <memory>
#include <vector>

// Block pools: one list of raw blocks, 256 bins of raw blocks and one list of objects.
// They exist from start-up to shutdown; the program puts nothing into them. Kept on
// purpose: the pools and their place last in the module order are part of the program's
// fixed start-up and shutdown, ready for code that needs block allocation.
struct PoolObject {
    virtual ~PoolObject() = default;
};

struct MemoryPools {
    std::vector<void*> PoolBlocks;
    std::array<std::vector<void*>, 256> PoolBins;
    std::vector<std::unique_ptr<PoolObject>> PoolObjects;
};

// The pools between MemoryHunger_Startup and MemoryHunger_Shutdown, null otherwise.
MemoryPools* MemoryHungerPools();

// Creates the lists, empty: PoolBlocks, the bins 0 to 255, PoolObjects.
void MemoryHunger_Startup();

// Releases every non-null raw block (PoolBlocks, then bins 0 to 255, each in list order,
// with std::free), then destroys the objects of PoolObjects in list order, then the lists.
void MemoryHunger_Shutdown();
