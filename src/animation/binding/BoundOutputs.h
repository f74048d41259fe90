#pragma once

#include "animation/binding/PropertyBindingRegistry.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

class BlobAllocator;
class Transform;
struct BoundValueTable;
struct ClipBindingSet;
struct ControllerDef;
struct RigDescription;
struct SkeletonPose;
struct TransformValueBinding;
struct ValueArray;
struct ValueArraySchema;

// One transform below an animator's root, by the CRC-32 of its "/"-joined path
// of names below the root (the root itself: 0), and the rig's index of that
// path: its skeleton node, or its position in the rig's exposed transform ids
// (-1 for none, and without a rig).
struct TransformPathEntry
{
    uint32_t pathHash;
    Transform* transform;
    int32_t index;
};
// Depth first, children in order; the walk starts at the root with 0xFFFFFFFF.
void CollectTransformPaths(Transform& transform, uint32_t crc, DynamicArray<TransformPathEntry>& out,
                           const RigDescription* rig = nullptr, bool useSkeleton = false);

// A transform an optimised hierarchy keeps: its position in the rig's
// transform ids and the skeleton node it shows.
struct ExposedTransform
{
    Transform* transform;
    int32_t idIndex;
    int32_t node;
};

// The transforms that drive (or show) a rig's skeleton nodes. The skeleton
// form has one transform per node; the exposed form only its exposed records.
struct SkeletonTransformBinding
{
    uint32_t nodeCount;
    Transform** nodeTransforms;
    // 3 when at least one node is bound.
    uint32_t boundFlags;
    InstanceId ownerEntity;
    uint32_t exposedCount;
    ExposedTransform* exposed;
    SkeletonPose* pose;
};
SkeletonTransformBinding* CreateSkeletonTransformBinding(Transform& root, const RigDescription& rig,
                                                         BlobAllocator& allocator);
SkeletonTransformBinding* CreateExposedTransformBinding(Transform& root, const RigDescription& rig,
                                                        BlobAllocator& allocator);
// The watches go first, then the parts.
void DestroySkeletonTransformBinding(SkeletonTransformBinding* binding, BlobAllocator& allocator);
// The local positions and rotations of the bound nodes' transforms into the pose (scales untouched).
void ReadSkeletonPose(const SkeletonTransformBinding& binding, SkeletonPose& pose);
// The pose into the bound nodes' transforms, without notification.
void WriteSkeletonPose(const SkeletonTransformBinding& binding, const SkeletonPose& pose, bool skipNodeZero);
// The change notification of the transforms the writers set without one.
void NotifyTransformChanged(Transform& root);

// The transform that receives one transform value (kind 1 position, 2
// rotation, 3 scale, 4 Euler rotation); a null target is unbound.
struct TransformOutput
{
    uint32_t kind;
    Transform* target;
};

// The scene's values when the outputs were made, in the layout the animator
// evaluates into.
struct DefaultValueSet
{
    ValueArraySchema* schema;
    ValueArray* values;
    // Where each skeleton node's transform parts are in the values (-1 none).
    uint32_t nodeBindingCount;
    TransformValueBinding* nodeBindings;
    // Per controller layer: 1 when the layer moves the root.
    uint32_t layerCount;
    uint8_t* layerRootMotion;
    const RigDescription* rig;
    const ControllerDef* controller;
    BoundValueTable* valueTable;
};

// Where one animator's evaluated values go: transforms, fields and object
// references, all in one block.
struct BoundOutputSet
{
    uint32_t transformOutputCount;
    TransformOutput* transformOutputs;
    uint32_t floatOutputCount;
    BoundValue* floatOutputs;
    uint32_t objectOutputCount;
    BoundValue* objectOutputs;
    // Skeleton form: per exposed transform, 1 when its node's scale is animated.
    uint32_t exposedScaleFlagCount;
    uint8_t* exposedScaleFlags;
    // The transform change bits of the bound outputs: 3, plus 8 with a scale.
    uint32_t changeMask;
    DefaultValueSet defaults;
    uint8_t allConstantsDropped;
    // The root's own outputs in the position, rotation and scale arrays, -1 for none.
    int32_t rootPositionOutput;
    int32_t rootRotationOutput;
    int32_t rootScaleOutput;
};

// A constant transform key is dropped when every constant key from it on
// already holds the scene's value within this.
constexpr float kConstantDropTolerance = 1e-5f;
// Euler angles read from transforms, in the unit of Euler curves (degrees).
constexpr float kEulerAngleUnit = 57.29577951308232f;
// A layer whose mask weighs the root above this moves the root.
constexpr float kLayerMaskRootThreshold = 0.5f;

// The outputs of the binding set's keys below the root; with drop constants,
// trailing constant transform keys that would not change the scene are left
// out. On a humanoid rig the human bones' transform keys stay unbound (the
// human pose drives them). Every distinct target is watched: a destroyed one
// is forgotten.
BoundOutputSet* CreateBoundOutputs(const ClipBindingSet& set, Transform& root, const RigDescription* rig,
                                   const ControllerDef* controller, bool dropConstants, BlobAllocator& allocator);
// The outputs of an optimised hierarchy: transform keys go to the rig's pose
// (no transform outputs); fields bind below the exposed transforms.
BoundOutputSet* CreateBoundOutputsForSkeleton(const ClipBindingSet& set, Transform& root, const RigDescription& rig,
                                              const ControllerDef* controller,
                                              const SkeletonTransformBinding* exposed, bool dropConstants,
                                              BlobAllocator& allocator);
// The watches go first, then the parts.
void DestroyBoundOutputs(BoundOutputSet* outputs, BlobAllocator& allocator);

// Per frame.
void ReadTransformOutputs(const BoundOutputSet& outputs, ValueArray& values);
void WriteTransformOutputs(const BoundOutputSet& outputs, const ValueArray& values, const Transform* skipped);
void ApplyRootOutputs(const BoundOutputSet& outputs, const ValueArray& values, Transform& root,
                      bool suppressPositionAndRotation);
bool HasRootOutputs(const BoundOutputSet& outputs, bool suppressPositionAndRotation);
void WriteFloatOutputs(const BoundOutputSet& outputs, const ValueArray& values);
void WriteObjectReferenceOutputs(const BoundOutputSet& outputs, const ValueArray& values);

// Per layer of the controller: whether it moves the root, from its mask's
// weight of the rig's root node, or (when unset) from the clips with motion
// curves in the layer's blend trees.
void ComputeLayerRootMotionFlags(const RigDescription* rig, const ControllerDef& controller,
                                 const BoundValueTable* valueTable, uint8_t* out);
