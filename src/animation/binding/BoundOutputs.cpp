/*
 * Connects the values of an evaluated animation to the scene: it maps path hashes to transforms,
 * binds clip keys to transforms, float fields and object references, and copies values in both
 * directions. CreateBoundOutputs gives each kept transform key an output, while
 * CreateBoundOutputsForSkeleton keeps value indices per skeleton node and leaves the transforms to
 * a SkeletonTransformBinding. An output finds its value by its rank among the outputs of its type,
 * so the counters advance even where a target is missing. Both kinds of binding register callbacks
 * with their own address and have to be released through the matching destroy function.
 */
#include "animation/binding/BoundOutputs.h"

#include "animation/binding/BindingConstants.h"
#include "animation/binding/ClipBindingSet.h"
#include "animation/clips/ClipAsset.h"
#include "animation/definitions/ControllerDefinition.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/pose/ClipData.h"
#include "animation/pose/EulerKernel.h"
#include "animation/pose/RigDescription.h"
#include "animation/pose/ValueArray.h"
#include "animation/pose/ValueExchange.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "core/hash/Crc32.h"
#include "math/Quaternion.h"
#include "object/Entity.h"
#include "object/serialize/BlobAllocator.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
constexpr MemoryCategory kTemporaryCategory = MemoryCategory(68);

// Only a quaternion rotation takes four floats; an Euler rotation takes three, like position and
// scale.
uint32_t ValueCountOfKind(uint32_t kind)
{
    return kind == kTransformRotation ? 4 : 3;
}

// The transform's current value of a transform key, in the layout of the
// key's curve values.
void ReadTransformValue(uint32_t kind, const Transform& transform, float* out)
{
    switch (kind)
    {
    case kTransformPosition:
    {
        const Vector3 p = transform.GetLocalPosition();
        out[0] = p.x, out[1] = p.y, out[2] = p.z;
        break;
    }
    case kTransformRotation:
    {
        const Quaternion q = transform.GetLocalRotation();
        out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
        break;
    }
    case kTransformScale:
    {
        const Vector3 s = transform.GetLocalScale();
        out[0] = s.x, out[1] = s.y, out[2] = s.z;
        break;
    }
    // Euler keys end up here. Their angles are derived from the stored quaternion and scaled by
    // kEulerAngleUnit, so that they can be compared with the curve's values.
    default:
    {
        const Vector3 e = QuaternionToEuler(transform.GetLocalRotation(), kRotationZXY);
        out[0] = e.x * kEulerAngleUnit, out[1] = e.y * kEulerAngleUnit, out[2] = e.z * kEulerAngleUnit;
        break;
    }
    }
}

// The same from a pose transform; Euler angles in the kernel's order 0, in radians.
void ReadPoseTransformValue(const TRSTransform& transform, uint32_t kind, float* out)
{
    switch (kind)
    {
    case kTransformPosition:
        out[0] = transform.translation.x, out[1] = transform.translation.y, out[2] = transform.translation.z;
        break;
    case kTransformRotation:
        out[0] = transform.rotation.x, out[1] = transform.rotation.y, out[2] = transform.rotation.z,
        out[3] = transform.rotation.w;
        break;
    case kTransformScale:
        out[0] = transform.scale.x, out[1] = transform.scale.y, out[2] = transform.scale.z;
        break;
    default:
    {
        Float4 e{};
        QuaternionToEulerKernel(0, transform.rotation, &e);
        out[0] = e.x, out[1] = e.y, out[2] = e.z;
        break;
    }
    }
}

const Skeleton* SkeletonOf(const RigDescription* rig)
{
    return rig ? rig->skeleton.Get() : nullptr;
}

bool RigHasHumanoid(const RigDescription* rig)
{
    return rig && !rig->humanoid.IsNull();
}

// Whether the rig node is one of the humanoid's bones.
bool IsHumanBone(const RigDescription& rig, int32_t node)
{
    // A transform outside the rig arrives here with index -1 and is no human bone.
    if (node < 0 || uint32_t(node) >= rig.rigToHumanoid.count)
        return false;
    // Goes from the rig node to the humanoid's node and then searches the bone list, because
    // having a humanoid node is not enough to be a bone.
    const int32_t humanNode = rig.rigToHumanoid[uint32_t(node)];
    if (humanNode < 0)
        return false;
    // The humanoid is not tested here; CreateBoundOutputs checks RigHasHumanoid before it calls.
    const HumanoidDescription* humanoid = rig.humanoid.Get();
    for (int32_t boneNode : humanoid->boneNodes)
    {
        if (boneNode == humanNode)
            return true;
    }
    return false;
}

// When several transforms share a path the first collected one wins, which is the earliest in
// depth-first child order.
int32_t FindPath(const DynamicArray<TransformPathEntry>& paths, uint32_t hash)
{
    for (uint32_t i = 0; i < paths.size(); ++i)
    {
        if (paths[i].pathHash == hash)
            return int32_t(i);
    }
    return -1;
}

