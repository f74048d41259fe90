#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Random.h"

#include <cstdint>

class ParticleSystem;

// The list of the particle systems to update each frame, and the generator of
// the random seeds of systems that draw a new one.
struct ParticleSystemScheduler
{
    explicit ParticleSystemScheduler(uint32_t clockSeed);

    // Appends the system unless it is listed.
    void Register(ParticleSystem& system);
    // Swap-with-last removal; nothing for a system that is not listed.
    void Unregister(ParticleSystem& system);
    // The next xorshift128 word.
    uint32_t NextSeed();

    DynamicArray<ParticleSystem*> systems;
    RandomState random;
};

// Null outside the particle module's life.
ParticleSystemScheduler* GetParticleSystemScheduler();
// Seeded from the calendar clock.
void CreateParticleSystemScheduler();
void DestroyParticleSystemScheduler();

// Frame hooks 62 and 72.
void ParticleFrameBegin();
void ParticleFrameEnd();
// Carries out WaitForParticleJobs.
void WaitForParticleJobsOfScheduler(bool release);
