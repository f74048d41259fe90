/*
 * Copies a child's spawn settings into a snapshot and creates and releases the blocks that hold
 * such snapshots. A block does not record its length, so the release has to be given the count the
 * block was made with.
 */
#include "particles/modules/ChildSystemSnapshot.h"

#include "core/memory/Allocation.h"

#include <new>

namespace
{

constexpr MemoryCategory kSnapshotCategory = MemoryCategory(18);

} // namespace

void ChildSystemSnapshot::CopySpawnRate(const SpawnRateModule& rate)
{
    rateOverTime = rate.rateOverTime;
    rateOverDistance = rate.rateOverDistance;
    for (int32_t i = 0; i < kSpawnRateBurstSlots; ++i)
    {
        burstTime[i] = rate.burstTime[i];
        burstMinCount[i] = rate.burstMinCount[i];
        burstMaxCount[i] = rate.burstMaxCount[i];
    }
    // The child emitter counts the child's bursts from these four slots.
    burstCount = rate.UsedBurstCount();
}

ChildSystemSnapshot* AllocateChildSnapshots(uint32_t count)
{
    if (count == 0)
        return nullptr;
    void* block = AllocateTagged(uint32_t(sizeof(ChildSystemSnapshot)) * count, kSnapshotCategory,
                                 alignof(ChildSystemSnapshot), __FILE__, __LINE__);
    ChildSystemSnapshot* snapshots = static_cast<ChildSystemSnapshot*>(block);
    // The tagged memory is raw, so each snapshot is constructed in place. The burst words and the
    // inherit flags still hold no value after this loop.
    for (uint32_t i = 0; i < count; ++i)
        new (snapshots + i) ChildSystemSnapshot();
    return snapshots;
}

void ReleaseChildSnapshots(ChildSystemSnapshot* block, uint32_t count)
{
    if (!block)
        return;
    // The destructors run by hand before the memory goes back, mirroring the placement
    // construction.
    for (uint32_t i = 0; i < count; ++i)
        block[i].~ChildSystemSnapshot();
    FreeTagged(block, kSnapshotCategory);
}
