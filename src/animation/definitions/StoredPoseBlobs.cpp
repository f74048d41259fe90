/*
 * Checks and repairs a rig description after it has been read, and brings data of earlier versions
 * up to the current shape. A skeleton that fails is emptied whole, while an index that fails is
 * set to -1 on its own. The humanoid and rig checks take their limits from skeleton node counts,
 * so they have to run after the skeletons they refer to were checked. Each repair is reported
 * through the same log helper.
 */
#include "animation/definitions/StoredPoseBlobs.h"

#include "animation/pose/PoseConversions.h"
#include "core/log/LogMessage.h"
#include "object/serialize/LayoutTreeReader.h"

#include <cstdio>

namespace
{

// Handed to LogMessage as the line in place of a real source line; the humanoid and rig checks
// share the second value.
constexpr int kDamagedSkeletonLine = 0x81;
constexpr int kDamagedIndexLine = 0x82;

void LogDamaged(const char* what, int line)
{
    char message[160];
    std::snprintf(message, sizeof message, "A stored %s was damaged and has been repaired", what);
    LogMessage(message, 0, "", line, 1);
}

// Entries outside [-1, limit) become -1; true when one did.
bool ClampIndices(int32_t* values, uint32_t count, uint32_t limit)
{
    // With limit 3 the values {-5, -1, 2, 3} become {-1, -1, 2, -1}. A limit of 0 turns every
    // entry into -1, and a null block counts as unchanged.
    bool changed = false;
    for (uint32_t i = 0; values && i < count; ++i)
        if (values[i] < -1 || (values[i] >= 0 && uint32_t(values[i]) >= limit))
        {
            values[i] = -1;
            changed = true;
        }
    return changed;
}

uint32_t NodeCount(const Skeleton* skeleton)
{
    return skeleton ? skeleton->nodeCount : 0;
}

} // namespace

void RegisterRigFormerFieldNames()
{
    RegisterFormerFieldName(kRigDescriptionTypeName, kHumanoidSkeletonFieldName, kRigSkeletonFieldName);
    RegisterFormerFieldName(kRigDescriptionTypeName, kHumanoidDefaultPoseFieldName, kRigDefaultPoseFieldName);
}

bool ValidateStoredSkeleton(Skeleton& skeleton, uint32_t idCount)
{
    // The loop below stops at the first bad node, and a null node block never enters it because
    // valid is already false.
    bool valid = skeleton.nodeCount == idCount;
    const SkeletonNode* nodes = skeleton.nodes.Get();
    if (skeleton.nodeCount != 0 && !nodes)
        valid = false;
    for (uint32_t i = 0; valid && i < skeleton.nodeCount; ++i)
    {
        const SkeletonNode& node = nodes[i];
        // Node 3 may have parent 0, 1 or 2. A parent that is always lower rules out cycles and
        // lets a forward walk meet each parent before its children.
        const bool parentOk = i == 0 ? node.parent == -1 : node.parent >= 0 && uint32_t(node.parent) < i;
        const bool axesOk = node.axes == -1 || (node.axes >= 0 && uint32_t(node.axes) < skeleton.axesCount);
        valid = parentOk && axesOk;
    }
    if (valid)
        return true;
    LogDamaged("skeleton", kDamagedSkeletonLine);
    // Empty, which every kernel takes as it is.
    skeleton.nodeCount = 0;
    // Counts and links are cleared together, so no count is left describing a block that is no
    // longer linked.
    skeleton.nodes.offset = 0;
    skeleton.ids.offset = 0;
    skeleton.axesCount = 0;
    skeleton.axes.offset = 0;
    return false;
}

void ValidateStoredHumanoid(HumanoidDescription& humanoid)
{
    const uint32_t nodes = NodeCount(humanoid.skeleton.Get());
    bool changed = ClampIndices(humanoid.boneNodes, kHumanoidBoneCount, nodes);
    // The call stands left of the || so that it still runs when an earlier table has already
    // changed.
    changed = ClampIndices(humanoid.firstHand.Get(), kHumanoidHandBoneCount, nodes) || changed;
    changed = ClampIndices(humanoid.secondHand.Get(), kHumanoidHandBoneCount, nodes) || changed;
    changed = ClampIndices(humanoid.boneRecordIndices, kHumanoidBoneCount, humanoid.boneRecords.count) || changed;
    if (changed)
        LogDamaged("humanoid description", kDamagedIndexLine);
}

void ValidateStoredRigTables(RigDescription& rig)
{
    const uint32_t rigNodes = NodeCount(rig.skeleton.Get());
    const HumanoidDescription* humanoid = rig.humanoid.Get();
    const uint32_t humanoidNodes = humanoid ? NodeCount(humanoid->skeleton.Get()) : 0;
    bool changed = ClampIndices(rig.humanoidToRig.begin(), rig.humanoidToRig.count, rigNodes);
    changed = ClampIndices(rig.rigToHumanoid.begin(), rig.rigToHumanoid.count, humanoidNodes) || changed;
    changed = ClampIndices(rig.rootToRig.begin(), rig.rootToRig.count, rigNodes) || changed;
    if (changed)
        LogDamaged("rig description", kDamagedIndexLine);
}

void UpgradeStoredRigDescription(RigDescription& rig, bool atMostVersion1, bool atMostVersion2,
                                 BlobAllocator* allocator)
{
    if (!allocator)
        return;
    const Skeleton* skeleton = rig.skeleton.Get();
    if (atMostVersion1 && rig.rootNode != -1 && skeleton)
    {
        // The copy has the full node count of the main skeleton, which is why the table below maps
        // each node to itself: {0, 1, 2} for three nodes.
        Skeleton* root = CreateSkeleton(skeleton->nodeCount, skeleton->axesCount, *allocator);
        if (root)
        {
            CopySkeleton(*skeleton, *root);
            rig.rootSkeleton.Set(root);
            SkeletonPose* pose = CreateSkeletonPose(*root, *allocator);
            if (pose && rig.defaultPose.Get())
                CopyPose(*rig.defaultPose.Get(), *pose);
            rig.rootDefaultPose.Set(pose);
            if (RelativeArrayRef<int32_t>(rig.rootToRig, allocator).Resize(skeleton->nodeCount))
                for (uint32_t i = 0; i < skeleton->nodeCount; ++i)
                    rig.rootToRig[i] = int32_t(i);
        }
    }
    const HumanoidDescription* humanoid = rig.humanoid.Get();
    if (atMostVersion2 && humanoid && NodeCount(humanoid->skeleton.Get()) != 0 && skeleton)
    {
        // The table gets one entry per rig node. An empty skeleton still resizes it to zero but
        // skips the inversion.
        if (RelativeArrayRef<int32_t>(rig.rigToHumanoid, allocator).Resize(skeleton->nodeCount) &&
            skeleton->nodeCount != 0)
            InvertNodeIndexMap(rig.rigToHumanoid.begin(), rig.humanoidToRig.begin(), rig.humanoidToRig.count,
                               skeleton->nodeCount);
    }
}
