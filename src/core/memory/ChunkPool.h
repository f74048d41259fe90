#pragma once

#include "core/memory/Allocation.h"

#include <atomic>
#include <cstdint>

constexpr int32_t kChunkPoolMaxChunks = 8192;
constexpr uint32_t kChunkPoolChunkAlignment = 128;
constexpr uint32_t kChunkCursorChunkSize = 32768;

// Hands out large chunks of one memory category and frees them all at once.
// Chunks may be taken from several threads; FreeAll must not overlap them.
class ChunkPool
{
public:
    ChunkPool(const char* name, MemoryCategory category);
    ~ChunkPool();
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    // Null, after an error line, once the pool has handed out all its chunks.
    void* AllocateChunk(uint32_t size);
    void FreeAll();

    MemoryCategory GetCategory() const { return m_Category; }
    // Chunk requests since the last FreeAll, failed ones included.
    int32_t GetCount() const { return m_Count.load(std::memory_order_relaxed); }

private:
    MemoryCategory m_Category;
    const char* m_Name;
    void* m_Chunks[kChunkPoolMaxChunks];
    std::atomic<int32_t> m_Count;
};

// Bump allocation from the current chunk of a pool, for many small records of
// one pass that are never freed one by one. Belongs to one thread or job.
class ChunkCursor
{
public:
    explicit ChunkCursor(ChunkPool& pool);

    void StartChunk(uint32_t size);
    // n bytes rounded up to a multiple of 4; null when no chunk could be had.
    // A chunk that could not be had is empty, whatever size was asked for it.
    void* Allocate(uint32_t size)
    {
        uint64_t end = uint64_t(m_Used) + ((uint64_t(size) + 3) & ~uint64_t(3));
        if (!m_Chunk || end > m_ChunkSize) [[unlikely]]
            return AllocateFromNewChunk(size);
        void* result = m_Chunk + m_Used;
        m_Used = uint32_t(end);
        return result;
    }

    void* GetChunk() const { return m_Chunk; }
    uint32_t GetUsed() const { return m_Used; }
    uint32_t GetChunkSize() const { return m_ChunkSize; }

private:
    void* AllocateFromNewChunk(uint32_t size);

    char* m_Chunk;
    uint32_t m_Used;
    uint32_t m_ChunkSize;
    ChunkPool* m_Pool;
};
