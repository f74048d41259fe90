#pragma once

#include "animation/pose/BindingKey.h"
#include "animation/pose/BodyPose.h"
#include "animation/pose/StoredAnimationNames.h"
#include "animation/pose/TRSTransform.h"
#include "animation/pose/ValueArray.h"
#include "object/serialize/KeyframeCurveTransfer.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

// The stored form of the animation records, one body per record for every pass,
// the fields in one order. The binary form is the fields in that order with no
// padding; the keyframe records (version 2) are those of the keyframe curves
// (TransferKeyframe), the others keep version 1.

// Stored bytes of the records, for bounding stored counts and skipping elements.
constexpr uint32_t kStoredFloat3Bytes = 12;
constexpr uint32_t kStoredFloat4Bytes = 16;
constexpr uint32_t kStoredTRSTransformBytes = 40;
constexpr uint32_t kStoredFloatPairBytes = 8;
constexpr uint32_t kStoredValueSchemaEntryBytes = 12;
constexpr uint32_t kStoredBindingKeyBytes = 24;
constexpr uint32_t kStoredObjectKeyframeBytes = 16;
constexpr uint32_t kStoredBodyGoalBytes = kStoredTRSTransformBytes + 4 + 4 + kStoredFloat3Bytes + 4;

// Three floats; the fourth in memory is neither stored nor touched by reading.
template <class Pass> void TransferStoredFloat3(Pass& pass, Float3& v, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kFloat3TypeName, &v, metaFlags | kMetaFloatTuple))
        return;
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

template <class Pass> void TransferStoredFloat4(Pass& pass, Float4& v, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kFloat4TypeName, &v, metaFlags | kMetaFloatTuple))
        return;
    if constexpr (PassTraits<Pass>::kMovesBytes)
        pass.TransferArrayElements(&v.x, 4u, kFloatTypeName);
    else
    {
        pass.TransferScalar(v.x, "x", kFloatTypeName, 0);
        pass.TransferScalar(v.y, "y", kFloatTypeName, 0);
        pass.TransferScalar(v.z, "z", kFloatTypeName, 0);
        pass.TransferScalar(v.w, "w", kFloatTypeName, 0);
    }
    pass.EndComposite();
}

// Translation (three floats), rotation (x, y, z, w), scale (three floats).
template <class Pass>
void TransferTRSTransform(Pass& pass, TRSTransform& x, const char* name, uint32_t metaFlags = 0)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, kTRSTransformTypeName, &x, metaFlags))
        return;
    TransferStoredFloat3(pass, x.translation, kTranslationFieldName);
    TransferStoredFloat4(pass, x.rotation, kRotationFieldName);
    TransferStoredFloat3(pass, x.scale, kScaleFieldName);
    pass.EndComposite();
}

template <class Pass> void TransferFloatPair(Pass& pass, FloatPair& pair, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kFloatPairTypeName, &pair, metaFlags))
        return;
    pass.TransferScalar(pair.first, kFirstFieldName, kFloatTypeName, 0);
    pass.TransferScalar(pair.second, kSecondFieldName, kFloatTypeName, 0);
    pass.EndComposite();
}

template <class Pass>
void TransferValueSchemaEntry(Pass& pass, ValueSchemaEntry& entry, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kValueSchemaEntryTypeName, &entry, metaFlags))
        return;
    pass.TransferScalar(entry.id, kIdFieldName, kUInt32TypeName, 0);
    pass.TransferScalar(entry.type, kTypeFieldName, kUInt32TypeName, 0);
    pass.TransferScalar(entry.index, kIndexFieldName, kUInt32TypeName, 0);
    pass.EndComposite();
}

// Path hash, attribute, script reference, class id (16 bits; the swapped reader
// swaps it as one value), custom kind and object-curve flag (bytes, as stored).
template <class Pass> void TransferBindingKey(Pass& pass, BindingKey& key, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kBindingKeyTypeName, &key, metaFlags))
        return;
    pass.TransferScalar(key.pathHash, kPathFieldName, kUInt32TypeName, 0);
    pass.TransferScalar(key.attribute, kAttributeFieldName, kUInt32TypeName, 0);
    TransferObjectRef(pass, key.script, kScriptFieldName, kPPtrTypeName);
    pass.TransferScalar(key.classId, kClassIdFieldName, kUInt16TypeName, 0);
    pass.TransferScalar(key.customKind, kCustomKindFieldName, kUInt8TypeName, 0);
    pass.TransferScalar(key.isObjectCurve, kIsObjectCurveFieldName, kUInt8TypeName, 0);
    pass.EndComposite();
}

template <class Pass>
void TransferObjectKeyframe(Pass& pass, ObjectKeyframe& key, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kObjectKeyframeTypeName, &key, metaFlags))
        return;
    pass.TransferScalar(key.time, kObjectKeyTimeFieldName, kFloatTypeName, 0);
    TransferObjectRef(pass, key.value, kObjectKeyValueFieldName, kPPtrTypeName);
    pass.EndComposite();
}

// ---- fixed-capacity arrays --------------------------------------------------------------------------

// N elements inline in the record, no count in memory. Stored as a node of the
// fixed-array type, an array node with its count, then the elements. The writer
// writes N and N elements; readers take at most N of the stored count (a count
// of 0 leaves every element as it is). The binary readers skip the elements
// beyond N, so that the fields after the array are read from their own bytes.
// element (pass, data, count) moves count elements.
template <class Pass, class T, class Elements>
void TransferFixedArrayWith(Pass& pass, T* data, uint32_t capacity, const char* name, uint32_t storedElementBytes,
                            Elements&& elements, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kFixedArrayTypeName, data, metaFlags))
        return;
    uint32_t count = capacity;
    if (pass.BeginArrayField(kArrayTypeName, kArrayTypeName, count, data, storedElementBytes, 0))
    {
        if constexpr (PassTraits<Pass>::kDescribesLayout)
            elements(pass, data, 1u);
        else if constexpr (PassTraits<Pass>::kReads)
        {
            const uint32_t kept = count < capacity ? count : capacity;
            if (kept != 0)
                elements(pass, data, kept);
            if (count > capacity)
                SkipStoredBytes(pass, uint64_t(count - capacity) * storedElementBytes);
        }
        else
            elements(pass, data, capacity);
        pass.EndArrayField();
    }
    pass.EndComposite();
}

