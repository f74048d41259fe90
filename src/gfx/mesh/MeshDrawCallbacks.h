#pragma once

#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/DrawNode.h"

#include <cstdint>

class GraphicsDevice;

// The buffer list of a set as DrawBuffers takes it: the index buffer (when
// there is one) first, then the vertex streams; answers the count.
constexpr int32_t kMaxDrawBufferSetBuffers = 1 + kMaxDrawBufferStreams;
int32_t CollectDrawBuffers(const DrawBufferSet& set, DeviceBuffer** buffers, DeviceVertexStream* streams);
DeviceDrawRange ToDeviceDrawRange(const SectionDrawRange& range);

// Draws ranges of a buffer set: the index buffer (when there is one) first in
// the buffer list, then the vertex streams, with the set's declaration as the
// layout the device reads.
void DrawMeshBufferSet(GraphicsDevice& device, const DrawBufferSet& set, const SectionDrawRange* ranges,
                       int32_t rangeCount, uint32_t channels);

// The draw callbacks of nodes whose custom data is a MeshDrawData record: one
// section (the subset) of the node's mesh with the node's world matrix already set.
void MeshDrawCallback(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset);
// A run of such nodes: consecutive statically batched nodes of the same mesh
// whose buffers, topology and channels agree and whose index ranges follow each
// other become one range; every other node is drawn with its own world matrix.
void MeshDrawBatchCallback(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding);
// Gives back the node's draw record (the queue is done with it).
void MeshDrawCleanupCallback(DrawNodeQueue& queue, uint32_t nodeIndex);
