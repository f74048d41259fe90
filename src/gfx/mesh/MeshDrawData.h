#pragma once

#include "core/containers/ReferenceBatch.h"
#include "gfx/mesh/MeshGpuBuffers.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/vertex/VertexFormatCache.h"

#include <cstdint>

class Mesh;

// Memory category of the extra buffer objects a draw record holds.
constexpr MemoryCategory kDrawExtraBufferCategory = MemoryCategory(16);

// A reference-counted device vertex buffer made outside the mesh (processor
// skinning output, a normal stream). Made with NewTagged in
// kDrawExtraBufferCategory; the last release frees it.
struct DrawExtraBuffer : DeviceSharedData
{
    DeviceBuffer* buffer = nullptr;
};
void RetainDrawExtraBuffer(DrawExtraBuffer* object);
void ReleaseDrawExtraBuffer(DrawExtraBuffer* object);

// The device features under which strips are drawn from their triangle list
// copy (and quads from their own indices).
constexpr int32_t kFeatureTriangulatedStrips = 4;
constexpr int32_t kFeatureTriangulatedStripsAlt = 5;

// The normal stream appended from extra buffer 2 is described by this format.
StaticVertexFormatHandle& GetNormalStreamFormat();

// What a draw node keeps of a mesh instead of the mesh: its own references to
// the blocks the draw reads, so the mesh may change or die before the draw
// runs (possibly on the render thread). Carved from the draw queue's chunks
// and released, not freed, when the queue is done with them.
struct MeshDrawData
{
    MeshSharedData* sharedData;
    MeshSharedData* additionalSharedData;
    MeshGpuBuffers* gpuBuffers;
    MeshGpuBuffers* additionalGpuBuffers;
    uint32_t value;
    DrawExtraBuffer* extra1;
    DrawExtraBuffer* extra2;

    // One reference on each block and extra object given; with a batch, the
    // mesh blocks' references are gathered there.
    static void Init(MeshDrawData& record, Mesh& mesh, Mesh* additional, uint32_t value,
                     DrawExtraBuffer* extra1, DrawExtraBuffer* extra2, ReferenceBatch* batch = nullptr);
    // Drops the six references.
    static void Release(MeshDrawData& record);

    bool FillDrawBuffers(uint32_t requestedChannels, DrawBufferSet& out, bool streamsOnly,
                         bool addNormalStream) const;
    // False when the buffers cannot be filled or the mesh has no section; an
    // index past the last section draws the last one.
    bool GetSectionDrawRange(uint32_t section, SectionDrawRange& range, uint32_t requestedChannels,
                             DrawBufferSet& out, bool streamsOnly) const;
};
