/*
 * Appends bytes or zeros to one growable buffer whose size doubles as the write position, so the
 * padding in Align is simply a Write of zeros.
 */
#include "files/MemoryWriter.h"

#include <cstring>

namespace
{
constexpr uint32_t kMinimumGrowth = 4096;
}

MemoryWriter::MemoryWriter(MemoryCategory category) : m_Buffer(category, 0, kMinimumGrowth)
{
}

bool MemoryWriter::Reserve(uint32_t bytes)
{
    if (bytes <= m_Buffer.GetCapacity())
        return true;
    return m_Buffer.Grow(m_Buffer.GetSize(), bytes);
}

bool MemoryWriter::Write(const void* bytes, uint32_t size)
{
    const uint32_t start = m_Buffer.GetSize();
    if (size == 0)
        return true;
    if (uint64_t(start) + size > UINT32_MAX)
        return false;
    void* target = m_Buffer.AppendRecord(size, 1);
    if (!target)
        return false;
    if (bytes)
        std::memcpy(target, bytes, size);
    else
        std::memset(target, 0, size);
    return true;
}

bool MemoryWriter::Align(uint32_t alignment)
{
    // Position 13 with alignment 8: mask 7, (13 + 7) & ~7 = 16, so three zeros are written;
    // alignment 0 adds none.
    const uint32_t mask = alignment ? alignment - 1 : 0;
    const uint64_t aligned = (uint64_t(m_Buffer.GetSize()) + mask) & ~uint64_t(mask);
    return Write(nullptr, uint32_t(aligned - m_Buffer.GetSize()));
}
