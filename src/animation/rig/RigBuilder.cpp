/*
 * Builds a character rig's data from an entity's hierarchy and a description.
 * CreateRigFromDescription makes the object, BuildCharacterRig validates and gathers the nodes,
 * and BuildRigData lays out skeletons, poses and the humanoid part in a local arena before handing
 * them to the rig. The order of the node list ties the steps together: index i means the same node
 * in the list, the rig skeleton, its poses, the slot maps and the name hashes. Parents come before
 * their children in that order, and several loops depend on it. Failures travel up as text, and an
 * empty string means success.
 */
#include "animation/rig/RigBuilder.h"

#include "animation/definitions/EvaluationRecords.h"
#include "animation/humanoid/AxesLimits.h"
#include "animation/humanoid/HumanoidSetup.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "animation/pose/PoseConversions.h"
#include "animation/rig/JointLimitMath.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <string_view>

namespace
{
// Compares bytes, so names that differ only in case are different names.
bool SameName(const String& a, const String& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Borrows the characters: the view is valid only while the string lives and is neither changed nor
// moved.
std::string_view View(const String& text)
{
    return std::string_view(text.data(), text.size());
}

// The part after the last '/' of the first length characters; the start when there is none.
const char* GetPathLastComponent(const char* characters, uint32_t length)
{
    // For "a/b" with length 3 the scan stops at i = 2, where characters[1] is the slash, and
    // returns the address of "b".
    for (uint32_t i = length; i > 0; --i)
        if (characters[i - 1] == '/')
            return characters + i;
    return characters;
}

const char* TransformName(const Transform* transform)
{
    const Entity* entity = transform ? transform->GetEntity() : nullptr;
    return entity ? entity->GetName() : "";
}

Transform* TransformOfEntity(const Entity& entity)
{
    return static_cast<Transform*>(entity.GetTransform());
}

// Walks depth first, adding a node before its children. The filter only decides what is added: the
// walk still goes below a node that was left out, so its children can be in the list without it.
// The path is one buffer shared by the whole recursion and includes the names of left-out nodes.
void CollectRigNodesRecursive(Transform& transform, String& path, RigNodeList& nodes,
                              const std::vector<String>& filter)
{
    const String name(TransformName(&transform));
    if (filter.empty() || ContainsString(filter, name))
        nodes.push_back(RigNode{name, path, &transform});
    for (int32_t i = 0; i < transform.GetChildCount(); ++i)
    {
        Transform* child = transform.GetChildTransform(i);
        if (!child)
            continue;
        const String::size_type length = path.size();
        AppendPathComponent(path, TransformName(child));
        CollectRigNodesRecursive(*child, path, nodes, filter);
        // Cuts off what was appended for this child, so that its next sibling starts again from
        // the parent's path.
        path.Erase(length, path.size() - length);
    }
}

Float3 ToFloat3(const Vector3& v)
{
    return Float3{v.x, v.y, v.z, 0.0f};
}

Float4 ToFloat4(const Quaternion& q)
{
    return Float4{q.x, q.y, q.z, q.w};
}

// Global transforms of a whole pose. A node whose parent was left out of a
// restricted list has no parent inside the skeleton: it is placed as a root
// rather than composed with a node that is not there.
void GlobalPoseOfRig(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global)
{
    for (uint32_t i = 0; i < skeleton.nodeCount; ++i)
    {
        const int32_t parent = skeleton.nodes[i].parent;
        // The second test keeps the loop from composing with a parent whose global transform has
        // not been computed yet.
        if (parent < 0 || uint32_t(parent) >= i)
            global.transforms[i] = local.transforms[i];
        else
            global.transforms[i] = ComposeTransforms(global.transforms[uint32_t(parent)], local.transforms[i]);
    }
}

// A node's parent is looked up by its direct parent transform only. When that transform is not in
// the list the node gets -1, even if a more distant ancestor is present.
SkeletonData* BuildRigSkeleton(const RigNodeList& nodes, RigPathTable& table, BlobAllocator& allocator)
{
    SkeletonData* skeleton = CreateSkeleton(uint32_t(nodes.size()), 0, allocator);
    if (!skeleton)
        return nullptr;
    std::unordered_map<const Transform*, int32_t> firstOf;
    // emplace ignores a key that is already there, so a transform listed twice is represented by
    // its first index.
    for (size_t i = 0; i < nodes.size(); ++i)
        firstOf.emplace(nodes[i].transform, int32_t(i));
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const auto found = firstOf.find(nodes[i].transform->GetParent());
        skeleton->nodes[uint32_t(i)].parent = found == firstOf.end() ? -1 : found->second;
        // The rig skeleton is created with no limit frames, so no node may refer to one. Frames
        // belong to the human skeleton.
        skeleton->nodes[uint32_t(i)].axes = -1;
        skeleton->ids[uint32_t(i)] = InsertPathId(table, nodes[i].path.c_str());
    }
    return skeleton;
}

// Reads the current local values of the live transforms. The pose must have been created for a
// skeleton made from this same list.
void CaptureNodePose(SkeletonPose& pose, const RigNodeList& nodes)
{
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const Transform& transform = *nodes[i].transform;
        TRSTransform& t = pose.transforms[uint32_t(i)];
        t.translation = ToFloat3(transform.GetLocalPosition());
        t.rotation = ToFloat4(transform.GetLocalRotation());
        const Vector3 scale = transform.GetLocalScale();
        t.scale = Float3{scale.x, scale.y, scale.z, kIdentityScaleW};
    }
}

