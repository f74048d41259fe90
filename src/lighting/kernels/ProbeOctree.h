#pragma once

#include "lighting/kernels/ProbeBlockLayout.h"

#include <cstdint>

// One entry of a probe weight list.
struct ProbeInterpolationEntry
{
    uint32_t probeSetIndex;
    uint32_t probeIndex;
    float weight;
};
static_assert(sizeof(ProbeInterpolationEntry) == 12);

// Where a point lies in a probe octree: its position inside the cell (0..1
// per axis), the cell's eight corner probe indices, the node holding the
// cell, the cell's octant in it and its level.
struct OctreeCell
{
    float position[4];
    const uint8_t* corners;
    int32_t node;
    int32_t octant;
    int32_t level;
};

namespace probe_octree
{
constexpr uint32_t kHeaderBytes = uint32_t(probe_blocks::octree::kHeaderBytes);
constexpr uint32_t kNodeBytes = uint32_t(probe_blocks::octree::kNodeBytes);
constexpr uint32_t kChildBytes = uint32_t(probe_blocks::octree::kChildBytes);
constexpr uint16_t kNoNode = probe_blocks::octree::kNoNode;
constexpr uint16_t kNoCell = probe_blocks::octree::kNoCell;
} // namespace probe_octree

// The deepest cell of the octree block (type 17, byteSize bytes) holding the
// point. The walk follows at most as many nodes as the block holds and stops
// at an index beyond them. False, with nothing written, when the block is too
// short for its header, its root cell or its first node.
bool LocateOctreeCell(OctreeCell* out, const float origin[4], const float point[4], const uint8_t* octree,
                      int32_t byteSize, float edgeLength);

// Adds weight for the probe to the list and returns what was stored. A probe
// at or above probeCount is derived: half goes to each probe of its pair, to
// a depth of at most the derived-probe count; a pair beyond the block or the
// depth stores nothing.
float AccumulateProbeWeight(const uint8_t* octree, int32_t byteSize, uint32_t probeCount, uint32_t probe,
                            float weight, ProbeInterpolationEntry* list, int32_t capacity, int32_t* count);
