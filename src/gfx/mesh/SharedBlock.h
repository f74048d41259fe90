#pragma once

#include "gfx/device/DeviceTypes.h"

// The reference-counted blocks of a mesh (its data and its GPU buffer set).
// They are device shared data, so that the device can hold a block until the
// commands that read it have run. Counts change by atomic steps only; the last
// release may run on any thread.
constexpr MemoryCategory kMeshBlockCategory = MemoryCategory(14);

using SharedBlock = DeviceSharedData;

inline void RetainSharedBlock(SharedBlock* block)
{
    block->refCount.fetch_add(1, std::memory_order_relaxed);
}

// Drops one reference; the last one destroys the block and frees it (mesh
// block category). Null does nothing.
void ReleaseSharedBlock(SharedBlock* block);
