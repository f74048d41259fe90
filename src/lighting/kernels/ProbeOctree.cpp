/*
 * Reads raw octree blocks for two jobs: descending to the cell that holds a point, and spreading a
 * derived probe's weight over the stored probes behind it. Both find the node area through
 * OctNodeArea, and the pairs of derived probes follow the nodes. Counts and indices in the block
 * are checked against its byte size before nodes or pairs are read. The weight list and its count
 * are carried across calls, so several probes can be gathered into one list.
 */
#include "lighting/kernels/ProbeOctree.h"

#include <cstring>

namespace
{

// Copies the bytes, so the offset needs no alignment; the caller must already have checked that it
// lies in the block.
uint32_t OctWord(const uint8_t* block, uint64_t offset)
{
    uint32_t v;
    std::memcpy(&v, block + offset, 4);
    return v;
}

uint16_t OctHalf(const uint8_t* block, uint64_t offset)
{
    uint16_t v;
    std::memcpy(&v, block + offset, 2);
    return v;
}

// Start of the node area: after W x H coefficients, counted in fours.
uint64_t OctNodeArea(const uint8_t* block)
{
    namespace layout = probe_blocks::octree;
    return layout::NodeArea(OctHalf(block, layout::kCoefficientWidth), OctWord(block, layout::kCoefficientRows));
}

// Recurses until it reaches stored probes. With probeCount 100, probe 102 uses pair 2; a weight of
// 0.4 passes 0.2 to each of its two probes, and if both are probe 7 the list holds one entry of
// 0.4.
float OctAccumulate(const uint8_t* block, uint64_t size, uint32_t probeCount, uint32_t probe, float weight,
                    ProbeInterpolationEntry* list, int32_t capacity, int32_t* count, uint32_t depth)
{
    if (probe >= probeCount)
    {
        namespace layout = probe_blocks::octree;
        const uint64_t derived = OctWord(block, layout::kDerivedCount);
        const uint64_t pair = uint64_t(probe) - probeCount;
        const uint64_t nodes = OctHalf(block, layout::kNodeCount);
        const uint64_t at = OctNodeArea(block) + layout::kNodeBytes * nodes + layout::kPairBytes * pair;
        // Cycles and pairs outside the block store nothing.
        if (pair >= derived || depth >= derived || at + layout::kPairBytes > size)
            return 0.0f;
        const float half = weight * 0.5f;
        return OctAccumulate(block, size, probeCount, OctWord(block, at), half, list, capacity, count,
                             depth + 1) +
               OctAccumulate(block, size, probeCount, OctWord(block, at + 4), half, list, capacity, count,
                             depth + 1);
    }
    // Merging keeps one entry per probe, and it comes before the capacity test so that a full list
    // can still take weight for probes it already holds.
    for (int32_t i = 0; i < *count; ++i)
        if (list[i].probeIndex == probe)
        {
            list[i].weight += weight;
            return weight;
        }
    // Weight that finds no room is left out of the return value, so the caller can see how much
    // was kept.
    if (*count >= capacity)
        return 0.0f;
    // The set index is written as 0, whichever set the block belongs to.
    list[*count] = ProbeInterpolationEntry{0, probe, weight};
    ++*count;
    return weight;
}
} // namespace

bool LocateOctreeCell(OctreeCell* out, const float origin[4], const float point[4], const uint8_t* octree,
                      int32_t byteSize, float edgeLength)
{
    const uint64_t size = byteSize > 0 ? uint64_t(byteSize) : 0;
    if (!out || !octree || size < probe_octree::kHeaderBytes)
        return false;
    const uint64_t base = OctNodeArea(octree);
    uint64_t nodes = OctHalf(octree, probe_blocks::octree::kNodeCount);
    float d[3];
    for (int a = 0; a < 3; ++a)
        d[a] = (point[a] - origin[a]) / edgeLength;
    // Without nodes the whole octree is one cell, and its corner indices stand directly at the
    // node area.
    if (nodes == 0)
    {
        if (base + probe_blocks::octree::kRootCellBytes > size)
            return false;
        *out = OctreeCell{{d[0], d[1], d[2], 0.0f}, octree + base, 0, 0, 0};
        return true;
    }
    // Only the nodes the block holds are walked.
    const uint64_t held = size > base ? (size - base) / probe_octree::kNodeBytes : 0;
    nodes = nodes < held ? nodes : held;
    if (nodes == 0)
        return false;
    uint64_t node = 0;
    // The step limit ends the walk if child links form a loop, and the node test ends it at an
    // index outside the block.
    for (uint64_t step = 0; step < nodes && node < nodes; ++step)
    {
        int32_t bits[3];
        for (int a = 0; a < 3; ++a)
        {
            bits[a] = d[a] > 0.5f ? 1 : 0;
            // Rescales the position to the chosen half: 0.7 sets the bit and becomes 0.4, while
            // exactly 0.5 stays in the lower half and becomes 1.0.
            d[a] = 2.0f * d[a] - float(bits[a]);
        }
        // A point in the upper half of x and z but not of y gives 1 + 4 = octant 5.
        const int32_t octant = bits[0] + 2 * bits[1] + 4 * bits[2];
        const uint64_t child =
            base + probe_octree::kNodeBytes * node + probe_octree::kChildBytes * uint64_t(octant);
        const uint16_t next = OctHalf(octree, child + probe_blocks::octree::kChildNext);
        const uint16_t level = OctHalf(octree, child + probe_blocks::octree::kChildLevel);
        // Deeper cells overwrite shallower ones, and a child marked as no cell keeps the last
        // result. The first node is stored regardless, so the output is filled whenever the
        // function returns true.
        if (node == 0 || level != probe_octree::kNoCell)
            *out = OctreeCell{
                {d[0], d[1], d[2], 0.0f}, octree + child, int32_t(node), octant, node == 0 ? 0 : level};
        if (next == probe_octree::kNoNode)
            break;
        node = next;
    }
    return true;
}

float AccumulateProbeWeight(const uint8_t* octree, int32_t byteSize, uint32_t probeCount, uint32_t probe,
                            float weight, ProbeInterpolationEntry* list, int32_t capacity, int32_t* count)
{
    if (!list || !count)
        return 0.0f;
    // Stored probes need nothing from the block, so a null octree is accepted for them.
    if (probe >= probeCount && (!octree || byteSize < int32_t(probe_octree::kHeaderBytes)))
        return 0.0f;
    return OctAccumulate(octree, uint64_t(byteSize > 0 ? byteSize : 0), probeCount, probe, weight, list,
                         capacity, count, 0);
}
