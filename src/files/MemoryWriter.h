#pragma once

#include "core/containers/GrowableByteBuffer.h"
#include "core/memory/Allocation.h"

#include <cstdint>

// A write stream into memory: bytes appended at a position that only moves
// forward, over a growable byte buffer of the writer's memory category.
// Writers of one contiguous image reserve its measured size first, so that the
// buffer does not move while they patch what they wrote.
class MemoryWriter
{
public:
    static constexpr MemoryCategory kDefaultCategory = MemoryCategory(68);

    explicit MemoryWriter(MemoryCategory category = kDefaultCategory);
    MemoryWriter(const MemoryWriter&) = delete;
    MemoryWriter& operator=(const MemoryWriter&) = delete;

    // Room for at least bytes in all, without changing the position. False
    // when the memory could not be had.
    bool Reserve(uint32_t bytes);
    // Appends size bytes (null writes zeros). False, with nothing written,
    // when the buffer could not grow.
    bool Write(const void* bytes, uint32_t size);
    // Zeros up to the next multiple of alignment (a power of two).
    bool Align(uint32_t alignment);

    uint32_t GetPosition() const { return m_Buffer.GetSize(); }
    unsigned char* GetData() const { return m_Buffer.GetData(); }
    MemoryCategory GetCategory() const { return m_Buffer.GetCategory(); }
    // Forgets what was written; the storage stays.
    void Clear() { m_Buffer.Clear(); }

private:
    GrowableByteBuffer m_Buffer;
};
