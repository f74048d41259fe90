#pragma once

#include "core/memory/DynamicArray.h"
#include "files/BlockCache.h"

#include <cstdint>

// Object data in memory: 256-byte blocks over one byte array, written through a
// BlockCacheWriter on a ByteArrayBlockCache and read back through a
// BlockCacheReader on a ByteArrayBlockSource.
constexpr uint32_t kByteArrayBlockSize = 256;

// Reading: block i is [256 i, min (256 (i + 1), size)) of the array.
class ByteArrayBlockSource : public BlockSource
{
public:
    explicit ByteArrayBlockSource(const DynamicArray<uint8_t>& bytes) : m_Bytes(bytes) {}

    // The bytes are contiguous: one copy instead of one per block.
    bool ReadDirect(void* destination, uint32_t position, uint32_t size) override;
    bool LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) override;
    void UnlockBlock(int32_t) override {}
    uint32_t GetBlockSize() override { return kByteArrayBlockSize; }
    void GetName(String& out) override { out = "memory"; }
    uint32_t GetSize() override { return m_Bytes.size(); }
    const uint8_t* GetData() override { return m_Bytes.data(); }
    const uint8_t* GetContiguousBytes() override { return m_Bytes.data(); }

private:
    const DynamicArray<uint8_t>& m_Bytes;
};

// Writing block i first grows the array to at least (i + 1) blocks (capacity at
// least doubled); Finish cuts it to the bytes written and its capacity to its size.
class ByteArrayBlockCache : public BlockCache
{
public:
    explicit ByteArrayBlockCache(DynamicArray<uint8_t>& bytes) : m_Bytes(bytes) {}

    bool Finish(uint32_t finalSize) override;
    void LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) override;
    void UnlockBlock(int32_t) override {}
    uint32_t GetBlockSize() override { return kByteArrayBlockSize; }

private:
    DynamicArray<uint8_t>& m_Bytes;
    bool m_Failed = false;
};
