#pragma once

#include "gfx/device/DeviceTypes.h"
#include "gfx/mesh/MeshDrawData.h"
#include "ui/canvas/CanvasBatches.h"

#include <cstdint>

class GraphicsDevice;

// The channels of the output vertex (position, normal, colour, both UVs,
// tangent): one stream of UiMeshVertex records.
constexpr uint32_t kCanvasOutputChannels = 0x9f;
// The holders of the canvas's device buffers.
constexpr MemoryCategory kCanvasBufferHolderCategory = MemoryCategory(16);
// Below this length of the matrix's first column normals are not rescaled.
constexpr float kCanvasNormalScaleTolerance = 1.0e-5f;

// A reference-counted device buffer of a canvas: the canvas holds one
// reference, every draw node made from its batches another, so a buffer that
// an earlier frame's draws still read is never written; the last release
// deletes the device buffer.
struct CanvasBufferHolder : DrawExtraBuffer
{
    ~CanvasBufferHolder() override;
};

// The state record of one geometry job: the device writes the mapped memory
// into output (the job's data pointer is the record itself). The job owns the
// build's records and frees them with itself; it names an element whose mesh
// it cannot read in the batch state, which outlives it (every clear and
// rebuild ends the job first).
struct CanvasGeometryJob
{
    GeometryJobOutput output;
    JobGroup fence;
    CanvasBuildResult* result;
    InstanceId* unreadableElement;
    bool linear;
    bool swapRedBlue;
};

// The output layout made once, and both buffers sized for the totals; a holder
// that draws of an earlier frame still share is replaced, not written.
void CanvasEnsureBuffers(GraphicsDevice& device, CanvasBatchState& state, int32_t vertexTotal, int32_t indexTotal);
// Hands the device the job that writes the last build's vertices and indices
// into the canvas's buffers once the batch chain has finished, and with it the
// build's records.
void CanvasScheduleGeometry(GraphicsDevice& device, CanvasBatchState& state, int32_t vertexTotal,
                            int32_t indexTotal);
// Waits for the pending geometry job and unmaps the buffers.
void CanvasEndGeometry(CanvasBatchState& state);
// Lets go of both buffers (the draw nodes keep theirs).
void CanvasReleaseBuffers(CanvasBatchState& state);

// The device callback: waits for the fence, writes every enabled range, frees
// the build's records and the job record. data is the CanvasGeometryJob.
void CanvasWriteGeometry(void* data);
// Converts one range into UiMeshVertex records from output position
// firstOutput on; true when every channel could be read as expected.
bool CanvasConvertVertices(const CanvasVertexRange& range, UiMeshVertex* out, uint32_t firstOutput, bool linear,
                           bool swapRedBlue);
// The output vertices and indices of every enabled range of a build, in order.
void CanvasWriteRanges(const CanvasBuildResult& result, UiMeshVertex* vertices, uint16_t* indices, bool linear,
                       bool swapRedBlue, InstanceId* unreadableElement);
