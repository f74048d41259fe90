#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

// Transfer flag: the blob is written in the other byte order.
constexpr uint32_t kBlobSwapBytesFlag = 0x200;
// Marks the pending record of a null pointer. Wider than any position a blob
// can reach, so a real block is never taken for null.
constexpr uint32_t kBlobNullMarker = 0xFFFFFFFFu;

using BlobBytes = DynamicArray<uint8_t, 16>;

// Target platforms whose pointers take 8 bytes.
bool UsesEightByteOffsets(int32_t targetPlatform);

// Where a written pointer lives and what it points at, for ShareLastBlock.
struct BlobPendingPointer
{
    uint32_t fieldPosition;
    uint32_t blockStart;
    uint32_t outputSize;
};

// Builds a relocatable blob: one byte array in which every pointer is an
// offset from the pointer field itself, for a target's offset width and byte
// order, optionally storing identical blocks once.
class BlobWriter
{
public:
    struct BlockRecord
    {
        uint32_t start;
        uint32_t fieldOffset;
        const void* source;
        uint32_t size;
    };

    BlobWriter(BlobBytes& output, uint32_t transferFlags, int32_t targetPlatform);
    ~BlobWriter();
    BlobWriter(const BlobWriter&) = delete;
    BlobWriter& operator=(const BlobWriter&) = delete;

    // A zero-filled block at the output's end, rounded up to the alignment.
    void BeginBlock(uint32_t size, const void* source, uint32_t alignment);
    void EndBlock();
    uint32_t CurrentPosition() const;
    // Copies field bytes (already in the target's order) at the current
    // position and moves past them.
    void WriteBytes(const void* bytes, uint32_t size);
    void WriteOffset(uint32_t position, uint32_t low, uint32_t high);
    // Writes the offset of the block the caller writes next; pending may be null.
    void WriteOffsetPointer(bool nonNull, BlobPendingPointer* pending, uint32_t alignment);
    // Replaces the block that pending points at by an identical earlier range.
    void ShareLastBlock(const BlobPendingPointer& pending, uint32_t step);

    void SetShareBlocks(bool share) { m_ShareBlocks = share; }
    bool UsesEightByteOffsetFields() const { return m_EightByteOffsets; }
    bool WasPointerWritten() const { return m_PointerWritten; }
    uint32_t GetBlockDepth() const { return m_Blocks.size(); }

private:
    bool FitsOutput(uint32_t position, uint32_t size) const;

    [[maybe_unused]] uint32_t m_TransferFlags;
    [[maybe_unused]] uint32_t m_Reserved[2] = {0, 0};
    BlobBytes& m_Output;
    [[maybe_unused]] int32_t m_TargetPlatform;
    bool m_PointerWritten = true;
    bool m_ShareBlocks = false;
    bool m_EightByteOffsets;
    bool m_SwapBytes;
    DynamicArray<BlockRecord> m_Blocks{MemoryCategory::Default};
};