// The varying keys, then the constant keys up to the last one whose value
// differs from the scene's.
// The source of each constant's current value is the transform of its path
// entry, or without a path list the rig's default pose node of its path.
uint32_t CountNeededTransformBindings(const RigDescription* rig, const ClipBindingSet& set,
                                      const DynamicArray<TransformPathEntry>* paths,
                                      const std::vector<int32_t>& entryOfKey)
{
    const Skeleton* skeleton = SkeletonOf(rig);
    const SkeletonPose* defaultPose = rig ? rig->defaultPose.Get() : nullptr;
    // The varying keys come first, so the result is the length of a prefix. With 5 varying keys
    // out of 9 and a difference only at key 6 the result is 7: key 5 stays although it equals the
    // scene, and keys 7 and 8 are dropped.
    uint32_t needed = set.varyingTransformCount;
    // defaultValues holds the floats of the constant keys back to back, without the varying ones.
    // A position followed by a rotation moves the cursor to 3 and then to 7.
    uint32_t cursor = 0;
    for (uint32_t k = set.varyingTransformCount; k < set.transformBindingCount; ++k)
    {
        const uint32_t kind = set.transformBindings[k].attribute;
        const uint32_t count = ValueCountOfKind(kind);
        const float* constant = set.defaultValues + cursor;
        // Advanced before any skip, or the constants that follow would be read at the wrong
        // offset.
        cursor += count;
        if (cursor > set.defaultValueCount)
            continue;
        float current[4] = {};
        if (paths)
        {
            // A key without a transform has nothing to write to, so it gives no reason to keep it.
            if (entryOfKey[k] < 0)
                continue;
            ReadTransformValue(kind, *(*paths)[uint32_t(entryOfKey[k])].transform, current);
        }
        else
        {
            const int32_t node =
                skeleton ? Skeleton::FindNode(*skeleton, set.transformBindings[k].pathHash) : -1;
            if (node < 0 || !defaultPose || uint32_t(node) >= defaultPose->transforms.count)
                continue;
            ReadPoseTransformValue(defaultPose->transforms[uint32_t(node)], kind, current);
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            if (std::fabs(current[i] - constant[i]) > kConstantDropTolerance)
            {
                // One component beyond the tolerance is enough. As k rises, needed can only grow,
                // so the last differing key decides.
                needed = k + 1;
                break;
            }
        }
    }
    return needed;
}

// Takes room for count objects out of a block and moves the cursor behind them. The outer modulo
// leaves an aligned cursor where it is: for alignment 8, address 13 gets 3 added and address 16
// gets 0. Nothing is constructed; that is left to the caller.
template <class T> T* Place(char*& cursor, uint32_t count)
{
    cursor += (alignof(T) - reinterpret_cast<uintptr_t>(cursor) % alignof(T)) % alignof(T);
    T* placed = reinterpret_cast<T*>(cursor);
    cursor += count * sizeof(T);
    return placed;
}

// Each non-null pointer once.
template <class T> std::vector<T*> Distinct(std::vector<T*> pointers)
{
    // The unique step only drops neighbours, so the pointers are sorted first. The result is in
    // address order, not in output order.
    pointers.erase(std::remove(pointers.begin(), pointers.end(), nullptr), pointers.end());
    std::sort(pointers.begin(), pointers.end());
    pointers.erase(std::unique(pointers.begin(), pointers.end()), pointers.end());
    return pointers;
}

// Each distinct target of the outputs once.
std::vector<SceneObject*> Targets(const BoundOutputSet& outputs)
{
    // Callbacks are added and removed through this same list, so an object driven by several
    // outputs is registered once and unregistered once.
    std::vector<SceneObject*> targets;
    for (uint32_t i = 0; i < outputs.transformOutputCount; ++i)
        targets.push_back(outputs.transformOutputs[i].target);
    for (uint32_t i = 0; i < outputs.floatOutputCount; ++i)
        targets.push_back(outputs.floatOutputs[i].target);
    for (uint32_t i = 0; i < outputs.objectOutputCount; ++i)
        targets.push_back(outputs.objectOutputs[i].target);
    return Distinct(std::move(targets));
}

// Registered by both create functions with the set as userData; events other than destruction
// leave the outputs alone.
void ForgetDestroyedTarget(void* userData, SceneObject* object, int32_t eventCode)
{
    if (eventCode != kObjectDestroyedEvent)
        return;
    auto* outputs = static_cast<BoundOutputSet*>(userData);
    for (uint32_t i = 0; i < outputs->transformOutputCount; ++i)
    {
        // The kind stays: the writers' per-kind counters still pass the output.
        if (outputs->transformOutputs[i].target == object)
            outputs->transformOutputs[i].target = nullptr;
    }
    for (BoundValue* list : {outputs->floatOutputs, outputs->objectOutputs})
    {
        const uint32_t count = list == outputs->floatOutputs ? outputs->floatOutputCount : outputs->objectOutputCount;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (list[i].target == object)
                list[i] = BoundValue();
        }
    }
}

Quaternion QuaternionOf(const Float4& v)
{
    return Quaternion(v.x, v.y, v.z, v.w);
}
} // namespace

// Visits the subtree parents first and passes the running CRC state down, so a child extends its
// parent's path. The starting transform's own name takes no part: called with 0xFFFFFFFF, it gets
// the empty path, whose hash is 0. useSkeleton decides what index means, either a skeleton node or
// a position in the rig's transformIds; -1 marks a path that was not found there.
void CollectTransformPaths(Transform& transform, uint32_t crc, DynamicArray<TransformPathEntry>& out,
                           const RigDescription* rig, bool useSkeleton)
{
    const uint32_t hash = Crc32Complement(crc);
    int32_t index = -1;
    if (useSkeleton)
    {
        if (const Skeleton* skeleton = SkeletonOf(rig))
            index = Skeleton::FindNode(*skeleton, hash);
    }
    else if (rig)
    {
        for (uint32_t i = 0; i < rig->transformIds.count; ++i)
        {
            if (rig->transformIds[i] == hash)
            {
                index = int32_t(i);
                break;
            }
        }
    }
    out.PushBack({hash, &transform, index});
    for (int32_t i = 0; i < transform.GetChildCount(); ++i)
    {
        Transform* child = transform.GetChildTransform(i);
        if (!child)
            continue;
        // The separator is left out for the first name only, which gives "Hips" and then
        // "Hips/Spine".
        uint32_t childCrc = crc;
        if (childCrc != 0xFFFFFFFFu)
            childCrc = Crc32Update(childCrc, "/", 1);
        const Entity* entity = child->GetEntity();
        const char* name = entity ? entity->GetName() : "";
        childCrc = Crc32Update(childCrc, name, std::strlen(name));
        CollectTransformPaths(*child, childCrc, out, rig, useSkeleton);
    }
}

// ---- skeleton transform bindings ------------------------------------------------------------------

