/*
 * Turns SPIR-V modules stored in the compressed container back into plain word streams, and picks
 * one stage's module out of a program blob. GetProgramStageSpirv finds the stage's bytes and asks
 * GetCompressedSpirvDecodedSize about them. A size of 0 means the bytes are handed out as they
 * are; another size makes room in the scratch array for DecodeCompressedSpirv to fill. The answer
 * points into the blob or into the scratch array, so both must outlive its use.
 */
#include "gfx/vulkan/spirv/CompressedSpirv.h"

#include <cstring>

const CompressedSpirvOpcode kCompressedSpirvOpcodes[kCompressedSpirvLastTableOpcode + 1] = {
#include "CompressedSpirvOpcodes.inc"
};

namespace
{
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kOpMemberDecorate = 72;
constexpr uint32_t kOpVectorShuffle = 79;
// An opcode of the container alone: RemapCompressedOpcode leaves 13 as it is, and the decoder
// writes it out as kOpVectorShuffle.
constexpr uint32_t kOpCompactShuffle = 13;
constexpr uint32_t kOpLoad = 61;
constexpr uint32_t kOpAccessChain = 65;

// Built from single bytes, so the address needs no alignment and the host's byte order plays no
// part.
uint32_t ReadWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

// The output side: every write is checked against the decoded size.
struct WordWriter
{
    uint32_t* out;
    size_t written;
    // Counted in words like written, not in bytes.
    size_t limit;

    bool Put(uint32_t word)
    {
        if (written >= limit)
            return false;
        out[written++] = word;
        return true;
    }
};
} // namespace

// Seven bits per byte, lowest group first, with the top bit set while more bytes follow: 0xAC 0x02
// gives 0x2C + (2 << 7) = 300.
uint32_t ReadSpirvVarint(const uint8_t*& position, const uint8_t* end)
{
    uint32_t value = 0;
    uint32_t shift = 0;
    while (position < end)
    {
        const uint8_t byte = *position++;
        // A shift by 32 or more would be undefined, so bytes after the fifth are consumed but add
        // nothing.
        if (shift < 32)
            value |= uint32_t(byte & 0x7F) << shift;
        shift += 7;
        if ((byte & 0x80) == 0)
            break;
    }
    return value;
}

// Each number stands in one pair at most, which is what makes the swap its own inverse: 4 gives 79
// and 79 gives 4. Numbers outside the pairs pass through.
uint32_t RemapCompressedOpcode(uint32_t value)
{
    static constexpr uint32_t kPairs[][2] = {{0, 71}, {1, 61},  {2, 62},   {3, 65},   {4, 79},  {7, 72},
                                             {8, 248}, {9, 59}, {10, 133}, {11, 129}, {14, 32}, {15, 127}};
    for (const auto& pair : kPairs)
    {
        if (value == pair[0])
            return pair[1];
        if (value == pair[1])
            return pair[0];
    }
    return value;
}

uint32_t GetCompressedSpirvDecodedSize(const void* data, size_t size)
{
    if (!data || (size & ~size_t(3)) < 20 || size < kCompressedSpirvHeaderSize)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (ReadWord(bytes) != kCompressedSpirvMagic)
        return 0;
    const uint32_t version = ReadWord(bytes + 4);
    if (version != 0x00010000 && version != 0x00010100)
        return 0;
    return ReadWord(bytes + 20);
}

