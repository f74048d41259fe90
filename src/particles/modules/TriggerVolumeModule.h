#pragma once

#include "object/types/SceneObject.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

constexpr int32_t kTriggerActionCallback = 2;

// A particle's trigger radius never shrinks to nothing.
constexpr float kMinTriggerRadiusScale = 0.0001f;

// Trigger volumes the particles enter and leave.
class TriggerVolumeModule : public ParticleModule
{
public:
    TriggerVolumeModule() : ParticleModule(false) {}

    void Reset() { *this = TriggerVolumeModule(); }
    // Sorts [first, end) into the trigger lists.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // Keeps the radius scale above its minimum.
    void Validate()
    {
        radiusScale = ClampParticleValue(radiusScale, kMinTriggerRadiusScale, kParticleNoUpperLimit);
    }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // What a trigger condition (0 inside, 1 outside, 2 enter, 3 exit) does;
    // kTriggerActionCallback hands its particles to the scripts.
    int32_t GetAction(int32_t condition) const;

    // Scales a particle's size into its trigger radius.
    float radiusScale = 1.0f;
};