namespace
{
// Transforms destroyed in the meantime are null in their slots and drop out here, so a callback is
// removed only from objects that still exist.
std::vector<Transform*> WatchedTransforms(const SkeletonTransformBinding& binding)
{
    std::vector<Transform*> watched;
    for (uint32_t i = 0; i < binding.nodeCount; ++i)
        watched.push_back(binding.nodeTransforms[i]);
    for (uint32_t i = 0; i < binding.exposedCount; ++i)
        watched.push_back(binding.exposed[i].transform);
    return Distinct(std::move(watched));
}

// Clears the slots but keeps the counts, so node and exposed indices stay valid; ReadSkeletonPose
// and WriteSkeletonPose pass over null nodes.
void ForgetDestroyedTransform(void* userData, SceneObject* object, int32_t eventCode)
{
    if (eventCode != kObjectDestroyedEvent)
        return;
    auto* binding = static_cast<SkeletonTransformBinding*>(userData);
    for (uint32_t i = 0; i < binding->nodeCount; ++i)
    {
        if (binding->nodeTransforms[i] == object)
            binding->nodeTransforms[i] = nullptr;
    }
    for (uint32_t i = 0; i < binding->exposedCount; ++i)
    {
        if (binding->exposed[i].transform == object)
            binding->exposed[i].transform = nullptr;
    }
}

// Has to run once the slots are filled, as it registers on what they hold. The binding's address
// goes along as user data, so the binding must stay where it is until
// DestroySkeletonTransformBinding.
void WatchSkeletonTransforms(SkeletonTransformBinding& binding)
{
    for (Transform* transform : WatchedTransforms(binding))
        transform->AddEventCallback(&ForgetDestroyedTransform, &binding);
}

SkeletonTransformBinding* NewSkeletonTransformBinding(Transform& root, BlobAllocator& allocator)
{
    auto* binding = static_cast<SkeletonTransformBinding*>(
        allocator.Allocate(uint32_t(sizeof(SkeletonTransformBinding)), alignof(SkeletonTransformBinding)));
    if (!binding)
        return nullptr;
    // Zeroed memory gives null pointers and zero counts, so a part that is not filled in later is
    // simply an empty array.
    std::memset(static_cast<void*>(binding), 0, sizeof(SkeletonTransformBinding));
    binding->ownerEntity = root.GetEntity() ? root.GetEntity()->GetInstanceId() : 0;
    return binding;
}
} // namespace

SkeletonTransformBinding* CreateSkeletonTransformBinding(Transform& root, const RigDescription& rig,
                                                         BlobAllocator& allocator)
{
    const Skeleton* skeleton = SkeletonOf(&rig);
    DynamicArray<TransformPathEntry> paths(kTemporaryCategory);
    CollectTransformPaths(root, 0xFFFFFFFFu, paths, &rig, true);
    SkeletonTransformBinding* binding = NewSkeletonTransformBinding(root, allocator);
    if (!binding)
        return nullptr;
    if (skeleton && skeleton->nodeCount > 0)
    {
        binding->nodeCount = skeleton->nodeCount;
        binding->nodeTransforms = static_cast<Transform**>(
            allocator.Allocate(uint32_t(skeleton->nodeCount * sizeof(Transform*)), alignof(Transform*)));
        // Without the array the count falls back to 0, which turns the loops over the nodes into
        // no-ops.
        if (!binding->nodeTransforms)
            binding->nodeCount = 0;
        // The allocated memory is cleared by hand because null is what marks a node that no
        // transform drives.
        for (uint32_t i = 0; i < binding->nodeCount; ++i)
            binding->nodeTransforms[i] = nullptr;
        binding->pose = CreateSkeletonPose(*skeleton, allocator);
    }
    // The first transform of each node's path drives it; nodes without one
    // (ancestors of the first bound node included) stay null.
    for (const TransformPathEntry& entry : paths)
    {
        if (entry.index < 0 || uint32_t(entry.index) >= binding->nodeCount)
            continue;
        Transform*& slot = binding->nodeTransforms[uint32_t(entry.index)];
        if (!slot)
        {
            slot = entry.transform;
            binding->boundFlags = 3;
        }
    }
    // The pose starts from the scene; nodes without a transform keep what CreateSkeletonPose put
    // there.
    if (binding->pose)
        ReadSkeletonPose(*binding, *binding->pose);
    WatchSkeletonTransforms(*binding);
    return binding;
}

SkeletonTransformBinding* CreateExposedTransformBinding(Transform& root, const RigDescription& rig,
                                                        BlobAllocator& allocator)
{
    const Skeleton* skeleton = SkeletonOf(&rig);
    DynamicArray<TransformPathEntry> paths(kTemporaryCategory);
    CollectTransformPaths(root, 0xFFFFFFFFu, paths, &rig, false);
    // Gathered in a temporary list first, so that the final array can be allocated at its exact
    // size.
    DynamicArray<ExposedTransform> records(kTemporaryCategory);
    for (const TransformPathEntry& entry : paths)
    {
        // Only direct children of the root go on; the root itself drops out too, as it is not its
        // own parent.
        if (entry.transform->GetParent() != &root)
            continue;
        ExposedTransform record{entry.transform, entry.index, entry.index};
        // A skinned renderer shows the node of its mesh's root bone.
        const Entity* entity = entry.transform->GetEntity();
        const SkinnedRenderer* skinned = entity ? entity->GetComponent<SkinnedRenderer>() : nullptr;
        const Mesh* mesh = skinned ? skinned->GetMesh() : nullptr;
        if (mesh && mesh->GetRootBoneNameHash() != 0 && skeleton)
        {
            // A hash that the skeleton does not know leaves the index of the transform's own path
            // in place.
            const int32_t node = Skeleton::FindNode(*skeleton, mesh->GetRootBoneNameHash());
            if (node >= 0)
                record.node = node;
        }
        // A child whose path is not in the rig has index -1, and is dropped unless its mesh's root
        // bone supplied a node.
        if (record.node != -1)
            records.PushBack(record);
    }
    SkeletonTransformBinding* binding = NewSkeletonTransformBinding(root, allocator);
    if (!binding)
        return nullptr;
    if (records.size() > 0)
    {
        binding->exposed = static_cast<ExposedTransform*>(
            allocator.Allocate(uint32_t(records.size() * sizeof(ExposedTransform)), alignof(ExposedTransform)));
        // If this allocation fails the count stays 0, and the binding is returned without exposed
        // transforms.
        if (binding->exposed)
        {
            binding->exposedCount = uint32_t(records.size());
            for (uint32_t i = 0; i < binding->exposedCount; ++i)
                binding->exposed[i] = records[i];
        }
    }
    WatchSkeletonTransforms(*binding);
    return binding;
}

