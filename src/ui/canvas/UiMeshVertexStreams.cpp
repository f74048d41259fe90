/*
 * Copies UI vertices between one record per vertex and one array per attribute. Splitting keeps
 * vertex order, so sequential indices over the split arrays rebuild the same vertices. Assembly
 * follows its index list without testing it, which is why the range check has to come first.
 */
#include "ui/canvas/UiMeshVertexStreams.h"

#include <cstring>
#include <initializer_list>

// Tangents are copied as raw bytes between a float array and a Vector4, so both must have the same
// size.
static_assert(sizeof(Vector4) == sizeof(UiMeshVertex::tangent));
static_assert(sizeof(PackedColor) == 4);

void SplitUiMeshVertices(const UiMeshVertex* vertices, uint32_t count, const UiMeshVertexStreamTargets& out)
{
    // One pass per attribute: each loop streams one output array, which the
    // compiler turns into plain strided loads and contiguous stores.
    for (uint32_t i = 0; i < count; ++i)
        out.positions[i] = vertices[i].position;
    for (uint32_t i = 0; i < count; ++i)
        out.normals[i] = vertices[i].normal;
    for (uint32_t i = 0; i < count; ++i)
        out.colors[i] = vertices[i].color;
    for (uint32_t i = 0; i < count; ++i)
        out.uv0[i] = vertices[i].uv0;
    for (uint32_t i = 0; i < count; ++i)
        out.uv1[i] = vertices[i].uv1;
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(&out.tangents[i], vertices[i].tangent, sizeof(Vector4));
}

void BuildSequentialUiMeshIndices(int32_t* out, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        out[i] = int32_t(i);
}

bool UiMeshVertexIndicesInRange(const UiMeshVertexStreamSources& sources, const int32_t* indices, uint32_t count)
{
    // The shortest array sets the limit: if one of them is empty, every index is refused, though
    // an empty index list still passes.
    uint32_t limit = sources.positionCount;
    for (uint32_t length : {sources.normalCount, sources.colorCount, sources.uv0Count, sources.uv1Count,
                            sources.tangentCount})
        limit = length < limit ? length : limit;
    // The cast turns -1 into 4294967295, so one comparison covers both ends.
    for (uint32_t k = 0; k < count; ++k)
        if (uint32_t(indices[k]) >= limit)
            return false;
    return true;
}

void AssembleUiMeshVertices(const UiMeshVertexStreamSources& sources, const int32_t* indices, uint32_t count,
                            UiMeshVertex* out)
{
    // Repeated indices are allowed and give repeated vertices.
    for (uint32_t k = 0; k < count; ++k)
    {
        const uint32_t i = uint32_t(indices[k]);
        UiMeshVertex& v = out[k];
        v.position = sources.positions[i];
        v.normal = sources.normals[i];
        v.color = sources.colors[i];
        v.uv0 = sources.uv0[i];
        v.uv1 = sources.uv1[i];
        std::memcpy(v.tangent, &sources.tangents[i], sizeof(Vector4));
    }
}
