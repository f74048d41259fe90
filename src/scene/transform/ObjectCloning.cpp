/*
 * Copies an object, or the whole entity hierarchy it belongs to, in stages that share one
 * CloneMap. Collect creates the clones under the registry lock, records each source and clone id
 * and sorts the map; Clone then copies the remaining data by writing each source and reading it
 * back, and redirects references through the map. The entry points name and place the clone before
 * AwakeClones wakes the set, so code that runs on waking sees the final name and pose. The map
 * must be complete and sorted before any id is remapped, and it is freed last.
 */
#include "scene/transform/ObjectCloning.h"

#include "core/containers/String.h"
#include "core/memory/Allocation.h"
#include "files/BlockCache.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"
#include "scene/script/ScriptComponent.h"
#include "object/serialize/BinaryReader.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>

// ---- the map --------------------------------------------------------------------------------------------

void CloneMap::Sort()
{
    // RemapId searches by halves and finds pairs only in this order, so a pair added later needs
    // another Sort before it can be looked up.
    std::sort(m_Pairs.begin(), m_Pairs.end(),
              [](const Pair& a, const Pair& b) { return a.source < b.source; });
}

InstanceId CloneMap::RemapId(InstanceId id) const
{
    // With sources 10 and 20 in the map, id 15 lands on the pair of 20 and id 25 on the end; both
    // come back unchanged.
    const Pair* end = m_Pairs.end();
    const Pair* found = std::lower_bound(m_Pairs.begin(), end, id,
                                         [](const Pair& pair, InstanceId key) { return pair.source < key; });
    // A lower bound on a larger source id is some other object's pair.
    return found != end && found->source == id ? found->clone : id;
}

Transform* TransformOfObject(SceneObject* object)
{
    if (!object)
        return nullptr;
    if (object->IsDerivedFrom(Transform::GetClassTypeInfo()))
        return static_cast<Transform*>(object);
    // The entity may hold a transform of another class derived from TransformBase, hence the
    // second class check before the cast.
    TransformBase* transform = GetTransformOf(object);
    return transform && transform->IsDerivedFrom(Transform::GetClassTypeInfo())
               ? static_cast<Transform*>(transform)
               : nullptr;
}

namespace
{

// The function object of the clones' reference pass.
class CloneRemap : public ReferenceRemapFunction
{
public:
    explicit CloneRemap(const CloneMap& map) : m_Map(map) {}
    InstanceId Remap(InstanceId id, uint32_t) override { return m_Map.RemapId(id); }

private:
    // Held by reference: the map must outlive the reference pass, as it does in CopyCloneData.
    const CloneMap& m_Map;
};

// An array of slot numbers on the stack while it is small, else in temporary memory.
class SlotScratch
{
public:
    // Comes to 499 slots of 4 bytes, or 1996 bytes. A count of 500 would reach the 2000 byte limit
    // and goes to temporary memory.
    static constexpr uint32_t kInline = (kCloneScratchStackBytes - 1) / sizeof(int32_t);

