/*
 * Moves a rig description, with the skeletons, poses and humanoid it links, through a
 * serialization pass. TransferRigDescription is the outermost step and works down through one
 * template per record, and the traits of the pass decide at compile time which parts apply. Null
 * links are given a target before the target's fields are moved. After a read the checks run from
 * the inside out, skeleton, then humanoid, then rig tables, because the outer checks use node
 * counts that the skeleton check may have set to 0. The order of the transfer calls is the stored
 * order, so moving one changes the format.
 */
#pragma once

#include "animation/pose/RigDescription.h"
#include "animation/pose/Skeleton.h"
#include "animation/pose/StoredAnimationRecords.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <cstring>
#include <new>

// The stored form of the rig description and the records it links, every
// pass, the fields in one order. Reads are checked afterwards: the kernels
// rely on skeleton shapes and node indices that damaged data would break.

// ---- names, shared with the sample-project generator ----

inline constexpr const char* kSkeletonNodeTypeName = "SkeletonNode";
inline constexpr const char* kSkeletonTypeName = "Skeleton";
inline constexpr const char* kSkeletonAxesTypeName = "SkeletonAxes";
inline constexpr const char* kAxesLimitsTypeName = "AxesLimits";
inline constexpr const char* kSkeletonPoseTypeName = "SkeletonPose";
inline constexpr const char* kHumanoidTransformRecordTypeName = "HumanoidTransformRecord";
inline constexpr const char* kHumanoidBoneRecordTypeName = "HumanoidBoneRecord";
inline constexpr const char* kHumanoidDescriptionTypeName = "HumanoidDescription";
inline constexpr const char* kRigDescriptionTypeName = "RigDescription";

// These texts go to the pass along with each value, so a pass that reads by name depends on their
// spelling. A renamed field needs its former name registered, as RegisterRigFormerFieldNames does
// for two of them.
inline constexpr const char* kNodeParentFieldName = "parent";
inline constexpr const char* kNodeAxesFieldName = "axes";
inline constexpr const char* kSkeletonNodesFieldName = "nodes";
inline constexpr const char* kSkeletonIdsFieldName = "ids";
// Same text as the node's field, but under another type: here it is the array of axes records,
// there an index into that array or -1.
inline constexpr const char* kSkeletonAxesFieldName = "axes";
inline constexpr const char* kAxesPreRotationFieldName = "preRotation";
inline constexpr const char* kAxesPostRotationFieldName = "postRotation";
inline constexpr const char* kAxesSignFieldName = "sign";
inline constexpr const char* kAxesLimitsFieldName = "limits";
inline constexpr const char* kLimitsLowerFieldName = "lower";
inline constexpr const char* kLimitsUpperFieldName = "upper";
inline constexpr const char* kAxesLengthFieldName = "length";
inline constexpr const char* kAxesKindFieldName = "kind";
inline constexpr const char* kPoseTransformsFieldName = "transforms";
inline constexpr const char* kRecordTransformFieldName = "transform";
inline constexpr const char* kRecordFirstFieldName = "first";
inline constexpr const char* kRecordSecondFieldName = "second";
inline constexpr const char* kBoneKindFieldName = "kind";
// Entry i names modes[i] of a bone record, and likewise below for values[i]; the order of the
// texts is therefore tied to the order in memory.
inline constexpr const char* kBoneModeFieldNames[3] = {"mode0", "mode1", "mode2"};
inline constexpr const char* kBoneValuesFieldNames[4] = {"value0", "value1", "value2", "value3"};
inline constexpr const char* kHumanoidRootFieldName = "rootTransform";
inline constexpr const char* kHumanoidSkeletonFieldName = "humanSkeleton";
inline constexpr const char* kHumanoidDefaultPoseFieldName = "humanDefaultPose";
inline constexpr const char* kHumanoidFirstHandFieldName = "firstHand";
inline constexpr const char* kHumanoidSecondHandFieldName = "secondHand";
inline constexpr const char* kHumanoidTransformRecordsFieldName = "transformRecords";
inline constexpr const char* kHumanoidBoneRecordsFieldName = "boneRecords";
inline constexpr const char* kHumanoidBoneNodesFieldName = "boneNodes";
inline constexpr const char* kHumanoidMassWeightsFieldName = "massWeights";
inline constexpr const char* kHumanoidBoneRecordIndicesFieldName = "boneRecordIndices";
// Entry i names tuning[i]. The transfer loops up to kHumanoidTuningCount, so a larger count
// without a further text here would pass a null name.
inline constexpr const char* kHumanoidTuningFieldNames[kHumanoidTuningCount] = {
    "scale", "upperArmTwist", "forearmTwist", "upperLegTwist", "lowerLegTwist", "armStretch", "legStretch",
    "footSpacing"};
