#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

class FileImage;

// Storage read in blocks of one size; block n covers [n * size, (n + 1) * size).
class BlockSource
{
public:
    virtual ~BlockSource() = default;
    // Copies [position, position + size) into destination; false when some of
    // those bytes could not be had (they are zeros then).
    virtual bool ReadDirect(void* destination, uint32_t position, uint32_t size);
    // Makes the block available: [start, end). False when its bytes could not all
    // be read; the missing part is zero-filled.
    virtual bool LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) = 0;
    virtual void UnlockBlock(int32_t index) = 0;
    virtual uint32_t GetBlockSize() = 0;
    virtual void GetName(String& out) = 0;
    virtual uint32_t GetSize() = 0;
    virtual const uint8_t* GetData();
    // The address of all the source's bytes when they lie in one piece of memory,
    // else null (quietly, unlike GetData).
    virtual const uint8_t* GetContiguousBytes() { return nullptr; }
};

// Storage written in blocks that it hands out on demand.
class BlockCache
{
public:
    virtual ~BlockCache() = default;
    virtual bool Finish(uint32_t finalSize) = 0;
    virtual void Reset() {}
    virtual void LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) = 0;
    virtual void UnlockBlock(int32_t index) = 0;
    virtual uint32_t GetBlockSize() = 0;
    virtual uint32_t GetData();
};

// Copies [position, position + size) from the blocks that hold it; false when a
// block could not be read completely.
bool CopyFromBlocks(BlockSource& source, void* destination, uint32_t position, uint32_t size);

// Reads a byte range of a source through a cursor in its current block. Leaving
// the range logs once (lines 214, 220, 226) and from then on reads give zeros.
class BlockCacheReader
{
public:
    static constexpr int kLineBeyondSource = 214;
    static constexpr int kLineBeyondRange = 220;
    static constexpr int kLineBeforeRange = 226;
    static constexpr uint32_t kRangeErrorMode = 0x8011;

    BlockCacheReader() = default;
    BlockCacheReader(const BlockCacheReader&) = delete;
    BlockCacheReader& operator=(const BlockCacheReader&) = delete;

    void Init(BlockSource* source, uint32_t rangeStart, uint32_t rangeLength);
    void SetCompanionImages(FileImage* first, FileImage* second, FileImage* third);
    void CheckRange(uint32_t position, uint32_t count);
    void Seek(uint32_t position);
    void Read(void* destination, uint32_t count);
    void ReadLarge(void* destination, uint32_t count);
    void Skip(uint32_t count);
    // The cursor to the next multiple of 4 from the block start (block sizes are
    // multiples of 4, so of the absolute position); no range check, no block change.
    void Align() { m_Cursor = m_BlockStart + ((m_Cursor - m_BlockStart + 3) & ~intptr_t(3)); }
    uint32_t End();

    uint32_t GetPosition() const
    {
        return uint32_t(int64_t(m_BlockIndex) * m_BlockSize + (m_Cursor - m_BlockStart));
    }
    bool HasError() const { return m_Error; }
    int32_t GetBlockIndex() const { return m_BlockIndex; }
    FileImage* GetCompanionImage(int index) const { return m_Companions[index]; }

    // The passes read small values in place while they fit before m_BlockEnd: the
    // current block's end, or over a source whose bytes lie in one piece, the end
    // of the readable range (positions still count from the current block).
    uint8_t* m_Cursor = nullptr;
    uint8_t* m_BlockStart = nullptr;
    uint8_t* m_BlockEnd = nullptr;

private:
    void LockCurrent();
    void ReportError(int line);

    BlockSource* m_Source = nullptr;
    const uint8_t* m_Contiguous = nullptr;
    int32_t m_BlockIndex = -1;
    uint32_t m_BlockSize = 0;
    uint32_t m_RangeStart = 0;
    uint32_t m_RangeEnd = 0;
    bool m_Error = false;
    FileImage* m_Companions[3] = {nullptr, nullptr, nullptr};
};

// Writes a byte sequence into a cache; a block that becomes exactly full is
// exchanged for the next one at once.
class BlockCacheWriter
{
public:
    void Init(BlockCache* cache);
    void Write(const void* bytes, uint32_t count);
    void WriteLarge(const void* bytes, uint32_t count);
    void Align();
    uint32_t GetPosition() const;
    bool Finish();
    int32_t GetBlockIndex() const { return m_BlockIndex; }

    uint8_t* m_Cursor = nullptr;
    uint8_t* m_BlockStart = nullptr;
    uint8_t* m_BlockEnd = nullptr;

private:
    int32_t m_BlockIndex = 0;
    BlockCache* m_Cache = nullptr;
};

// Reads back blocks written through a block-list cache.
class MemoryBlockSource : public BlockSource
{
public:
    MemoryBlockSource(uint8_t** blocks, uint32_t size, uint32_t blockSize)
        : m_Blocks(blocks), m_Size(size), m_BlockSize(blockSize)
    {
    }
    bool LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) override;
    void UnlockBlock(int32_t) override {}
    uint32_t GetBlockSize() override { return m_BlockSize; }
    void GetName(String& out) override { out = "None"; }
    uint32_t GetSize() override { return m_Size; }
    const uint8_t* GetData() override { return m_Blocks[0]; }

private:
    uint8_t** m_Blocks;
    uint32_t m_Size;
    uint32_t m_BlockSize;
};

// An in-memory block cache of 256-byte blocks that are kept until the stream is
// destroyed or resized: a BlockCacheWriter fills it and a MemoryBlockSource over
// its blocks reads the bytes back. One stream serves a sequence of objects.
class MemoryBlockStream : public BlockCache
{
public:
    static constexpr uint32_t kBlockSize = 256;
    static constexpr uint32_t kBlockAlignment = 16;
    static constexpr uint32_t kReservedBlocks = 256;

    explicit MemoryBlockStream(MemoryCategory category = MemoryCategory::Temporary);
    ~MemoryBlockStream() override;
    MemoryBlockStream(const MemoryBlockStream&) = delete;
    MemoryBlockStream& operator=(const MemoryBlockStream&) = delete;

    // Frees the blocks from index count on and allocates every missing one
    // below it; false when a block could not be had.
    bool Resize(uint32_t count);
    // At least index + 1 blocks; the block's [start, start + 256).
    bool LockBlockForWrite(int32_t index, uint8_t*& start, uint8_t*& end);
    // The byte size, and the blocks that hold it (one more when it ends on a boundary).
    void SetSize(uint32_t bytes);

    bool Finish(uint32_t finalSize) override;
    void Reset() override { SetSize(0); }
    void LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) override;
    void UnlockBlock(int32_t) override {}
    uint32_t GetBlockSize() override { return kBlockSize; }

    uint32_t GetSize() const { return m_Size; }
    uint32_t GetBlockCount() const { return m_Blocks.size(); }
    uint32_t GetWriteLockCount() const { return m_WriteLocks; }
    uint8_t** GetBlocks() { return m_Blocks.data(); }

private:
    DynamicArray<uint8_t*> m_Blocks;
    MemoryCategory m_Category;
    uint32_t m_Size = 0;
    uint32_t m_WriteLocks = 0;
    bool m_Failed = false;
};