void DestroySkeletonTransformBinding(SkeletonTransformBinding* binding, BlobAllocator& allocator)
{
    if (!binding)
        return;
    // The callbacks go first: a transform destroyed after the memory is freed would otherwise make
    // ForgetDestroyedTransform write into it.
    for (Transform* transform : WatchedTransforms(*binding))
        transform->RemoveEventCallback(&ForgetDestroyedTransform, binding);
    FreeSkeletonPose(binding->pose, allocator);
    if (binding->nodeTransforms)
        allocator.Deallocate(binding->nodeTransforms);
    if (binding->exposed)
        allocator.Deallocate(binding->exposed);
    allocator.Deallocate(binding);
}

void ReadSkeletonPose(const SkeletonTransformBinding& binding, SkeletonPose& pose)
{
    // The pose is passed in separately from the binding, so the shorter of the two lengths limits
    // the copy.
    const uint32_t count = std::min(binding.nodeCount, pose.transforms.count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Transform* transform = binding.nodeTransforms[i];
        if (!transform)
            continue;
        const Vector3 p = transform->GetLocalPosition();
        const Quaternion q = transform->GetLocalRotation();
        // Translation and rotation only; the pose's scale is left as it was.
        pose.transforms[i].translation = Float3{p.x, p.y, p.z};
        pose.transforms[i].rotation = Float4{q.x, q.y, q.z, q.w};
    }
}

// Uses the NoNotify setters and leaves the dispatch to a later flush, which NotifyTransformChanged
// does from the root. As in ReadSkeletonPose, scale takes no part. With skipNodeZero the transform
// of node 0 is left as it is.
void WriteSkeletonPose(const SkeletonTransformBinding& binding, const SkeletonPose& pose, bool skipNodeZero)
{
    const uint32_t count = std::min(binding.nodeCount, pose.transforms.count);
    for (uint32_t i = skipNodeZero ? 1 : 0; i < count; ++i)
    {
        Transform* transform = binding.nodeTransforms[i];
        if (!transform)
            continue;
        const TRSTransform& t = pose.transforms[i];
        transform->SetLocalPositionNoNotify(Vector3(t.translation.x, t.translation.y, t.translation.z));
        transform->SetLocalRotationNoNotify(QuaternionOf(t.rotation));
    }
}

void NotifyTransformChanged(Transform& root)
{
    root.FlushPendingChanges();
}

// ---- bound outputs ----------------------------------------------------------------------------------

void ComputeLayerRootMotionFlags(const RigDescription* rig, const ControllerDef& controller,
                                 const BoundValueTable* valueTable, uint8_t* out)
{
    const Skeleton* skeleton = SkeletonOf(rig);
    const bool hasRoot = skeleton && rig->rootNode >= 0 && uint32_t(rig->rootNode) < skeleton->nodeCount;
    // The 0 used without a root is not compared with the mask, since the test below also requires
    // hasRoot.
    const uint32_t rootId = hasRoot ? skeleton->ids[uint32_t(rig->rootNode)] : 0;
    // out needs room for one byte per layer of the controller.
    for (uint32_t i = 0; i < controller.layers.count; ++i)
    {
        const LayerDef* layer = controller.layers[i].Get();
        // A root the mask does not list moves with the first layer only.
        bool moves = i == 0;
        if (layer && !layer->nodeMask.IsNull())
        {
            for (const NodeMaskEntry& entry : layer->nodeMask->entries)
            {
                if (hasRoot && entry.pathId == rootId)
                {
                    // A listed root overrides the default in both directions: layer 0 loses the
                    // root when the weight is at or below the threshold, and a later layer gains
                    // it above the threshold. The clip search below can still turn a layer on
                    // again, but not off.
                    moves = entry.weight > kLayerMaskRootThreshold;
                    break;
                }
            }
        }
        // A layer whose mask leaves the root out still moves it when one of its
        // motions plays a clip with motion curves.
        if (!moves && layer && valueTable && layer->stateMachineIndex < controller.stateMachines.count)
        {
            const StateMachineDef* machine = controller.stateMachines[layer->stateMachineIndex].Get();
            // The moves flag is part of each loop condition, so the search ends with the first
            // clip that has motion curves.
            for (uint32_t s = 0; machine && !moves && s < machine->states.count; ++s)
            {
                const StateDef* state = machine->states[s].Get();
                const BlendTreeDef* tree = state ? StateDef::GetBlendTree(*state, layer->trackIndex) : nullptr;
                for (uint32_t n = 0; tree && !moves && n < tree->nodes.count; ++n)
                {
                    const BlendNodeDef* node = tree->nodes[n].Get();
                    // Inner nodes play no clip, and clipIndex has to lie within the table it
                    // indexes.
                    if (!node || node->clipIndex == kInnerBlendNode || node->clipIndex >= valueTable->targetCount)
                        continue;
                    const auto* clip = static_cast<const ClipAsset*>(valueTable->targets[node->clipIndex].target);
                    const ClipData* data = clip ? clip->GetClipData() : nullptr;
                    moves = data && ClipData::HasMotionCurves(*data);
                }
            }
        }
        out[i] = moves ? 1 : 0;
    }
}

