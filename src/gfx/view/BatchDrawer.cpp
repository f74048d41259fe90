/*
 * Decides whether the next draw node can join the current batch, by draw variant, batch key and
 * property block. The drawer remembers the last property key and its result, so a run of nodes
 * with one key is compared once.
 */
#include "gfx/view/BatchDrawer.h"

#include "gfx/shaders/ParameterSheet.h"

// Compares counts and stored hashes, not the values themselves, so the hashes must be up to date
// on both sides.
bool PropertyBlockMatchesSheet(const ParameterSheet& block, const ParameterSheet& sheet)
{
    return block.GetEntryCount() == sheet.GetEntryCount() && block.GetValueByteCount() == sheet.GetValueByteCount() &&
           block.GetLayoutHash() == sheet.GetLayoutHash() && block.GetHash() == sheet.GetHash();
}

bool BatchDrawer::CanBatch(const DrawNode& node, uint32_t variantFlags)
{
    if (flags & kBatchDrawerVariantLocked)
    {
        const bool nodeVariant = (variantFlags & kNodeVariantBit) != 0;
        const bool drawerVariant = (flags & kBatchDrawerVariant) != 0;
        if (nodeVariant != drawerVariant)
            return false;
    }
    if (node.batchKey == currentBatchKey)
        return true;
    if (!sheet || sheet->GetEntryCount() == 0)
        return false;
    const uint64_t key = PropertyKeyOf(node);
    if (key == cachedPropertyKey)
        return (flags & kBatchDrawerPropertyMatch) != 0;
    cachedPropertyKey = key;
    const bool oldMatch = (flags & kBatchDrawerPropertyMatch) != 0;
    const ParameterSheet* block = static_cast<const ParameterSheet*>(node.propertyBlock);
    const bool newMatch = key == 0 || (block && PropertyBlockMatchesSheet(*block, *sheet));
    flags = newMatch ? (flags | kBatchDrawerPropertyMatch) : (flags & ~kBatchDrawerPropertyMatch);
    // After a mismatch, the first node with a new, matching key still answers false; the next one
    // with that key gets the cached true.
    return oldMatch && newMatch;
}
