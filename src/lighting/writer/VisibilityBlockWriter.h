/*
 * Cells are grouped into chunks of equal cell count, each chunk is run-length coded on its own,
 * and the block is laid out as header, two ring tables, chunk offset table and coded bytes.
 * PlanRings builds a VisibilityPlan by packing element values into cells, and WriteVisibilityBlock
 * turns a plan into a block, calling EncodeVisibilityRuns once per chunk. Chunk offsets count from
 * the start of the coded bytes. The overrides change header fields only, so the tables and coded
 * data stay as computed.
 */
#pragma once

// Writes directional visibility blocks from a plain description, in either
// byte order, for the tests, the benchmarks and the fuzz seeds.

#include "lighting/writer/LightingDataBuilder.h"
#include "lighting/runtime/data/LightingBlockMagics.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace visibility_block_writer
{
using lighting_data_builder::Block;

struct VisibilityPlan
{
    uint32_t elementsPerByte = 1;
    uint32_t cellsPerChunk = 4;
    // Cell c's bytes (all of one length B) in cell order; padded with zero
    // cells up to whole chunks.
    std::vector<std::vector<uint8_t>> cells;
    // Parallel to ringCount: the writer loops over this vector's size and reads ringCount at the
    // same index, so ringCount needs at least as many entries.
    std::vector<uint16_t> ringFirst;
    std::vector<uint16_t> ringCount;
    uint64_t identifier[2] = {0x0102030405060708ull, 0x1112131415161718ull};
    uint32_t carried24 = 0xA1B2C3D4u;
    uint32_t carried60 = 0x0BADF00Du;
    // Overrides for damaged blocks (0: computed).
    uint32_t magic = 0;
    // Written as it stands, even when zero.
    uint32_t version = 4;
    // Negative means computed, which leaves zero free to be written as an override.
    int64_t chunkTableBytesOverride = -1;
};

// Run-length code of one chunk: runs of three or more equal bytes as
// repeats (up to 127), the rest as literal runs (up to 127).
inline std::vector<uint8_t> EncodeVisibilityRuns(const std::vector<uint8_t>& raw)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < raw.size())
    {
        // The cap of 127 keeps 128 + run within a byte: 200 equal bytes become a repeat of 127
        // (code 255) and one of 73 (code 201).
        size_t run = 1;
        while (i + run < raw.size() && raw[i + run] == raw[i] && run < 127)
            ++run;
        if (run >= 3)
        {
            out.push_back(uint8_t(128 + run));
            out.push_back(raw[i]);
            i += run;
            continue;
        }
        // A literal stops where three equal bytes begin, so the next pass codes them as a repeat.
        // The run here was shorter than three, so at least one byte is taken and the loop
        // advances. For example, 5 5 7 7 7 becomes 2 5 5, then 131 7.
        size_t n = 0;
        const size_t start = i;
        while (i < raw.size() && n < 127)
        {
            if (i + 2 < raw.size() && raw[i] == raw[i + 1] && raw[i] == raw[i + 2])
                break;
            ++i;
            ++n;
        }
        out.push_back(uint8_t(n));
        out.insert(out.end(), raw.begin() + long(start), raw.begin() + long(start + n));
    }
    return out;
}

// Reports where the sections landed, as byte offsets from the start of the block.
struct VisibilityLayout
{
    uint32_t chunkCount, tableOffset, codedOffset, codedBytes;
};