// 4-byte values as one block.
template <class Pass, class T>
void TransferFixedValues(Pass& pass, T* data, uint32_t capacity, const char* name, uint32_t metaFlags = 0)
{
    static_assert(sizeof(T) == 4);
    TransferFixedArrayWith(pass, data, capacity, name, 4,
                           [](Pass& p, T* d, uint32_t n) { p.TransferArrayElements(d, n, ScalarTypeName<T>()); },
                           metaFlags);
}

// Records one at a time through record (pass, T&, element name).
template <class Pass, class T, class Record>
void TransferFixedRecords(Pass& pass, T* data, uint32_t capacity, const char* name, uint32_t storedElementBytes,
                          Record&& record, uint32_t metaFlags = 0)
{
    TransferFixedArrayWith(pass, data, capacity, name, storedElementBytes,
                           [&record](Pass& p, T* d, uint32_t n)
                           {
                               for (uint32_t i = 0; i < n; ++i)
                                   record(p, d[i], kArrayElementFieldName);
                           },
                           metaFlags);
}

// ---- the body pose ----------------------------------------------------------------------------------

template <class Pass> void TransferBodyGoal(Pass& pass, BodyGoal& goal, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kBodyGoalTypeName, &goal, metaFlags))
        return;
    TransferTRSTransform(pass, goal.target, kGoalTargetFieldName);
    pass.TransferScalar(goal.translationWeight, kGoalTranslationWeightFieldName, kFloatTypeName, 0);
    pass.TransferScalar(goal.rotationWeight, kGoalRotationWeightFieldName, kFloatTypeName, 0);
    TransferStoredFloat3(pass, goal.hintPosition, kGoalHintFieldName);
    pass.TransferScalar(goal.hintWeight, kGoalHintWeightFieldName, kFloatTypeName, 0);
    pass.EndComposite();
}

template <class Pass>
void TransferExtremityPose(Pass& pass, ExtremityPose& pose, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kExtremityPoseTypeName, &pose, metaFlags))
        return;
    TransferTRSTransform(pass, pose.transform, kExtremityTransformFieldName);
    TransferFixedValues(pass, pose.values, ExtremityPose::kValueCount, kExtremityValuesFieldName);
    for (uint32_t i = 0; i < ExtremityPose::kFurtherCount; ++i)
        pass.TransferScalar(pose.further[i], kExtremityFurtherFieldNames[i], kFloatTypeName, 0);
    pass.EndComposite();
}

template <class Pass> void TransferBodyPose(Pass& pass, BodyPose& pose, const char* name, uint32_t metaFlags = 0)
{
    // No references inside.
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, kBodyPoseTypeName, &pose, metaFlags))
        return;
    TransferTRSTransform(pass, pose.root, kPoseRootFieldName);
    TransferStoredFloat3(pass, pose.lookAtTarget, kPoseLookAtFieldName);
    TransferStoredFloat4(pass, pose.lookAtWeights, kPoseLookAtWeightFieldName);
    TransferFixedRecords(pass, pose.goals, BodyPose::kGoalCount, kPoseGoalsFieldName, kStoredBodyGoalBytes,
                         [](Pass& p, BodyGoal& goal, const char* n) { TransferBodyGoal(p, goal, n); });
    TransferExtremityPose(pass, pose.firstExtremity, kPoseFirstExtremityFieldName);
    TransferExtremityPose(pass, pose.secondExtremity, kPoseSecondExtremityFieldName);
    TransferFixedValues(pass, pose.values, BodyPose::kValueCount, kPoseValuesFieldName);
    TransferFixedRecords(pass, pose.vectors, BodyPose::kVectorCount, kPoseVectorsFieldName, kStoredFloat3Bytes,
                         [](Pass& p, Float3& v, const char* n) { TransferStoredFloat3(p, v, n); });
    pass.EndComposite();
}

// ---- relative arrays and the value description ------------------------------------------------------

template <class Pass> void TransferValueArraySchema(Pass& pass, ValueArraySchema& schema, const char* name)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, kValueArraySchemaTypeName, &schema, 0))
        return;
    // New entries start as {0, bound to nothing, 0}.
    TransferRelativeRecords(pass, RelativeArrayRef<ValueSchemaEntry>(schema.entries, pass.GetBlobAllocator()),
                            kSchemaEntriesFieldName, kStoredValueSchemaEntryBytes,
                            [](Pass& p, ValueSchemaEntry& e, const char* n) { TransferValueSchemaEntry(p, e, n); });
    pass.EndComposite();
}

template <class Pass>
void TransferFloatPairArray(Pass& pass, RelativeArray<FloatPair>& array, const char* name)
{
    TransferRelativeRecords(pass, RelativeArrayRef<FloatPair>(array, pass.GetBlobAllocator()), name,
                            kStoredFloatPairBytes,
                            [](Pass& p, FloatPair& pair, const char* n) { TransferFloatPair(p, pair, n); });
}

template <class Pass, class T> void TransferRelativeValueArray(Pass& pass, RelativeArray<T>& array, const char* name)
{
    TransferRelativeValues(pass, RelativeArrayRef<T>(array, pass.GetBlobAllocator()), name, ScalarTypeName<T>());
}
