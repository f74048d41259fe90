#pragma once

#include "animation/pose/BindingKey.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class BlobAllocator;
class ClipAsset;
struct BoundValueTable;
struct ControllerDef;
struct NodeMask;
struct ValueArrayMask;
struct ValueArraySchema;

// A transform value of a binding set: the path's hash and its attribute.
struct TransformBindingRecord
{
    uint32_t pathHash;
    uint32_t attribute;
};

// The shared description of the values that a set of clips animates: every
// distinct binding key once, the constant transform values as defaults, and
// per clip the table of which curve value feeds which value of the set.
struct ClipBindingSet
{
    uint32_t floatKeyCount;
    BindingKey* floatKeys;
    uint32_t integerKeyCount;
    BindingKey* integerKeys;
    // The transform bindings that are not constant; they come first.
    uint32_t varyingTransformCount;
    uint32_t transformBindingCount;
    TransformBindingRecord* transformBindings;
    // 3 floats (position, scale, Euler) or 4 (rotation) per constant transform binding.
    uint32_t defaultValueCount;
    float* defaultValues;
    BoundValueTable* valueTable;
};

// Clips with more curve values than a 16-bit index reaches are refused.
constexpr uint32_t kMaxClipCurveValues = 32767;

// The set of the clips for a controller (its layer masks and parameters); null
// without a controller definition. Clips are resolved (loaded when needed); an
// unresolved clip, or one whose stored bindings do not fit its curves, gets a
// target record without a clip.
ClipBindingSet* BuildClipBindingSet(const InstanceId* clips, uint32_t clipCount, const ControllerDef* controller,
                                    BlobAllocator& allocator);
// The same for one layer, no parameters and no layer masks.
ClipBindingSet* BuildClipBindingSetWithoutController(const InstanceId* clips, uint32_t clipCount,
                                                     BlobAllocator& allocator);
void FreeClipBindingSet(ClipBindingSet* set, BlobAllocator& allocator);

// One byte per value of the description: 1 where the layer writes it.
void FillLayerMask(const ValueArraySchema& description, const NodeMask* maskList, ValueArrayMask& mask);

// The stored clip data size; positions, rotations, Euler rotations, scales;
// body channel keys; floats; object references; curve values; the constant,
// dense and stream curve counts.
struct ClipBindingStatistics
{
    int32_t counts[12];
};
ClipBindingStatistics GetClipBindingStatistics(const ClipAsset& clip);

// Curve values a binding takes: 4 for a rotation, 3 for the other transform
// parts, 1 for everything else.
uint32_t BindingCurveCount(const BindingKey& key);