namespace
{
// The default values, the per-node value bindings (all -1) and the layers' flags.
void CreateDefaultValueSet(DefaultValueSet& defaults, const ControllerDef* controller, BoundValueTable* valueTable,
                           uint32_t valueCount, const RigDescription* rig, BlobAllocator& allocator)
{
    defaults.rig = rig;
    defaults.controller = controller;
    defaults.valueTable = valueTable;
    if (const Skeleton* skeleton = SkeletonOf(rig); skeleton && skeleton->nodeCount > 0)
    {
        defaults.nodeBindings = static_cast<TransformValueBinding*>(allocator.Allocate(
            uint32_t(skeleton->nodeCount * sizeof(TransformValueBinding)), alignof(TransformValueBinding)));
        if (defaults.nodeBindings)
        {
            defaults.nodeBindingCount = skeleton->nodeCount;
            for (uint32_t i = 0; i < skeleton->nodeCount; ++i)
                new (&defaults.nodeBindings[i]) TransformValueBinding();
        }
    }
    if (const ValueArraySchema* combined = valueTable ? valueTable->schema : nullptr)
    {
        // valueCount limits the schema to the values that remain once the dropped transform keys
        // are taken off.
        defaults.schema = ValueArraySchema::Clone(*combined, valueCount, allocator);
        if (defaults.schema)
            defaults.values = CreateValueArray(*defaults.schema, allocator);
    }
    if (controller && controller->layers.count > 0)
    {
        defaults.layerRootMotion = static_cast<uint8_t*>(allocator.Allocate(controller->layers.count, 1));
        if (defaults.layerRootMotion)
        {
            defaults.layerCount = controller->layers.count;
            std::memset(defaults.layerRootMotion, 0, defaults.layerCount);
            ComputeLayerRootMotionFlags(rig, *controller, valueTable, defaults.layerRootMotion);
        }
    }
}

// The kept transform keys' value indices at their skeleton nodes.
void FillTransformValueBindings(const ClipBindingSet& set, const Skeleton* skeleton, uint32_t kept,
                                const std::vector<int32_t>* entryOfKey, const DynamicArray<TransformPathEntry>* paths,
                                DefaultValueSet& defaults)
{
    if (!defaults.nodeBindings || !skeleton)
        return;
    // Values are stored per type, so each type has its own counter. Keys of the kinds position,
    // position, rotation, scale get the indices 0, 1, 0, 0; quaternion and Euler rotations share
    // one counter.
    int32_t positions = 0, rotations = 0, scales = 0;
    for (uint32_t k = 0; k < kept; ++k)
    {
        const uint32_t kind = set.transformBindings[k].attribute;
        int32_t& counter = kind == kTransformPosition ? positions : kind == kTransformScale ? scales : rotations;
        // Taken before the node is looked up, because a kept key without a node still owns a
        // value.
        const int32_t index = counter++;
        int32_t node = -1;
        // With path entries, a key whose entry was cleared, such as that of a human bone, gets no
        // node binding. Without them the key's path hash is looked up in the skeleton directly.
        if (paths && entryOfKey)
            node = (*entryOfKey)[k] >= 0 ? (*paths)[uint32_t((*entryOfKey)[k])].index : -1;
        else
            node = Skeleton::FindNode(*skeleton, set.transformBindings[k].pathHash);
        if (node < 0 || uint32_t(node) >= defaults.nodeBindingCount)
            continue;
        TransformValueBinding& binding = defaults.nodeBindings[uint32_t(node)];
        (kind == kTransformPosition ? binding.position : kind == kTransformScale ? binding.scale : binding.rotation) =
            index;
    }
}

// Step 9's field and object defaults, then the controller's parameter defaults.
void ReadFieldDefaults(BoundOutputSet& outputs)
{
    ValueArray* values = outputs.defaults.values;
    if (!values)
        return;
    // Output f and value f belong together. An output of kind 0 is unbound and leaves its value as
    // the array was created.
    for (uint32_t f = 0; f < outputs.floatOutputCount && f < values->floats.count; ++f)
    {
        if (outputs.floatOutputs[f].kind != 0)
            values->floats[f] = GetBoundValue(outputs.floatOutputs[f]);
    }
    for (uint32_t o = 0; o < outputs.objectOutputCount && o < values->integers.count; ++o)
    {
        if (outputs.objectOutputs[o].kind != 0)
            values->integers[o] = GetBoundObjectReference(outputs.objectOutputs[o]);
    }
    // The parameter defaults are copied last, so where a parameter and a bound field share a
    // value, the parameter's default stands.
    const ControllerDef* controller = outputs.defaults.controller;
    const BoundValueTable* table = outputs.defaults.valueTable;
    if (controller && table && table->indices && !controller->parameterTable.IsNull() &&
        !controller->defaultValues.IsNull() && outputs.defaults.schema &&
        table->indexCount >= controller->parameterTable->entries.count)
    {
        // Parameters whose float lies among the dropped values have no entry.
        const ValueArraySchema& parameters = *controller->parameterTable.Get();
        // The leading indices of the table belong to the parameters. They are copied because the
        // adjustment below must not change the table itself.
        std::vector<int32_t> map(table->indices, table->indices + parameters.entries.count);
        for (int32_t& index : map)
        {
            // When 10 of 12 entries remain, a parameter mapped to entry 10 or 11 becomes -1.
            if (index >= int32_t(outputs.defaults.schema->entries.count))
                index = -1;
        }
        ValueArray::CopyFromBindings(parameters, *controller->defaultValues.Get(), *outputs.defaults.schema, *values,
                                     map.data());
    }
}

void BindFieldOutputs(const ClipBindingSet& set, const DynamicArray<TransformPathEntry>& paths,
                      const Skeleton* skeleton, BoundOutputSet& outputs)
{
    // The field keys' transform: the first with their path, or in the
    // skeleton form the one whose index is their path's node.
    const auto entryOf = [&](uint32_t pathHash) -> int32_t
    {
        if (!skeleton)
            return FindPath(paths, pathHash);
        const int32_t node = Skeleton::FindNode(*skeleton, pathHash);
        if (node < 0)
            return -1;
        for (uint32_t i = 0; i < paths.size(); ++i)
        {
            if (paths[i].index == node)
                return int32_t(i);
        }
        return -1;
    };
    PropertyBindingRegistry* registry = GetPropertyBindingRegistry();
    for (uint32_t f = 0; f < set.floatKeyCount; ++f)
    {
        // Constructed before the lookup, so each key has an output at its own index even when
        // nothing gets bound.
        BoundValue& out = *new (&outputs.floatOutputs[f]) BoundValue();
        const int32_t entry = entryOf(set.floatKeys[f].pathHash);
        // When Bind answers -1 the output is reset, which discards anything already filled in.
        if (registry && entry >= 0 && registry->Bind(set.floatKeys[f], *paths[uint32_t(entry)].transform, out) == -1)
            out = BoundValue();
    }
    for (uint32_t o = 0; o < set.integerKeyCount; ++o)
    {
        BoundValue& out = *new (&outputs.objectOutputs[o]) BoundValue();
        const int32_t entry = entryOf(set.integerKeys[o].pathHash);
        if (registry && entry >= 0 &&
            registry->BindObjectReference(set.integerKeys[o], *paths[uint32_t(entry)].transform, out) == -1)
            out = BoundValue();
    }
}

uint32_t ValueCountFor(const ClipBindingSet& set, uint32_t kept)
{
    // With 40 combined entries and 7 of 9 transform keys kept, 40 - (9 - 7) = 38 values remain.
    // Without a combined schema the count is 0.
    const ValueArraySchema* combined = set.valueTable ? set.valueTable->schema : nullptr;
    return combined ? combined->entries.count - (set.transformBindingCount - kept) : 0;
}
} // namespace

