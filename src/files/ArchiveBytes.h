#pragma once

#include "core/containers/String.h"
#include "core/memory/Allocation.h"

#include <cstdint>
#include <cstring>

// Byte helpers shared by the archive reader, writer and stream decoder. Archive
// numbers are big-endian.

inline uint32_t LoadBigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t LoadBigEndian64(const uint8_t* p)
{
    return (uint64_t(LoadBigEndian32(p)) << 32) | LoadBigEndian32(p + 4);
}
inline uint16_t LoadBigEndian16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}
inline void StoreBigEndian32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}
inline void StoreBigEndian64(uint8_t* p, uint64_t value)
{
    StoreBigEndian32(p, uint32_t(value >> 32));
    StoreBigEndian32(p + 4, uint32_t(value));
}
inline void StoreBigEndian16(uint8_t* p, uint16_t value)
{
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

// A byte buffer whose size comes from outside data: growing it answers false
// instead of ending the process when the memory cannot be had.
class ArchiveBytes
{
public:
    explicit ArchiveBytes(MemoryCategory category) : m_Category(category) {}
    ~ArchiveBytes() { Free(); }
    ArchiveBytes(const ArchiveBytes&) = delete;
    ArchiveBytes& operator=(const ArchiveBytes&) = delete;

    bool Resize(uint64_t size)
    {
        if (size > m_Capacity)
        {
            if (size > 0xFFFFFFF0ull)
                return false;
            void* block = ReallocateTagged(m_Data, uint32_t(size), 16, m_Category, kAllocateNullOnFailure, "",
                                           __LINE__);
            if (!block)
                return false;
            m_Data = static_cast<uint8_t*>(block);
            m_Capacity = uint32_t(size);
        }
        m_Size = uint32_t(size);
        return true;
    }
    bool Append(const void* bytes, uint64_t count)
    {
        const uint64_t at = m_Size;
        if (!Reserve(at + count))
            return false;
        if (count)
            std::memcpy(m_Data + at, bytes, count);
        m_Size = uint32_t(at + count);
        return true;
    }
    // Capacity for at least size bytes, growing by doubling.
    bool Reserve(uint64_t size)
    {
        if (size <= m_Capacity)
            return true;
        const uint32_t keep = m_Size;
        uint64_t want = m_Capacity ? uint64_t(m_Capacity) * 2 : 256;
        while (want < size)
            want *= 2;
        if (want > 0xFFFFFFF0ull)
            want = size;
        if (!Resize(want))
            return false;
        m_Size = keep;
        return true;
    }
    void Clear() { m_Size = 0; }
    void Free()
    {
        if (m_Data)
            FreeTagged(m_Data, m_Category);
        m_Data = nullptr;
        m_Size = m_Capacity = 0;
    }

    uint8_t* data() { return m_Data; }
    const uint8_t* data() const { return m_Data; }
    uint32_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }

private:
    MemoryCategory m_Category;
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
};

// Reads big-endian fields from bytes in memory. Each read answers 0, or 1 when
// the bytes run out (the caller decides whether that means "more needed" or
// "invalid"); a failed read moves nothing.
class ArchiveByteCursor
{
public:
    ArchiveByteCursor(const uint8_t* bytes, uint64_t size) : m_Bytes(bytes), m_Size(size) {}

    int Skip(uint64_t count)
    {
        if (Remaining() < count)
            return 1;
        m_Position += count;
        return 0;
    }
    int U16(uint16_t& out)
    {
        if (Remaining() < 2)
            return 1;
        out = LoadBigEndian16(m_Bytes + m_Position);
        m_Position += 2;
        return 0;
    }
    int U32(uint32_t& out)
    {
        if (Remaining() < 4)
            return 1;
        out = LoadBigEndian32(m_Bytes + m_Position);
        m_Position += 4;
        return 0;
    }
    int U64(uint64_t& out)
    {
        if (Remaining() < 8)
            return 1;
        out = LoadBigEndian64(m_Bytes + m_Position);
        m_Position += 8;
        return 0;
    }
    // A zero-terminated string; 1 when no terminator comes before the end or within limit bytes.
    int Text(String& out, uint64_t limit)
    {
        const uint64_t span = Remaining() < limit ? Remaining() : limit;
        const void* end = std::memchr(m_Bytes + m_Position, 0, size_t(span));
        if (!end)
            return 1;
        const size_t length = size_t(static_cast<const uint8_t*>(end) - (m_Bytes + m_Position));
        out.assign(reinterpret_cast<const char*>(m_Bytes + m_Position), length);
        m_Position += length + 1;
        return 0;
    }
    uint64_t Remaining() const { return m_Size - m_Position; }
    uint64_t Position() const { return m_Position; }

private:
    const uint8_t* m_Bytes;
    uint64_t m_Size;
    uint64_t m_Position = 0;
};
