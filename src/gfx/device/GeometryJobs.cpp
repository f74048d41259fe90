/*
 * Runs jobs that fill vertex and index memory, and gives that memory back when they are done.
 * Locked jobs write into ranges of device buffers, while dynamic ones share a single chunk that is
 * cut up by request. Both keep their fence and what they hold in the entry picked by the handle's
 * index, and End uses that record to wait first and then unlock or release. The registry remembers
 * one current chunk, so a dynamic schedule is to be ended before the next one replaces it.
 */
#include "gfx/device/GeometryJobs.h"

#include "app/GlobalJobQueue.h"
#include "app/ParallelJobs.h"
#include "gfx/device/GraphicsDevice.h"

#include <numeric>

namespace {

int32_t RoundUpToMultiple(int32_t value, int32_t multiple)
{
    // 120 with multiple 16 gives 135 / 16 * 16 = 128. A multiple of zero or less leaves the value
    // alone, which avoids dividing by zero.
    return multiple > 0 ? (value + multiple - 1) / multiple * multiple : value;
}

// A failed lock leaves the entry without the buffer and the output as it was.
void LockRange(GraphicsDevice& device, DeviceBuffer* buffer, int32_t offset, int32_t size, DeviceBuffer*& lockedBuffer,
               int32_t& lockedSize, void*& outData, int32_t& outSize)
{
    if (!buffer)
        return;
    void* data = device.LockBuffer(buffer, offset, size);
    if (!data)
        return;
    lockedBuffer = buffer;
    lockedSize = size;
    outData = data;
    outSize = size;
}

} // namespace

DynamicGeometryLayout ComputeDynamicGeometryLayout(const DynamicGeometryRequest* requests, int32_t count)
{
    DynamicGeometryLayout layout = {1, 0, 0, 0};
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t stride = requests[i].vertexStride;
        // A stride of zero would turn the common multiple into 0 and break the division after the
        // loop.
        if (stride > 0)
            layout.chunkStride = std::lcm(layout.chunkStride, stride);
        // Requests start at a multiple of their own stride, so an offset is a whole number of
        // vertices. Ten vertices of stride 12 take 120 bytes, padded to 128 for five of stride 16,
        // which end at 208. The chunk stride is then 48, and 208 bytes round up to 5 chunk
        // vertices.
        layout.vertexBytes = RoundUpToMultiple(layout.vertexBytes, stride) + stride * requests[i].vertexCount;
        layout.indexCount += requests[i].indexCount;
    }
    layout.chunkVertexCount = (layout.vertexBytes + layout.chunkStride - 1) / layout.chunkStride;
    return layout;
}

GeometryJobRegistry::GeometryJobRegistry() : m_Entries(kGraphicsDeviceCategory) {}

GeometryJobEntry& GeometryJobRegistry::EntryFor(uint32_t index)
{
    if (m_Entries.capacity() < kGeometryJobEntryReserve)
        m_Entries.Reserve(kGeometryJobEntryReserve);
    // End tells idle entries by their null buffers and zero counts, so new ones have to come up
    // initialised.
    if (index >= m_Entries.size())
        m_Entries.ResizeInitialized(index + 1);
    return m_Entries[index];
}

void GeometryJobRegistry::ScheduleLocked(GraphicsDevice& device, GeometryJobFunction function,
                                         GeometryJobRequest* requests, int32_t count)
{
    JobBatcher batcher(0, kGeometryJobBatchSize);
    m_Entries.Reserve(kGeometryJobEntryReserve);
    for (int32_t i = 0; i < count; ++i)
    {
        GeometryJobRequest& request = requests[i];
        GeometryJobEntry& entry = EntryFor(request.handle & kHandleIndexMask);
        // The locks come before the job is added, because the job finds its pointers in
        // request.output.
        LockRange(device, request.vertexBuffer, request.vertexOffset, request.vertexSize, entry.vertexBuffer,
                  entry.vertexSize, request.output->vertexData, request.output->vertexSize);
        LockRange(device, request.indexBuffer, request.indexOffset, request.indexSize, entry.indexBuffer,
                  entry.indexSize, request.output->indexData, request.output->indexSize);
        batcher.Add(entry.fence, function, request.output);
    }
    batcher.Kick();
}

