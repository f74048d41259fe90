#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "object/types/SceneObject.h"

class Entity;
class MemoryBlockStream;
class Transform;

// What is appended to the name of every clone that an entry point returns.
inline constexpr const char* kCloneNameSuffix = "(Clone)";
// Flags of the data copy: the write leaves out the owner entity, children and
// parent; the read marks the data as copied into a clone.
constexpr uint32_t kCloneWriteFlags = 0x4000;
constexpr uint32_t kCloneReadFlags = 0x10004000;
// A clone's scratch array of this many bytes or more goes to temporary memory.
constexpr uint32_t kCloneScratchStackBytes = 2000;

// Source id to clone id, for every object a clone operation made: in creation
// order while cloning, then sorted by source id.
class CloneMap
{
public:
    struct Pair
    {
        InstanceId source;
        InstanceId clone;
    };
    static constexpr uint32_t kReservedPairs = 64;

    CloneMap() : m_Pairs(MemoryCategory::Temporary) {}

    void Reserve() { m_Pairs.Reserve(kReservedPairs); }
    void Add(InstanceId source, InstanceId clone) { m_Pairs.PushBack(Pair{source, clone}); }
    void Sort();
    // The clone paired with id; id itself when id is no source of the map (a
    // reference out of the cloned set stays as it is).
    InstanceId RemapId(InstanceId id) const;
    const DynamicArray<Pair>& GetPairs() const { return m_Pairs; }
    void Free() { m_Pairs.Free(); }

private:
    DynamicArray<Pair> m_Pairs;
};

// The caller's record of one clone operation.
struct CloneMapRecord
{
    CloneMap map;
};

// The building blocks of cloning.
namespace CloneObjects
{
// The clone of source under parent (null for none), with every other object's
// data copied; null when no clone of source was made.
SceneObject* Clone(Transform* parent, SceneObject* source, CloneMap& map);
// The clone objects, without their data: the whole entity hierarchy of an entity
// or a component, else one object of the source's class. Sorts the map.
void Collect(SceneObject* source, Transform* parent, CloneMap& map);
SceneObject* CloneSingleObject(SceneObject* source, CloneMap& map);
Entity* CloneEntity(Entity* source, CloneMap& map);
// The entities of the source's subtree cloned, and their transforms given one
// copy of the subtree's slots: in a new tree, or spliced in last under parent.
void CloneHierarchy(Transform* source, Transform* parent, CloneMap& map);
// Every clone woken the way freshly loaded objects are, in wake-bucket order.
void AwakeClones(const CloneMap& map);
} // namespace CloneObjects

// The entry points. Each names its clone after the source with the suffix.
SceneObject* CloneObject(SceneObject* source);
SceneObject* CloneObjectUnder(SceneObject* source, Transform* parent, bool keepWorldPose);
// Places the clone and leaves the waking to the caller, whose map holds the clones.
SceneObject* CloneObjectAt(SceneObject* source, Transform* parent, const Vector3& position,
                           const Quaternion& rotation, CloneMapRecord& record);
SceneObject* CloneObjectAtPose(SceneObject* source, const Vector3& position, const Quaternion& rotation);
SceneObject* CloneObjectAtPoseUnder(SceneObject* source, Transform* parent, const Vector3& position,
                                    const Quaternion& rotation);

// The transform of an object: itself, its entity's or its component's entity's; null when none.
Transform* TransformOfObject(SceneObject* object);
