#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/SpawnRateModule.h"

#include <cstdint>

class ParticleSystem;

// The cycle window of a looping child: longer than any parent particle lives.
constexpr float kLoopingChildCycle = 1.0e9f;

// A parent system's copy, for one frame, of what it needs of a child system
// that its child emitter starts particles in: the child's spawn settings,
// lifetime, start delay and cycle, the entry's inherit flags and the child.
struct alignas(16) ChildSystemSnapshot
{
    // Default curves; the child's three values and the child are cleared, the
    // burst words and the flags left.
    ChildSystemSnapshot() {}

    // Both curves whole and the thirteen burst words.
    void CopySpawnRate(const SpawnRateModule& rate);
    // Fills the snapshot from the child and marks the child driven by its
    // parent. Main thread, before the update jobs.
    void Capture(ParticleSystem& target, int32_t inheritFlags);
    // The child, or null once it is gone: the pointer is only trusted while
    // the object of its id is still alive. Main thread.
    ParticleSystem* ResolveChild() const;

    ParticleCurve rateOverTime;
    ParticleCurve rateOverDistance;
    float burstTime[kSpawnRateBurstSlots];
    int32_t burstMinCount[kSpawnRateBurstSlots];
    int32_t burstMaxCount[kSpawnRateBurstSlots];
    int32_t burstCount;
    float childLifetime = 0.0f;
    float childStartDelay = 0.0f;
    float childCycle = 0.0f;
    int32_t inheritFlags;
    ParticleSystem* child = nullptr;
    // A script may destroy the child between the frame's preparation and the
    // completion; the id tells whether the pointer still holds.
    int32_t childId = 0;
};

// The release of a state's snapshot block made by AllocateChildSnapshots.
void ReleaseChildSnapshots(ChildSystemSnapshot* block, uint32_t count);
// A block of count default snapshots, aligned to 16, in the system's category.
ChildSystemSnapshot* AllocateChildSnapshots(uint32_t count);