    explicit SlotScratch(int32_t count)
    {
        if (uint32_t(count) > kInline)
            m_Slots = static_cast<int32_t*>(AllocateTagged(uint32_t(count) * sizeof(int32_t),
                                                           MemoryCategory::Temporary, 4, __FILE__, __LINE__));
        else
            m_Slots = m_Inline;
    }
    ~SlotScratch()
    {
        if (m_Slots != m_Inline)
            FreeTagged(m_Slots, MemoryCategory::Temporary);
    }
    // A copy would point into the other object's inline array, or free the same block a second
    // time.
    SlotScratch(const SlotScratch&) = delete;
    SlotScratch& operator=(const SlotScratch&) = delete;
    int32_t& operator[](int32_t i) { return m_Slots[i]; }
    const int32_t* data() const { return m_Slots; }

private:
    int32_t* m_Slots;
    int32_t m_Inline[kInline];
};

// The object is created without taking the registry lock, which Collect holds around the whole
// collection. Code that reaches this function by another way has to hold that lock itself.
SceneObject* NewCloneOf(const SceneObject* source)
{
    const TypeInfo* type = FindTypeById(source->GetTypeInfo()->persistentClassId);
    return CreateObjectOfType(type, 0, kObjectSystemCategory, kCreateRegisteredNoLock);
}

// A new component of the source's class, bound to its script first when it is one.
SceneObject* NewComponentCloneOf(SceneObject* source)
{
    SceneObject* clone = NewCloneOf(source);
    if (ScriptComponent* script = AsScriptComponent(clone))
    {
        if (ScriptComponent* original = AsScriptComponent(source))
            script->CopyScriptFrom(*original);
    }
    return clone;
}

SceneObject* ResolveSource(InstanceId id)
{
    SceneObject* object = FindLiveObject(id);
    return object ? object : LoadStoredObject(id);
}

// The source's data into the clone: written without owner and hierarchy links,
// read back, and its references to cloned objects sent to their clones.
void CopyCloneData(SceneObject& source, SceneObject& clone, MemoryBlockStream& stream, const CloneMap& map)
{
    BinaryWriter writer(kCloneWriteFlags);
    writer.Init(&stream);
    source.TransferWrite(writer);
    // When the write fails the clone keeps the values it was created with.
    if (!writer.Finish())
        return;
    const uint32_t size = stream.GetSize();
    MemoryBlockSource blocks(stream.GetBlocks(), size, MemoryBlockStream::kBlockSize);
    BinaryReader reader(kCloneReadFlags, clone.GetMemoryCategory());
    reader.Init(&blocks, 0, size);
    clone.TransferRead(reader);
    reader.End();

    // Must follow the read, which fills the clone with the source's ids. A reference to a
    // component cloned along with it now leads to that component's clone, while one to an object
    // outside the set keeps its target.
    CloneRemap remap(map);
    ReferenceRemapper pass(kCloneWriteFlags, true);
    pass.SetFunction(&remap);
    clone.TransferReferences(pass);
}

} // namespace

// ---- building blocks ------------------------------------------------------------------------------------

