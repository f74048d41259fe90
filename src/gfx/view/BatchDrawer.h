#pragma once

#include "gfx/view/DrawNode.h"

#include <cstdint>

class ParameterSheet;

// Bits of BatchDrawer::flags.
constexpr uint32_t kBatchDrawerVariantLocked = 0x1;
constexpr uint32_t kBatchDrawerVariant = 0x2;
// The cached answer for the current property-block key.
constexpr uint32_t kBatchDrawerPropertyMatch = 0x4;
// Bit of a node's variant flags: the draw variant a locked drawer must match.
constexpr uint32_t kNodeVariantBit = 0x1;

// Whether the node's property block holds what the sheet holds: the same
// entries with the same values (their hashes kept by whoever changed them).
bool PropertyBlockMatchesSheet(const ParameterSheet& block, const ParameterSheet& sheet);

// What decides whether the next node joins the batch being collected: the
// batch key of the run, the per-draw sheet of the run and the property-block
// key last compared with it.
struct BatchDrawer
{
    uint32_t flags = 0;
    uint32_t currentBatchKey = 0;
    const ParameterSheet* sheet = nullptr;
    uint64_t cachedPropertyKey = 0;

    static uint64_t PropertyKeyOf(const DrawNode& node)
    {
        return uint64_t(node.propertyBlockKeys[0]) | (uint64_t(node.propertyBlockKeys[1]) << 32);
    }

    // The comparison of blocks runs only when the node's property-block key
    // differs from the one compared last.
    bool CanBatch(const DrawNode& node, uint32_t variantFlags);
};
