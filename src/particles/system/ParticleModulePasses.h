#pragma once

#include "core/memory/DynamicArray.h"

#include <xmmintrin.h>

#include <cstdint>

class ParticleSystem;
class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

// The module steps that the passes run, in their order within the passes.
enum class ParticlePassStep : uint8_t
{
    // The velocity pass.
    SpawnValues,
    SpinByAge,
    VelocityByAge,
    Turbulence,
    EmitterVelocity,
    ForceByAge,
    WindForce,
    SpeedLimit,
    SpinFromSpeed,
    // The after-move pass.
    ChildEmitter,
    Collision,
    Trigger,
    Light,
    Trail,
    Count,
};

// One module step of a pass over [first, end) of the store.
using ParticlePassStepFunction = void (*)(ParticleSystem& system, const PlaybackModule& playback,
                                          ParticleSystemState& state, ParticleArrays& particles,
                                          uint32_t first, uint32_t end, __m128 stepPerLane);

// The steps the passes call, indexed by ParticlePassStep; each entry calls its
// module's step. Tests put recorders in their place to watch the order.
ParticlePassStepFunction* GetParticlePassSteps();
// Puts the modules' own steps back.
void ResetParticlePassSteps();

// Above 100 so that a particle at its end can still be told from a live one.
constexpr float kParticleAgeCeiling = 101.0f;

// Shares the frame's world-collision queries among the listed systems.
void DistributeCollisionBudget(const DynamicArray<ParticleSystem*>& systems);
// The order of the update jobs: the larger store first.
bool CompareByParticleCount(const ParticleSystem* a, const ParticleSystem* b);
