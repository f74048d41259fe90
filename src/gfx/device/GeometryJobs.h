#pragma once

#include "app/JobQueue.h"
#include "core/memory/DynamicArray.h"
#include "core/memory/HandlePool.h"
#include "gfx/device/DeviceTypes.h"

#include <cstdint>

// At most this many locked geometry jobs go to the queue in one submission.
constexpr int32_t kGeometryJobBatchSize = 64;
constexpr uint32_t kGeometryJobEntryReserve = 128;

struct GeometryJobEntry
{
    DeviceBuffer* vertexBuffer;
    DeviceBuffer* indexBuffer;
    int32_t vertexSize;
    int32_t indexSize;
    JobGroup fence;
    // In units of the chunk stride.
    int32_t dynamicVertexCount;
    int32_t dynamicIndexCount;
};

// Where the vertices and indices of the requests of one dynamic schedule go.
struct DynamicGeometryLayout
{
    int32_t chunkStride;
    int32_t vertexBytes;
    int32_t chunkVertexCount;
    int32_t indexCount;
};
DynamicGeometryLayout ComputeDynamicGeometryLayout(const DynamicGeometryRequest* requests, int32_t count);

// The geometry jobs of one device, by the 24-bit index of their handle. Runs on
// the thread that owns the device; the jobs write only into their ranges.
class GeometryJobRegistry
{
public:
    GeometryJobRegistry();

    void ScheduleLocked(GraphicsDevice& device, GeometryJobFunction function, GeometryJobRequest* requests,
                        int32_t count);
    void ScheduleDynamic(GraphicsDevice& device, JobIterationFunction function, JobFunction combine,
                         DynamicGeometryJobData* data, int32_t count, int32_t topology, DynamicVertexChunk& outChunk);
    void End(GraphicsDevice& device, uint32_t index);
    void EndAll(GraphicsDevice& device, HandlePool& handles);

    const DynamicVertexChunk& GetCurrentChunk() const { return m_CurrentChunk; }
    uint32_t GetEntryCount() const { return m_Entries.size(); }

private:
    GeometryJobEntry& EntryFor(uint32_t index);

    DynamicArray<GeometryJobEntry> m_Entries;
    DynamicVertexChunk m_CurrentChunk;
};
