/*
 * Keeps the parallel lists behind light slots and keyed blocks in step and frees the blocks they
 * hold. One index reads the same slot in all four vectors, so growing and inserting either change
 * the four together or are taken back. Own and Holds index without a range check, so Grow has to
 * succeed for the slot first. In the keyed lists, a key's position is also that of its block.
 */
#include "lighting/runtime/objects/LightingSlotArea.h"

#include "lighting/runtime/base/LightingRuntimeAllocator.h"

namespace
{
void FreeSlotBlock(void* block, const char* label)
{
    LightingRuntimeFree(block, __FILE__, __LINE__, label);
}
} // namespace

void LightingSlotArea::Reserve(int32_t count)
{
    owned.Reserve(count);
    blocks.Reserve(count);
    values.Reserve(count);
    tags.Reserve(count);
}

// A negative slot passes as already there, so the caller refuses it first. With 2 slots, slot 4
// makes n = 5 and adds slots 2, 3 and 4.
bool LightingSlotArea::Grow(int32_t slot)
{
    const int32_t count = blocks.Count();
    if (slot < count)
        return true;
    const int32_t n = slot + 1;
    if (owned.Resize(n, uint8_t(0)) && blocks.Resize(n, nullptr) && values.Resize(n, LightingFloat4{}) &&
        tags.Resize(n, kDefaultTag))
        return true;
    // A vector that could not grow: the four stay the same length.
    owned.Resize(count, uint8_t(0));
    blocks.Resize(count, nullptr);
    values.Resize(count, LightingFloat4{});
    tags.Resize(count, kDefaultTag);
    return false;
}

bool LightingSlotArea::Own(int32_t slot, int32_t size, const char* label)
{
    if (owned[slot])
        return true;
    // The new block is obtained before the old one is freed, so a failed allocation leaves the
    // slot as it was.
    void* block = LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, label);
    if (!block)
        return false;
    FreeSlotBlock(blocks[slot], label);
    blocks[slot] = block;
    owned[slot] = 1;
    tags[slot] = kCopiedTag;
    return true;
}

bool LightingSlotArea::Holds(int32_t slot, const LightingFloat4& value)
{
    // Compared as floats: a NaN lane matches nothing, so such a value counts as new each time.
    LightingFloat4& stored = values[slot];
    if (stored.v[0] == value.v[0] && stored.v[1] == value.v[1] && stored.v[2] == value.v[2] &&
        stored.v[3] == value.v[3])
        return true;
    stored = value;
    return false;
}

// A slot equal to the count appends. Each failed step undoes the earlier ones, and on false the
// block still belongs to the caller.
bool LightingSlotArea::Insert(int32_t slot, void* block)
{
    if (slot < 0 || slot > blocks.Count() || values.Count() != blocks.Count() || tags.Count() != blocks.Count() ||
        owned.Count() != blocks.Count())
        return false;
    if (!blocks.InsertAt(slot, block))
        return false;
    if (values.InsertAt(slot, LightingFloat4{}))
    {
        if (tags.InsertAt(slot, kDefaultTag))
        {
            if (owned.InsertAt(slot, uint8_t(0)))
                return true;
            tags.EraseAt(slot);
        }
        values.EraseAt(slot);
    }
    blocks.EraseAt(slot);
    return false;
}

void LightingSlotArea::Remove(int32_t slot, const char* label)
{
    if (slot < 0 || slot >= blocks.Count())
        return;
    FreeSlotBlock(blocks[slot], label);
    // Later slots move down by one, so an index to them kept elsewhere goes stale.
    blocks.EraseAt(slot);
    if (slot < values.Count())
        values.EraseAt(slot);
    if (slot < tags.Count())
        tags.EraseAt(slot);
    if (slot < owned.Count())
        owned.EraseAt(slot);
}

void LightingSlotArea::Free(const char* label)
{
    for (int32_t i = 0; i < blocks.Count(); ++i)
        FreeSlotBlock(blocks[i], label);
    owned.Clear();
    blocks.Clear();
    values.Clear();
    tags.Clear();
}

void* LightingKeyedBlocks::Find(uint32_t key) const
{
    for (int32_t i = 0; i < keys.Count(); ++i)
        if (keys[i] == key)
            return blocks[i];
    return nullptr;
}

// The caller tries Find first: a repeated key is not refused here, and Find would go on returning
// the older block.
void* LightingKeyedBlocks::Add(uint32_t key, void* block, const char* label)
{
    if (!keys.PushBack(key))
    {
        FreeSlotBlock(block, label);
        return nullptr;
    }
    if (!blocks.PushBack(block))
    {
        // The key comes out again, or later keys would sit one place off their blocks.
        keys.EraseAt(keys.Count() - 1);
        FreeSlotBlock(block, label);
        return nullptr;
    }
    return block;
}

void LightingKeyedBlocks::Remove(uint32_t key, const char* label)
{
    for (int32_t i = 0; i < keys.Count(); ++i)
        if (keys[i] == key)
        {
            FreeSlotBlock(blocks[i], label);
            blocks.EraseAt(i);
            keys.EraseAt(i);
            return;
        }
}

void LightingKeyedBlocks::Free(const char* label)
{
    for (int32_t i = 0; i < blocks.Count(); ++i)
        FreeSlotBlock(blocks[i], label);
    blocks.Clear();
    keys.Clear();
}
