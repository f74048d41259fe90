#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

// Lights carried by particles.
class ParticleLightModule : public ParticleModule
{
public:
    ParticleLightModule() : ParticleModule(false) {}

    void Reset() { *this = ParticleLightModule(); }
    // Updates the lights that [first, end) own; the system is the light owner.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane, void* system);
    // Picks which of the new particles [first, end) own a light.
    void AssignLights(const PlaybackModule& playback, ParticleArrays& particles, uint32_t first,
                      uint32_t end);
    // The share into 0..1, no negative factor or limit.
    void Validate()
    {
        lightFraction = ClampParticleValue(lightFraction, 0.0f, 1.0f);
        ClampCurveScalar(rangeCurve, 0.0f, kParticleNoUpperLimit);
        ClampCurveScalar(intensityCurve, 0.0f, kParticleNoUpperLimit);
        if (lightLimit < 0)
            lightLimit = 0;
    }

    void SeedRandom(uint32_t seed);
    // The template light of the frame, taken before the update job and
    // dropped after it.
    void ResolveTemplate();
    void ReleaseTemplate();
    // The lights of the particles that own one, for a camera's gathering of
    // one light kind.
    void GatherLights(const ParticleArrays& particles, void* cameraContext, int32_t lightKind, void* output);
    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Share of the particles that carry a light.
    float lightFraction = 0.0f;
    bool randomAssignment = true;
    bool takeParticleColor = true;
    bool sizeScalesRange = true;
    bool alphaScalesIntensity = true;
    // Range and intensity factors over the particle's age.
    ParticleCurve rangeCurve, intensityCurve;
    // The most lights of this system in one gathering; 0 for no limit.
    int32_t lightLimit = 20;
};
