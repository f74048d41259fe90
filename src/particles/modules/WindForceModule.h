#pragma once

#include "particles/modules/ParticleModule.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

// The pull of the wind sources.
class WindForceModule : public ParticleModule
{
public:
    WindForceModule() : ParticleModule(false) {}

    void Reset() { *this = WindForceModule(); }
    // The frame's wind into the velocities of [first, end).
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);

    // The wind sources of the frame, taken before the update job and dropped after it.
    void BeginWindSnapshot(ParticleSystemState& state);
    void EndWindSnapshot(ParticleSystemState& state);
    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Scales every wind source's strength.
    float multiplier = 1.0f;
};