namespace CloneObjects
{

SceneObject* CloneSingleObject(SceneObject* source, CloneMap& map)
{
    SceneObject* clone = NewComponentCloneOf(source);
    if (clone)
        map.Add(source->GetInstanceId(), clone->GetInstanceId());
    return clone;
}

Entity* CloneEntity(Entity* source, CloneMap& map)
{
    auto* clone = static_cast<Entity*>(
        CreateObjectOfType(FindTypeById(kEntityClassId), 0, kObjectSystemCategory, kCreateRegisteredNoLock));
    if (!clone)
        return nullptr;
    map.Add(source->GetInstanceId(), clone->GetInstanceId());
    clone->CopyFrom(*source);
    for (uint32_t i = 0; i < source->GetComponentCount(); ++i)
    {
        const ComponentSlot& slot = source->GetSlot(i);
        // Empty slots and components that could not be created are left out, and get no pair in
        // the map.
        if (!slot.component)
            continue;
        auto* component = static_cast<Component*>(NewComponentCloneOf(slot.component));
        if (!component)
            continue;
        clone->AddComponentRaw(component);
        map.Add(slot.component->GetInstanceId(), component->GetInstanceId());
    }
    return clone;
}

void CloneHierarchy(Transform* source, Transform* parent, CloneMap& map)
{
    const int32_t n = source->GetHierarchyHandle().tree->subtreeSize[source->GetSlot()];
    TransformTree* to;
    int32_t after = -1;
    if (parent)
    {
        // Room first: a reallocation moves the source too when both share a tree.
        parent->ReserveTreeCapacity(n);
        // Read before anything is copied: it is the slot after which the finished clones are
        // linked into the chain.
        after = parent->GetLastDescendantIndex();
        to = parent->GetTree();
    }
    else if (!(to = NewTransformTree(n)))
        return;
    TransformTree* from = source->GetTree();
    const int32_t s = source->GetSlot();

    // The clones start as changed for the has-changed system only.
    const uint32_t mask = Transform::GetHasChangedMask();
    // In a new tree the copy fills slots 0 to n - 1. Under a parent it takes whatever slots are
    // free, and CopySubtree reports the first and last of them.
    int32_t first = 0;
    int32_t last = n - 1;
    if (parent)
        from->CopySubtree(s, *to, mask, true, first, last);
    else
        from->CopySubtree(s, *to, mask, true);

    // The two arrays are inverse maps: oldSlots goes from a clone's slot to its source's slot, and
    // cloneSlots the other way. Each is as large as the tree whose slots index it.
    SlotScratch oldSlots(to->capacity);
    SlotScratch cloneSlots(from->capacity);
    int32_t i = first;
    for (int32_t k = 0; k < n; ++k, i = to->next[i])
    {
        // The copied slots still name the source transforms. This loop reads each source from
        // there, clones its entity with all components, and puts the clone's transform in its
        // place. A transform without an entity is cloned by itself.
        Transform* original = to->transforms[i];
        oldSlots[i] = original->GetSlot();
        cloneSlots[original->GetSlot()] = i;
        Entity* entity = original->GetEntity();
        Entity* cloneEntity = entity ? CloneEntity(entity, map) : nullptr;
        const int32_t index = cloneEntity ? entity->IndexOfComponent(original) : -1;
        SceneObject* clone =
            index >= 0 ? cloneEntity->GetComponentAtIndex(uint32_t(index)) : CloneSingleObject(original, map);
        to->transforms[i] = static_cast<Transform*>(clone);
    }
    i = first;
    to->parent[first] = parent ? parent->GetSlot() : -1;
    for (int32_t k = 1; k < n; ++k)
    {
        i = to->next[i];
        // Goes from the clone's slot to the source's slot, to that slot's parent, and back to the
        // clone of the parent. With source slots 4 and 7 copied to 0 and 1, slot 1 leads to 7, its
        // parent 4, and so to 0. It needs cloneSlots filled completely, hence a second loop.
        to->parent[i] = cloneSlots[from->parent[oldSlots[i]]];
    }
    // Comes after the loops because the slots must name the clones and their parents by now.
    to->RebindClones(*from, oldSlots.data(), cloneSlots.data(), first);
    if (parent)
    {
        // The finished subtree is attached to the parent in three places that must agree: the
        // parent's child list, the slot chain, and the subtree sizes from the parent upwards.
        parent->AppendChildLink(to->transforms[first]);
        to->LinkAfter(after, first, last);
        to->AddToSubtreeSizes(parent->GetSlot(), n);
    }
}

void Collect(SceneObject* source, Transform* parent, CloneMap& map)
{
    map.Reserve();
    LockObjectRegistry();
    Entity* entity = nullptr;
    if (source->IsDerivedFrom(Entity::GetClassTypeInfo()))
        entity = static_cast<Entity*>(source);
    else if (source->IsDerivedFrom(Component::GetClassTypeInfo()))
        entity = static_cast<Component*>(source)->GetEntity();
    if (entity)
    {
        // Damaged data and scripts can leave an entity without a transform: it is
        // cloned alone with its components.
        if (Transform* transform = TransformOfObject(entity); transform && transform->GetEntity() == entity)
            CloneHierarchy(transform, parent, map);
        else
            CloneEntity(entity, map);
    }
    else
        CloneSingleObject(source, map);
    UnlockObjectRegistry();
    map.Sort();
}

SceneObject* Clone(Transform* parent, SceneObject* source, CloneMap& map)
{
    if (!source)
        return nullptr;
    Collect(source, parent, map);
    const TypeInfo* entityType = Entity::GetClassTypeInfo();
    const TypeInfo* transformType = Transform::GetClassTypeInfo();
    MemoryBlockStream stream;
    for (const CloneMap::Pair& pair : map.GetPairs())
    {
        SceneObject* original = ResolveSource(pair.source);
        SceneObject* clone = FindLiveObject(pair.clone);
        if (!original || !clone)
            continue;
        // Entities and transforms were built complete above.
        const TypeInfo* type = original->GetTypeInfo();
        // The class is compared exactly. An anchored transform is a different class from
        // Transform, so it still goes through the data copy, which brings its layout values.
        if (type == entityType || type == transformType)
            continue;
        CopyCloneData(*original, *clone, stream, map);
    }
    const InstanceId id = source->GetInstanceId();
    const InstanceId cloneId = map.RemapId(id);
    // An id that maps to itself has no pair, which means that no clone of the source was made.
    return cloneId == id ? nullptr : FindLiveObject(cloneId);
}

void AwakeClones(const CloneMap& map)
{
    WakeBuckets buckets;
    for (const CloneMap::Pair& pair : map.GetPairs())
    {
        // Clones are looked up by id, so one that has been destroyed since is passed over.
        if (SceneObject* clone = FindLiveObject(pair.clone))
        {
            clone->SetVisibilityFlags(0);
            buckets.Add(clone);
        }
    }
    // This wake mode keeps the values already in the tree's slots. A wake as after loading would
    // write the stored copies over them, and with them over the pose an entry point has set.
    buckets.WakeWithMode(kTransformMadeInCodeWake, false);
    buckets.Free();
}

} // namespace CloneObjects

// ---- entry points ----------------------------------------------------------------------------------------

