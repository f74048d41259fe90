#pragma once

#include "object/types/SceneObject.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

enum ParticleCollisionType : int32_t
{
    kParticleCollisionPlanes = 0,
    kParticleCollisionWorld = 1,
};

// Particles faster than this after a collision die, unless set lower.
constexpr float kDefaultMaxKillSpeed = 10000.0f;
// The largest bounce factor, and the least radius scale.
constexpr float kMaxCollisionBounce = 2.0f;
constexpr float kMinCollisionRadiusScale = 0.0001f;

// Collisions with planes or the world.
class ParticleCollisionModule : public ParticleModule
{
public:
    ParticleCollisionModule() : ParticleModule(false)
    {
        dampen.scalar = 0.0f;
        lifetimeLoss.scalar = 0.0f;
    }

    void Reset() { *this = ParticleCollisionModule(); }
    // Collides [first, end) with the planes or the world.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // The frame's planes into the system's simulation space.
    void TransformPlanesToSimulationSpace(ParticleSystemState& state);
    // Sends the step's collision events to the scripts of the owner. Main thread.
    void SendCollisionEvents(ParticleArrays& particles, SceneObject& owner);
    // The shares into 0..1, the bounce into its limit, the kill speeds in
    // order and not negative, the radius scale above its minimum.
    void Validate()
    {
        ClampCurveScalar(dampen, 0.0f, 1.0f);
        ClampCurveScalar(bounce, 0.0f, kMaxCollisionBounce);
        ClampCurveScalar(lifetimeLoss, 0.0f, 1.0f);
        maxKillSpeed = ClampParticleValue(maxKillSpeed, 0.0f, kParticleNoUpperLimit);
        if (!(minKillSpeed <= maxKillSpeed))
            minKillSpeed = maxKillSpeed;
        radiusScale = ClampParticleValue(radiusScale, kMinCollisionRadiusScale, kParticleNoUpperLimit);
        if (maxCollisionShapes < 0)
            maxCollisionShapes = 0;
    }

    void SeedRandom(uint32_t seed);
    // The frame's planes, taken before the update job and dropped after it.
    void PreparePlanes(ParticleSystemState& state);
    void ReleasePlanes();
    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Share of the speed lost, the factor along the normal and the share of
    // the lifetime lost on each collision.
    ParticleCurve dampen, bounce, lifetimeLoss;
    float minKillSpeed = 0.0f;
    float maxKillSpeed = kDefaultMaxKillSpeed;
    // The collision radius in halves of the particle's size.
    float radiusScale = 1.0f;
    bool includeDynamicColliders = true;
    bool acceptInitialOverlaps = true;
    // Handed to the world query.
    int32_t maxCollisionShapes = 256;
    // Query quality; 2 spreads the world queries over frames.
    int32_t quality = 0;
    // Against the module's planes or the world's colliders.
    int32_t type = kParticleCollisionPlanes;
};