void GeometryJobRegistry::ScheduleDynamic(GraphicsDevice& device, JobIterationFunction function, JobFunction combine,
                                          DynamicGeometryJobData* data, int32_t count, int32_t topology,
                                          DynamicVertexChunk& outChunk)
{
    if (!data)
        return;
    DynamicGeometryRequest* requests = data->requests;
    const DynamicGeometryLayout layout = ComputeDynamicGeometryLayout(requests, count);
    // outChunk stays as the caller passed it when nothing is needed or the device has no dynamic
    // buffer, so it has to come in empty: its pointers decide hasChunk.
    if (layout.chunkVertexCount != 0 || layout.indexCount != 0)
        if (DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer())
            buffer->GetChunk(layout.chunkStride, layout.chunkVertexCount, layout.indexCount, topology, outChunk);

    m_CurrentChunk = outChunk;
    GeometryJobEntry& entry = EntryFor(data->jobHandle & kHandleIndexMask);
    const bool hasChunk = outChunk.vertexData || outChunk.indexData;
    if (hasChunk)
    {
        // At least one of these is nonzero, which is how End knows that there is a chunk to
        // release.
        entry.dynamicVertexCount = layout.chunkVertexCount;
        entry.dynamicIndexCount = layout.indexCount;
    }

    int32_t vertexOffset = 0;
    int32_t indexPosition = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        DynamicGeometryRequest& request = requests[i];
        if (hasChunk)
            vertexOffset = RoundUpToMultiple(vertexOffset, request.vertexStride);
        // The offsets repeat the arithmetic of ComputeDynamicGeometryLayout and must stay in step
        // with it, or the last request could run past the chunk. A request without vertices, or
        // without a chunk, gets null.
        request.vertexData = request.vertexCount != 0 && outChunk.vertexData
                                 ? static_cast<uint8_t*>(outChunk.vertexData) + vertexOffset
                                 : nullptr;
        request.indexData = request.indexCount != 0 && outChunk.indexData
                                ? static_cast<uint16_t*>(outChunk.indexData) + indexPosition
                                : nullptr;
        indexPosition += request.indexCount;
        vertexOffset += request.vertexStride * request.vertexCount;
    }
    // Scheduled last, as the pointers written above have to be in place before a job runs.
    ScheduleParallelJob(entry.fence, function, data, static_cast<uint32_t>(count), combine, 0);
}

void GeometryJobRegistry::End(GraphicsDevice& device, uint32_t index)
{
    if (index >= m_Entries.size())
        return;
    GeometryJobEntry& entry = m_Entries[index];
    if (entry.vertexBuffer || entry.indexBuffer)
    {
        // Jobs may still be writing into the locked memory, so the wait has to come before the
        // unlock.
        if (!entry.fence.IsEmpty())
            WaitForJobGroup(entry.fence);
        if (entry.vertexBuffer)
            device.UnlockBuffer(entry.vertexBuffer, entry.vertexSize);
        if (entry.indexBuffer)
            device.UnlockBuffer(entry.indexBuffer, entry.indexSize);
        // Cleared so that another End of this entry does not unlock twice.
        entry.vertexBuffer = nullptr;
        entry.indexBuffer = nullptr;
    }
    else
    {
        // Jobs whose chunk got no memory still run (they let go of what they
        // hold): they are waited for as well.
        if (!entry.fence.IsEmpty())
            WaitForJobGroup(entry.fence);
        if (entry.dynamicVertexCount == 0 && entry.dynamicIndexCount == 0)
            return;
        DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
        // A chunk of an earlier frame was already taken back.
        if (buffer && buffer->IsChunkValid(m_CurrentChunk))
        {
            // Reports the full reserved counts, not a tally of what the jobs wrote.
            buffer->ReleaseChunk(m_CurrentChunk, entry.dynamicVertexCount, entry.dynamicIndexCount);
            m_CurrentChunk = DynamicVertexChunk();
        }
        // With both counts at zero, a repeated End returns early.
        entry.dynamicVertexCount = 0;
        entry.dynamicIndexCount = 0;
    }
}

void GeometryJobRegistry::EndAll(GraphicsDevice& device, HandlePool& handles)
{
    for (uint32_t i = 0; i < m_Entries.size(); ++i)
        End(device, i);
    // Handles go back last, after the entries have been waited for, so a reused index does not
    // meet work still running.
    handles.FreeAll();
}
