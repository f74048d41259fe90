/*
 * Allocates, frees and checks the relocatable block that describes a sound mixer. The root comes
 * zeroed from a BlobAllocator, its arrays hang off self-relative links, and freeing follows those
 * links from the innermost arrays out to the root. MixerDataAllocator keeps a block's size and
 * alignment just in front of the address it returns, so it can count live bytes without a table.
 * The fault check depends on its own order: presence of the root's arrays first, then the
 * snapshots, which fix the parameter count, then the records that index into them.
 */
#include "audio/mixer/MixerConstantData.h"

#include "core/memory/AnimationWindow.h"

#include <cstring>
#include <new>

namespace
{

constexpr MemoryCategory kMixerCategory = MemoryCategory(26);

// Each block carries its size in front, so that the live bytes can be kept.
constexpr uint32_t kBlockHeader = 16;

} // namespace

// The result lies one alignment step past the block's start, so it stays aligned and the gap holds
// the header. For 80 bytes at alignment 4, the alignment becomes 16 and the request 96: the caller
// gets block + 16, with the size at block + 8 and the alignment at block + 12.
void* MixerDataAllocator::Allocate(uint32_t size, uint32_t alignment)
{
    if (alignment < kBlockHeader)
        alignment = kBlockHeader;
    // Summed in 64 bits, because a 32-bit sum could wrap and yield a block too small for its
    // header and contents.
    if (uint64_t(size) + alignment > UINT32_MAX)
        return nullptr;
    char* block = static_cast<char*>(AllocateInAnimationWindow(size + alignment, alignment, kMixerCategory,
                                                               kAllocateNullOnFailure, __FILE__, __LINE__));
    if (!block)
        return nullptr;
    char* user = block + alignment;
    std::memcpy(user - 8, &size, 4);
    std::memcpy(user - 4, &alignment, 4);
    m_LiveBytes += size;
    return user;
}

// The block must come from Allocate, since the eight bytes in front of it are read as its header.
void MixerDataAllocator::Deallocate(void* block)
{
    if (!block)
        return;
    char* user = static_cast<char*>(block);
    uint32_t size = 0;
    uint32_t alignment = 0;
    std::memcpy(&size, user - 8, 4);
    std::memcpy(&alignment, user - 4, 4);
    m_LiveBytes -= size;
    // The stored alignment is also the distance back to the start of the underlying block.
    FreeInAnimationWindow(user - alignment, kMixerCategory);
}

MixerDataAllocator& GetMixerDataAllocator()
{
    static MixerDataAllocator allocator;
    return allocator;
}

MixerConstantData* AllocateMixerConstantData(BlobAllocator& allocator)
{
    void* block = allocator.Allocate(sizeof(MixerConstantData), 4);
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(MixerConstantData));
    // Built in place, because a self-relative link is measured from its own field's address.
    return new (block) MixerConstantData();
}

// The allocator must be the one that supplied the arrays. Links held inside effect and snapshot
// records are released before the arrays that contain those records, and the root goes last,
// because each link is read from memory that must still be live.
void FreeMixerConstantData(MixerConstantData* data, BlobAllocator& allocator)
{
    if (!data)
        return;
    for (uint32_t i = 0; i < data->effectCount && !data->effects.IsNull(); ++i)
        allocator.Deallocate(data->effects[i].parameterIndices.Get());
    for (uint32_t i = 0; i < data->snapshotCount && !data->snapshotRecords.IsNull(); ++i)
    {
        MixerSnapshotRecord& s = data->snapshotRecords[i];
        allocator.Deallocate(s.values.Get());
        allocator.Deallocate(s.overrideInterpolations.Get());
        allocator.Deallocate(s.overrideParameters.Get());
    }
    allocator.Deallocate(data->groups.Get());
    allocator.Deallocate(data->groupIds.Get());
    allocator.Deallocate(data->effects.Get());
    allocator.Deallocate(data->effectIds.Get());
    allocator.Deallocate(data->snapshotRecords.Get());
    allocator.Deallocate(data->snapshotIds.Get());
    allocator.Deallocate(data->groupNames.Get());
    allocator.Deallocate(data->effectNames.Get());
    allocator.Deallocate(data->pluginNames.Get());
    allocator.Deallocate(data->exposedNameHashes.Get());
    allocator.Deallocate(data->exposedTargets.Get());
    allocator.Deallocate(data);
}

// Walks the text one terminator at a time, so the cost grows with n. In the six bytes "A", 0,
// "Bus", 0, name 1 starts at offset 2; asking for name 2 moves start to 6, which ends the loop
// with null.
const char* MixerNameAt(const char* names, uint32_t size, uint32_t n)
{
    if (!names)
        return nullptr;
    uint32_t start = 0;
    for (uint32_t index = 0; start < size; ++index)
    {
        const void* end = std::memchr(names + start, 0, size - start);
        // A tail without a terminator does not count as a name, so a returned pointer can be read
        // as a C string within size.
        if (!end)
            return nullptr;
        if (index == n)
            return names + start;
        start = uint32_t(static_cast<const char*>(end) - names) + 1;
    }
    return nullptr;
}

