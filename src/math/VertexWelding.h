#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"

#include <cstdint>

// Merges vertices that share a position (and, when attributes are given,
// matching attributes) and rewrites a 16-bit index buffer to the merged
// vertices, so that a mesh handed to physics has no duplicates.

// Eight words per vertex: words 0..3 are floats compared within
// kWeldAttributeTolerance, words 4..7 must match bit for bit.
struct WeldAttributeRecord
{
    uint32_t words[8];
};
constexpr float kWeldAttributeTolerance = 1e-4f;
// The remap and the index buffer hold 16-bit vertex numbers.
constexpr uint32_t kWeldMaxVertices = 65536;

// True when at least one vertex was merged: positions (and attributes) shrink
// to the kept vertices and every index i becomes remap[i]. False leaves
// positions, attributes and indices as they were: no duplicate, or input that
// cannot be welded (more than kWeldMaxVertices vertices, an attribute array of
// another length, an index past the vertices; those are logged).
bool WeldVertices(DynamicArray<Vector3>& positions, DynamicArray<WeldAttributeRecord>& attributes,
                  DynamicArray<uint16_t>& indices, DynamicArray<uint16_t>& remap);
bool WeldVerticesByPosition(DynamicArray<Vector3>& positions, DynamicArray<uint16_t>& indices,
                            DynamicArray<uint16_t>& remap);

// The smallest power of two not below the vertex count (1 for none).
uint32_t WeldTableSize(uint32_t vertexCount);
