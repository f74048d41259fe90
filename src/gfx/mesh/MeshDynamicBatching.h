#pragma once

#include "gfx/mesh/MeshSharedData.h"
#include "gfx/view/DrawNode.h"

#include <cstdint>

class GraphicsDevice;

// Small meshes drawn together: their vertices transformed on the processor
// into the device's dynamic vertex buffer by job threads, then drawn as one
// with an identity world matrix.

// The limits of one mesh and of one batch.
constexpr uint32_t kDynamicBatchMaxMeshVertices = 300;
constexpr uint32_t kDynamicBatchMaxMeshAttributes = 900;
constexpr uint32_t kDynamicBatchMaxSectionIndices = 32000;
constexpr uint32_t kDynamicBatchMaxVertices = 65535;
constexpr uint32_t kDynamicBatchMaxIndices = 32000;
constexpr int32_t kDynamicBatchItemsPerJob = 64;
constexpr int32_t kDynamicBatchMinVerticesPerJob = 4000;
// The index total of the joined static-batch sections drawn in one call.
constexpr uint32_t kStaticBatchMaxIndices = 64000;

// The batch kinds the device is told around batched draws.
constexpr int32_t kBatchKindNone = 0;
constexpr int32_t kBatchKindStatic = 1;
constexpr int32_t kBatchKindDynamic = 2;

// Whether the processor can transform vertices of the layout: position,
// normal and tangent absent or 32-bit floats (3, 3 and 4 wide), the byte
// sizes of the texture coordinates a multiple of 4, and, for our one-pass
// kernel, normal and tangent in the position's stream and the colour and
// texture coordinates packed one after the other in one stream.
bool IsCpuTransformableLayout(const VertexChannelLayout& layout);
// The mesh has processor-side vertices, at most 300 of them, at most 900
// attributes for the requested channels, and a transformable layout.
bool CanDynamicBatchMesh(uint32_t channelMask, uint32_t vertexCount, const MeshSharedData& mesh);
// For every channel 2 to 6 in the mask, the mesh's format and dimension
// equal the reference's.
bool HaveSameChannelFormats(uint32_t channelMask, const MeshSharedData& mesh, const VertexChannelLayout& reference);
// Among bits 2 to 6 of the mask, every bit from the lowest set one to the
// highest set one.
uint32_t ExpandBatchChannelMask(uint32_t channelMask);

// Copies count 16-bit indices, each moved by toVertex - fromVertex. Strips
// are joined: one after an earlier one (previousLast, its last index, not -1)
// first gets the degenerate pair (that index, then the first new one), and a
// strip of odd count ends with its last index once more, so that the next
// keeps the winding. Answers the indices written.
int32_t AppendIndicesWithOffset(uint16_t* destination, const uint16_t* source, int32_t count, int32_t fromVertex,
                                int32_t toVertex, bool joinStrip, int32_t previousLast);
// The indices a section of count indices takes in a batch: quads as two
// triangles each, a joined strip with its degenerate pair and odd repeat.
int32_t BatchedIndexCount(uint32_t topology, int32_t count, bool joined);

// Draws the items (all passing CanDynamicBatchMesh with the same channels and
// formats) as dynamic batches, each below 32,000 indices.
void DrawDynamicBatch(GraphicsDevice& device, const DrawNode* nodes, const BatchItem* items, int32_t count,
                      uint32_t channelMask, uint32_t availableMask, const VertexChannelLayout& layout,
                      uint32_t topology);
