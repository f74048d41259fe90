/*
 * Fills the draw records that stand in for a mesh while a draw is queued, and turns a record into
 * the buffer set and index range of a draw. Init takes the references and Release gives them back;
 * in between, GetSectionDrawRange first runs FillDrawBuffers and then picks the range of one
 * section. FillDrawBuffers takes the mesh's own streams first, then the additional mesh's, then
 * the normal stream, and carries along a mask of the channels present and one of those requested.
 */
#include "gfx/mesh/MeshDrawData.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/mesh/Mesh.h"

#include <cstring>

namespace
{
StaticVertexFormatHandle s_NormalStreamFormat(1u << kVertexChannelNormal);

void ClearSet(DrawBufferSet& out)
{
    std::memset(static_cast<void*>(&out), 0, sizeof(out));
}
} // namespace

StaticVertexFormatHandle& GetNormalStreamFormat()
{
    return s_NormalStreamFormat;
}

void RetainDrawExtraBuffer(DrawExtraBuffer* object)
{
    // Relaxed order is enough to add a reference: the caller must already be keeping the object
    // alive.
    if (object)
        object->refCount.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseDrawExtraBuffer(DrawExtraBuffer* object)
{
    // The release that finds a count of 1 is the last one; acquire-release order makes other
    // threads' earlier writes to the object visible before it is deleted.
    if (object && object->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(object, kDrawExtraBufferCategory);
}

// Overwrites the fields without releasing what they held, so a filled record must go through
// Release before it is used again.
void MeshDrawData::Init(MeshDrawData& record, Mesh& mesh, Mesh* additional, uint32_t value,
                        DrawExtraBuffer* extra1, DrawExtraBuffer* extra2, ReferenceBatch* batch)
{
    record.sharedData = batch ? mesh.RetainSharedData(*batch) : mesh.RetainSharedData();
    record.gpuBuffers = batch ? mesh.RetainGpuBuffers(*batch) : mesh.RetainGpuBuffers();
    record.additionalSharedData =
        !additional ? nullptr : batch ? additional->RetainSharedData(*batch) : additional->RetainSharedData();
    record.additionalGpuBuffers =
        !additional ? nullptr : batch ? additional->RetainGpuBuffers(*batch) : additional->RetainGpuBuffers();
    record.value = value;
    RetainDrawExtraBuffer(extra1);
    RetainDrawExtraBuffer(extra2);
    record.extra1 = extra1;
    record.extra2 = extra2;
}

void MeshDrawData::Release(MeshDrawData& record)
{
    ReleaseSharedBlock(record.sharedData);
    ReleaseSharedBlock(record.additionalSharedData);
    ReleaseSharedBlock(record.gpuBuffers);
    ReleaseSharedBlock(record.additionalGpuBuffers);
    ReleaseDrawExtraBuffer(record.extra1);
    ReleaseDrawExtraBuffer(record.extra2);
    // With gpuBuffers null, FillDrawBuffers on a released record clears its output and returns
    // false.
    record.sharedData = record.additionalSharedData = nullptr;
    record.gpuBuffers = record.additionalGpuBuffers = nullptr;
    record.extra1 = record.extra2 = nullptr;
}

bool MeshDrawData::FillDrawBuffers(uint32_t requestedChannels, DrawBufferSet& out, bool streamsOnly,
                                   bool addNormalStream) const
{
    const VertexFormat* format = gpuBuffers ? gpuBuffers->GetVertexFormat() : nullptr;
    const uint32_t vertexCount = sharedData ? sharedData->vertexData.GetVertexCount() : 0;
    if (!format || vertexCount == 0)
    {
        ClearSet(out);
        return false;
    }
    uint32_t present = sharedData->vertexData.GetChannelMask();
    uint32_t requested = requestedChannels;
    // With streamsOnly the index buffer, stream count and declaration are not reset, so the caller
    // must hand in a set that is already initialised.
    if (!streamsOnly)
    {
        out.indexBuffer = gpuBuffers->GetIndexBuffer();
        out.streamCount = 0;
    }
    gpuBuffers->AppendStreamsTo(out);
    if (extra1)
    {
        // Replaces the buffer of stream 0 and keeps its stride.
        out.streams[0].buffer = extra1->buffer;
        if (out.streamCount < 1)
            out.streamCount = 1;
    }
    const VertexFormat* extraFormat = nullptr;
    if (additionalGpuBuffers && additionalGpuBuffers->AppendStreamsTo(out) > 0)
    {
        extraFormat = additionalGpuBuffers->GetVertexFormat();
        if (additionalSharedData)
            present |= additionalSharedData->vertexData.GetChannelMask();
    }
    // The normal stream needs a free slot among four; its channel goes into both masks so that the
    // declaration requested below covers it.
    if (addNormalStream && extra2 && out.streamCount < 4)
    {
        out.streams[out.streamCount] = {extra2->buffer, out.streams[0].stride};
        ++out.streamCount;
        extraFormat = s_NormalStreamFormat.GetFormat();
        present |= 1u << kVertexChannelNormal;
        requested |= 1u << kVertexChannelNormal;
    }
    if (!streamsOnly)
    {
        if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
            BindDefaultStreams(*device, out, int32_t(vertexCount), requested, present);
        out.declaration = format->GetDeviceDeclaration(requested, extraFormat);
    }
    return out.indexBuffer != nullptr || out.streamCount != 0;
}

bool MeshDrawData::GetSectionDrawRange(uint32_t section, SectionDrawRange& range, uint32_t requestedChannels,
                                       DrawBufferSet& out, bool streamsOnly) const
{
    if (!FillDrawBuffers(requestedChannels, out, streamsOnly, false))
        return false;
    const DynamicArray<MeshSection>& sections = sharedData->sections;
    // Without a section there is nothing to clamp to.
    if (sections.empty())
        return false;
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    const bool stripsTriangulated = device && (device->QueryFeature(kFeatureTriangulatedStrips) ||
                                               device->QueryFeature(kFeatureTriangulatedStripsAlt));
    // Without a device the flag is false.
    range = sharedData->GetClampedSection(section).GetDrawRange(stripsTriangulated);
    return true;
}