// Picked by the literal indices 0 to 2 in TransferHumanoidDescription, so the order has to match
// the three calls there.
inline constexpr const char* kHumanoidFlagFieldNames[3] = {"firstHandMapped", "secondHandMapped", "usesTranslation"};
inline constexpr const char* kRigSkeletonFieldName = "skeleton";
inline constexpr const char* kRigDefaultPoseFieldName = "defaultPose";
inline constexpr const char* kRigSecondPoseFieldName = "secondPose";
inline constexpr const char* kRigTransformIdsFieldName = "transformIds";
inline constexpr const char* kRigHumanoidFieldName = "humanoid";
inline constexpr const char* kRigHumanoidToRigFieldName = "humanoidToRig";
inline constexpr const char* kRigRigToHumanoidFieldName = "rigToHumanoid";
inline constexpr const char* kRigRootNodeFieldName = "rootNode";
inline constexpr const char* kRigRootTransformFieldName = "rootTransform";
inline constexpr const char* kRigRootSkeletonFieldName = "rootSkeleton";
inline constexpr const char* kRigRootDefaultPoseFieldName = "rootDefaultPose";
inline constexpr const char* kRigRootToRigFieldName = "rootToRig";

// Set on each pass by TransferRigDescription. Data at version 2 or below gets one or both upgrade
// steps, and data at version 3 gets neither.
constexpr int16_t kRigDescriptionVersion = 3;
// Two 32-bit integers, parent and axes. This and the sizes below are passed along with the record
// arrays and have to follow the field lists of the matching transfer functions.
constexpr uint32_t kStoredSkeletonNodeBytes = 8;
// Two rotations of four floats, the sign as three floats, two limits of three floats each, then
// length and kind: 76 bytes. The sign and limits are four-float records in memory, so sizeof would
// give a larger number.
constexpr uint32_t kStoredSkeletonAxesBytes = 16 + 16 + 12 + 24 + 4 + 4;
// The two added integers are first and second.
constexpr uint32_t kStoredHumanoidTransformRecordBytes = kStoredTRSTransformBytes + 8;
// The added 32 bytes are kind (4), three modes (12) and four values (16).
constexpr uint32_t kStoredHumanoidBoneRecordBytes = kStoredTRSTransformBytes + 32;

// Registers, for the rig description, the humanoid description's skeleton and
// default-pose field names as former names of its own two.
void RegisterRigFormerFieldNames();

// ---- checks after a read ----

// Equal node and id counts, node 0 the root, every other parent before its
// node, every axes index -1 or below the axes count. A skeleton that fails is
// logged and left empty.
bool ValidateStoredSkeleton(Skeleton& skeleton, uint32_t idCount);
// Node and record indices out of range become -1 (one log line per record).
void ValidateStoredHumanoid(HumanoidDescription& humanoid);
// Entries out of range become -1. humanoidToRig and rootToRig are held against the rig skeleton's
// node count, rigToHumanoid against the humanoid skeleton's, which counts as 0 when there is no
// humanoid.
void ValidateStoredRigTables(RigDescription& rig);
// Version 1 and below: a root skeleton and default pose copied from the main
// ones; version 2 and below: the rig-to-humanoid table rebuilt.
void UpgradeStoredRigDescription(RigDescription& rig, bool atMostVersion1, bool atMostVersion2,
                                 BlobAllocator* allocator);

// ---- transfers ----

