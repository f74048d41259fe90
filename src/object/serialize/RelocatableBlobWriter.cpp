/*
 * Lays out nested blocks in one growing byte array and links them with self-relative offsets.
 * BeginBlock appends a block and makes it current, WriteBytes and WriteOffsetPointer fill it from
 * its start, and EndBlock returns to the enclosing block at the field where it stopped. A pointer
 * is written before its target exists: WriteOffsetPointer predicts where the next BeginBlock will
 * put it, so the two calls need the same alignment and no other block begun between them.
 * ShareLastBlock can then drop the finished target in favour of equal earlier bytes.
 */
#include "object/serialize/RelocatableBlobWriter.h"

#include "core/log/LogMessage.h"

#include <cstring>

namespace {

constexpr int kOffsetOutsideLine = 96;
constexpr int kNoBlockLine = 118;

uint32_t RoundUp(uint32_t value, uint32_t alignment)
{
    if (alignment <= 1)
        return value;
    return (value + alignment - 1) / alignment * alignment;
}

uint32_t SwapWord(uint32_t value)
{
    return __builtin_bswap32(value);
}

} // namespace

bool UsesEightByteOffsets(int32_t targetPlatform)
{
    return targetPlatform == 19 || targetPlatform == 24 || targetPlatform == 25;
}

BlobWriter::BlobWriter(BlobBytes& output, uint32_t transferFlags, int32_t targetPlatform)
    : m_TransferFlags(transferFlags), m_Output(output), m_TargetPlatform(targetPlatform),
      m_EightByteOffsets(UsesEightByteOffsets(targetPlatform)), m_SwapBytes((transferFlags & kBlobSwapBytesFlag) != 0)
{
}

BlobWriter::~BlobWriter()
{
    m_Blocks.Free();
}

void BlobWriter::BeginBlock(uint32_t size, const void* source, uint32_t alignment)
{
    uint32_t start = RoundUp(m_Output.size(), alignment);
    m_Blocks.PushBack(BlockRecord{start, 0, source, size});
    m_Output.ResizeInitialized(start + size);
    m_PointerWritten = false;
}

void BlobWriter::EndBlock()
{
    // Only the record goes; the block's bytes stay in the output.
    if (!m_Blocks.empty())
        m_Blocks.ResizeUninitialized(m_Blocks.size() - 1);
}

uint32_t BlobWriter::CurrentPosition() const
{
    if (m_Blocks.empty())
        return 0;
    const BlockRecord& top = m_Blocks[m_Blocks.size() - 1];
    return top.start + top.fieldOffset;
}

bool BlobWriter::FitsOutput(uint32_t position, uint32_t size) const
{
    // The sum is taken in 64 bits because a 32-bit one could wrap around and pass the test.
    if (uint64_t(position) + size <= m_Output.size())
        return true;
    LogMessage("Blob field lies outside the written blob; nothing is written", 0, "", kOffsetOutsideLine, 1);
    return false;
}

void BlobWriter::WriteBytes(const void* bytes, uint32_t size)
{
    // CurrentPosition answers 0 without a block, which is also a real position, so emptiness is
    // tested first.
    if (m_Blocks.empty())
    {
        LogMessage("Blob field written outside any block", 0, "", kNoBlockLine, 1);
        return;
    }
    uint32_t position = CurrentPosition();
    if (!FitsOutput(position, size))
        return;
    std::memcpy(m_Output.data() + position, bytes, size);
    m_Blocks[m_Blocks.size() - 1].fieldOffset += size;
}

void BlobWriter::WriteOffset(uint32_t position, uint32_t low, uint32_t high)
{
    uint32_t words[2] = {low, high};
    uint32_t count = m_EightByteOffsets ? 2 : 1;
    if (!FitsOutput(position, count * 4))
        return;
    if (m_SwapBytes)
    {
        // A swapped 8-byte offset is one reversed value, so the words trade places too: on a
        // little-endian host, low 0x18 with high 0 is stored as seven zero bytes and then 0x18.
        words[0] = SwapWord(count == 2 ? high : low);
        words[1] = SwapWord(low);
    }
    std::memcpy(m_Output.data() + position, words, count * 4);
}

void BlobWriter::WriteOffsetPointer(bool nonNull, BlobPendingPointer* pending, uint32_t alignment)
{
    if (m_Blocks.empty())
    {
        LogMessage("Blob pointer written outside any block", 0, "", kNoBlockLine, 1);
        return;
    }
    // With 20 bytes written, the field at 8 and an alignment of 16, the target is 32 and the
    // offset 24.
    uint32_t target = RoundUp(m_Output.size(), alignment);
    uint32_t position = CurrentPosition();
    uint32_t offset = nonNull ? target - position : 0;
    WriteOffset(position, offset, 0);
    if (pending)
    {
        if (nonNull)
            *pending = BlobPendingPointer{position, target, m_Output.size()};
        else
            *pending = BlobPendingPointer{kBlobNullMarker, kBlobNullMarker, kBlobNullMarker};
    }
    m_PointerWritten = nonNull;
    m_Blocks[m_Blocks.size() - 1].fieldOffset += m_EightByteOffsets ? 8 : 4;
}

void BlobWriter::ShareLastBlock(const BlobPendingPointer& pending, uint32_t step)
{
    if (!m_ShareBlocks || pending.blockStart == kBlobNullMarker || pending.blockStart == 0)
        return;
    uint32_t blockStart = pending.blockStart;
    if (blockStart > m_Output.size())
        return;
    uint32_t length = m_Output.size() - blockStart;
    if (step == 0)
        step = 1;
    const uint8_t* bytes = m_Output.data();
    // Candidates start below blockStart, so a comparison of length bytes ends inside the output;
    // the lowest match wins.
    for (uint32_t candidate = 0; candidate < blockStart; candidate += step)
    {
        if (std::memcmp(bytes + candidate, bytes + blockStart, length) != 0)
            continue;
        // Earlier data lies before the field: the offset is negative then.
        int64_t offset = int64_t(candidate) - int64_t(pending.fieldPosition);
        WriteOffset(pending.fieldPosition, uint32_t(uint64_t(offset)), uint32_t(uint64_t(offset) >> 32));
        // Cutting back to the size recorded with the pointer also drops the padding before the
        // block.
        m_Output.ResizeInitialized(pending.outputSize);
        return;
    }
}
