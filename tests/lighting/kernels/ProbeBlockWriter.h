#pragma once

#include "lighting/kernels/ProbeBlockLayout.h"
#include "lighting/runtime/data/LightingDataObjects.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// Probe-set blocks for the interpolation tests, written by the same layout
// the kernels read.
namespace probe_block_writer
{
struct WrittenBlock
{
    uint16_t type = 0;
    std::vector<uint8_t> bytes;

    template <typename T>
    void Put(uint64_t at, T value)
    {
        if (bytes.size() < at + sizeof(T))
            bytes.resize(at + sizeof(T), 0);
        std::memcpy(bytes.data() + at, &value, sizeof(T));
    }
    // Points the reference at these bytes; the block must outlive it.
    void Attach(DataBlockRef& ref)
    {
        ref.data = bytes.data();
        ref.byteSize = int32_t(bytes.size());
        ref.blockType = type;
    }
};

// Type 18 without coefficients: one byte per probe, 255 for the empty ones.
inline WrittenBlock GridBlock(uint32_t probes, const std::vector<uint32_t>& empty = {})
{
    namespace g = probe_blocks::grid;
    WrittenBlock b{18, {}};
    b.Put<uint32_t>(g::kCoefficientWidth, 0);
    b.Put<uint32_t>(g::kProbeCount, probes);
    const uint64_t first = g::ProbeBytes(0, probes);
    b.bytes.resize(first + probes, 0);
    for (uint32_t p : empty)
        b.bytes[first + p] = g::kEmptyProbe;
    return b;
}

// Type 19: every cell sees all its neighbours and reaches nowhere until set.
struct GridVisibilityBlock : WrittenBlock
{
    uint32_t cells;
    GridVisibilityBlock(uint32_t cellCount, float scale) : WrittenBlock{19, {}}, cells(cellCount)
    {
        namespace gv = probe_blocks::grid_visibility;
        Put<uint32_t>(gv::kCellCount, cells);
        Put<float>(gv::kDistanceScale, scale);
        bytes.resize(gv::Distances(cells) + cells, 0);
        for (uint32_t c = 0; c < cells; ++c)
            Mask(c, gv::kAllNeighbours);
    }
    void Mask(uint32_t cell, uint32_t mask) { Put<uint32_t>(probe_blocks::grid_visibility::kFirstMask + 4 * cell, mask); }
    void Reach(uint32_t cell, uint8_t distance) { bytes[probe_blocks::grid_visibility::Distances(cells) + cell] = distance; }
};

// Type 20: one record per node, every pair visible until set.
struct OctreeVisibilityBlock : WrittenBlock
{
    explicit OctreeVisibilityBlock(uint32_t nodes) : WrittenBlock{20, {}}
    {
        namespace ov = probe_blocks::octree_visibility;
        Put<uint32_t>(ov::kRecordCount, nodes);
        bytes.resize(ov::kFirstRecord + ov::kRecordBytes * nodes, 0);
        for (uint32_t n = 0; n < nodes; ++n)
            for (uint32_t o = 0; o < 8; ++o)
                Mask(n, o, ov::kAllPairs);
    }
    void Mask(uint32_t node, uint32_t octant, uint32_t mask)
    {
        Put<uint32_t>(probe_blocks::octree_visibility::Entry(node, octant), mask);
    }
    void Reach(uint32_t node, uint32_t octant, uint32_t corner, uint8_t distance)
    {
        namespace ov = probe_blocks::octree_visibility;
        bytes[ov::Entry(node, octant) + ov::kEntryDistances + corner] = distance;
    }
};

// Type 22: the probes' positions.
inline WrittenBlock PositionBlock(const std::vector<std::array<float, 3>>& positions)
{
    namespace v = probe_blocks::vectors;
    WrittenBlock b{v::kBlockType, {}};
    b.Put<uint32_t>(v::kCount, uint32_t(positions.size()));
    b.bytes.resize(v::kFirstVector + v::kVectorBytes * positions.size(), 0);
    for (size_t i = 0; i < positions.size(); ++i)
        for (int k = 0; k < 3; ++k)
            b.Put<float>(v::kFirstVector + v::kVectorBytes * i + 4 * k, positions[i][k]);
    return b;
}

// Type 5 with entries only: the listed probes are empty.
inline WrittenBlock ProbeDataBlock(uint32_t probes, const std::vector<uint32_t>& empty = {})
{
    namespace pd = probe_blocks::probe_data;
    WrittenBlock b{5, {}};
    b.Put<uint32_t>(pd::kEntryCount, probes);
    b.bytes.resize(pd::kFirstEntry + pd::kEntryBytes * probes, 0);
    for (uint32_t p : empty)
        b.Put<uint16_t>(pd::kFirstEntry + pd::kEntryBytes * p + pd::kEntryPayloadWord, pd::kEmptyPayload);
    return b;
}
} // namespace probe_block_writer
