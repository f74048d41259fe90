#pragma once

#include "math/Random.h"
#include "particles/modules/ParticleModule.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
class ParticleSystem;
struct ParticleSystemState;
struct ParticleArrays;

// Particles of other systems started by these particles.
class ChildEmitterModule : public ParticleModule
{
public:
    ChildEmitterModule() : ParticleModule(false) {}

    void Reset() { *this = ChildEmitterModule(); }
    // Queues the events of the children that [first, end) start while they live.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // Queues the birth children of the group of four new particles at first.
    void EmitBirthChildren(const PlaybackModule& playback, ParticleSystemState& state,
                           ParticleArrays& particles, uint32_t first, uint32_t end, __m128 stepPerLane);
    // Queues the death children of the particle at index, then swap-removes it.
    void EmitDeathChildren(const PlaybackModule& playback, ParticleSystemState& state,
                           ParticleArrays& particles, uint32_t index);

    // Queues the emission of the collision child snapshot for the particle
    // at index, which has just collided.
    static void QueueCollisionChild(ParticleSystemState& state, const ParticleArrays& particles, uint32_t index,
                                    uint32_t snapshot, const RandomState& random);

    // The child systems, birth children first, then collision and death
    // children; groupCounts gets the three counts. Writes at most capacity.
    uint32_t CollectChildren(ParticleSystem** out, uint32_t capacity, uint32_t groupCounts[3]) const;
    uint32_t GetChildCount() const;
    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }
};