void SetFromRecord(TRSTransform& t, const RigNodeRecord& record)
{
    t.translation = ToFloat3(record.position);
    t.rotation = ToFloat4(record.rotation);
    t.scale = Float3{record.scale.x, record.scale.y, record.scale.z, kIdentityScaleW};
}

// Record 0 is the root whatever its name; a later record sets the first non-root node of its name.
void ApplyRigNodeRecords(const RigBuildDescription& description, SkeletonPose& pose, const RigNodeList& nodes)
{
    if (description.rigNodes.empty() || nodes.empty())
        return;
    SetFromRecord(pose.transforms[0], description.rigNodes[0]);
    // With nodes Root, Arm, Arm a record named Arm sets node 1 and stops, leaving node 2 as
    // captured. Two records named Arm both write node 1, so the later one wins. Nodes without a
    // record keep the pose they came with.
    for (size_t r = 1; r < description.rigNodes.size(); ++r)
    {
        const RigNodeRecord& record = description.rigNodes[r];
        for (size_t i = 1; i < nodes.size(); ++i)
        {
            if (SameName(nodes[i].name, record.name))
            {
                SetFromRecord(pose.transforms[uint32_t(i)], record);
                break;
            }
        }
    }
}

// map[node] := slot for every node named by the record of each slot; the number of matches.
int32_t MapSlots(const RigBuildDescription& description, const RigNodeList& nodes,
                 const std::vector<String>& slotNames, int32_t firstSlot, int32_t slotCount, std::vector<int32_t>& map)
{
    // firstSlot shifts only the look-up into slotNames, while the map receives the slot counted
    // from 0 within its part. The third slot of the second hand reads slotNames[kRigSecondHandSlot
    // + 2] and stores 2.
    int32_t matches = 0;
    for (int32_t slot = 0; slot < slotCount; ++slot)
    {
        const HumanSlotRecord* record = FindHumanBoneBySlotName(slotNames[uint32_t(firstSlot + slot)], description);
        if (!record)
            continue;
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            if (SameName(nodes[i].name, record->boneName))
            {
                // There is no break: every node with the bone's name is mapped. When two slots
                // name the same bone, both count as matches and the later slot stays in the map.
                map[i] = slot;
                ++matches;
            }
        }
    }
    return matches;
}

int32_t MapBodySlots(const RigBuildDescription& description, const RigNodeList& nodes,
                     const std::vector<String>& slotNames, std::vector<int32_t>& map)
{
    return MapSlots(description, nodes, slotNames, 0, kRigBodySlotCount, map);
}

int32_t MapFirstHandSlots(const RigBuildDescription& description, const RigNodeList& nodes,
                          const std::vector<String>& slotNames, std::vector<int32_t>& map)
{
    return MapSlots(description, nodes, slotNames, kRigFirstHandSlot, kRigHandSlotCount, map);
}

