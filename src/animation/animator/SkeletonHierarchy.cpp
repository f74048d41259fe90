/*
 * Matches a rig's skeleton against scene transforms by CRC-32 hashes of paths or names, and
 * switches an entity between a full bone hierarchy and a flattened one. Flattening detaches the
 * skins, lists the transforms that the skeleton does not name, moves the bones directly under the
 * entity and destroys what nothing keeps. Unflattening finds or creates transforms for the named
 * skeleton nodes, sets the default pose and rebinds the skins. Both directions share the
 * animator's keepsHierarchy flag: each returns early when the flag shows its work is done, and
 * updates it as its last step.
 */
#include "animation/animator/SkeletonHierarchy.h"

#include "animation/animator/Animator.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/RigBuilder.h"
#include "core/hash/Crc32.h"
#include "animation/animator/SkinBones.h"
#include "object/types/TypeRegistry.h"
#include "object/types/SceneObject.h"
#include "object/Entity.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/EntityServices.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "scene/transform/TransformTree.h"

#include <cstring>
#include <map>
#include <string_view>

namespace
{

constexpr MemoryCategory kHierarchyListCategory = MemoryCategory(68);

const char* NameOf(const Transform& transform)
{
    const char* name = transform.GetName();
    return name ? name : "";
}

Transform* TransformOfEntity(Entity& entity)
{
    return static_cast<Transform*>(entity.GetTransform());
}

// A path without a slash is returned whole: "Hips/Spine" gives "Spine" and "Hips" gives "Hips".
// The view points into the caller's text, which has to outlive it.
std::string_view LastComponent(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Counterpart of LastComponent: "Hips/Spine" gives "Hips", while "Hips" gives an empty view, which
// UnflattenTransformHierarchy resolves to the root.
std::string_view Directory(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// The components of the class (by persistent id) in the entity's subtree,
// inactive ones included; none when the class is not registered.
void CollectComponentsOfClass(Entity& entity, int32_t classId, DynamicArray<Component*>& out)
{
    if (const TypeInfo* type = FindTypeById(classId))
        GetComponentsInChildren(&entity, true, type, out);
}

Animator* AnimatorOf(Entity& entity)
{
    return entity.GetComponent<Animator>();
}

Vector3 ToVector3(const Float3& v)
{
    return Vector3(v.x, v.y, v.z);
}

Quaternion ToQuaternion(const Float4& q)
{
    return Quaternion(q.x, q.y, q.z, q.w);
}

} // namespace

uint32_t AppendPathHashName(uint32_t state, const char* name)
{
    // The first name gets no separator, so "Hips" followed by "Spine" hashes as "Hips/Spine".
    // Working on the state instead of the finished hash lets a child's path extend its parent's
    // without hashing the prefix again.
    if (state != kEmptyPathState)
        state = Crc32Update(state, "/", 1);
    return name ? Crc32Update(state, name, std::strlen(name)) : state;
}

void CollectTransformsDepthFirst(Transform& transform, DynamicArray<Transform*>& list)
{
    list.PushBack(&transform);
    for (int32_t i = 0; i < transform.GetChildCount(); ++i)
        CollectTransformsDepthFirst(*transform.GetChildTransform(i), list);
}

Transform* FindChildByPathHash(Transform& transform, uint32_t parentState, uint32_t wanted, uint32_t& outState,
                               int32_t start)
{
    const int32_t count = transform.GetChildCount();
    if (count <= 0)
        return nullptr;
    // An out-of-range hint falls back to the first child. The hint only decides which child is
    // tried first, as the modulo below still reaches the others: with 4 children and start 3 the
    // order is 3, 0, 1, 2.
    if (start < 0 || start >= count)
        start = 0;
    for (int32_t k = 0; k < count; ++k)
    {
        Transform* child = transform.GetChildTransform((start + k) % count);
        const uint32_t state = AppendPathHashName(parentState, NameOf(*child));
        if (PathHashOfState(state) == wanted)
        {
            outState = state;
            return child;
        }
    }
    return nullptr;
}

// Walks both trees at once: for each skeleton node whose parent is node it looks for one matching
// child, and goes deeper only where one is found, so a missing bone also loses the matches below
// it.
int32_t CountPathMatches(Transform& transform, const Skeleton& skeleton, int32_t node, uint32_t parentState)
{
    const SkeletonNode* nodes = skeleton.nodes.Get();
    const uint32_t* ids = skeleton.ids.Get();
    if (!nodes || !ids)
        return 0;
    int32_t matches = 0;
    // Starting at node itself relies on parents being stored before their children; a negative
    // node starts the scan at 0.
    for (uint32_t j = uint32_t(node < 0 ? 0 : node); j < skeleton.nodeCount; ++j)
    {
        if (nodes[j].parent != node)
            continue;
        uint32_t childState = 0;
        // Siblings usually come in skeleton order: start where the last one was found.
        if (Transform* child = FindChildByPathHash(transform, parentState, ids[j], childState, matches))
            matches += 1 + CountPathMatches(*child, skeleton, int32_t(j), childState);
    }
    return matches;
}

int32_t CountNameMatches(Transform& transform, uint32_t count, const uint32_t* hashes)
{
    if (!hashes)
        return 0;
    int32_t matches = 0;
    for (int32_t i = 0; i < transform.GetChildCount(); ++i)
    {
        const uint32_t hash = CRC32OfString(NameOf(*transform.GetChildTransform(i)));
        for (uint32_t k = 0; k < count; ++k)
            matches += hashes[k] == hash ? 1 : 0;
    }
    return matches;
}

Transform* FindSkeletonRootTransform(const Skeleton& skeleton, const uint32_t* nameIds, Transform& root,
                                     bool usePaths)
{
    DynamicArray<Transform*> candidates(kHierarchyListCategory);
    CollectTransformsDepthFirst(root, candidates);
    Transform* best = nullptr;
    int32_t bestScore = 0;
    // The list holds at least root itself, so total - 1 - i below cannot wrap around. With 10
    // candidates and a best score of 6 after index 3, 6 >= 10 - 1 - 3 holds and the search ends.
    const uint32_t total = candidates.size();
    for (uint32_t i = 0; i < total; ++i)
    {
        Transform& candidate = *candidates[i];
        const int32_t score = usePaths ? CountPathMatches(candidate, skeleton, 0, kEmptyPathState)
                                       : CountNameMatches(candidate, skeleton.nodeCount, nameIds);
        if (score > bestScore)
        {
            bestScore = score;
            best = &candidate;
        }
        // No later candidate's subtree holds enough transforms to score more.
        if (uint32_t(bestScore) >= total - 1 - i)
            break;
    }
    return best;
}

void BuildSkeletonNameIds(const CharacterRig& rig, DynamicArray<uint32_t>& out)
{
    // Emptied before the checks, so a rig without data or ids gives an empty result and not the
    // previous one.
    out.Free();
    const RigData* data = rig.GetData();
    const Skeleton* skeleton = data ? data->skeleton.Get() : nullptr;
    if (!skeleton || !skeleton->ids.Get())
        return;
    const RigPathTable& paths = rig.GetPathTable();
    for (uint32_t i = 0; i < skeleton->nodeCount; ++i)
    {
        auto found = paths.find(skeleton->ids[i]);
        if (found == paths.end())
        {
            // The placeholder keeps out parallel to the skeleton: entry i belongs to node i.
            out.PushBack(0u);
            continue;
        }
        const std::string_view name = LastComponent(std::string_view(found->second));
        // The view need not end in a null character, so the hash is built from its length.
        // CountNameMatches compares it with the CRC32OfString of a transform's name.
        out.PushBack(Crc32Complement(Crc32Update(Crc32Complement(0), name.data(), name.size())));
    }
}

void CollectAttachmentTransforms(const Skeleton& skeleton, Transform& root, Transform& transform,
                                 DynamicArray<Transform*>& list)
{
    // The path is taken from root and not from the parent, because it is looked up among the
    // skeleton's ids as a whole.
    const String path = transform.GetPathFrom(&root);
    if (Skeleton::FindNode(skeleton, CRC32OfString(path.c_str())) == -1)
    {
        list.PushBack(&transform);
        return;
    }
    for (int32_t i = 0; i < transform.GetChildCount(); ++i)
        CollectAttachmentTransforms(skeleton, root, *transform.GetChildTransform(i), list);
}

namespace
{
bool IsListed(const DynamicArray<Transform*>& list, const Transform* transform)
{
    for (const Transform* t : list)
        if (t == transform)
            return true;
    return false;
}

// Works from the bottom up: the descendants of a child move to target before the child does, so by
// then only listed attachments still hang below it.
void FlattenBelow(Transform& target, Transform& transform, const DynamicArray<Transform*>& attachments)
{
    // The children list changes as they move: walk a copy.
    DynamicArray<Transform*> children(kHierarchyListCategory);
    for (int32_t i = 0; i < transform.GetChildCount(); ++i)
        children.PushBack(transform.GetChildTransform(i));
    for (Transform* child : children)
    {
        // An attachment stays on its bone, with everything below it.
        if (IsListed(attachments, child))
            continue;
        FlattenBelow(target, *child, attachments);
        if (child->GetParent() != &target)
            child->SetParent(&target, Transform::kKeepWorldPose);
    }
}
} // namespace

void FlattenSkeletonTransforms(Entity& entity, const DynamicArray<Transform*>& attachments)
{
    if (Transform* root = TransformOfEntity(entity))
        FlattenBelow(*root, *root, attachments);
}

void DestroyUnusedTransforms(Entity& entity, const RigBuildDescription* description, const char* const* names,
                             uint32_t count, bool keepSkinBones)
{
    Transform* own = TransformOfEntity(entity);
    if (!own)
        return;
    DynamicArray<Component*> transforms(kHierarchyListCategory);
    CollectComponentsOfClass(entity, kTransformClassIdForRigs, transforms);
    std::map<Transform*, uint8_t> keep;
    for (Component* component : transforms)
    {
        auto* transform = static_cast<Transform*>(component);
        Entity* owner = transform->GetEntity();
        // A component count above 1 means that the entity carries something besides its transform.
        keep[transform] = owner && owner->GetComponentCount() > 1 ? 1 : 0;
    }
    if (description)
        for (auto& [transform, kept] : keep)
        {
            const String name(NameOf(*transform));
            if (FindHumanSlotByNodeName(name, *description) ||
                (!description->rootName.empty() && description->rootName == name))
                kept = 1;
        }
    for (uint32_t i = 0; i < count; ++i)
        if (names && names[i])
            if (Transform* found = own->FindByPath(names[i]))
            {
                auto at = keep.find(found);
                if (at != keep.end())
                    at->second = 1;
            }
    if (keepSkinBones)
    {
        DynamicArray<InstanceId> bones(kHierarchyListCategory);
        CollectSkinBoneIds(entity, bones);
        for (InstanceId id : bones)
        {
            SceneObject* bone = ObjectRef::Get(id);
            auto at = keep.find(static_cast<Transform*>(bone));
            if (bone && at != keep.end())
                at->second = 1;
        }
    }
    // The list is depth first: children come after their parents.
    for (uint32_t i = transforms.size(); i-- > 0;)
    {
        // Going backwards lets a mark climb all the way in one pass: a kept finger marks the hand,
        // and the hand, visited later, marks the arm.
        auto* transform = static_cast<Transform*>(transforms[i]);
        if (transform != own && keep[transform] && transform->GetParent())
            keep[transform->GetParent()] = 1;
    }
    for (uint32_t i = transforms.size(); i-- > 0;)
    {
        // After the pass above an unkept transform has only unkept descendants, so nothing kept is
        // lost with a parent. Going backwards takes children before parents, so a transform is
        // read here before its parent's entity is destroyed. The entity's own transform is exempt
        // whatever its mark.
        auto* transform = static_cast<Transform*>(transforms[i]);
        if (transform != own && !keep[transform])
            DestroyObjectWithChecks(transform->GetEntity(), false);
    }
}

void FlattenTransformHierarchy(Entity& entity, const char* const* exposedPaths, uint32_t count)
{
    Animator* animator = AnimatorOf(entity);
    CharacterRig* rig = animator ? animator->ResolveRig() : nullptr;
    if (!rig || !rig->HasData() || !animator->keepsHierarchy)
        return;
    Transform* root = animator->GetBindingRoot();
    const Skeleton* skeleton = rig->GetData()->skeleton.Get();
    if (!root || !skeleton)
        return;

    // Skinned meshes keep where their root bone put them.
    DetachSkinsFromBones(*root->GetEntity());

    DynamicArray<Transform*> attachments(kHierarchyListCategory);
    // Has to come before the flattening, because the paths that identify the bones are gone once
    // they sit directly under the root.
    CollectAttachmentTransforms(*skeleton, *root, *root, attachments);
    FlattenSkeletonTransforms(entity, attachments);
    animator->Clear();

    std::vector<String> names;
    names.reserve(count);
    // A bone that was at "Hips/Spine/Hand" is now found as "Hand", hence the last component only.
    // A null path becomes an empty name, so the list still has count entries.
    for (uint32_t i = 0; i < count; ++i)
        names.emplace_back(exposedPaths && exposedPaths[i]
                               ? String(LastComponent(std::string_view(exposedPaths[i])))
                               : String());
    // These point into names, which must not change until DestroyUnusedTransforms returns.
    std::vector<const char*> pointers;
    for (const String& name : names)
        pointers.push_back(name.c_str());
    DestroyUnusedTransforms(entity, nullptr, pointers.data(), count, false);
    animator->SetKeepsHierarchy(false);
}

void UnflattenTransformHierarchy(Entity& entity)
{
    Animator* animator = AnimatorOf(entity);
    CharacterRig* rig = animator ? animator->ResolveRig() : nullptr;
    if (!rig || !rig->HasData() || animator->keepsHierarchy)
        return;
    Transform* root = TransformOfEntity(entity);
    const RigData* data = rig->GetData();
    const Skeleton* skeleton = data->skeleton.Get();
    if (!root || !skeleton || !skeleton->ids.Get())
        return;
    const SkeletonPose* pose = data->defaultPose.Get();
    const RigPathTable& table = rig->GetPathTable();

    // Indexed by skeleton node. A node missing from the table keeps an empty path: the loop below
    // skips it, and the bone lookup maps it to the root.
    std::vector<String> paths(skeleton->nodeCount);
    for (uint32_t i = 0; i < skeleton->nodeCount; ++i)
    {
        auto found = table.find(skeleton->ids[i]);
        if (found != table.end())
            paths[i] = found->second;
    }
    auto resolve = [root](std::string_view path) -> Transform* {
        return path.empty() ? root : root->FindByPath(String(path).c_str());
    };

    // Node 0 is taken as the root itself, so the loop starts at 1. Parents are resolved by path
    // and so have to be in place before their children, which holds when the nodes are stored
    // parents first.
    for (uint32_t i = 1; i < skeleton->nodeCount; ++i)
    {
        const std::string_view path(paths[i]);
        const String name(LastComponent(path));
        if (name.empty())
            continue;
        // A transform that survived the flattening is reused wherever it sits in the subtree; one
        // is created only when the name is absent.
        Transform* transform = root->FindInSubtreeByName(name.c_str());
        if (!transform)
        {
            Entity* made = CreateEntityWithComponents(name.c_str(), "Transform", nullptr);
            transform = made ? static_cast<Transform*>(made->GetTransform()) : nullptr;
            if (!transform)
                continue;
        }
        Transform* parent = resolve(Directory(path));
        if (parent && transform->GetParent() != parent && transform != parent)
            transform->SetParent(parent, Transform::kKeepWorldPose);
        if (pose && i < pose->transforms.count)
        {
            const TRSTransform& rest = pose->transforms[i];
            // Writing through the tree only queues the change; the single flush after the loop
            // dispatches them together.
            const TransformHandle handle = transform->GetHierarchyHandle();
            SetLocalTransformIfChanged(*handle.tree, handle.slot, ToVector3(rest.translation),
                                       ToQuaternion(rest.rotation), ToVector3(rest.scale));
        }
    }
    root->FlushPendingChanges();

    // Carries the locals into the lookup below, which has to be captureless to convert to the
    // BoneOfHash function pointer. RebindSkinsToBones calls back only before it returns, so a
    // local object lives long enough.
    struct BoneLookup
    {
        const Skeleton* skeleton;
        const std::vector<String>* paths;
        Transform* root;
    } lookup{skeleton, &paths, root};
    // Runs after the hierarchy is rebuilt, because a hash is turned into a node, then a path, and
    // then the transform found at that path.
    RebindSkinsToBones(
        entity,
        [](void* context, uint32_t hash) -> Transform* {
            const auto& l = *static_cast<const BoneLookup*>(context);
            const int32_t node = Skeleton::FindNode(*l.skeleton, hash);
            if (node < 0)
                return nullptr;
            const String& path = (*l.paths)[uint32_t(node)];
            return path.empty() ? l.root : l.root->FindByPath(path.c_str());
        },
        &lookup);
    animator->SetKeepsHierarchy(true);
}

bool SetLocalTransformIfChanged(TransformTree& tree, int32_t slot, const Vector3& position,
                                const Quaternion& rotation, const Vector3& scale)
{
    // A rotation of length zero, or one with a NaN component, fails the comparison and becomes the
    // identity instead of being normalised.
    const float lengthSquared =
        rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z + rotation.w * rotation.w;
    const Quaternion normalised = lengthSquared > kRotationIdentityLimit ? NormalizeTransformRotation(rotation)
                                                                        : Quaternion::Identity();
    const Vector3 oldPosition = tree.GetLocalPosition(slot);
    const Quaternion oldRotation = tree.GetLocalRotation(slot);
    const Vector3 oldScale = tree.GetLocalScale(slot);
    const bool positionChanged = !(oldPosition == position);
    // Compared component by component, so q and -q count as different although they describe the
    // same turn.
    const bool rotationChanged = oldRotation.x != normalised.x || oldRotation.y != normalised.y ||
                                 oldRotation.z != normalised.z || oldRotation.w != normalised.w;
    const bool scaleChanged = !(oldScale == scale);
    if (!positionChanged && !rotationChanged && !scaleChanged)
        return false;
    tree.SetLocalTRS(slot, position, normalised, scale);
    if (scaleChanged)
        tree.UpdateScaleClass(slot);
    // A move alone reaches the systems interested in position, a rotation adds those for rotation,
    // and a scale change adds both the rotation and the scale ones. Position interest is included
    // even for a pure rotation.
    uint32_t mask = tree.positionInterest;
    if (rotationChanged || scaleChanged)
        mask |= tree.rotationInterest;
    if (scaleChanged)
        mask |= tree.scaleInterest;
    tree.MarkSubtreeChanged(slot, mask);
    // Pending for the subtree's dispatch (Transform::FlushPendingChanges).
    uint32_t bits = kTransformPositionChanged;
    if (rotationChanged || scaleChanged)
        bits |= kTransformRotationChanged;
    if (scaleChanged)
        bits |= kTransformScaleChanged;
    // The OR keeps the bits of earlier changes that are still waiting for dispatch.
    tree.changeBytes[slot] = uint8_t(tree.changeBytes[slot] | bits);
    return true;
}