BoundOutputSet* CreateBoundOutputs(const ClipBindingSet& set, Transform& root, const RigDescription* rig,
                                   const ControllerDef* controller, bool dropConstants, BlobAllocator& allocator)
{
    // 1, 2: the transforms below the root, and each transform key's; the human
    // pose drives a humanoid's bones.
    DynamicArray<TransformPathEntry> paths(kTemporaryCategory);
    CollectTransformPaths(root, 0xFFFFFFFFu, paths, rig, true);
    const bool humanoid = RigHasHumanoid(rig);
    std::vector<int32_t> entryOfKey(set.transformBindingCount);
    for (uint32_t k = 0; k < set.transformBindingCount; ++k)
    {
        int32_t entry = FindPath(paths, set.transformBindings[k].pathHash);
        // Clearing the entry takes the target away but leaves the key in the list, so the ranks of
        // the other keys do not shift.
        if (humanoid && entry >= 0 && IsHumanBone(*rig, paths[uint32_t(entry)].index))
            entry = -1;
        entryOfKey[k] = entry;
    }

    // 3: the kept transform keys.
    const uint32_t kept =
        dropConstants ? CountNeededTransformBindings(rig, set, &paths, entryOfKey) : set.transformBindingCount;

    // 4: one block, its sizes from the records themselves.
    const uint32_t bytes = uint32_t(sizeof(BoundOutputSet) + alignof(TransformOutput) + kept * sizeof(TransformOutput) +
                                    alignof(BoundValue) +
                                    (set.floatKeyCount + set.integerKeyCount) * sizeof(BoundValue));
    // The alignof terms in the size cover the padding that Place may insert before each element
    // type; the object references follow the floats and share their type, so they need none.
    void* block = allocator.Allocate(bytes, 64);
    if (!block)
        return nullptr;
    std::memset(block, 0, bytes);
    char* cursor = static_cast<char*>(block);
    BoundOutputSet* outputs = new (Place<BoundOutputSet>(cursor, 1)) BoundOutputSet();
    outputs->transformOutputCount = kept;
    outputs->transformOutputs = Place<TransformOutput>(cursor, kept);
    outputs->floatOutputCount = set.floatKeyCount;
    outputs->floatOutputs = Place<BoundValue>(cursor, set.floatKeyCount);
    outputs->objectOutputCount = set.integerKeyCount;
    outputs->objectOutputs = Place<BoundValue>(cursor, set.integerKeyCount);
    // Set only when no constant key survived, which includes a set that has none to begin with.
    outputs->allConstantsDropped = dropConstants && kept == set.varyingTransformCount ? 1 : 0;
    outputs->rootPositionOutput = outputs->rootRotationOutput = outputs->rootScaleOutput = -1;

    // 5: transform outputs and the root's indices.
    int32_t positions = 0, rotations = 0, scales = 0;
    for (uint32_t k = 0; k < kept; ++k)
    {
        const uint32_t kind = set.transformBindings[k].attribute;
        Transform* target = entryOfKey[k] >= 0 ? paths[uint32_t(entryOfKey[k])].transform : nullptr;
        // A key without a transform still gets an output, with a null target, because the readers
        // and writers count outputs by kind.
        new (&outputs->transformOutputs[k]) TransformOutput{kind, target};
        if (target)
            outputs->changeMask |= kind == kTransformScale ? 0xBu : 3u;
        int32_t& counter = kind == kTransformPosition ? positions : kind == kTransformScale ? scales : rotations;
        if (target == &root)
        {
            int32_t& rootIndex = kind == kTransformPosition ? outputs->rootPositionOutput
                                 : kind == kTransformScale  ? outputs->rootScaleOutput
                                                            : outputs->rootRotationOutput;
            // counter is the rank of this key among the kept keys of its type. If the root's
            // position is the third position key, rootPositionOutput becomes 2, and
            // ApplyRootOutputs can go straight to that value.
            rootIndex = counter;
        }
        ++counter;
    }

    // 6: fields and object references through the registry.
    BindFieldOutputs(set, paths, nullptr, *outputs);

    // 7: the defaults, sized to the kept values (the dropped transforms come last).
    CreateDefaultValueSet(outputs->defaults, controller, set.valueTable, ValueCountFor(set, kept), rig, allocator);
    FillTransformValueBindings(set, SkeletonOf(rig), kept, &entryOfKey, &paths, outputs->defaults);

    // 8: every distinct target is watched.
    for (SceneObject* target : Targets(*outputs))
        target->AddEventCallback(&ForgetDestroyedTarget, outputs);

    // 9: the scene's current values.
    if (ValueArray* values = outputs->defaults.values)
        ReadTransformOutputs(*outputs, *values);
    ReadFieldDefaults(*outputs);
    return outputs;
}

