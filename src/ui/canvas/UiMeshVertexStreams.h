#pragma once

#include "math/Color.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "text/layout/TextLayouter.h"

#include <cstdint>

// UI geometry in the two shapes scripts post-process it in: one record per
// vertex, or one array per attribute with an index list. Plain copies in
// single passes; the script bindings own the lists around them.

// Where the attribute arrays of a split go; each has room for the count.
struct UiMeshVertexStreamTargets
{
    Vector3* positions;
    Vector3* normals;
    PackedColor* colors;
    Vector2* uv0;
    Vector2* uv1;
    Vector4* tangents;
};

// The attribute arrays an assembly reads, each with its own length.
struct UiMeshVertexStreamSources
{
    const Vector3* positions;
    uint32_t positionCount;
    const Vector3* normals;
    uint32_t normalCount;
    const PackedColor* colors;
    uint32_t colorCount;
    const Vector2* uv0;
    uint32_t uv0Count;
    const Vector2* uv1;
    uint32_t uv1Count;
    const Vector4* tangents;
    uint32_t tangentCount;
};

// Every field of the count vertices into its attribute array, in vertex order.
void SplitUiMeshVertices(const UiMeshVertex* vertices, uint32_t count, const UiMeshVertexStreamTargets& out);

// 0, 1, ..., count - 1.
void BuildSequentialUiMeshIndices(int32_t* out, uint32_t count);

// Whether every index names an element of every attribute array (negative
// indices never do).
bool UiMeshVertexIndicesInRange(const UiMeshVertexStreamSources& sources, const int32_t* indices, uint32_t count);

// One vertex per index, vertex k from element indices[k] of each array; the
// indices must have passed UiMeshVertexIndicesInRange.
void AssembleUiMeshVertices(const UiMeshVertexStreamSources& sources, const int32_t* indices, uint32_t count,
                            UiMeshVertex* out);