int32_t MapSecondHandSlots(const RigBuildDescription& description, const RigNodeList& nodes,
                           const std::vector<String>& slotNames, std::vector<int32_t>& map)
{
    return MapSlots(description, nodes, slotNames, kRigSecondHandSlot, kRigHandSlotCount, map);
}

// The mapped nodes and their ancestors up to the hips, in rig order, below a
// node 0 that stands for the hips' parent.
SkeletonData* BuildHumanSkeleton(const SkeletonData& skeleton, const std::vector<int32_t>& body,
                                 const std::vector<int32_t>& hand1, const std::vector<int32_t>& hand2,
                                 BlobAllocator& allocator)
{
    // Take rig nodes Root, Hips, Spine, Helper and Head, each the child of the one before, with
    // Helper unmapped. Hips to Head are marked, so the human skeleton has five nodes: node 0 with
    // Root's id, then the four marked ones. Hips, Spine and Head get frames 0, 1 and 2, and Helper
    // gets -1.
    const uint32_t n = skeleton.nodeCount;
    auto mapped = [&](uint32_t j) { return body[j] != -1 || hand1[j] != -1 || hand2[j] != -1; };
    uint32_t frameCount = 0;
    int32_t hips = -1;
    for (uint32_t j = 0; j < n; ++j)
    {
        // Counts one frame per mapping. The fill loop below hands out one per mapped node, so it
        // never needs more than are reserved here.
        frameCount += uint32_t(body[j] != -1) + uint32_t(hand1[j] != -1) + uint32_t(hand2[j] != -1);
        // Body slot 0 is the hips. If several nodes carry it the last one counts, the same choice
        // BuildHumanoidPart makes for boneNodes.
        if (body[j] == 0)
            hips = int32_t(j);
    }
    // One bit per rig node, 32 to a word, rounded up: 37 nodes take two words, and node 36 is bit
    // 4 of word 1.
    std::vector<uint32_t> bits((n + 31) / 32, 0u);
    auto setBit = [&](int32_t j) { bits[uint32_t(j) >> 5] |= 1u << (uint32_t(j) & 31); };
    auto bit = [&](uint32_t j) { return (bits[j >> 5] >> (j & 31)) & 1u; };
    uint32_t setCount = 0;
    for (uint32_t j = 0; j < n; ++j)
    {
        if (!mapped(j))
            continue;
        // Marks the node and its ancestors up to and including the hips. A mapped node that is not
        // below the hips, or any mapped node when there are no hips, marks its ancestors up to its
        // root.
        for (int32_t k = int32_t(j); k >= 0; k = skeleton.nodes[uint32_t(k)].parent)
        {
            setBit(k);
            if (k == hips)
                break;
        }
    }
    for (uint32_t j = 0; j < n; ++j)
        setCount += bit(j);

    SkeletonData* human = CreateSkeleton(setCount + 1, frameCount, allocator);
    if (!human)
        return nullptr;
    const int32_t hipsParent = hips >= 0 ? skeleton.nodes[uint32_t(hips)].parent : -1;
    // Node 0 takes the id of the hips' parent, so look-ups by id can match it with that rig node.
    // Without hips, or with hips that have no parent, the id is 0.
    human->ids[0] = hipsParent >= 0 ? skeleton.ids[uint32_t(hipsParent)] : 0u;
    human->nodes[0].parent = -1;
    human->nodes[0].axes = -1;
    uint32_t k = 1;
    int32_t frame = 0;
    for (uint32_t j = 0; j < n; ++j)
    {
        if (!bit(j))
            continue;
        human->ids[k] = skeleton.ids[j];
        const int32_t parent = skeleton.nodes[j].parent;
        // Translates the parent from a rig index to a human index through its id. The hips' parent
        // is not marked itself, but its id was given to node 0, so the hips end up there.
        int32_t parentIndex = parent >= 0 ? Skeleton::FindNode(*human, skeleton.ids[uint32_t(parent)]) : -1;
        // Every node below node 0 needs a parent before it; one found nowhere
        // (or only later) hangs under node 0.
        if (parentIndex < 0 || uint32_t(parentIndex) >= k)
            parentIndex = 0;
        human->nodes[k].parent = parentIndex;
        // Frames are numbered in rig order. A node kept only because it lies between mapped nodes
        // has no frame and therefore no limits.
        human->nodes[k].axes = mapped(j) ? frame++ : -1;
        ++k;
    }
    return human;
}