bool DecodeCompressedSpirv(const void* data, size_t size, uint32_t* output, size_t outputCapacity)
{
    const uint32_t decodedSize = GetCompressedSpirvDecodedSize(data, size);
    // The capacity is in bytes although the output pointer is to words.
    if (decodedSize == 0 || !output || outputCapacity < decodedSize)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint8_t* position = bytes + kCompressedSpirvHeaderSize;
    const uint8_t* const end = bytes + size;
    // The division rounds down; a decoded size that is not a multiple of 4 fails the size
    // comparison at the end.
    WordWriter writer{output, 0, decodedSize / 4};
    if (!writer.Put(kSpirvMagic))
        return false;
    // These words sit at the same offsets as in plain SPIR-V, so only the magic is replaced.
    for (uint32_t i = 1; i <= 4; ++i)
        if (!writer.Put(ReadWord(bytes + 4 * i)))
            return false;
    if (position >= end)
        return decodedSize == 20;

    // Both running ids last across instructions, because the stream stores steps from the previous
    // value.
    uint32_t lastResult = 0;
    uint32_t lastDecoration = 0;
    while (position < end)
    {
        // Bits 0-3 and 8-19 hold the opcode, bits 4-7 and 20 up the length, so a small opcode with
        // a small length fits in one byte. 0x44 is opcode 4, remapped to 79, with 4 + 1 words,
        // plus 4 below: 9, a four-component shuffle.
        const uint32_t header = ReadSpirvVarint(position, end);
        uint32_t opcode = RemapCompressedOpcode((((header >> 8) & 0xFFF) << 4) | (header & 0xF));
        uint32_t count = (((header >> 20) << 4) | ((header >> 4) & 0xF)) + 1;
        // These lengths are stored less the instruction's minimum: a stored 0 means 5 words for a
        // shuffle, 3 for a decoration, 4 for a load or access chain.
        if (opcode == kOpVectorShuffle || opcode == kOpCompactShuffle)
            count += 4;
        else if (opcode == kOpDecorate)
            count += 2;
        else if (opcode == kOpLoad || opcode == kOpAccessChain)
            count += 3;
        const bool compactShuffle = opcode == kOpCompactShuffle;
        if (compactShuffle)
            opcode = kOpVectorShuffle;
        // Taken before the header word is written, so wordsDone counts that word just as count
        // does.
        const size_t first = writer.written;
        auto wordsDone = [&]() { return writer.written - first; };
        if (!writer.Put((count << 16) | opcode))
            return false;
        // An opcode past the table gets a zero row: no type, no result, and operands as raw words.
        const CompressedSpirvOpcode row =
            opcode <= kCompressedSpirvLastTableOpcode ? kCompressedSpirvOpcodes[opcode] : CompressedSpirvOpcode{};
        if (row.hasType && !writer.Put(ReadSpirvVarint(position, end)))
            return false;
        if (row.hasResult)
        {
            // A signed step: after id 10, a stored 2 gives 11 and a stored 1 gives 9.
            lastResult += uint32_t(DecodeZigzag(ReadSpirvVarint(position, end)));
            if (!writer.Put(lastResult))
                return false;
        }
        if (opcode == kOpDecorate || opcode == kOpMemberDecorate)
        {
            lastDecoration += ReadSpirvVarint(position, end);
            if (!writer.Put(lastDecoration))
                return false;
        }
        const int32_t deltas = row.deltaCount < 0 ? -int32_t(row.deltaCount) : row.deltaCount;
        // Operand ids count back from the latest result id: with 20, a stored 3 names id 17. The
        // zigzag form can also reach forward. The count check keeps absent optional operands from
        // being read.
        for (int32_t i = 0; i < deltas && wordsDone() < count; ++i)
        {
            uint32_t value = ReadSpirvVarint(position, end);
            if (row.deltaCount < 0)
                value = uint32_t(DecodeZigzag(value));
            if (!writer.Put(lastResult - value))
                return false;
        }
        if (compactShuffle && count <= 9)
        {
            if (position >= end)
                return false;
            // Four 2-bit components, the first in the top bits: 0x1B gives 0, 1, 2, 3. Five words
            // come before them, so a count of 7 writes two.
            const uint8_t components = *position++;
            for (uint32_t i = 0; i < 4; ++i)
                if (count > 5 + i && !writer.Put((components >> (6 - 2 * i)) & 3))
                    return false;
        }
        else if (row.varintRest)
        {
            while (wordsDone() < count)
                if (!writer.Put(ReadSpirvVarint(position, end)))
                    return false;
        }
        else
        {
            while (wordsDone() < count)
            {
                if (end - position < 4 || !writer.Put(ReadWord(position)))
                    return false;
                position += 4;
            }
        }
    }
    // A stream that ends early also fails here, with the output already partly written.
    return writer.written * 4 == decodedSize;
}

ProgramStageCode GetProgramStageSpirv(const uint8_t* blob, size_t blobSize, int32_t stage,
                                      SpirvScratch& scratch)
{
    ProgramStageCode code;
    if (!blob || stage < 0 || stage >= kProgramStageCount || blobSize < kProgramBlobHeaderSize)
        return code;
    // The pairs follow the program word: stage 2 has its offset at byte 20 and its size at byte
    // 24.
    const uint32_t offset = ReadWord(blob + 4 + 8 * stage);
    const uint32_t size = ReadWord(blob + 8 + 8 * stage);
    if (offset == 0 || size == 0)
        return code;
    // A damaged blob may name a place past its end: its bytes are not read.
    if (uint64_t(offset) + size > blobSize)
    {
        code.status = ProgramStageStatus::Invalid;
        return code;
    }
    const uint8_t* stageData = blob + offset;
    const uint32_t decodedSize = GetCompressedSpirvDecodedSize(stageData, size);
    if (decodedSize == 0)
    {
        code.data = stageData;
        code.size = size;
        code.status = ProgramStageStatus::Plain;
        return code;
    }
    // The resize must succeed before data() is taken. Decoding writes from the start of the
    // scratch array, so an earlier Decoded result held in the same array is lost.
    if (!scratch.ResizeUninitialized(decodedSize) ||
        !DecodeCompressedSpirv(stageData, size, reinterpret_cast<uint32_t*>(scratch.data()), scratch.size()))
    {
        code.status = ProgramStageStatus::Invalid;
        return code;
    }
    code.data = scratch.data();
    code.size = decodedSize;
    code.status = ProgramStageStatus::Decoded;
    return code;
}
