#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Random.h"
#include "object/types/SceneObject.h"
#include "particles/modules/ParticleModule.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
class ParticleSystem;
struct ParticleSystemState;
struct ParticleArrays;

enum ChildEmitterType : int32_t
{
    kChildEmitterBirth = 0,
    kChildEmitterCollision = 1,
    kChildEmitterDeath = 2,
};

// What a child takes over from its parent particle.
enum ChildInheritFlags : int32_t
{
    kChildInheritColor = 1,
    kChildInheritSize = 2,
    kChildInheritRotation = 4,
};

constexpr int32_t kChildEmitterVersion = 2;
// The stored bytes of one entry: a reference and two ints.
constexpr uint32_t kChildEntryStoredBytes = 20;

namespace ChildEmitterFieldNames
{
inline constexpr const char* kChildren = "children";
inline constexpr const char* kSystem = "system";
inline constexpr const char* kType = "type";
inline constexpr const char* kInherit = "inherit";
// The references of the first layout, two per kind.
inline constexpr const char* kOldReferences[6] = {"birth0", "birth1", "collision0", "collision1", "death0", "death1"};
} // namespace ChildEmitterFieldNames

struct ChildEmitterEntry
{
    InstanceId system = 0;
    int32_t type = kChildEmitterBirth;
    int32_t inherit = 0;
};

// Particles of other systems started by these particles: while they live,
// when they collide and when they die.
class ChildEmitterModule : public ParticleModule
{
public:
    ChildEmitterModule() : ParticleModule(false) { Reset(); }

    // Disabled, and the list down to its first entry (one empty entry when none).
    void Reset();
    // Queues the events of the birth children that [first, end) start while they live.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane)
    {
        EmitBirthChildren(playback, state, particles, first, end, stepPerLane);
    }
    void EmitBirthChildren(const PlaybackModule& playback, ParticleSystemState& state,
                           ParticleArrays& particles, uint32_t first, uint32_t end, __m128 stepPerLane);
    // Queues the death children of the particle at index, then swap-removes it.
    void EmitDeathChildren(const PlaybackModule& playback, ParticleSystemState& state,
                           ParticleArrays& particles, uint32_t index);
    // Queues the emission of the collision child snapshot for the particle
    // at index, which has just collided.
    static void QueueCollisionChild(const PlaybackModule& playback, ParticleSystemState& state,
                                    const ParticleArrays& particles, uint32_t index, uint32_t snapshot,
                                    RandomState& random);
    // One or two events of the snapshot (an index among its kind's) for a
    // particle. Birth: counted from t1 - step to t1 within the cycle window.
    static void QueueChildEmission(RandomState& random, uint32_t snapshot, const PlaybackModule& playback,
                                   ParticleSystemState& state, const ParticleArrays& particles, int32_t kind,
                                   uint32_t particle, float t1, float step, float& fraction);

    // The live, active child systems, birth children first, then collision
    // and death children, each kind by id, a system named twice for one kind
    // once; groupCounts gets the three counts, inheritOut (when given) the
    // entries' flags. Writes at most capacity.
    uint32_t CollectChildren(ParticleSystem** out, uint32_t capacity, uint32_t groupCounts[3],
                             int32_t* inheritOut = nullptr) const;
    // The entries; 0 for the lone empty one.
    uint32_t GetChildCount() const;
    void AddChild(InstanceId system, int32_t type, int32_t inherit);
    // The n-th set entry of the kind, or 0.
    InstanceId GetChildSystem(int32_t type, int32_t n) const;
    // Replaces the n-th set entry of the kind, or appends one.
    void SetChildSystem(int32_t type, int32_t n, InstanceId system);

    template <class Pass> void Transfer(Pass& pass);

    DynamicArray<ChildEmitterEntry> children{MemoryCategory(68)};
};

template <class Pass> void ChildEmitterModule::Transfer(Pass& pass)
{
    namespace N = ChildEmitterFieldNames;
    auto entry = [](Pass& p, ChildEmitterEntry& e)
    {
        if (!p.BeginComposite(kArrayElementFieldName, "ChildEmitterEntry", &e, 0))
            return;
        TransferObjectRef(p, e.system, N::kSystem, "PPtr<ParticleSystem>");
        if constexpr (!PassTraits<Pass>::kRemapsReferences)
        {
            p.TransferScalar(e.type, N::kType, kSInt32TypeName, 0);
            p.TransferScalar(e.inherit, N::kInherit, kSInt32TypeName, 0);
        }
        p.EndComposite();
    };
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        for (ChildEmitterEntry& e : children)
            TransferObjectRef(pass, e.system, N::kSystem, "PPtr<ParticleSystem>");
        return;
    }
    else
    {
        pass.SetVersion(kChildEmitterVersion);
        TransferBase(pass);
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            if (pass.IsVersionAtMost(1))
            {
                children.ResizeUninitialized(0);
                for (int32_t i = 0; i < 6; ++i)
                {
                    InstanceId id = 0;
                    TransferObjectRef(pass, id, N::kOldReferences[i], "PPtr<ParticleSystem>");
                    if (FieldWasRead(pass) && id != 0)
                        children.PushBack({id, i / 2, 0});
                }
                if (children.empty())
                    children.PushBack(ChildEmitterEntry{});
                return;
            }
        }
        // Every stored entry takes its 20 bytes: a count beyond what is left
        // is damage, refused before anything is allocated for it.
        TransferArray(pass, children, N::kChildren, kChildEntryStoredBytes, 0, entry);
    }
}
