/*
 * Carries items from one producer thread to one consumer thread through a linked list of rings,
 * without locks. Push copies an item into the last ring and publishes it by advancing that ring's
 * writeCount; Peek hands out the item in place in the first ring, and Consume gives its bytes back
 * by advancing readCount. Each side stores only its own count and chunk pointer, and the release
 * stores pair with the other side's acquire loads. Both sides must use the same item sizes in the
 * same order, because skipped bytes are recognised by size alone.
 */
#include "resources/ByteQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

// 20 becomes 32, and 0 becomes 1. The bound at 0x80000000 stops the shift from reaching zero,
// which would loop forever.
uint32_t RoundUpToPowerOfTwo(uint32_t value)
{
    uint32_t result = 1;
    while (result < value && result < 0x80000000u)
        result <<= 1;
    return result;
}

} // namespace

ByteQueue::ByteQueue(uint32_t chunkSize, MemoryCategory category, uint32_t maxBytes)
    : m_MaxBytes(maxBytes), m_ChunkSize(chunkSize), m_Category(category)
{
    // Both sides start on the same ring. If its allocation fails both pointers stay null, and Push
    // and Peek then report failure.
    m_ReadChunk = m_WriteChunk = NewChunk(chunkSize);
    if (m_WriteChunk)
        m_Capacity.store(m_WriteChunk->capacity);
}

// Neither thread may still use the queue here; rings already released lie before m_ReadChunk, so
// the walk meets the remaining ones.
ByteQueue::~ByteQueue()
{
    for (Chunk* chunk = m_ReadChunk; chunk;)
    {
        Chunk* next = chunk->next.load();
        FreeChunk(chunk);
        chunk = next;
    }
}

ByteQueue::Chunk* ByteQueue::NewChunk(uint32_t requested)
{
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(Chunk)), alignof(Chunk), m_Category, 0, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    const uint32_t capacity = RoundUpToPowerOfTwo(std::max<uint32_t>(requested, 16));
    void* storage = AllocateTaggedWithFlags(capacity, 16, m_Category, 0, __FILE__, __LINE__);
    if (!storage)
    {
        FreeTagged(block, m_Category);
        return nullptr;
    }
    Chunk* chunk = new (block) Chunk();
    chunk->storage = static_cast<uint8_t*>(storage);
    chunk->ownsStorage = 1;
    chunk->category = m_Category;
    chunk->capacity = capacity;
    chunk->readCount.store(0);
    chunk->writeCount.store(0);
    chunk->next.store(nullptr);
    return chunk;
}

void ByteQueue::FreeChunk(Chunk* chunk)
{
    const MemoryCategory category = chunk->category;
    if (chunk->ownsStorage)
        FreeTagged(chunk->storage, category);
    chunk->~Chunk();
    FreeTagged(chunk, category);
}

// Asked by the producer: the consumer can only make room meanwhile, so "not full" stays true while
// "full" may be outdated.
bool ByteQueue::IsFull(const Chunk* chunk) const
{
    return chunk->writeCount.load(std::memory_order_relaxed) -
               chunk->readCount.load(std::memory_order_acquire) ==
           chunk->capacity;
}

void ByteQueue::AppendChunk()
{
    if (!IsFull(m_WriteChunk) || GetByteCount() == m_MaxBytes)
        return;
    // The total capacity is the size asked for, so with no ring released 16 bytes grow by 16, then
    // by 32.
    Chunk* chunk = NewChunk(GetCapacity());
    if (!chunk)
        return;
    m_Capacity.fetch_add(chunk->capacity, std::memory_order_acq_rel);
    // The last touch of the old ring: once the consumer sees the link it may empty and free that
    // ring.
    m_WriteChunk->next.store(chunk, std::memory_order_release);
    m_WriteChunk = chunk;
}

uint32_t ByteQueue::GetChunkCount() const
{
    uint32_t count = 0;
    for (const Chunk* chunk = m_ReadChunk; chunk; chunk = chunk->next.load(std::memory_order_acquire))
        ++count;
    return count;
}