BoundOutputSet* CreateBoundOutputsForSkeleton(const ClipBindingSet& set, Transform& root, const RigDescription& rig,
                                              const ControllerDef* controller,
                                              const SkeletonTransformBinding* exposed, bool dropConstants,
                                              BlobAllocator& allocator)
{
    const Skeleton* skeleton = SkeletonOf(&rig);
    DynamicArray<TransformPathEntry> paths(kTemporaryCategory);
    CollectTransformPaths(root, 0xFFFFFFFFu, paths, &rig, false);
    // Fills the parameter only: with null paths the entries are not read, and the constants are
    // compared with the rig's default pose instead of the scene.
    const std::vector<int32_t> noEntries(set.transformBindingCount, -1);
    const uint32_t kept =
        dropConstants ? CountNeededTransformBindings(&rig, set, nullptr, noEntries) : set.transformBindingCount;
    const uint32_t exposedCount = exposed ? exposed->exposedCount : 0;

    // The flags are single bytes and need no padding; the alignof term covers the step from them
    // to the bound values. There is no room for transform outputs, because this form finds
    // transform values through the node bindings.
    const uint32_t bytes = uint32_t(sizeof(BoundOutputSet) + exposedCount + alignof(BoundValue) +
                                    (set.floatKeyCount + set.integerKeyCount) * sizeof(BoundValue));
    void* block = allocator.Allocate(bytes, 64);
    if (!block)
        return nullptr;
    std::memset(block, 0, bytes);
    char* cursor = static_cast<char*>(block);
    BoundOutputSet* outputs = new (Place<BoundOutputSet>(cursor, 1)) BoundOutputSet();
    outputs->exposedScaleFlagCount = exposedCount;
    outputs->exposedScaleFlags = exposedCount ? Place<uint8_t>(cursor, exposedCount) : nullptr;
    outputs->floatOutputCount = set.floatKeyCount;
    outputs->floatOutputs = Place<BoundValue>(cursor, set.floatKeyCount);
    outputs->objectOutputCount = set.integerKeyCount;
    outputs->objectOutputs = Place<BoundValue>(cursor, set.integerKeyCount);
    outputs->allConstantsDropped = dropConstants && kept == set.varyingTransformCount ? 1 : 0;
    outputs->rootPositionOutput = outputs->rootRotationOutput = outputs->rootScaleOutput = -1;

    BindFieldOutputs(set, paths, skeleton, *outputs);
    CreateDefaultValueSet(outputs->defaults, controller, set.valueTable, ValueCountFor(set, kept), &rig, allocator);
    // Must come before the flags below, which read the scale index that it stores at each node.
    FillTransformValueBindings(set, skeleton, kept, nullptr, nullptr, outputs->defaults);

    // An exposed transform's node with an animated scale gets its scale written.
    for (uint32_t i = 0; i < exposedCount; ++i)
    {
        const int32_t node = exposed->exposed[i].node;
        // Flag i belongs to exposed transform i. A scale index of -1 means that no kept key
        // animates the scale of that node.
        outputs->exposedScaleFlags[i] = node >= 0 && uint32_t(node) < outputs->defaults.nodeBindingCount &&
                                                outputs->defaults.nodeBindings[uint32_t(node)].scale != -1
                                            ? 1
                                            : 0;
    }

    // The set is registered by its address, so it must not move while its targets hold the
    // callback.
    for (SceneObject* target : Targets(*outputs))
        target->AddEventCallback(&ForgetDestroyedTarget, outputs);

    const SkeletonPose* defaultPose = rig.defaultPose.Get();
    // The transform defaults come from the rig's default pose and not from the scene, as this form
    // has no transform outputs to read from.
    if (outputs->defaults.values && skeleton && defaultPose && outputs->defaults.nodeBindings)
        PoseToValues(*skeleton, *defaultPose, outputs->defaults.nodeBindings, *outputs->defaults.values);
    ReadFieldDefaults(*outputs);
    return outputs;
}

void DestroyBoundOutputs(BoundOutputSet* outputs, BlobAllocator& allocator)
{
    if (!outputs)
        return;
    // The callbacks hold the set's address, so they are removed before anything is freed.
    for (SceneObject* target : Targets(*outputs))
        target->RemoveEventCallback(&ForgetDestroyedTarget, outputs);
    FreeValueArray(outputs->defaults.values, allocator);
    FreeValueArraySchema(outputs->defaults.schema, allocator);
    if (outputs->defaults.nodeBindings)
        allocator.Deallocate(outputs->defaults.nodeBindings);
    if (outputs->defaults.layerRootMotion)
        allocator.Deallocate(outputs->defaults.layerRootMotion);
    // The set was built with placement new, so its destructor is called by hand. The output arrays
    // lie in the same block and go with this one deallocation, while the defaults were allocated
    // separately and are freed above.
    outputs->~BoundOutputSet();
    allocator.Deallocate(outputs);
}

void ReadTransformOutputs(const BoundOutputSet& outputs, ValueArray& values)
{
    // One counter per value type, advanced for each output whether or not it has a target. With
    // position outputs for A, a destroyed transform and C, C still fills positions[2], and the
    // value of the missing one is left alone.
    uint32_t positions = 0, rotations = 0, scales = 0;
    for (uint32_t k = 0; k < outputs.transformOutputCount; ++k)
    {
        const TransformOutput& output = outputs.transformOutputs[k];
        const Transform* target = output.target;
        switch (output.kind)
        {
        case kTransformPosition:
            if (target && positions < values.positions.count)
            {
                const Vector3 p = target->GetLocalPosition();
                values.positions[positions] = Float4{p.x, p.y, p.z, 0.0f};
            }
            ++positions;
            break;
        case kTransformScale:
            if (target && scales < values.scales.count)
            {
                const Vector3 s = target->GetLocalScale();
                values.scales[scales] = Float4{s.x, s.y, s.z, 0.0f};
            }
            ++scales;
            break;
        // An Euler key is stored as a quaternion too, so both kinds share the rotation counter.
        case kTransformRotation:
        case kTransformEuler:
            if (target && rotations < values.quaternions.count)
            {
                const Quaternion q = target->GetLocalRotation();
                values.quaternions[rotations] = Float4{q.x, q.y, q.z, q.w};
            }
            ++rotations;
            break;
        default: break;
        }
    }
}

