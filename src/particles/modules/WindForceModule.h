#pragma once

#include "particles/modules/ParticleModule.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;
struct WindSourceListNode;

inline constexpr const char* kWindForceMultiplierFieldName = "multiplier";

// The pulse of a wind source's strength: d = time × c1 × frequency, then
// strength × (1 + magnitude × c4 × (sin(c2 d) + sin(d) + sin(c3 d))). The same
// ratios and depth as the vegetation's pulse.
constexpr float kWindPulseTimeScale = 3.14159265f;
constexpr float kWindPulseFirstRatio = 0.694f;
constexpr float kWindPulseSecondRatio = 0.344f;
constexpr float kWindPulseDepth = 1.0f / 3.0f;
// Below this squared distance a particle sits on a spherical source and is not pushed.
constexpr float kWindMinSquaredDistance = 1.0e-8f;

// The pull of the scene's wind sources on the particles' velocities.
class WindForceModule : public ParticleModule
{
public:
    WindForceModule() : ParticleModule(false) {}

    void Reset() { *this = WindForceModule(); }
    // The frame's wind into the velocities of [first, end).
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);

    // The wind sources of the frame, taken before the update job and dropped
    // after it: Begin counts the active sources and makes the records, Fill
    // writes them in list order, End frees them.
    static void BeginWindSnapshot(ParticleSystemState& state);
    static void FillWindSnapshot(ParticleSystemState& state);
    static void EndWindSnapshot(ParticleSystemState& state);
    // The same from a given list at a given time (the frame's start time).
    static void BeginWindSnapshot(ParticleSystemState& state, const WindSourceListNode* list, float time);
    static void FillWindSnapshot(ParticleSystemState& state, const WindSourceListNode* list);

    template <class Pass> void Transfer(Pass& pass)
    {
        TransferBase(pass);
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            return;
        pass.TransferScalar(multiplier, kWindForceMultiplierFieldName, kFloatTypeName, 0);
    }

    // Scales every wind source's strength.
    float multiplier = 1.0f;
};