// One node per mark (the node and its ancestors), each below the previous one.
SkeletonData* BuildRootChainSkeleton(const SkeletonData& skeleton, int32_t node, BlobAllocator& allocator)
{
    std::vector<uint8_t> marked(skeleton.nodeCount, 0);
    uint32_t count = 0;
    for (int32_t k = node; k >= 0; k = skeleton.nodes[uint32_t(k)].parent)
    {
        // Stops at a node that was already marked, so the walk ends after at most nodeCount steps.
        if (marked[uint32_t(k)])
            break;
        marked[uint32_t(k)] = 1;
        ++count;
    }
    SkeletonData* chain = CreateSkeleton(count, 0, allocator);
    if (!chain)
        return nullptr;
    int32_t previous = -1;
    uint32_t c = 0;
    // Going through the marks in rig order puts ancestors first, so linking each node to the
    // previous one restores the chain. Marks on nodes 0, 2 and 4 give three nodes with parents -1,
    // 0 and 1.
    for (uint32_t j = 0; j < skeleton.nodeCount; ++j)
    {
        if (!marked[j])
            continue;
        chain->ids[c] = skeleton.ids[j];
        chain->nodes[c].parent = previous;
        chain->nodes[c].axes = -1;
        previous = int32_t(c++);
    }
    return chain;
}

void ApplyJointLimitRecord(HumanoidData& humanoid, const JointLimitRecord& limit, int32_t node)
{
    // A slot without a node holds -1 and is skipped, as is a record without custom limits. In both
    // cases the frames stay as they are.
    if (node < 0 || !limit.useCustom)
        return;
    Skeleton* human = humanoid.skeleton.Get();
    if (!human || uint32_t(node) >= human->nodeCount)
        return;
    const int32_t frame = human->nodes[uint32_t(node)].axes;
    if (frame < 0 || uint32_t(frame) >= human->axesCount)
        return;
    JointLimitFrame& f = human->axes[uint32_t(frame)];
    // The record holds degrees and the frame radians: a range of -90 to 90 becomes about -1.571 to
    // 1.571. The fourth lane is unused and set to 0.
    f.lowerLimits = Float4{limit.minimum.x * kDegreesToRadians, limit.minimum.y * kDegreesToRadians,
                           limit.minimum.z * kDegreesToRadians, 0.0f};
    f.upperLimits = Float4{limit.maximum.x * kDegreesToRadians, limit.maximum.y * kDegreesToRadians,
                           limit.maximum.z * kDegreesToRadians, 0.0f};
}

void ApplyJointLimitRecords(HumanoidData& humanoid, const RigBuildDescription& description,
                            const std::vector<String>& slotNames)
{
    for (int32_t slot = 0; slot < kRigBodySlotCount; ++slot)
        if (const HumanSlotRecord* record = FindHumanBoneBySlotName(slotNames[uint32_t(slot)], description))
            ApplyJointLimitRecord(humanoid, record->limit, humanoid.boneNodes[slot]);
    // A hand on which no node was matched has no block, and its records are skipped below.
    const int32_t* hands[2] = {humanoid.firstHand.Get(), humanoid.secondHand.Get()};
    const int32_t firstSlots[2] = {kRigFirstHandSlot, kRigSecondHandSlot};
    for (int side = 0; side < 2; ++side)
    {
        if (!hands[side])
            continue;
        for (int32_t slot = 0; slot < kRigHandSlotCount; ++slot)
            if (const HumanSlotRecord* record =
                    FindHumanBoneBySlotName(slotNames[uint32_t(firstSlots[side] + slot)], description))
                ApplyJointLimitRecord(humanoid, record->limit, hands[side][slot]);
    }
}

