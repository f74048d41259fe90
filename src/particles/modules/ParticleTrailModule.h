#pragma once

#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

// A new trail point needs at least this distance from the newest one.
constexpr float kDefaultTrailPointDistance = 0.1f;

// Trails behind the particles.
class ParticleTrailModule : public ParticleModule
{
public:
    ParticleTrailModule() : ParticleModule(false)
    {
        // The reset state has both curves' fast forms built.
        trailLifetime.SetScalar(trailLifetime.scalar);
        widthOverTrail.SetScalar(widthOverTrail.scalar);
    }

    void Reset() { *this = ParticleTrailModule(); }
    // Records the trail points of [first, end).
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // The shares into 0..1, the distance and the width not below 0.
    void Validate()
    {
        trailRatio = ClampParticleValue(trailRatio, 0.0f, 1.0f);
        ClampCurveScalar(trailLifetime, 0.0f, 1.0f);
        minPointDistance = ClampParticleValue(minPointDistance, 0.0f, kParticleNoUpperLimit);
        ClampCurveScalar(widthOverTrail, 0.0f, kParticleNoUpperLimit);
    }

    // The vertices the trails need, read by the geometry preparation.
    void CountVertices(const ParticleArrays& particles);
    int32_t vertexCount = 0;
    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Share of the particles that get a trail.
    float trailRatio = 1.0f;
    // A point's lifetime as a share of its particle's start lifetime.
    ParticleCurve trailLifetime;
    float minPointDistance = kDefaultTrailPointDistance;
    int32_t textureMode = 0;
    bool worldSpace = false;
    bool dieWithParticle = true;
    bool widthFromSize = true;
    bool lifetimeFromSize = false;
    bool colorFromParticle = true;
    ParticleGradient colorOverLifetime;
    ParticleCurve widthOverTrail;
    ParticleGradient colorOverTrail;
};
