#pragma once

#include "animation/pose/TRSTransform.h"
#include "object/serialize/RelativePointer.h"

#include <cstdint>

// The kind code of an animated value. Codes 0, 2 and 5 do not occur; an entry of
// kValueBoundToNothing, or of a code outside this list, holds no storage and is
// left out of every count and copy.
enum ValueType : uint32_t
{
    kValueFloat = 1,
    kValueInteger = 3,
    kValueBoolean = 4,
    kValuePosition = 6,
    kValueQuaternion = 7,
    kValueScale = 8,
    kValueTrigger = 9,
    kValueBoundToNothing = 10,
};

// A value's name hash, kind and index among the values of its kind.
struct ValueSchemaEntry
{
    uint32_t id = 0;
    uint32_t type = kValueBoundToNothing;
    uint32_t index = 0;
};
static_assert(sizeof(ValueSchemaEntry) == 12);

struct ValueArrayWeights;

struct ValueArraySchema
{
    // count entries of the type, entry i with id 0 and index i.
    static void Init(ValueArraySchema* schema, uint32_t type, uint32_t count, BlobAllocator& allocator);
    static ValueArraySchema* Create(uint32_t type, uint32_t count, BlobAllocator& allocator);
    // A new record with a byte copy of the first count entries; no entries (a
    // null link) for count 0.
    static ValueArraySchema* Clone(const ValueArraySchema& source, uint32_t count, BlobAllocator& allocator);
    // The block of the first link, then the record; null is ignored.
    static void Destroy(ValueArraySchema* schema, BlobAllocator& allocator);
    static void Destroy(ValueArrayWeights* weights, BlobAllocator& allocator);
    // The first entry with the id; -1 for none or a null schema.
    static int32_t FindById(const ValueArraySchema* schema, uint32_t id);

    RelativeArray<ValueSchemaEntry> entries;
};
static_assert(sizeof(ValueArraySchema) == 8);

// The values of one schema, one array per kind; booleans and triggers share the
// byte array. The header and all arrays lie in one block.
struct ValueArrayMask;

struct ValueArray
{
    // The common prefix of each of the six arrays.
    static void Copy(const ValueArray& source, ValueArray& destination);
    // The five masked kinds below the destination's counts where the mask is set; booleans are not copied.
    static void CopyMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask);
    // destination entry i from source entry map[i] (-1: none) where the kinds match.
    static void CopyToBindings(const ValueArraySchema& sourceSchema, const ValueArray& source,
                               const ValueArraySchema& destinationSchema, ValueArray& destination, const int32_t* map);
    // source entry i into destination entry map[i] (-1: none) where the kinds match.
    static void CopyFromBindings(const ValueArraySchema& sourceSchema, const ValueArray& source,
                                 const ValueArraySchema& destinationSchema, ValueArray& destination,
                                 const int32_t* map);

    // One input of a weighted mix: where the source mask is set, its values join
    // the accumulator with the weight (the first touch starts the value afresh).
    static void AccumulateWeighted(ValueArray& accumulator, ValueArrayWeights& weights, ValueArrayMask& touched,
                                   const ValueArray& source, const ValueArrayMask& sourceMask, float weight);
    // Touched values weighted below one take the rest from the defaults (which
    // may be null); touched quaternions are normalised.
    static void CompleteWithDefaults(ValueArray& accumulator, const ValueArrayMask& touched,
                                     const ValueArrayWeights& weights, const ValueArray* defaults);
    // One layer over the output, override or additive; values still unwritten
    // start from the base, and every value the layer writes is marked written.
    static void BlendLayer(const ValueArray& base, const ValueArray& layer, const ValueArrayMask& layerMask,
                           float weight, bool additive, ValueArray& output, ValueArrayMask& unwritten);
    // values -= reference where the mask is set (quaternions: conjugate(reference) ⊗ values).
    static void SubtractReference(const ValueArray& reference, ValueArray& values, const ValueArrayMask& mask);
    // output += (a - b) t where the mask is set (quaternions: output ⊗ (conjugate(b) ⊗ a scaled by t)).
    static void AddScaledDifference(const ValueArray& a, const ValueArray& b, ValueArray& output, float weight,
                                    const ValueArrayMask& mask);

    RelativeArray<Float4> positions;
    RelativeArray<Float4> quaternions;
    RelativeArray<Float4> scales;
    RelativeArray<float> floats;
    RelativeArray<int32_t> integers;
    RelativeArray<uint8_t> booleans;
};
static_assert(sizeof(ValueArray) == 48);

// One byte per value (1: it takes part), in a single byte block; booleans and
// triggers have no mask.
struct ValueArrayMask
{
    static void Fill(ValueArrayMask& mask, uint8_t value);
    static void Clear(ValueArrayMask& mask) { Fill(mask, 0); }
    // Each array, the destination's counts.
    static void Copy(ValueArrayMask& destination, const ValueArrayMask& source);
    // destination[i] = destination[i] and other[i] below the destination's counts.
    static void And(ValueArrayMask& destination, const ValueArrayMask& other);
    static void Invert(ValueArrayMask& mask);

    RelativeArray<uint8_t> positions;
    RelativeArray<uint8_t> quaternions;
    RelativeArray<uint8_t> scales;
    RelativeArray<uint8_t> floats;
    RelativeArray<uint8_t> integers;
};
static_assert(sizeof(ValueArrayMask) == 40);

// One weight per value of the five masked kinds, in one block. The integer and
// float arrays stand the other way round from the mask; every operation names
// them by kind. The first link addresses the whole block (also when positions
// are empty), so ValueArraySchema::Destroy frees it.
struct ValueArrayWeights
{
    // Zero-filled; null when the allocator refuses.
    static ValueArrayWeights* Create(const ValueArraySchema& schema, BlobAllocator& allocator);
    // Every byte of the five arrays.
    static void Fill(ValueArrayWeights& weights, uint8_t byteValue);

    RelativeArray<float> positions;
    RelativeArray<float> quaternions;
    RelativeArray<float> scales;
    RelativeArray<float> integers;
    RelativeArray<float> floats;
};
static_assert(sizeof(ValueArrayWeights) == 40);

// Where a node's transform parts are in a value array (-1: not animated).
struct TransformValueBinding
{
    int32_t position = -1;
    int32_t rotation = -1;
    int32_t scale = -1;
};
static_assert(sizeof(TransformValueBinding) == 12);

// Entries per storage kind.
struct ValueCounts
{
    uint32_t positions = 0, quaternions = 0, scales = 0, floats = 0, integers = 0, booleans = 0;
};
ValueCounts CountValues(const ValueArraySchema& schema);
// The one block of a value array of these counts.
uint32_t ValueArrayBlockSize(const ValueCounts& counts);

// One block (alignment 64) from the allocator: header, then positions 0,
// quaternions identity, scales the identity scale, the rest 0.
ValueArray* CreateValueArray(const ValueArraySchema& schema, BlobAllocator& allocator);
// Its one block; null is ignored.
void FreeValueArray(ValueArray* values, BlobAllocator& allocator);

// Header, then one byte block (positions, quaternions, scales, floats, integers), all 0.
ValueArrayMask* CreateValueArrayMask(const ValueArraySchema& schema, BlobAllocator& allocator);
// The byte block, then the header; null is ignored.
void FreeValueArrayMask(ValueArrayMask* mask, BlobAllocator& allocator);

// The entry block, then the header; null is ignored.
void FreeValueArraySchema(ValueArraySchema* schema, BlobAllocator& allocator);
