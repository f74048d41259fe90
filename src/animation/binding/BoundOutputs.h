#pragma once

#include "animation/binding/PropertyBindingRegistry.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

class BlobAllocator;
class Transform;
struct BoundValueTable;
struct ClipBindingSet;
struct ControllerDef;
struct ValueArray;
struct ValueArraySchema;

// One transform below an animator's root, by the CRC-32 of its "/"-joined path
// of names below the root (the root itself: 0).
struct TransformPathEntry
{
    uint32_t pathHash;
    Transform* transform;
    int32_t index;
};
// Depth first, children in order; the walk starts at the root with 0xFFFFFFFF.
void CollectTransformPaths(Transform& transform, uint32_t crc, DynamicArray<TransformPathEntry>& out);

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

// The outputs of the binding set's keys below the root; with drop constants,
// trailing constant transform keys that would not change the scene are left
// out. Every distinct target is watched: a destroyed one is forgotten.
BoundOutputSet* CreateBoundOutputs(const ClipBindingSet& set, Transform& root, const ControllerDef* controller,
                                   bool dropConstants, BlobAllocator& allocator);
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