namespace
{

// A count above 0 needs its elements.
template <class T> bool Present(uint32_t count, const RelativePointer<T>& p)
{
    return count == 0 || !p.IsNull();
}

bool IndexInRange(uint32_t index, uint32_t count)
{
    return index < count;
}

} // namespace

// Returns the message of the first fault met, as a string literal the caller does not free.
const char* FindMixerConstantDataFault(const MixerConstantData& d)
{
    if (!Present(d.groupCount, d.groups) || !Present(d.groupCount, d.groupIds) ||
        !Present(d.effectCount, d.effects) || !Present(d.effectCount, d.effectIds) ||
        !Present(d.snapshotCount, d.snapshotRecords) || !Present(d.snapshotCount, d.snapshotIds) ||
        !Present(d.groupNamesSize, d.groupNames) || !Present(d.effectNamesSize, d.effectNames) ||
        !Present(d.pluginNamesSize, d.pluginNames) || !Present(d.exposedCount, d.exposedNameHashes) ||
        !Present(d.exposedCount, d.exposedTargets))
        return "an array is missing its elements";

    // Snapshot 0 fixes the number of runtime parameters.
    const uint32_t parameterCount = d.snapshotCount == 0 ? 0 : d.snapshotRecords[0].valueCount;
    for (uint32_t i = 0; i < d.snapshotCount; ++i)
    {
        const MixerSnapshotRecord& s = d.snapshotRecords[i];
        if (s.valueCount != parameterCount || !Present(s.valueCount, s.values))
            return "a snapshot's value count differs from the first snapshot's";
        if (!Present(s.overrideCount, s.overrideInterpolations) || !Present(s.overrideCount, s.overrideParameters))
            return "an array is missing its elements";
        for (uint32_t k = 0; k < s.overrideCount; ++k)
            if (!IndexInRange(s.overrideParameters[k], parameterCount))
                return "a snapshot override names a parameter out of range";
    }

    if (d.groupCount != 0 && d.groups[0].parentIndex != -1)
        return "the first group is not the root";
    for (uint32_t i = 0; i < d.groupCount; ++i)
    {
        const MixerGroupRecord& g = d.groups[i];
        // The sign is tested before the cast. Group 3 may name only 0, 1 or 2, which rules out
        // cycles and lets one ascending pass meet parents before children.
        if (i != 0 && (g.parentIndex < 0 || uint32_t(g.parentIndex) >= i))
            return "a group's parent does not come before it";
        // Without snapshots parameterCount is 0, so a block that has groups also needs a snapshot
        // with values.
        if (!IndexInRange(g.volumeParameter, parameterCount) || !IndexInRange(g.pitchParameter, parameterCount))
            return "a group names a parameter out of range";
    }
    // Finding the last name proves that the earlier ones exist too.
    if (d.groupCount != 0 && !MixerNameAt(d.groupNames.Get(), d.groupNamesSize, d.groupCount - 1))
        return "there are fewer group names than groups";

    uint32_t sideChainConsumers = 0;
    for (uint32_t i = 0; i < d.effectCount; ++i)
    {
        const MixerEffectRecord& e = d.effects[i];
        if (!IndexInRange(e.groupIndex, d.groupCount))
            return "an effect's group is out of range";
        // kMixerNoIndex stands for no target and would fail the range test, so it is let through
        // first.
        if (e.sendTarget != kMixerNoIndex && !IndexInRange(e.sendTarget, d.effectCount))
            return "a send target is out of range";
        if (e.dryGainEffect != kMixerNoIndex && !IndexInRange(e.dryGainEffect, d.effectCount))
            return "a dry-gain effect is out of range";
        if (e.levelParameter != kMixerNoIndex && !IndexInRange(e.levelParameter, parameterCount))
            return "an effect's level names a parameter out of range";
        if (!Present(e.parameterCount, e.parameterIndices))
            return "an array is missing its elements";
        for (uint32_t k = 0; k < e.parameterCount; ++k)
            if (!IndexInRange(e.parameterIndices[k], parameterCount))
                return "an effect parameter is out of range";
        // Type 1002, for example, needs a plug-in name at index 2.
        if (e.effectType >= kMixerEffectPluginBase &&
            !MixerNameAt(d.pluginNames.Get(), d.pluginNamesSize, uint32_t(e.effectType - kMixerEffectPluginBase)))
            return "a plug-in effect names no plug-in";
        if (e.effectType == kMixerEffectReceive || e.effectType == kMixerEffectDuck)
            ++sideChainConsumers;
    }
    if (sideChainConsumers > d.sendBufferCount)
        return "there are more side-chain consumers than side-chain buffers";

    for (uint32_t i = 0; i < d.exposedCount; ++i)
        if (!IndexInRange(d.exposedTargets[i], parameterCount))
            return "an exposed parameter drives a parameter out of range";
    return nullptr;
}