void WriteTransformOutputs(const BoundOutputSet& outputs, const ValueArray& values, const Transform* skipped)
{
    uint32_t positions = 0, rotations = 0, scales = 0;
    for (uint32_t k = 0; k < outputs.transformOutputCount; ++k)
    {
        const TransformOutput& output = outputs.transformOutputs[k];
        // Outputs of the skipped transform are not written but still counted. A null skipped
        // leaves nothing out, since an output with a null target is not written anyway.
        Transform* target = output.target != skipped ? output.target : nullptr;
        switch (output.kind)
        {
        case kTransformPosition:
            if (target && positions < values.positions.count)
            {
                const Float4& p = values.positions[positions];
                // As with the other NoNotify setters here, the dispatch is left to a later flush,
                // such as the one that ends ApplyRootOutputs.
                target->SetLocalPositionNoNotify(Vector3(p.x, p.y, p.z));
            }
            ++positions;
            break;
        case kTransformScale:
            if (target && scales < values.scales.count)
            {
                const Float4& s = values.scales[scales];
                target->SetLocalScaleNoNotify(Vector3(s.x, s.y, s.z));
            }
            ++scales;
            break;
        case kTransformRotation:
        case kTransformEuler:
            if (target && rotations < values.quaternions.count)
                target->SetLocalRotationNoNotify(QuaternionOf(values.quaternions[rotations]));
            ++rotations;
            break;
        default: break;
        }
    }
}

void ApplyRootOutputs(const BoundOutputSet& outputs, const ValueArray& values, Transform& root,
                      bool suppressPositionAndRotation)
{
    // Only position and rotation can be suppressed; an animated scale is written in either case.
    if (!suppressPositionAndRotation)
    {
        // The index was resolved once in CreateBoundOutputs, which saves a walk over the outputs;
        // -1 means that no key drives the root's position, and the upper bound covers a shorter
        // value array.
        if (outputs.rootPositionOutput >= 0 && uint32_t(outputs.rootPositionOutput) < values.positions.count)
        {
            const Float4& p = values.positions[uint32_t(outputs.rootPositionOutput)];
            root.SetLocalPositionNoNotify(Vector3(p.x, p.y, p.z));
        }
        if (outputs.rootRotationOutput >= 0 && uint32_t(outputs.rootRotationOutput) < values.quaternions.count)
            root.SetLocalRotationNoNotify(QuaternionOf(values.quaternions[uint32_t(outputs.rootRotationOutput)]));
    }
    if (outputs.rootScaleOutput >= 0 && uint32_t(outputs.rootScaleOutput) < values.scales.count)
    {
        const Float4& s = values.scales[uint32_t(outputs.rootScaleOutput)];
        root.SetLocalScaleNoNotify(Vector3(s.x, s.y, s.z));
    }
    // Flushed even when nothing was written here, so that changes left pending by the NoNotify
    // writers are dispatched as well.
    root.FlushPendingChanges();
}

bool HasRootOutputs(const BoundOutputSet& outputs, bool suppressPositionAndRotation)
{
    if (outputs.rootScaleOutput >= 0)
        return true;
    // Follows the conditions of ApplyRootOutputs, without its checks against the value array:
    // under suppression only an animated scale counts.
    return !suppressPositionAndRotation && (outputs.rootPositionOutput >= 0 || outputs.rootRotationOutput >= 0);
}

void WriteFloatOutputs(const BoundOutputSet& outputs, const ValueArray& values)
{
    // Wakes are batched: the previous target is woken when a change reaches a different one, and
    // the last target after the loop. Changes in the order A, A, B wake A once and then B, while
    // A, B, A wakes A twice. The first change passes null, and so does a run without changes.
    SceneObject* lastChanged = nullptr;
    const uint32_t count = std::min(outputs.floatOutputCount, values.floats.count);
    const float* in = values.floats.begin();
    const BoundValue* output = outputs.floatOutputs;
    // Index and pointer advance together, also past unbound outputs, so value f stays with output
    // f.
    for (uint32_t f = 0; f < count; ++f, ++output)
    {
        // Plain float fields, most of an animator's outputs, are stored here
        // directly; the other kinds take the general setter.
        bool changed;
        if (output->kind == kBoundFloat)
        {
            // For this kind, key holds the address of the float itself. The comparison has to come
            // before the store, as the old value is gone afterwards.
            float* at = reinterpret_cast<float*>(output->key);
            changed = *at != in[f];
            *at = in[f];
        }
        else if (output->kind != 0)
            changed = SetBoundValue(*output, in[f]);
        else
            continue;
        if (changed && output->target != lastChanged)
        {
            WakeForAnimatedChange(lastChanged);
            lastChanged = output->target;
        }
    }
    WakeForAnimatedChange(lastChanged);
}

void WriteObjectReferenceOutputs(const BoundOutputSet& outputs, const ValueArray& values)
{
    // Wakes are batched as in WriteFloatOutputs. The references travel as integers, each at the
    // index of its output.
    SceneObject* lastChanged = nullptr;
    for (uint32_t o = 0; o < outputs.objectOutputCount && o < values.integers.count; ++o)
    {
        const BoundValue& output = outputs.objectOutputs[o];
        if (output.kind == 0)
            continue;
        // The setter stands first in the condition, so the write happens for each bound output and
        // the target test only decides about the wake.
        if (SetBoundObjectReference(output, values.integers[o]) && output.target != lastChanged)
        {
            WakeForAnimatedChange(lastChanged);
            lastChanged = output.target;
        }
    }
    WakeForAnimatedChange(lastChanged);
}