// A null link gets its target from the pass's allocator before it is moved,
// made by make (allocator) -> T*.
template <class Pass, class T, class Make, class Record>
void TransferOwnedPointer(Pass& pass, RelativePointer<T>& pointer, const char* name, const char* typeName, Make&& make,
                          Record&& record)
{
    // A pass that only describes the layout or remaps references must not create records as a side
    // effect, so for those this block is not compiled in.
    if constexpr (!PassTraits<Pass>::kDescribesLayout && !PassTraits<Pass>::kRemapsReferences)
    {
        // The fields of the target need memory to land in. Without an allocator, or when make
        // returns null, the link stays null and is handed on like that.
        if (pointer.IsNull())
            if (BlobAllocator* allocator = pass.GetBlobAllocator())
                if (T* target = make(*allocator))
                    pointer.Set(target);
    }
    TransferRelativePointer(pass, pointer, name, typeName, record);
}

template <class Pass> void TransferSkeletonNode(Pass& pass, SkeletonNode& node, const char* name)
{
    // A false return means the pass does not want this composite: nothing is moved and
    // EndComposite is not called. The other record transfers follow the same pattern.
    if (!pass.BeginComposite(name, kSkeletonNodeTypeName, &node, 0))
        return;
    pass.TransferScalar(node.parent, kNodeParentFieldName, kSInt32TypeName, 0);
    pass.TransferScalar(node.axes, kNodeAxesFieldName, kSInt32TypeName, 0);
    pass.EndComposite();
}

// The first three floats of a four-float record, stored as a Float3.
template <class Pass> void TransferFloat3Of(Pass& pass, Float4& v, const char* name)
{
    // The fourth float is not stored, so a read leaves w as it was.
    if (!pass.BeginComposite(name, kFloat3TypeName, &v, kMetaFloatTuple))
        return;
    // A pass that moves bytes takes x, y and z as one run of three floats, which relies on them
    // lying next to each other in Float4. Other passes see three named scalars.
    if constexpr (PassTraits<Pass>::kMovesBytes)
        pass.TransferArrayElements(&v.x, 3u, kFloatTypeName);
    else
    {
        pass.TransferScalar(v.x, "x", kFloatTypeName, 0);
        pass.TransferScalar(v.y, "y", kFloatTypeName, 0);
        pass.TransferScalar(v.z, "z", kFloatTypeName, 0);
    }
    pass.EndComposite();
}

template <class Pass> void TransferSkeletonAxes(Pass& pass, SkeletonAxes& axes, const char* name)
{
    if (!pass.BeginComposite(name, kSkeletonAxesTypeName, &axes, 0))
        return;
    TransferStoredFloat4(pass, axes.preRotation, kAxesPreRotationFieldName);
    TransferStoredFloat4(pass, axes.postRotation, kAxesPostRotationFieldName);
    TransferFloat3Of(pass, axes.sign, kAxesSignFieldName);
    // The limits are a composite of their own in the stored form only. In memory the two vectors
    // are direct members of SkeletonAxes, so the address of the first stands for the pair.
    if (pass.BeginComposite(kAxesLimitsFieldName, kAxesLimitsTypeName, &axes.lowerLimits, 0))
    {
        TransferFloat3Of(pass, axes.lowerLimits, kLimitsLowerFieldName);
        TransferFloat3Of(pass, axes.upperLimits, kLimitsUpperFieldName);
        pass.EndComposite();
    }
    pass.TransferScalar(axes.length, kAxesLengthFieldName, kFloatTypeName, 0);
    pass.TransferScalar(axes.kind, kAxesKindFieldName, kSInt32TypeName, 0);
    pass.EndComposite();
}