// The humanoid part of a rig built from the nodes; null when memory ran out.
HumanoidData* BuildHumanoidPart(const RigNodeList& nodes, const RigBuildDescription& description,
                                const SkeletonData& skeleton, const SkeletonPose& referencePose,
                                BlobAllocator& allocator)
{
    // The early returns free nothing: all blocks come from the allocator passed in, which is
    // BuildRigData's local arena.
    const std::vector<String> slotNames = GetRigSlotNamesForMatching();
    std::vector<int32_t> body(nodes.size(), -1), hand1(nodes.size(), -1), hand2(nodes.size(), -1);
    MapBodySlots(description, nodes, slotNames, body);
    // A hand gets its block only when at least one node matched, so a null block further down
    // means an unmapped hand.
    const bool hasFirstHand = MapFirstHandSlots(description, nodes, slotNames, hand1) > 0;
    const bool hasSecondHand = MapSecondHandSlots(description, nodes, slotNames, hand2) > 0;

    SkeletonData* human = BuildHumanSkeleton(skeleton, body, hand1, hand2, allocator);
    if (!human)
        return nullptr;
    SkeletonPose* humanDefault = CreateSkeletonPose(*human, allocator);
    SkeletonPose* work = CreateSkeletonPose(*human, allocator);
    SkeletonPose* global = CreateSkeletonPose(skeleton, allocator);
    if (!humanDefault || !work || !global)
        return nullptr;
    HumanoidData* humanoid = HumanoidDescription::Create(human, humanDefault, 0, human->axesCount, allocator);
    if (!humanoid)
        return nullptr;
    int32_t* firstHand = hasFirstHand ? CreateHandBlock(allocator) : nullptr;
    int32_t* secondHand = hasSecondHand ? CreateHandBlock(allocator) : nullptr;
    if ((hasFirstHand && !firstHand) || (hasSecondHand && !secondHand))
        return nullptr;
    humanoid->firstHand.Set(firstHand);
    humanoid->secondHand.Set(secondHand);
    humanoid->firstHandMapped = uint8_t(hasFirstHand);
    humanoid->secondHandMapped = uint8_t(hasSecondHand);

    // A slot mapped onto several nodes of one name keeps the last of them.
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        // The maps are indexed by rig node, but boneNodes and the hand blocks store human node
        // indices, which differ from them. The id leads from one to the other.
        const int32_t node = Skeleton::FindNode(*human, skeleton.ids[uint32_t(i)]);
        if (body[i] != -1)
            humanoid->boneNodes[body[i]] = node;
        if (firstHand && hand1[i] != -1)
            firstHand[hand1[i]] = node;
        if (secondHand && hand2[i] != -1)
            secondHand[hand2[i]] = node;
    }
    for (int32_t i = 0; i < kRigTuningCount; ++i)
        humanoid->tuning[kRigTuningFirstWord + i] = description.tuning[i];
    humanoid->usesTranslation = description.storeFlag;

    // The reference pose is made global on the full rig before it is copied to the human skeleton.
    // The human skeleton leaves nodes out, and composing the copied locals there would lose their
    // transforms.
    GlobalPoseOfRig(skeleton, referencePose, *global);
    RetargetPoseById(skeleton, *global, *human, *work);
    // Has to follow the retarget, which may have copied the global transform of the hips' parent
    // into node 0. The set-up steps below expect node 0 at the identity.
    work->transforms[0] = IdentityTransform();

    HumanoidDescription::RedistributeWeights(*humanoid);
    HumanoidDescription::SetUpBoneRecords(*humanoid, *work);
    SetUpHumanoidAxes(*humanoid, *work);
    if (firstHand)
        HumanoidDescription::SetUpHandAxes(firstHand, *work, *human, true);
    if (secondHand)
        HumanoidDescription::SetUpHandAxes(secondHand, *work, *human, false);
    // Applied after the axes have been set up, so that those steps cannot overwrite the custom
    // limits. It also needs boneNodes and the hand blocks filled in.
    ApplyJointLimitRecords(*humanoid, description, slotNames);
    return humanoid;
}

String Failed(const Entity* entity, const String& reason)
{
    return FormatString(kRigBuildFailedText, entity ? entity->GetName() : "", reason.c_str());
}
} // namespace

