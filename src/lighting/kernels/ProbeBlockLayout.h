#pragma once

#include <cstdint>

// Where the probe interpolation finds its fields in the probe-set blocks:
// the one description the kernels read by and the test writers write by.
// The byte-order walk of these blocks reads the same offsets.
namespace probe_blocks
{
constexpr uint64_t AlignUp4(uint64_t n)
{
    return (n + 3) & ~uint64_t(3);
}

// Type 5, probe data: a 16-byte header, then one 16-byte entry per probe
// whose u16 at byte 6 is 0xFFFF for an empty probe.
namespace probe_data
{
constexpr uint64_t kEntryCount = 8;
constexpr uint64_t kFirstEntry = 16;
constexpr uint64_t kEntryBytes = 16;
constexpr uint64_t kEntryPayloadWord = 6;
constexpr uint16_t kEmptyPayload = 0xFFFF;
} // namespace probe_data

// Type 17, probe octree: u32, u32 version, u16 node count, u16 W, u32 H,
// u32 derived-probe count; W x H floats; the node area (or, without nodes,
// the root cell's eight corners); then the derived pairs.
namespace octree
{
constexpr uint64_t kNodeCount = 8;
constexpr uint64_t kCoefficientWidth = 10;
constexpr uint64_t kCoefficientRows = 12;
constexpr uint64_t kDerivedCount = 16;
constexpr uint64_t kHeaderBytes = 20;
constexpr uint64_t kNodeBytes = 288;
// A child: eight u32 corner probes, u16 subdividing node, u16 cell level.
constexpr uint64_t kChildBytes = 36;
constexpr uint64_t kChildNext = 32;
constexpr uint64_t kChildLevel = 34;
constexpr uint64_t kRootCellBytes = 32;
constexpr uint64_t kPairBytes = 8;
constexpr uint16_t kNoNode = 0xFFFF;
constexpr uint16_t kNoCell = 0xFFFF;
constexpr uint32_t kNoProbe = 0xFFFFFFFFu;
constexpr uint64_t NodeArea(uint64_t width, uint64_t rows)
{
    return kHeaderBytes + 4 * AlignUp4(width * rows);
}
} // namespace octree

// Type 18, probe grid: u32, u32, u32 X, u32 Y (the probe count); X x Y
// floats; then one byte per probe in grid order (x fastest), 255 when the
// probe is empty.
namespace grid
{
constexpr uint64_t kCoefficientWidth = 8;
constexpr uint64_t kProbeCount = 12;
constexpr uint64_t kFirstCoefficient = 16;
constexpr uint8_t kEmptyProbe = 255;
constexpr uint64_t ProbeBytes(uint64_t width, uint64_t rows)
{
    return kFirstCoefficient + 4 * AlignUp4(width * rows);
}
} // namespace grid

// Type 19, grid visibility: u32, u32, u32 N (cells), f32 distance scale; N
// u32 masks of the 3 x 3 x 3 neighbourhood (bit 13 + dx + 3 dy + 9 dz); then
// N distance bytes (byte x scale is how far the cell's probe reaches).
namespace grid_visibility
{
constexpr uint64_t kCellCount = 8;
constexpr uint64_t kDistanceScale = 12;
constexpr uint64_t kFirstMask = 16;
constexpr uint32_t kAllNeighbours = 0x7FFFFFFu;
// The eight cells at offsets 0..1 on every axis.
constexpr uint32_t kForwardCube = 0x6C36000u;
constexpr uint32_t NeighbourBit(int dx, int dy, int dz)
{
    return uint32_t(13 + dx + 3 * dy + 9 * dz);
}
constexpr uint64_t Distances(uint64_t cells)
{
    return kFirstMask + 4 * cells;
}
} // namespace grid_visibility

// Type 20, octree cell visibility: u32, u32, u32 N (nodes); N records of 96
// bytes from byte 12, eight 12-byte entries per record (one per octant): a
// u32 mask of the 28 corner pairs, then eight corner distance bytes.
namespace octree_visibility
{
constexpr uint64_t kRecordCount = 8;
constexpr uint64_t kFirstRecord = 12;
constexpr uint64_t kRecordBytes = 96;
constexpr uint64_t kEntryBytes = 12;
constexpr uint64_t kEntryDistances = 4;
constexpr uint32_t kAllPairs = 0x0FFFFFFFu;
// The bit of pair (a, b), a < b: the pairs of corner 0 first, then those of 1...
constexpr uint32_t kPairOffsets[7] = {0, 7, 13, 18, 22, 25, 27};
constexpr uint32_t PairBit(uint32_t a, uint32_t b)
{
    const uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
    return kPairOffsets[lo] + hi - lo - 1;
}
constexpr uint64_t Entry(uint64_t node, uint64_t octant)
{
    return kFirstRecord + kRecordBytes * node + kEntryBytes * octant;
}
} // namespace octree_visibility

// Type 22, vector array: u32 N, 12 bytes, N x 4 floats from byte 16. A
// probe set without octree or grid keeps its probes' positions (volume
// space) in one as its fifth block.
namespace vectors
{
constexpr uint64_t kCount = 0;
constexpr uint64_t kFirstVector = 16;
constexpr uint64_t kVectorBytes = 16;
constexpr uint16_t kBlockType = 22;
} // namespace vectors
} // namespace probe_blocks