template <class Pass> void TransferSkeleton(Pass& pass, Skeleton& skeleton, const char* name)
{
    // A skeleton holds numbers and ids but no references to remap, so such a pass has nothing to
    // do here.
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, kSkeletonTypeName, &skeleton, 0))
        return;
    // The array view works on skeleton.nodeCount itself, so a read stores the number of nodes it
    // found there.
    TransferRelativeRecords(pass, MakeRelativeArrayRef(pass, skeleton.nodes, skeleton.nodeCount),
                            kSkeletonNodesFieldName, kStoredSkeletonNodeBytes,
                            [](Pass& p, SkeletonNode& node, const char* n) { TransferSkeletonNode(p, node, n); });
    // The ids share the node count word: a read takes the ids' own count into it.
    const uint32_t nodeCount = skeleton.nodeCount;
    TransferRelativeValues(pass, MakeRelativeArrayRef(pass, skeleton.ids, skeleton.nodeCount), kSkeletonIdsFieldName,
                           kUInt32TypeName);
    // Take five stored nodes and four ids: nodeCount was saved as 5, the word now holds 4 and is
    // kept as idCount. The word is then put back to 5, and the check sees 5 against 4 and empties
    // the skeleton.
    const uint32_t idCount = skeleton.nodeCount;
    if constexpr (PassTraits<Pass>::kReads)
        skeleton.nodeCount = nodeCount;
    // The axes have to be read before the check, since their count is the limit for every node's
    // axes index.
    TransferRelativeRecords(pass, MakeRelativeArrayRef(pass, skeleton.axes, skeleton.axesCount),
                            kSkeletonAxesFieldName, kStoredSkeletonAxesBytes,
                            [](Pass& p, SkeletonAxes& axes, const char* n) { TransferSkeletonAxes(p, axes, n); });
    if constexpr (PassTraits<Pass>::kReads)
        ValidateStoredSkeleton(skeleton, idCount);
    pass.EndComposite();
}

template <class Pass> void TransferSkeletonPose(Pass& pass, SkeletonPose& pose, const char* name)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, kSkeletonPoseTypeName, &pose, 0))
        return;
    // Unlike the node array of a skeleton, the transforms carry their own count, so no count word
    // is shared here.
    TransferRelativeRecords(pass, RelativeArrayRef<TRSTransform>(pose.transforms, pass.GetBlobAllocator()),
                            kPoseTransformsFieldName, kStoredTRSTransformBytes,
                            [](Pass& p, TRSTransform& t, const char* n) { TransferTRSTransform(p, t, n); });
    pass.EndComposite();
}

template <class Pass>
void TransferHumanoidTransformRecord(Pass& pass, HumanoidTransformRecord& record, const char* name)
{
    if (!pass.BeginComposite(name, kHumanoidTransformRecordTypeName, &record, 0))
        return;
    // The fields moved here have to add up to kStoredHumanoidTransformRecordBytes.
    TransferTRSTransform(pass, record.transform, kRecordTransformFieldName);
    pass.TransferScalar(record.first, kRecordFirstFieldName, kSInt32TypeName, 0);
    pass.TransferScalar(record.second, kRecordSecondFieldName, kSInt32TypeName, 0);
    pass.EndComposite();
}

template <class Pass> void TransferHumanoidBoneRecord(Pass& pass, HumanoidBoneRecord& record, const char* name)
{
    if (!pass.BeginComposite(name, kHumanoidBoneRecordTypeName, &record, 0))
        return;
    TransferTRSTransform(pass, record.transform, kRecordTransformFieldName);
    pass.TransferScalar(record.kind, kBoneKindFieldName, kSInt32TypeName, 0);
    // Modes and values are stored as separately named scalars, not as arrays, so no element count
    // is stored with them.
    for (int i = 0; i < 3; ++i)
        pass.TransferScalar(record.modes[i], kBoneModeFieldNames[i], kSInt32TypeName, 0);
    for (int i = 0; i < 4; ++i)
        pass.TransferScalar(record.values[i], kBoneValuesFieldNames[i], kFloatTypeName, 0);
    pass.EndComposite();
}

namespace stored_pose_detail
{
// Placement new gives the block its default member values, so a target whose fields are not all
// read still starts in a defined state. Null when the allocator has no memory, which leaves the
// link null.
inline Skeleton* NewSkeleton(BlobAllocator& allocator)
{
    void* block = allocator.Allocate(uint32_t(sizeof(Skeleton)), 4);
    return block ? new (block) Skeleton() : nullptr;
}
inline SkeletonPose* NewPose(BlobAllocator& allocator)
{
    void* block = allocator.Allocate(uint32_t(sizeof(SkeletonPose)), 4);
    return block ? new (block) SkeletonPose() : nullptr;
}
// Gives CreateHumanoidDescription the same form as the two makers above, so that its address can
// be passed as make.
inline HumanoidDescription* NewHumanoid(BlobAllocator& allocator)
{
    return CreateHumanoidDescription(allocator);
}
} // namespace stored_pose_detail