// For each destination node, the transform of the first source node of its id.
void RetargetPoseById(const Skeleton& source, const SkeletonPose& sourcePose, const Skeleton& destination,
                      SkeletonPose& destinationPose)
{
    // Transforms are copied as they are: local poses stay local, as in
    // HumanoidPoseAdapter::GetPose, and global ones stay global, as in BuildHumanoidPart. A
    // destination node whose id is not in the source keeps its previous transform.
    for (uint32_t i = 0; i < destination.nodeCount; ++i)
    {
        const int32_t node = Skeleton::FindNode(source, destination.ids[i]);
        if (node >= 0)
            destinationPose.transforms[i] = sourcePose.transforms[uint32_t(node)];
    }
}

// Swapping with an empty vector gives the storage back, where clear() would keep the capacity. The
// other settings of the description stay unchanged.
void RigBuildDescription::Release()
{
    rootName = String();
    std::vector<HumanSlotRecord>().swap(humanBones);
    std::vector<RigNodeRecord>().swap(rigNodes);
}

// ---- look-ups ----------------------------------------------------------------------------------------

const RigNode* FindRigNodeByNameRef(const String& name, const RigNodeList& nodes)
{
    // The first node of the name wins. The result points into the list, so it must not be used
    // after the list has been changed.
    for (const RigNode& node : nodes)
        if (SameName(node.name, name))
            return &node;
    return nullptr;
}

// The index doubles as the rig skeleton's node index when the list is the one the skeleton was
// built from, which is how BuildRigData uses it.
int32_t FindRigNodeIndexByName(const String& name, const RigNodeList& nodes)
{
    for (size_t i = 0; i < nodes.size(); ++i)
        if (SameName(nodes[i].name, name))
            return int32_t(i);
    return -1;
}

Transform* FindTransformByName(const String& name, const RigNodeList& nodes)
{
    const RigNode* node = FindRigNodeByNameRef(name, nodes);
    return node ? node->transform : nullptr;
}

const HumanSlotRecord* FindHumanBoneBySlotName(const String& slotName, const RigBuildDescription& description)
{
    // When two records claim the same slot only the first is ever found, both for mapping and for
    // joint limits.
    for (const HumanSlotRecord& record : description.humanBones)
        if (SameName(record.slotName, slotName))
            return &record;
    return nullptr;
}

const HumanSlotRecord* FindHumanSlotByNodeName(const String& boneName, const RigBuildDescription& description)
{
    for (const HumanSlotRecord& record : description.humanBones)
        if (SameName(record.boneName, boneName))
            return &record;
    return nullptr;
}

const RigNodeRecord* FindSkeletonBoneByName(const String& name, const RigBuildDescription& description)
{
    for (const RigNodeRecord& record : description.rigNodes)
        if (SameName(record.name, name))
            return &record;
    return nullptr;
}

bool ContainsString(const std::vector<String>& strings, const String& text)
{
    for (const String& s : strings)
        if (SameName(s, text))
            return true;
    return false;
}

std::vector<String> GetRigSlotNamesForMatching()
{
    std::vector<String> names = GetRigSlotNames();
    // MapSlots and the limit code index this list by slot number, so a list of another size is
    // replaced by a complete one. The order body, first hand, second hand has to agree with
    // kRigFirstHandSlot and kRigSecondHandSlot.
    if (names.size() == size_t(kRigSlotCount))
        return names;
    names.clear();
    for (int32_t slot = 0; slot < kRigBodySlotCount; ++slot)
        names.push_back(GetBodySlotName(slot));
    for (int32_t slot = 0; slot < kRigHandSlotCount; ++slot)
        names.push_back(GetFirstHandSlotName(slot));
    for (int32_t slot = 0; slot < kRigHandSlotCount; ++slot)
        names.push_back(GetSecondHandSlotName(slot));
    return names;
}

// ---- gathering -------------------------------------------------------------------------------------

void CollectRigNodes(Transform& transform, RigNodeList& nodes, const std::vector<String>& nameFilter)
{
    Transform* root = transform.GetRoot();
    // Paths are relative to the root of the hierarchy, whose own path is empty. BuildRigData
    // relies on that when it gives an empty path the hash 0.
    String path = &transform == root ? String() : transform.GetPathFrom(root);
    CollectRigNodesRecursive(transform, path, nodes, nameFilter);
}

