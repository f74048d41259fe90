#pragma once

#include "object/types/SceneObject.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

enum TriggerAction : int32_t
{
    kTriggerActionIgnore = 0,
    kTriggerActionKill = 1,
    kTriggerActionCallback = 2,
};

enum TriggerCondition : int32_t
{
    kTriggerInside = 0,
    kTriggerOutside = 1,
    kTriggerEnter = 2,
    kTriggerExit = 3,
};

constexpr int32_t kTriggerColliderSlots = 6;
// A particle's trigger radius never shrinks to nothing.
constexpr float kMinTriggerRadiusScale = 0.0001f;
// The radius is half the particle's size at scale 1.
constexpr float kTriggerRadiusFactor = 0.5f;
// Past the end of life: the next death pass removes the particle.
constexpr float kTriggerKilledAge = 101.0f;

namespace TriggerFieldNames
{
inline constexpr const char* kColliders[kTriggerColliderSlots] = {"collider0", "collider1", "collider2",
                                                                 "collider3", "collider4", "collider5"};
inline constexpr const char* kInside = "inside";
inline constexpr const char* kOutside = "outside";
inline constexpr const char* kEnter = "enter";
inline constexpr const char* kExit = "exit";
inline constexpr const char* kRadiusScale = "radiusScale";
} // namespace TriggerFieldNames

// Trigger volumes the particles are inside of, enter and leave: each
// condition ignores its particles, kills them or lists them for the scripts.
class TriggerVolumeModule : public ParticleModule
{
public:
    TriggerVolumeModule() : ParticleModule(false) {}

    void Reset();
    // Tests [first, count) against the colliders after a step.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // Keeps the radius scale above its minimum.
    void Validate()
    {
        radiusScale = ClampParticleValue(radiusScale, kMinTriggerRadiusScale, kParticleNoUpperLimit);
    }

    template <class Pass> void Transfer(Pass& pass);

    // What a condition (TriggerCondition) does; Ignore for any other.
    int32_t GetAction(int32_t condition) const;
    // The inside bits are needed while entering or leaving does something.
    bool KeepsInsideBits() const
    {
        return enterAction == kTriggerActionCallback || exitAction == kTriggerActionCallback ||
               exitAction == kTriggerActionKill;
    }

    int32_t insideAction = kTriggerActionKill;
    int32_t outsideAction = kTriggerActionIgnore;
    int32_t enterAction = kTriggerActionIgnore;
    int32_t exitAction = kTriggerActionIgnore;
    // Scales a particle's size into its trigger radius.
    float radiusScale = 1.0f;
    // Components whose entities carry the trigger colliders.
    InstanceId colliders[kTriggerColliderSlots] = {};
};

template <class Pass> void TriggerVolumeModule::Transfer(Pass& pass)
{
    namespace N = TriggerFieldNames;
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        for (int32_t i = 0; i < kTriggerColliderSlots; ++i)
            TransferObjectRef(pass, colliders[i], N::kColliders[i], "PPtr<Component>");
        return;
    }
    else
    {
        TransferBase(pass);
        for (int32_t i = 0; i < kTriggerColliderSlots; ++i)
            TransferObjectRef(pass, colliders[i], N::kColliders[i], "PPtr<Component>");
        pass.TransferScalar(insideAction, N::kInside, kSInt32TypeName, 0);
        pass.TransferScalar(outsideAction, N::kOutside, kSInt32TypeName, 0);
        pass.TransferScalar(enterAction, N::kEnter, kSInt32TypeName, 0);
        pass.TransferScalar(exitAction, N::kExit, kSInt32TypeName, 0);
        pass.TransferScalar(radiusScale, N::kRadiusScale, kFloatTypeName, 0);
    }
}