// The 15 node indices of a hand, linked from the description. A null link
// gets a block of -1 entries first; without memory for it the pass moves a
// stand-in of its own size, so the fields after it stay in step.
template <class Pass> void TransferHandBlock(Pass& pass, RelativePointer<int32_t>& hand, const char* name)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if constexpr (!PassTraits<Pass>::kDescribesLayout)
        if (hand.IsNull())
            if (BlobAllocator* allocator = pass.GetBlobAllocator())
                if (int32_t* block = CreateHandBlock(*allocator))
                    hand.Set(block);
    if (!pass.BeginComposite(name, kRelativePointerTypeName, &hand, 0))
        return;
    // Filled with -1, the value for no node, so that a pass that moves values out of it stores an
    // unmapped hand.
    int32_t standIn[kHumanoidHandBoneCount];
    for (int32_t& entry : standIn)
        entry = -1;
    int32_t* target = hand.Get();
    if (!target && PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout)
        pass.SetReadFailed();
    TransferFixedValues(pass, target ? target : standIn, kHumanoidHandBoneCount, kArrayElementFieldName);
    pass.EndComposite();
}

template <class Pass> void TransferHumanoidDescription(Pass& pass, HumanoidDescription& humanoid, const char* name)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, kHumanoidDescriptionTypeName, &humanoid, 0))
        return;
    TransferTRSTransform(pass, humanoid.rootTransform, kHumanoidRootFieldName);
    // The skeleton goes through its own check inside this call, before ValidateStoredHumanoid
    // takes its node count as a limit.
    TransferOwnedPointer(pass, humanoid.skeleton, kHumanoidSkeletonFieldName, kSkeletonTypeName,
                         &stored_pose_detail::NewSkeleton,
                         [](Pass& p, Skeleton& s, const char* n) { TransferSkeleton(p, s, n); });
    TransferOwnedPointer(pass, humanoid.defaultPose, kHumanoidDefaultPoseFieldName, kSkeletonPoseTypeName,
                         &stored_pose_detail::NewPose,
                         [](Pass& p, SkeletonPose& s, const char* n) { TransferSkeletonPose(p, s, n); });
    TransferHandBlock(pass, humanoid.firstHand, kHumanoidFirstHandFieldName);
    TransferHandBlock(pass, humanoid.secondHand, kHumanoidSecondHandFieldName);
    TransferRelativeRecords(
        pass, RelativeArrayRef<HumanoidTransformRecord>(humanoid.transformRecords, pass.GetBlobAllocator()),
        kHumanoidTransformRecordsFieldName, kStoredHumanoidTransformRecordBytes,
        [](Pass& p, HumanoidTransformRecord& r, const char* n) { TransferHumanoidTransformRecord(p, r, n); });
    TransferRelativeRecords(pass, RelativeArrayRef<HumanoidBoneRecord>(humanoid.boneRecords, pass.GetBlobAllocator()),
                            kHumanoidBoneRecordsFieldName, kStoredHumanoidBoneRecordBytes,
                            [](Pass& p, HumanoidBoneRecord& r, const char* n) { TransferHumanoidBoneRecord(p, r, n); });
    // These three arrays lie inside the record with one entry per humanoid bone. boneNodes holds
    // skeleton nodes and boneRecordIndices holds positions in boneRecords, and both are checked
    // below against those counts.
    TransferFixedValues(pass, humanoid.boneNodes, kHumanoidBoneCount, kHumanoidBoneNodesFieldName);
    TransferFixedValues(pass, humanoid.massWeights, kHumanoidBoneCount, kHumanoidMassWeightsFieldName);
    TransferFixedValues(pass, humanoid.boneRecordIndices, kHumanoidBoneCount, kHumanoidBoneRecordIndicesFieldName);
    for (int i = 0; i < kHumanoidTuningCount; ++i)
        pass.TransferScalar(humanoid.tuning[i], kHumanoidTuningFieldNames[i], kFloatTypeName, 0);
    pass.TransferScalar(humanoid.firstHandMapped, kHumanoidFlagFieldNames[0], kUInt8TypeName, 0);
    pass.TransferScalar(humanoid.secondHandMapped, kHumanoidFlagFieldNames[1], kUInt8TypeName, 0);
    pass.TransferScalar(humanoid.usesTranslation, kHumanoidFlagFieldNames[2], kUInt8TypeName, 0);
    // Three single bytes went before, so the position is realigned before whatever comes next.
    pass.Align();
    // Runs once the skeleton, both hands and the bone records are in place, because it needs all
    // of them. If the skeleton was emptied, every node index becomes -1.
    if constexpr (PassTraits<Pass>::kReads)
        ValidateStoredHumanoid(humanoid);
    pass.EndComposite();
}