namespace
{

void NameClone(SceneObject* clone, const SceneObject* source)
{
    String name(source->GetName());
    name += kCloneNameSuffix;
    clone->SetName(name.c_str());
}

void SendChildrenChanged(Transform* parent)
{
    if (!parent)
        return;
    MessageData empty;
    parent->SendMessageToEntity(kChildrenChangedMessage, empty);
}

SceneObject* CloneNamed(SceneObject* source, Transform* parent, CloneMap& map)
{
    SceneObject* clone = CloneObjects::Clone(parent, source, map);
    if (clone)
        NameClone(clone, source);
    return clone;
}

} // namespace

SceneObject* CloneObject(SceneObject* source)
{
    CloneMap map;
    SceneObject* clone = CloneNamed(source, nullptr, map);
    CloneObjects::AwakeClones(map);
    map.Free();
    return clone;
}

SceneObject* CloneObjectUnder(SceneObject* source, Transform* parent, bool keepWorldPose)
{
    CloneMap map;
    SceneObject* clone = CloneNamed(source, parent, map);
    // The pose is copied once the clone hangs under its new parent, so that its local values come
    // out right for that parent. Otherwise the clone keeps the source's local values and moves
    // with the parent.
    if (clone && keepWorldPose)
        Transform::CopyWorldPoseFrom(source, clone);
    CloneObjects::AwakeClones(map);
    SendChildrenChanged(parent);
    map.Free();
    return clone;
}

SceneObject* CloneObjectAt(SceneObject* source, Transform* parent, const Vector3& position,
                           const Quaternion& rotation, CloneMapRecord& record)
{
    SceneObject* clone = CloneNamed(source, parent, record.map);
    if (!clone)
        return nullptr;
    if (Transform* transform = TransformOfObject(clone))
    {
        // An anchored clone got its values by the data copy, into its stored copy.
        if (transform->GetTypeInfo() == AnchoredTransform::GetClassTypeInfo())
            transform->WakeAfterLoad(0);
        // Comes after the anchored wake above, which writes the stored position into the slot and
        // would otherwise undo this placement.
        transform->SetWorldPosition(position);
        transform->SetWorldRotation(rotation);
    }
    return clone;
}

SceneObject* CloneObjectAtPose(SceneObject* source, const Vector3& position, const Quaternion& rotation)
{
    CloneMapRecord record;
    SceneObject* clone = CloneObjectAt(source, nullptr, position, rotation, record);
    CloneObjects::AwakeClones(record.map);
    record.map.Free();
    return clone;
}

SceneObject* CloneObjectAtPoseUnder(SceneObject* source, Transform* parent, const Vector3& position,
                                    const Quaternion& rotation)
{
    CloneMapRecord record;
    SceneObject* clone = CloneObjectAt(source, parent, position, rotation, record);
    CloneObjects::AwakeClones(record.map);
    // Sent after the waking, so the parent's handlers meet clones that are already awake.
    SendChildrenChanged(parent);
    record.map.Free();
    return clone;
}

// ---- world pose copy
// ---------------------------------------------------------------------------------------

void Transform::CopyWorldPoseFrom(SceneObject* sourceObject, SceneObject* destinationObject)
{
    Transform* source = TransformOfObject(sourceObject);
    Transform* destination = TransformOfObject(destinationObject);
    if (!source || !destination)
        return;
    Vector3 position;
    Quaternion rotation;
    source->GetWorldPose(position, rotation);
    // The world scale is taken as a matrix because rotated parents with uneven scale can skew an
    // object, which three numbers cannot express.
    const Matrix3x3 scale = source->GetWorldScaleMatrix();
    AnchoredTransform* anchored = source->GetTypeInfo() == AnchoredTransform::GetClassTypeInfo()
                                      ? static_cast<AnchoredTransform*>(source)
                                      : nullptr;
    AnchoredTransform::LayoutRecord layout{};
    if (anchored)
        layout = anchored->SaveLayoutForReparent();
    // Written straight into the tree, with no change announced here. An anchored source's layout
    // is saved before this and given back afterwards with the world position kept, so the anchored
    // position is worked out against the destination's own parent.
    destination->EnsureTree();
    destination->m_Tree->SetWorldPoseAndScaleMatrix(destination->m_Slot, position, rotation, scale);
    if (anchored && destination->GetTypeInfo() == AnchoredTransform::GetClassTypeInfo())
        static_cast<AnchoredTransform*>(destination)->RestoreLayoutAfterReparent(layout, true);
}