bool ByteQueue::Push(const void* item, uint32_t size)
{
    if (!m_WriteChunk)
        return false;
    for (;;)
    {
        Chunk* chunk = m_WriteChunk;
        const uint32_t write = chunk->writeCount.load(std::memory_order_relaxed);
        // The counts run on and wrap at 2^32; the unsigned difference stays right, and the
        // power-of-two capacity lets a mask give the offset.
        const uint32_t used = write - chunk->readCount.load(std::memory_order_acquire);
        const uint32_t free = chunk->capacity - used;
        const uint32_t contiguous = chunk->capacity - (write & (chunk->capacity - 1));
        // Without a limit the queued bytes never need reading here.
        const uint32_t room = m_MaxBytes == 0xFFFFFFFFu ? 0xFFFFFFFFu : m_MaxBytes - GetByteCount();
        const uint32_t k = std::min({size, contiguous, free, room});
        if (k == 0)
            return false;
        // With capacity 16, both counts at 12 and a 6-byte item, k is 4: the count moves to 16 and
        // the item lands at offset 0.
        if (k < size)
        {
            // The ring's tail is too short for the item: skip it.
            chunk->writeCount.store(write + k, std::memory_order_release);
            m_ByteCount.fetch_add(k, std::memory_order_acq_rel);
            AppendChunk();
            continue;
        }
        std::memcpy(chunk->storage + (write & (chunk->capacity - 1)), item, size);
        chunk->writeCount.store(write + size, std::memory_order_release);
        m_ByteCount.fetch_add(size, std::memory_order_acq_rel);
        AppendChunk();
        return true;
    }
}

// The link is read before writeCount: once it is set the producer writes no more here, so equal
// counts mean finished.
void ByteQueue::ReleaseReadChunkIfEmpty()
{
    Chunk* chunk = m_ReadChunk;
    Chunk* next = chunk->next.load(std::memory_order_acquire);
    if (!next ||
        chunk->readCount.load(std::memory_order_relaxed) != chunk->writeCount.load(std::memory_order_acquire))
        return;
    m_Capacity.fetch_sub(chunk->capacity, std::memory_order_acq_rel);
    m_ReadChunk = next;
    FreeChunk(chunk);
}

const void* ByteQueue::Peek(uint32_t size)
{
    if (!m_ReadChunk)
        return nullptr;
    for (;;)
    {
        Chunk* chunk = m_ReadChunk;
        const uint32_t read = chunk->readCount.load(std::memory_order_relaxed);
        const uint32_t available = chunk->writeCount.load(std::memory_order_acquire) - read;
        const uint32_t contiguous = chunk->capacity - (read & (chunk->capacity - 1));
        const uint32_t k = std::min({size, available, contiguous});
        if (k == 0)
        {
            // An emptied ring with a successor: the items go on there.
            if (chunk->next.load(std::memory_order_acquire) && available == 0)
            {
                ReleaseReadChunkIfEmpty();
                if (m_ReadChunk != chunk)
                    continue;
            }
            return nullptr;
        }
        // Mirrors the skip in Push: at count 12 of 16 a 6-byte item cannot start, so 4 bytes are
        // dropped.
        if (k < size)
        {
            chunk->readCount.store(read + k, std::memory_order_release);
            m_ByteCount.fetch_sub(k, std::memory_order_acq_rel);
            ReleaseReadChunkIfEmpty();
            continue;
        }
        return chunk->storage + (read & (chunk->capacity - 1));
    }
}

// Call only after Peek returned an item, with the same size; the pointer is dead afterwards, as
// its ring may be reused or freed.
void ByteQueue::Consume(uint32_t size)
{
    Chunk* chunk = m_ReadChunk;
    chunk->readCount.store(chunk->readCount.load(std::memory_order_relaxed) + size,
                           std::memory_order_release);
    m_ByteCount.fetch_sub(size, std::memory_order_acq_rel);
    ReleaseReadChunkIfEmpty();
}