template <class Pass> void TransferRigDescription(Pass& pass, RigDescription& rig, const char* name)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, kRigDescriptionTypeName, &rig, 0))
        return;
    // Has to come before the fields, and before the IsVersionAtMost questions further down.
    pass.SetVersion(kRigDescriptionVersion);
    // Shared by the two skeleton links and the three pose links of the rig.
    const auto skeleton = [](Pass& p, Skeleton& s, const char* n) { TransferSkeleton(p, s, n); };
    const auto pose = [](Pass& p, SkeletonPose& s, const char* n) { TransferSkeletonPose(p, s, n); };
    TransferOwnedPointer(pass, rig.skeleton, kRigSkeletonFieldName, kSkeletonTypeName,
                         &stored_pose_detail::NewSkeleton, skeleton);
    TransferOwnedPointer(pass, rig.defaultPose, kRigDefaultPoseFieldName, kSkeletonPoseTypeName,
                         &stored_pose_detail::NewPose, pose);
    TransferOwnedPointer(pass, rig.secondPose, kRigSecondPoseFieldName, kSkeletonPoseTypeName,
                         &stored_pose_detail::NewPose, pose);
    TransferRelativeValueArray(pass, rig.transformIds, kRigTransformIdsFieldName);
    // The humanoid brings its own skeleton, whose node count later limits rigToHumanoid. That is
    // separate from the rig skeleton, which limits humanoidToRig and rootToRig.
    TransferOwnedPointer(pass, rig.humanoid, kRigHumanoidFieldName, kHumanoidDescriptionTypeName,
                         &stored_pose_detail::NewHumanoid,
                         [](Pass& p, HumanoidDescription& h, const char* n) { TransferHumanoidDescription(p, h, n); });
    TransferRelativeValueArray(pass, rig.humanoidToRig, kRigHumanoidToRigFieldName);
    TransferRelativeValueArray(pass, rig.rigToHumanoid, kRigRigToHumanoidFieldName);
    pass.TransferScalar(rig.rootNode, kRigRootNodeFieldName, kSInt32TypeName, 0);
    TransferTRSTransform(pass, rig.rootTransform, kRigRootTransformFieldName);
    TransferOwnedPointer(pass, rig.rootSkeleton, kRigRootSkeletonFieldName, kSkeletonTypeName,
                         &stored_pose_detail::NewSkeleton, skeleton);
    TransferOwnedPointer(pass, rig.rootDefaultPose, kRigRootDefaultPoseFieldName, kSkeletonPoseTypeName,
                         &stored_pose_detail::NewPose, pose);
    TransferRelativeValueArray(pass, rig.rootToRig, kRigRootToRigFieldName);
    pass.Align();
    // Only a pass that reads by name can meet fields of an earlier version. Data at version 1
    // answers yes to both questions and gets both steps, while version 2 gets just the rebuilt
    // rigToHumanoid table.
    if constexpr (PassTraits<Pass>::kReadsByName)
        UpgradeStoredRigDescription(rig, pass.IsVersionAtMost(1), pass.IsVersionAtMost(2), pass.GetBlobAllocator());
    // Comes after the upgrade, so that the tables it has just filled are held to the same limits
    // as tables that were read.
    if constexpr (PassTraits<Pass>::kReads)
        ValidateStoredRigTables(rig);
    pass.EndComposite();
}