void PruneRigNodes(RigNodeList& nodes, const RigBuildDescription& description)
{
    // Marked from the last node to the first: a node stays when a child of its
    // transform is named like a node kept after it (or like itself), or when a
    // human bone record names it. The names are counted in hash sets, so the
    // walk stays linear in the hierarchy's size.
    std::unordered_set<std::string_view> described;
    for (const HumanSlotRecord& record : description.humanBones)
        described.insert(View(record.boneName));
    std::unordered_set<std::string_view> keptAfter;
    std::vector<uint8_t> keep(nodes.size(), 0);
    // Children come after their parents in the list, so going backwards decides on a child before
    // its parent. With Hips, Leg and LegEnd in a line and only Leg described, LegEnd goes, Leg
    // stays, and Hips stays because its child Leg was kept.
    for (size_t i = nodes.size(); i-- > 0;)
    {
        const std::string_view own = View(nodes[i].name);
        bool stays = described.count(own) != 0;
        const Transform& transform = *nodes[i].transform;
        for (int32_t c = 0; !stays && c < transform.GetChildCount(); ++c)
        {
            const Transform* child = transform.GetChildTransform(c);
            if (!child)
                continue;
            const std::string_view childName(TransformName(child));
            stays = childName == own || keptAfter.count(childName) != 0;
        }
        if (stays)
        {
            keep[i] = 1;
            keptAfter.insert(own);
        }
    }
    // Closes the gaps without changing the order. It must wait until all marks are set, because
    // keptAfter holds views of the names that are moved here.
    size_t out = 0;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        if (!keep[i])
            continue;
        if (out != i)
            nodes[out] = std::move(nodes[i]);
        ++out;
    }
    nodes.resize(out);
}

bool GatherRigNodes(Entity& entity, RigNodeList& nodesA, RigNodeList& nodesB, const RigBuildDescription& description,
                    int32_t mode, bool restrictNodes, String& error)
{
    // Used without a null check: BuildCharacterRig has already refused an entity that has no
    // transform.
    Transform* transform = TransformOfEntity(entity);
    Transform* root = transform->GetRoot();
    if (root != transform)
    {
        error = FormatString(kRigNotARootText, TransformName(transform), TransformName(root));
        return false;
    }
    {
        // Looks for the root name in the whole hierarchy, without the filter, and only in generic
        // mode. The list is discarded afterwards.
        RigNodeList scratch;
        CollectRigNodes(*transform, scratch, {});
        if (mode == kGenericRigMode && !description.rootName.empty() &&
            FindRigNodeIndexByName(description.rootName, scratch) < 0)
        {
            error = FormatString(kRigRootNodeMissingText, description.rootName.c_str());
            return false;
        }
    }
    // An empty filter means no restriction, so a description without node records gathers every
    // node even when restrictNodes is set.
    std::vector<String> filter;
    if (restrictNodes)
        for (const RigNodeRecord& record : description.rigNodes)
            filter.push_back(record.name);
    CollectRigNodes(*transform, nodesA, filter);
    if (mode == kHumanoidRigMode)
    {
        // The second list is pruned and serves only for validation. The rig is built from the
        // first, which keeps the nodes that are pruned here.
        CollectRigNodes(*transform, nodesB, filter);
        PruneRigNodes(nodesB, description);
        if (!ValidateHumanoidHierarchy(description, nodesB, *transform, error))
            return false;
    }
    return true;
}

// ---- the blob --------------------------------------------------------------------------------------

