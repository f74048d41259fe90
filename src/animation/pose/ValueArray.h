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

struct ValueArraySchema
{
    RelativeArray<ValueSchemaEntry> entries;
};
static_assert(sizeof(ValueArraySchema) == 8);

// The values of one schema, one array per kind; booleans and triggers share the
// byte array. The header and all arrays lie in one block.
struct ValueArray
{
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
    RelativeArray<uint8_t> positions;
    RelativeArray<uint8_t> quaternions;
    RelativeArray<uint8_t> scales;
    RelativeArray<uint8_t> floats;
    RelativeArray<uint8_t> integers;
};
static_assert(sizeof(ValueArrayMask) == 40);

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
// Every byte of the five arrays.
void SetValueArrayMask(ValueArrayMask& mask, uint8_t value);

// The entry block, then the header; null is ignored.
void FreeValueArraySchema(ValueArraySchema* schema, BlobAllocator& allocator);
