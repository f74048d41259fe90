#pragma once

#include "lighting/runtime/base/LightingContainers.h"

#include <cstdint>

// The per-light slots a system and an instance keep alike: each slot's
// block, whether the object owns a copy of it, the last value written into
// it and its tag. The four vectors always have the same length.
struct LightingSlotArea
{
    static constexpr int32_t kDefaultTag = -1;
    static constexpr int32_t kCopiedTag = 0;

    LightingVector<uint8_t> owned;
    LightingVector<void*> blocks;
    LightingVector<LightingFloat4> values;
    LightingVector<int32_t> tags;

    void Reserve(int32_t count);
    // Makes room for the slot (new slots empty, default-tagged); false, with
    // the four unchanged, when one of them cannot grow.
    bool Grow(int32_t slot);
    // Gives the slot a block of its own of the size (replacing a lent one)
    // unless it already owns one; false when none can be had.
    bool Own(int32_t slot, int32_t size, const char* label);
    // True when the slot already holds the value in all four lanes;
    // otherwise stores it and answers false.
    bool Holds(int32_t slot, const LightingFloat4& value);
    // A slot put in at the index, holding the block. The slot frees the block,
    // but it is the object's own default block, not one copied in, so values
    // are still written into it.
    bool Insert(int32_t slot, void* block);
    // The slot's block freed and the slot taken out.
    void Remove(int32_t slot, const char* label);
    // Every block freed and the slots emptied.
    void Free(const char* label);
};

// Blocks made on first use for a 32-bit key, kept in the order they were
// made, with their keys beside them.
struct LightingKeyedBlocks
{
    LightingVector<void*> blocks;
    LightingVector<uint32_t> keys;

    void* Find(uint32_t key) const;
    // Lists the block under the key; a block the lists cannot hold is freed
    // (it would have no owner) and null comes back.
    void* Add(uint32_t key, void* block, const char* label);
    void Remove(uint32_t key, const char* label);
    void Free(const char* label);
};
