#pragma once

#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/ParticleModuleTransfers.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

// A new trail point needs at least this distance from the newest one.
constexpr float kDefaultTrailPointDistance = 0.1f;
// A particle at this age (percent) or older lays no more points.
constexpr float kTrailEndOfLifeAge = 100.0f;

// Stored field names.
namespace TrailFieldNames {
inline constexpr const char* kRatio = "ratio";
inline constexpr const char* kLifetime = "lifetime";
inline constexpr const char* kMinPointDistance = "minVertexDistance";
inline constexpr const char* kTextureMode = "textureMode";
inline constexpr const char* kWorldSpace = "worldSpace";
inline constexpr const char* kDieWithParticle = "dieWithParticles";
inline constexpr const char* kWidthFromSize = "sizeAffectsWidth";
inline constexpr const char* kLifetimeFromSize = "sizeAffectsLifetime";
inline constexpr const char* kColorFromParticle = "inheritParticleColor";
inline constexpr const char* kColorOverLifetime = "colorOverLifetime";
inline constexpr const char* kWidthOverTrail = "widthOverTrail";
inline constexpr const char* kColorOverTrail = "colorOverTrail";
} // namespace TrailFieldNames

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
    // The pass's entry: records the trail points from first to the end of
    // the store (the trail acts after the particles moved).
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // Drops each particle's points older than its point lifetime and lays a
    // new point where the particle moved far enough; a full ring doubles the
    // store's ring size.
    void RecordPoints(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
                      uint32_t first, float stepLength);
    // The shares into 0..1, the distance and the width not below 0.
    void Validate()
    {
        trailRatio = ClampParticleValue(trailRatio, 0.0f, 1.0f);
        ClampCurveScalar(trailLifetime, 0.0f, 1.0f);
        minPointDistance = ClampParticleValue(minPointDistance, 0.0f, kParticleNoUpperLimit);
        ClampCurveScalar(widthOverTrail, 0.0f, kParticleNoUpperLimit);
    }

    // The vertices the trails need, read by the geometry preparation: 2n + 4
    // for a particle of n points. A total beyond what the dynamic vertex
    // buffer holds draws no trails this frame (logged once).
    void CountVertices(const ParticleArrays& particles);
    template <class Pass> void Transfer(Pass& pass);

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

    // Not stored: the module's time (the sum of its steps) and the vertex
    // count of the current particles.
    float trailClock = 0.0f;
    int32_t vertexCount = 0;
    bool oversizeLogged = false;
};

template <class Pass> void ParticleTrailModule::Transfer(Pass& pass)
{
    namespace N = TrailFieldNames;
    // No object references.
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    TransferBase(pass);
    pass.TransferScalar(trailRatio, N::kRatio, kFloatTypeName, 0);
    trailLifetime.Transfer(pass, N::kLifetime);
    pass.TransferScalar(minPointDistance, N::kMinPointDistance, kFloatTypeName, 0);
    pass.TransferScalar(textureMode, N::kTextureMode, kSInt32TypeName, 0);
    pass.TransferScalar(worldSpace, N::kWorldSpace, kBoolTypeName, 0);
    pass.TransferScalar(dieWithParticle, N::kDieWithParticle, kBoolTypeName, 0);
    pass.TransferScalar(widthFromSize, N::kWidthFromSize, kBoolTypeName, 0);
    pass.TransferScalar(lifetimeFromSize, N::kLifetimeFromSize, kBoolTypeName, 0);
    pass.TransferScalar(colorFromParticle, N::kColorFromParticle, kBoolTypeName, 0);
    pass.Align();
    colorOverLifetime.Transfer(pass, N::kColorOverLifetime);
    widthOverTrail.Transfer(pass, N::kWidthOverTrail);
    colorOverTrail.Transfer(pass, N::kColorOverTrail);
}
