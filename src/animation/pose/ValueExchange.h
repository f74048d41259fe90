#pragma once

#include "animation/pose/ClipData.h"
#include "animation/pose/Skeleton.h"
#include "animation/pose/ValueArray.h"

#include <cstdint>

// Where each value of a controller's value array is found among one clip's float
// samples (-1: the clip does not animate it), one i16 per value of its kind.
struct ClipValueIndexTable
{
    const int16_t* positionIndices = nullptr;
    const int16_t* quaternionIndices = nullptr;
    // Per quaternion value: the first of three Euler angle samples (degrees) and
    // its rotation order, used when the value has no quaternion samples.
    const int16_t* eulerIndices = nullptr;
    const int16_t* eulerOrders = nullptr;
    const int16_t* scaleIndices = nullptr;
    const int16_t* floatIndices = nullptr;
    const int16_t* integerIndices = nullptr;
    // The integers that integer samples select (a sample is an entry number).
    const int32_t* integerTable = nullptr;
    // The entries of the integer table: a sample selecting none of them takes the default.
    uint32_t integerTableCount = 0;
};

// Every node's transform from the values at its binding, or for a part whose
// index is -1 from the default pose. Nodes whose exclusion entry is not -1, and
// node 0 with skip root, are left alone.
void ValuesToPose(const Skeleton& skeleton, const SkeletonPose& defaultPose, const ValueArray& values,
                  const TransformValueBinding* bindings, SkeletonPose& outPose, const int32_t* exclusion,
                  bool skipRoot);
// Every node's transform parts into the values at its binding's indices that are not -1.
void PoseToValues(const Skeleton& skeleton, const SkeletonPose& pose, const TransformValueBinding* bindings,
                  ValueArray& values);
// The nodes from below the stop node (or the root) down to node, parents first;
// binding and default at node table[node], the pose at node. Node -1 or the stop
// node itself writes nothing.
void ChainValuesToPose(const Skeleton& skeleton, const SkeletonPose& defaultPose, const ValueArray& values,
                       const TransformValueBinding* bindings, const int32_t* nodeTable, SkeletonPose& outPose,
                       int32_t node, int32_t stop);
void ChainPoseToValues(const Skeleton& skeleton, const SkeletonPose& pose,
                       const TransformValueBinding* bindings, const int32_t* nodeTable, ValueArray& values,
                       int32_t node, int32_t stop);

// One clip's samples into values and a mask: a value from the clip gets mask
// byte 1, one taken from defaults the default mask byte. Booleans and triggers
// are not touched.
void ClipSamplesToValues(const ValueArray& defaults, const float* samples, const ClipValueIndexTable& table,
                         uint32_t integerStride, ValueArray& outValues, ValueArrayMask& outMask,
                         uint8_t defaultMaskByte);

// The start, stop and reference values of every masked value the clip animates
// (the start value is the reference when the clip has none); the rest keep theirs.
void ClipRangeValues(const ClipData& clip, const ClipValueIndexTable& table, const ValueArrayMask& mask,
                     ValueArray& startValues, ValueArray& stopValues, ValueArray& referenceValues);
