/*
 * Takes tagged memory in chunks, records each in a fixed table and frees them together. A cursor
 * cuts small records from one chunk until a request no longer fits, then takes another from its
 * pool. FreeAll does not reset cursors, so one that outlives the call must start a new chunk
 * before it allocates again.
 */
#include "core/memory/ChunkPool.h"

#include "core/log/LogMessage.h"

#include <algorithm>
#include <cstdio>

static void FormatBytesForPeople(uint64_t bytes, char* out, size_t outSize)
{
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 4)
    {
        value /= 1024.0;
        ++unit;
    }
    if (unit == 0)
        std::snprintf(out, outSize, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(out, outSize, "%.1f %s", value, units[unit]);
}

ChunkPool::ChunkPool(const char* name, MemoryCategory category)
    : m_Category(category), m_Name(name ? name : ""), m_Chunks(), m_Count(0)
{
}

ChunkPool::~ChunkPool()
{
    FreeAll();
}

void* ChunkPool::AllocateChunk(uint32_t size)
{
    // Once full, stop counting up so that endless failed requests cannot wrap the count.
    int32_t index = m_Count.load(std::memory_order_relaxed);
    // Several threads can pass this check together, so the index from fetch_add decides; it also
    // gives each caller its own slot.
    if (index < kChunkPoolMaxChunks)
        index = m_Count.fetch_add(1, std::memory_order_relaxed);
    if (index < kChunkPoolMaxChunks)
    {
        void* chunk = AllocateTaggedWithFlags(size, kChunkPoolChunkAlignment, m_Category, 0, __FILE__, __LINE__);
        // A null is stored too: the slot stays used up until FreeAll, which skips it.
        m_Chunks[index] = chunk;
        return chunk;
    }

    char capacity[32];
    FormatBytesForPeople(uint64_t(kChunkPoolMaxChunks) * kChunkCursorChunkSize, capacity, sizeof(capacity));
    char message[256];
    std::snprintf(message, sizeof(message), "Chunk pool '%s' is full: it holds at most %d chunks (%s)", m_Name,
                  kChunkPoolMaxChunks, capacity);
    LogMessage(message, 0, __FILE__, __LINE__, 1);
    return nullptr;
}

void ChunkPool::FreeAll()
{
    // Failed requests count too, so only the first slots hold chunks.
    int32_t count = std::min(m_Count.load(std::memory_order_relaxed), kChunkPoolMaxChunks);
    for (int32_t i = 0; i < count; ++i)
    {
        if (m_Chunks[i])
            FreeTagged(m_Chunks[i], m_Category);
        m_Chunks[i] = nullptr;
    }
    m_Count.store(0, std::memory_order_relaxed);
}

ChunkCursor::ChunkCursor(ChunkPool& pool) : m_Chunk(nullptr), m_Used(0), m_ChunkSize(0), m_Pool(&pool)
{
    StartChunk(kChunkCursorChunkSize);
}

void ChunkCursor::StartChunk(uint32_t size)
{
    m_Used = 0;
    m_Chunk = static_cast<char*>(m_Pool->AllocateChunk(size));
    m_ChunkSize = size;
}

// Kept out of line so the bump path stays small.
void* ChunkCursor::AllocateFromNewChunk(uint32_t size)
{
    // Widened so that rounding cannot wrap: 0xFFFFFFFD becomes 0x100000000 and is refused.
    uint64_t rounded = (uint64_t(size) + 3) & ~uint64_t(3);
    if (rounded > UINT32_MAX)
        return nullptr;
    uint32_t n = uint32_t(rounded);
    // A request for 40000 bytes gets a chunk of just that size, full at once. The tail of the
    // previous chunk is left unused.
    StartChunk(std::max(kChunkCursorChunkSize, n));
    if (!m_Chunk)
        return nullptr;
    m_Used = n;
    return m_Chunk;
}
