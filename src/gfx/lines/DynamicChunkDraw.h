#pragma once

#include "gfx/device/DeviceTypes.h"
#include "math/Matrix4x4.h"

#include <cstdint>

class StaticVertexFormatHandle;
struct BatchDrawRequest;
struct DrawNode;

// Where a renderer's strip was last built: the chunk of the dynamic vertex
// buffer (shared by every renderer of one build), this renderer's byte offset
// in it, the camera it was built for, and the vertex count actually written
// (0 when nothing was), which the draw uses rather than a recount of points
// that may have changed since.
struct DynamicChunkGeometryCache
{
    DynamicChunk chunk;
    uint32_t vertexByteOffset = 0;
    Matrix4x4 worldToView;
    Matrix4x4 viewProjection;
    uint32_t cullingMask = 0;
    uint32_t builtVertexCount = 0;
};

// The custom data of a dynamic-chunk draw node: the cache record, then the
// vertex count to draw.
struct DynamicChunkNodeData
{
    DynamicChunkGeometryCache cache;
    uint32_t vertexCount;
};

// Batch keys of the nodes: (renderer kind << 16) | 1.
constexpr uint32_t DynamicChunkBatchKey(uint32_t kind)
{
    return (kind << 16) | 1u;
}

// Position, colour and one texture coordinate pair, 24 bytes.
StaticVertexFormatHandle& GetStripVertexFormat();

// Whether the cache holds vertices of this frame for that camera (bitwise
// equal matrices and mask).
bool IsGeometryCacheCurrent(const DynamicChunkGeometryCache& cache, const DynamicVertexBuffer& buffer,
                            const Matrix4x4& worldToView, const Matrix4x4& viewProjection, uint32_t cullingMask);

// Draw callbacks of the nodes: the identity world matrix, then the node's
// range of its chunk as a triangle strip; the batched one draws the ranges
// that share a chunk in one device draw.
void DrawDynamicChunkNode(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset);
void DrawDynamicChunkNodes(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding);