// The block, with every multi-byte field reversed when otherOrder is set.
inline Block WriteVisibilityBlock(const VisibilityPlan& plan, bool otherOrder = false,
                                  VisibilityLayout* layoutOut = nullptr)
{
    const uint32_t k = plan.cellsPerChunk;
    // The first cell sets the length used for padding, so the other cells must match it.
    const size_t b = plan.cells.empty() ? 0 : plan.cells[0].size();
    // Rounds up: 5 cells at 4 per chunk give (5 + 3) / 4 = 2 chunks. Zero cells per chunk yields
    // no chunks instead of a division by zero.
    const uint32_t chunkCount = k ? uint32_t((plan.cells.size() + k - 1) / k) : 0;
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> coded;
    for (uint32_t c = 0; c < chunkCount; ++c)
    {
        std::vector<uint8_t> raw;
        for (uint32_t i = 0; i < k; ++i)
        {
            const size_t cell = size_t(c) * k + i;
            if (cell < plan.cells.size())
                raw.insert(raw.end(), plan.cells[cell].begin(), plan.cells[cell].end());
            else
                raw.insert(raw.end(), b, 0);
        }
        // Taken before the append, so it marks the chunk's first coded byte.
        offsets.push_back(uint32_t(coded.size()));
        const std::vector<uint8_t> runs = EncodeVisibilityRuns(raw);
        coded.insert(coded.end(), runs.begin(), runs.end());
    }
    // 64 header bytes plus two tables of 64 two-byte entries: 64 + 128 + 128 = 320.
    const uint32_t tableOffset = 320;
    const uint32_t codedOffset = tableOffset + 4 * chunkCount;
    Block block;
    block.Resize(codedOffset + coded.size());
    const auto put32 = [&](size_t at, uint32_t v)
    {
        if (otherOrder)
            v = __builtin_bswap32(v);
        std::memcpy(block.data() + at, &v, 4);
    };
    const auto put16 = [&](size_t at, uint16_t v)
    {
        if (otherOrder)
            v = uint16_t(v >> 8 | v << 8);
        std::memcpy(block.data() + at, &v, 2);
    };
    const auto put64 = [&](size_t at, uint64_t v)
    {
        if (otherOrder)
            v = __builtin_bswap64(v);
        std::memcpy(block.data() + at, &v, 8);
    };
    put32(0, plan.magic ? plan.magic : kVisibilityMagic);
    put32(4, plan.version);
    put64(8, plan.identifier[0]);
    put64(16, plan.identifier[1]);
    put32(24, plan.carried24);
    put32(28, plan.elementsPerByte);
    put32(32, plan.chunkTableBytesOverride >= 0 ? uint32_t(plan.chunkTableBytesOverride) : 4 * chunkCount);
    put32(36, tableOffset);
    put32(40, uint32_t(coded.size()));
    put32(44, codedOffset);
    put32(48, chunkCount);
    put32(52, k);
    put32(56, uint32_t(plan.ringFirst.size()));
    put32(60, plan.carried60);
    // The second table starts at 192, right after 64 entries of the first, so a 65th entry would
    // overwrite it.
    for (size_t r = 0; r < plan.ringFirst.size() && r < 64; ++r)
    {
        put16(64 + 2 * r, plan.ringFirst[r]);
        put16(192 + 2 * r, plan.ringCount[r]);
    }
    for (uint32_t c = 0; c < chunkCount; ++c)
        put32(tableOffset + 4 * c, offsets[c]);
    // Single bytes have no byte order, so they are copied unchanged in both modes.
    if (!coded.empty())
        std::memcpy(block.data() + codedOffset, coded.data(), coded.size());
    if (layoutOut)
        *layoutOut = {chunkCount, tableOffset, codedOffset, uint32_t(coded.size())};
    return block;
}

// Element i's value into a cell of E elements per byte.
inline void PutVisibilityElement(std::vector<uint8_t>& cell, uint32_t elementsPerByte, uint32_t i,
                                 uint32_t value)
{
    // Element 0 sits in the lowest bits. With 2 elements per byte, element 3 goes to byte 1 with
    // shift 4 and mask 0xF0; bits of the value beyond the mask are dropped.
    const uint32_t bits = 8 / elementsPerByte;
    const uint32_t shift = (i % elementsPerByte) * bits;
    const uint32_t mask = ((1u << bits) - 1) << shift;
    uint8_t& byte = cell[i / elementsPerByte];
    byte = uint8_t((byte & ~mask) | ((value << shift) & mask));
}

// A sphere of `ringCells.size()` rings with ringCells[r] cells each, numbered
// ring after ring; every cell's elements hold value(cell, element).
template <typename Value>
inline VisibilityPlan PlanRings(const std::vector<uint16_t>& ringCells, uint32_t elementsPerByte,
                                uint32_t cellsPerChunk, uint32_t elementCount, Value value)
{
    VisibilityPlan plan;
    plan.elementsPerByte = elementsPerByte;
    plan.cellsPerChunk = cellsPerChunk;
    // Running cell total, 16 bits wide like the ring entries, so the ring counts must sum to at
    // most 65535.
    uint16_t first = 0;
    for (uint16_t n : ringCells)
    {
        plan.ringFirst.push_back(first);
        plan.ringCount.push_back(n);
        first = uint16_t(first + n);
    }
    // Rounds up to whole bytes: 10 elements at 4 per byte take 3 bytes.
    const uint32_t b = (elementCount + elementsPerByte - 1) / elementsPerByte;
    // After the ring loop, first holds the total number of cells.
    for (uint32_t c = 0; c < first; ++c)
    {
        std::vector<uint8_t> cell(b, 0);
        for (uint32_t i = 0; i < elementCount; ++i)
            PutVisibilityElement(cell, elementsPerByte, i, value(c, i));
        plan.cells.push_back(cell);
    }
    return plan;
}
} // namespace visibility_block_writer
