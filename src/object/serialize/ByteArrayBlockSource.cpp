/*
 * Serves 256-byte blocks over one byte array, so code that reads or writes by blocks can work in
 * memory. The reading side hands out pointers straight into the array, while the writing side
 * grows it as higher blocks are locked. Finish must come last, since it cuts off the unused tail
 * of the final block and tells whether memory ran out on the way.
 */
#include "object/serialize/ByteArrayBlockSource.h"

#include <algorithm>
#include <cstring>

bool ByteArrayBlockSource::ReadDirect(void* destination, uint32_t position, uint32_t size)
{
    // The test on position keeps the unsigned subtraction from wrapping. With 10 bytes held,
    // position 8 and size 4, two bytes are copied, two are zeroed and the result is false.
    const uint32_t have = position < m_Bytes.size() ? std::min(size, m_Bytes.size() - position) : 0;
    if (have)
        std::memcpy(destination, m_Bytes.data() + position, have);
    if (have < size)
        std::memset(static_cast<uint8_t*>(destination) + have, 0, size - have);
    return have == size;
}

bool ByteArrayBlockSource::LockBlock(int32_t index, uint8_t*& start, uint8_t*& end)
{
    const int64_t first = int64_t(index) * kByteArrayBlockSize;
    const int64_t available = int64_t(m_Bytes.size()) - first;
    // A block past the end holds no bytes; the reader's range checks report reads there.
    start = const_cast<uint8_t*>(m_Bytes.data()) + first;
    end = start + std::clamp<int64_t>(available, 0, kByteArrayBlockSize);
    return true;
}

void ByteArrayBlockCache::LockBlock(int32_t index, uint8_t*& start, uint8_t*& end)
{
    const uint32_t needed = uint32_t(index + 1) * kByteArrayBlockSize;
    // With a capacity of 512 and index 2, needed is 768 and the capacity becomes 1024, so block 3
    // needs no further Reserve.
    if (m_Bytes.capacity() < needed)
        m_Bytes.Reserve(std::max(needed, m_Bytes.capacity() * 2));
    if (m_Bytes.size() < needed)
        m_Bytes.ResizeUninitialized(needed);
    if (m_Bytes.size() < needed)
    {
        // Out of memory: the writer gets a scratch block, and Finish reports the loss.
        static thread_local uint8_t scratch[kByteArrayBlockSize];
        start = scratch;
        m_Failed = true;
    }
    else
        start = m_Bytes.data() + uint32_t(index) * kByteArrayBlockSize;
    end = start + kByteArrayBlockSize;
}

bool ByteArrayBlockCache::Finish(uint32_t finalSize)
{
    if (m_Bytes.size() < finalSize)
        m_Failed = true;
    m_Bytes.ResizeUninitialized(std::min(finalSize, m_Bytes.size()));
    if (m_Bytes.capacity() != m_Bytes.size())
    {
        DynamicArray<uint8_t> fitted(m_Bytes);
        m_Bytes.Free();
        m_Bytes = fitted;
    }
    return !m_Failed;
}