bool BuildRigData(CharacterRig& rig, const RigNodeList& nodes, const RigBuildDescription& description, int32_t mode)
{
    // Everything lands in a local arena and table; the rig takes a copy of both.
    PagedBlobAllocator arena(kRigBuildArenaBlockSize);
    // Filled while the skeleton is built and handed over together with the data, since the
    // skeleton's ids were made through it.
    RigPathTable table;
    SkeletonData* skeleton = BuildRigSkeleton(nodes, table, arena);
    if (!skeleton)
        return false;
    SkeletonPose* buildPose = CreateSkeletonPose(*skeleton, arena);
    SkeletonPose* referencePose = CreateSkeletonPose(*skeleton, arena);
    if (!buildPose || !referencePose)
        return false;
    uint32_t* nameHashes = CreateFilledWordArray(arena, skeleton->nodeCount, 0, 4);
    // A skeleton without nodes may have a null array; only a missing array for existing nodes is a
    // failure.
    if (skeleton->nodeCount != 0 && !nameHashes)
        return false;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const String& path = nodes[i].path;
        // Hashes only the last name of the path: for "Hips/Leg" that is "Leg".
        nameHashes[i] = path.empty() ? 0u : CRC32OfString(GetPathLastComponent(path.data(), uint32_t(path.size())));
    }
    CaptureNodePose(*buildPose, nodes);
    // The reference pose starts as a copy of the captured one, and the records then change the
    // reference alone. The build pose keeps the hierarchy's own values, and nodes without a record
    // agree in both.
    CopyPose(*buildPose, *referencePose);
    ApplyRigNodeRecords(description, *referencePose, nodes);

    TRSTransform rootTransform = IdentityTransform();
    int32_t rootNodeIndex = -1;
    SkeletonData* rootChain = nullptr;
    HumanoidData* humanoid = nullptr;
    if (mode == kHumanoidRigMode)
    {
        humanoid = BuildHumanoidPart(nodes, description, *skeleton, *referencePose, arena);
        if (!humanoid)
            return false;
    }
    else
    {
        // Searches the gathered list, which the filter may have shortened. A name that is not in
        // it gives -1, and the rig is then built without a root chain.
        rootNodeIndex = description.rootName.empty() ? -1 : FindRigNodeIndexByName(description.rootName, nodes);
        if (rootNodeIndex >= 0)
        {
            // Only the rotation comes from the description; translation and scale stay at the
            // identity.
            rootTransform.rotation = ToFloat4(description.rootRotation);
            rootChain = BuildRootChainSkeleton(*skeleton, rootNodeIndex, arena);
            if (!rootChain)
                return false;
        }
    }
    RigData* root = BuildRigDescription(skeleton, referencePose, buildPose, humanoid, rootChain, rootNodeIndex,
                                        rootTransform, arena);
    if (!root)
        return false;
    root->transformIds.count = skeleton->nodeCount;
    root->transformIds.data.Set(nameHashes);
    // The arena is released when this function returns, so the hand-over has to be the last step
    // that uses its blocks.
    rig.SetData(root, table);
    return rig.HasData();
}

// Returns an empty string on success and the failure text otherwise. Every check before
// BuildRigData leaves the rig untouched.
String BuildCharacterRig(CharacterRig& rig, Entity* entity, const RigBuildDescription& description, int32_t mode,
                         RigBuildOptions options)
{
    if (!entity)
        return Failed(entity, kRigNoEntityText);
    if (!TransformOfEntity(*entity))
        return Failed(entity, kRigNoTransformText);
    String error;
    // The slot records are checked before the hierarchy is walked, so an invalid description is
    // reported ahead of any problem with the nodes.
    if (mode == kHumanoidRigMode && !ValidateHumanSlotRecords(description, error, false))
        return Failed(entity, error);
    RigNodeList nodesA, nodesB;
    if (!GatherRigNodes(*entity, nodesA, nodesB, description, mode, options.restrictToDescribedBones != 0, error))
        return Failed(entity, error);
    // BuildRigData answers only true or false, so each of its failures is reported with the
    // out-of-memory text.
    if (!BuildRigData(rig, nodesA, description, mode))
        return Failed(entity, kRigOutOfMemoryText);
    return String();
}

CharacterRig* CreateRigFromDescription(Entity* entity, const RigBuildDescription& description, int32_t mode,
                                       RigBuildOptions options)
{
    auto* rig = static_cast<CharacterRig*>(
        CreateObjectOfType(CharacterRig::GetClassTypeInfo(), 0, kScriptMadeRigCategory, 0));
    // Null is returned only when the object itself could not be made. After a failed build the
    // caller still gets a rig, the reason is in the log, and HasData tells whether the rig can be
    // used.
    if (!rig)
        return nullptr;
    rig->Reset();
    const String error = BuildCharacterRig(*rig, entity, description, mode, options);
    if (!error.empty())
        LogMessage(error.c_str(), 0, __FILE__, kRigBuildFailedLine, 1, rig, rig->GetInstanceId());
    // Runs after a failed build too, so every rig returned from here has been through the same
    // wake step.
    rig->WakeAfterLoad(kRigMadeInCodeWakeMode);
    return rig;
}
