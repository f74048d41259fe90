#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <cstdint>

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
};
