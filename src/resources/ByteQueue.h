#pragma once

#include "core/memory/Allocation.h"

#include <atomic>
#include <cstdint>

// Hand-over storage of the scene loader.
constexpr MemoryCategory kHandOverCategory = MemoryCategory(37);

// A queue of fixed-size items between one producer thread and one consumer
// thread: a list of power-of-two rings. When the write ring fills, the producer
// appends a ring as large as all rings together; the consumer frees emptied
// rings (never the last). An item that would wrap skips the ring's last bytes.
class ByteQueue
{
public:
    ByteQueue(uint32_t chunkSize, MemoryCategory category, uint32_t maxBytes = 0xFFFFFFFFu);
    ~ByteQueue();
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;

    // Producer: true when stored.
    bool Push(const void* item, uint32_t size);
    bool PushId(int32_t id) { return Push(&id, 4); }
    // Consumer: the next item in place, or null when no complete item waits.
    const void* Peek(uint32_t size);
    void Consume(uint32_t size);
    const int32_t* PopId() { return static_cast<const int32_t*>(Peek(4)); }
    void ConsumeId() { Consume(4); }

    uint32_t GetByteCount() const { return m_ByteCount.load(std::memory_order_acquire); }
    uint32_t GetCapacity() const { return m_Capacity.load(std::memory_order_acquire); }
    uint32_t GetChunkCount() const;

private:
    struct Chunk
    {
        uint8_t* storage;
        uint8_t ownsStorage;
        MemoryCategory category;
        uint32_t capacity;
        // The consumer's and the producer's counts sit on cache lines of their own.
        alignas(64) std::atomic<uint32_t> readCount;
        alignas(64) std::atomic<uint32_t> writeCount;
        std::atomic<Chunk*> next;
    };

    Chunk* NewChunk(uint32_t requested);
    static void FreeChunk(Chunk* chunk);
    bool IsFull(const Chunk* chunk) const;
    void AppendChunk();
    void ReleaseReadChunkIfEmpty();

    uint32_t m_MaxBytes;
    [[maybe_unused]] uint32_t m_ChunkSize;
    MemoryCategory m_Category;
    std::atomic<uint32_t> m_Capacity{0};
    // Padding keeps the shared count and each side's chunk pointer on lines of their own.
    [[maybe_unused]] uint8_t m_Pad0[64];
    std::atomic<uint32_t> m_ByteCount{0};
    [[maybe_unused]] uint8_t m_Pad1[64];
    Chunk* m_ReadChunk = nullptr;
    [[maybe_unused]] uint8_t m_Pad2[64];
    Chunk* m_WriteChunk = nullptr;
};
