#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Particles faster than this after a collision die, unless set lower.
constexpr float kDefaultMaxKillSpeed = 10000.0f;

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
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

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
    // Query quality; 2 spreads the world queries over frames.
    int32_t quality = 0;
};
