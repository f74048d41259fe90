/*
 * Turns SPIR-V words into the compressed container that the decoder reads, and loads SPIR-V files
 * to feed it. Encode writes the header and then walks the instructions from word 5, storing type,
 * result, deltas and remaining operands in that order. The last result id and the last decoration
 * target carry over between instructions, so one wrong value would shift those that follow.
 */
#pragma once

#include "gfx/vulkan/spirv/CompressedSpirv.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// A small encoder for the tests, from the decoder's own opcode table: the
// inverse of every rule the decoder applies, so a module encoded here and
// decoded again must come back word for word.
namespace spirv_test
{
// Seven bits per byte, lowest first, with the top bit set while more follow: 624485 becomes E5 8E
// 26. Zero still takes one byte.
inline void PutVarint(std::vector<uint8_t>& out, uint32_t value)
{
    while (value >= 0x80)
    {
        out.push_back(uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(uint8_t(value));
}
inline void PutWord(std::vector<uint8_t>& out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}
// Folds the sign into bit 0 so that small negative values stay short: 0, -1, 1, -2 become 0, 1, 2,
// 3.
inline uint32_t Zigzag(int32_t value)
{
    return (uint32_t(value) << 1) ^ uint32_t(value >> 31);
}

// Writes 24 bytes: the container magic, header words 1 to 4 and the decoded size. Word 0 is not
// stored, and words must hold at least five entries.
inline std::vector<uint8_t> ContainerHeader(const std::vector<uint32_t>& words, uint32_t decodedSize)
{
    std::vector<uint8_t> out;
    PutWord(out, kCompressedSpirvMagic);
    for (int i = 1; i <= 4; ++i)
        PutWord(out, words[i]);
    PutWord(out, decodedSize);
    return out;
}

inline std::vector<uint8_t> Encode(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out = ContainerHeader(words, uint32_t(words.size() * 4));
    uint32_t lastResult = 0;
    uint32_t lastDecoration = 0;
    size_t at = 5;
    while (at < words.size())
    {
        const uint32_t opcode = words[at] & 0xFFFF;
        const uint32_t count = words[at] >> 16;
        const uint32_t* ops = &words[at];
        bool compact = false;
        // Nine words leave room for at most four components, and an index up to 3 fits in two
        // bits, so all of them share one byte.
        if (opcode == 79 && count <= 9)
        {
            compact = true;
            for (uint32_t i = 5; i < count; ++i)
                compact = compact && ops[i] <= 3;
        }
        uint32_t stored = compact ? 13 : opcode;
        // The stored length leaves out the first word and the operands the opcode must have. A
        // shuffle of 9 words stores 4.
        uint32_t length = count - 1;
        if (opcode == 79)
            length -= 4;
        else if (opcode == 71)
            length -= 2;
        else if (opcode == 61 || opcode == 65)
            length -= 3;
        const uint32_t remapped = RemapCompressedOpcode(stored);
        // The low four bits of opcode and length come first, so common instructions need one byte.
        // Opcode 400 with length 1 gives 0x1910, written as 90 32.
        PutVarint(out, (remapped & 0xF) | ((remapped >> 4) << 8) | ((length & 0xF) << 4) | ((length >> 4) << 20));
        // Looked up by the real opcode, so a compact shuffle uses the shuffle's row. Past the
        // table the row is all zero and operands become raw words.
        const CompressedSpirvOpcode row =
            opcode <= kCompressedSpirvLastTableOpcode ? kCompressedSpirvOpcodes[opcode] : CompressedSpirvOpcode{};
        uint32_t i = 1;
        if (row.hasType)
            PutVarint(out, ops[i++]);
        if (row.hasResult)
        {
            PutVarint(out, Zigzag(int32_t(ops[i] - lastResult)));
            lastResult = ops[i++];
        }
        if (opcode == 71 || opcode == 72)
        {
            // Unlike the result, this delta is not zigzag coded; a smaller id wraps around and
            // takes five bytes.
            PutVarint(out, ops[i] - lastDecoration);
            lastDecoration = ops[i++];
        }
        // A negative count marks zigzag deltas. They are measured down from the last result, here
        // already the instruction's own: result 4 with pointer 3 stores 1.
        const int deltas = row.deltaCount < 0 ? -row.deltaCount : row.deltaCount;
        for (int d = 0; d < deltas && i < count; ++d, ++i)
        {
            const uint32_t delta = lastResult - ops[i];
            PutVarint(out, row.deltaCount < 0 ? Zigzag(int32_t(delta)) : delta);
        }
        if (compact)
        {
            uint8_t components = 0;
            // The first component takes the top two bits, so 0, 1, 2, 3 become 0x1B.
            for (uint32_t c = 0; c < 4; ++c)
                if (5 + c < count)
                    components |= uint8_t(ops[5 + c] << (6 - 2 * c));
            out.push_back(components);
        }
        else
        {
            for (; i < count; ++i)
            {
                if (row.varintRest)
                    PutVarint(out, ops[i]);
                else
                    PutWord(out, ops[i]);
            }
        }
        at += count;
    }
    return out;
}

// A file that cannot be opened gives an empty vector, and trailing bytes short of a word are
// dropped.
inline std::vector<uint32_t> ReadSpirvFile(const char* path)
{
    std::vector<uint32_t> words;
    if (FILE* file = std::fopen(path, "rb"))
    {
        uint32_t word = 0;
        while (std::fread(&word, 4, 1, file) == 1)
            words.push_back(word);
        std::fclose(file);
    }
    return words;
}
} // namespace spirv_test
