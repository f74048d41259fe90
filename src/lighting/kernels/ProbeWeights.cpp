/*
 * Finds the probes that light a point and their weights, inside one probe set or across several.
 * The validated entry point checks its arguments, SelectProbeSets picks and weighs the sets near
 * the point, and ComputeProbeWeights handles each by octree cell, regular grid or nearest probes
 * before the results are merged. UpdateProbeSetBounds has to run on an instance first, because its
 * flags, box and spacing steer both the selection and the choice of method. Lists are caller-owned
 * arrays of fixed capacity with a separate count, and while they are being built the weight field
 * may hold a distance.
 */
#include "lighting/kernels/ProbeWeights.h"

#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/LightingLaneMath.h"
#include "lighting/kernels/ProbeBlockLayout.h"
#include "lighting/runtime/base/LightingReport.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace probe_weights_detail
{
using namespace probe_weights;

float AxisLength(const float axis[4])
{
    return std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
}

// Gives the point in the volume's space. With the flag set the point is there already and is
// copied, fourth component included.
void InstancePoint(const float point[4], const ProbeSetInstance& instance, float out[4])
{
    if (instance.flags & kProbeSetInstanceVolumeSpace)
        std::memcpy(out, point, 4 * sizeof(float));
    else
        TransformPoint4x4(point, instance.worldToVolume, out);
}

// (p - centre) . axis rows, four lanes (the fourth 0).
__m128 BoxLocalLanes(const float point[4], const ProbeSetInstance& box)
{
    // Computes three dot products at once: lane a of the rows belongs to axis a, so scaling the
    // rows by x, y and z and adding them leaves the offset along axis a in lane a.
    const __m128 d = _mm_sub_ps(_mm_loadu_ps(point), _mm_loadu_ps(box.centre));
    const __m128 x = _mm_shuffle_ps(d, d, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(d, d, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_loadu_ps(box.axisRows[0])), _mm_mul_ps(y, _mm_loadu_ps(box.axisRows[1]))),
                      _mm_mul_ps(z, _mm_loadu_ps(box.axisRows[2])));
}

// The box coordinates of the point, the fourth lane 0.
__m128 BoxSpaceLanes(const float point[4], const ProbeSetInstance& box)
{
    // Dividing by the half extents maps the box to -1..1. The 1 keeps the fourth lane from being
    // divided by zero.
    const __m128 extents = _mm_setr_ps(box.halfExtents[0], box.halfExtents[1], box.halfExtents[2], 1.0f);
    const __m128 scaled = _mm_div_ps(BoxLocalLanes(point, box), extents);
    return _mm_and_ps(scaled, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
}

// Keeps the volume's length unit, unlike BoxSpaceLanes, so the result can serve for distances.
void BoxLocal(const float point[4], const ProbeSetInstance& box, float local[3])
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, BoxLocalLanes(point, box));
    std::memcpy(local, lanes, 3 * sizeof(float));
}

// Bounded sorted insertion: ascending keeps the smallest values, descending
// the largest. An entry goes before the first stored one it beats; with the
// list full, one that beats none is dropped, else the last entry makes room.
int32_t InsertSorted(ProbeInterpolationEntry* list, int32_t capacity, int32_t* count,
                     const ProbeInterpolationEntry& entry, bool ascending)
{
    // The return value is the place the entry took, or -1 when it was not stored.
    if (capacity <= 0)
        return -1;
    // The list is sorted, so the place is the number of stored entries the
    // new one does not beat: counted without branches, which random weights
    // would mispredict.
    int32_t at = 0;
    // The negated test counts equal weights as not beaten, so a newcomer goes after its equals. A
    // NaN weight beats nothing and lands at the end.
    if (ascending)
        for (int32_t i = 0; i < *count; ++i)
            at += !(entry.weight < list[i].weight);
    else
        for (int32_t i = 0; i < *count; ++i)
            at += !(entry.weight > list[i].weight);
    if (*count >= capacity)
    {
        // In a full ascending list of 0.1, 0.3 and 0.5, an entry of 0.2 gets place 1. The count
        // drops to 2, 0.3 moves up, and 0.5 is lost.
        if (at >= capacity)
            return -1;
        *count = capacity - 1;
    }
    // Moves from the back so that no entry is overwritten before it is copied.
    for (int32_t i = *count; i > at; --i)
        list[i] = list[i - 1];
    list[at] = entry;
    ++*count;
    return at;
}

// The entries (at most kSetListCapacity) sorted into out as the bounded
// insertion would place them in an empty list large enough: equal weights in
// their given order. A sorting network over keys of (weight bits, position)
// has no branches that random weights would mispredict. False, with nothing
// written, for more entries or a weight that is negative or not a number.
bool RankSorted(const ProbeInterpolationEntry* in, int32_t n, ProbeInterpolationEntry* out, bool ascending)
{
    // The keys and the network have eight places, so kSetListCapacity must not grow beyond 8. The
    // output must be a different array from the input, which is still read while the output is
    // written.
    if (n > kSetListCapacity)
        return false;
    uint64_t key[8];
    for (int32_t i = 0; i < 8; ++i)
    {
        if (i >= n)
        {
            // Unused places get the largest key and sort behind the real entries, where the final
            // loop does not reach.
            key[i] = ~uint64_t(0);
            continue;
        }
        // Adding 0 turns -0 into +0; the bits of weights from 0 up order as
        // the weights do.
        const float w = in[i].weight + 0.0f;
        // An infinite weight is refused here as well. The caller then has to fall back to
        // InsertSorted.
        if (!(w >= 0.0f) || !(w <= FLT_MAX))
            return false;
        uint32_t bits;
        std::memcpy(&bits, &w, 4);
        // Inverting the weight bits alone turns the order round, while the position in the low
        // half still puts equal weights in their given order. Descending, 1.0 becomes C07FFFFF and
        // 0.5 becomes C0FFFFFF, so 1.0 comes first.
        key[i] = uint64_t(ascending ? bits : ~bits) << 32 | uint32_t(i);
    }
    // Puts the smaller key at the first place. Both keys are read before either is written.
    auto exchange = [&key](int a, int b) {
        const uint64_t x = key[a], y = key[b];
        key[a] = x < y ? x : y;
        key[b] = x < y ? y : x;
    };
    // The exchanges on one line touch different places and may swap order among themselves. The
    // lines must keep theirs, as each builds on the one before.
    exchange(0, 2), exchange(1, 3), exchange(4, 6), exchange(5, 7);
    exchange(0, 4), exchange(1, 5), exchange(2, 6), exchange(3, 7);
    exchange(0, 1), exchange(2, 3), exchange(4, 5), exchange(6, 7);
    exchange(2, 4), exchange(3, 5);
    exchange(1, 4), exchange(3, 6);
    exchange(1, 2), exchange(3, 4), exchange(5, 6);
    // The low byte of a key is the entry's position in the input.
    for (int32_t k = 0; k < n; ++k)
        out[k] = in[key[k] & 0xFFu];
    return true;
}

void NormaliseWeights(ProbeInterpolationEntry* list, int32_t count, float total)
{
    // A total of zero, below zero or NaN leaves the weights as they are. The total comes from the
    // caller, so the weights add up to one only if it is the sum of these entries.
    if (!(total > 0.0f))
        return;
    const float scale = 1.0f / total;
    for (int32_t i = 0; i < count; ++i)
        list[i].weight *= scale;
}

// Does not check the range; its callers test it with BlockHolds first.
uint32_t BlockWord(const DataBlockRef& block, uint64_t offset)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(block.data) + offset, 4);
    return v;
}

// Whether the block holds `bytes` bytes from `offset`.
bool BlockHolds(const DataBlockRef& block, uint64_t offset, uint64_t bytes)
{
    // The size is tested for being positive before the cast, which would turn a negative one into
    // a huge count. The sum is 64 bits wide, so 32-bit offsets do not wrap.
    return block.data && block.byteSize > 0 && offset + bytes <= uint64_t(block.byteSize);
}

// The grid's own byte for the probe; a byte beyond the block counts as empty.
bool GridByteEmpty(const DataBlockRef& grid, uint32_t probe)
{
    namespace g = probe_blocks::grid;
    if (!BlockHolds(grid, 0, g::kFirstCoefficient))
        return true;
    // The bytes lie behind the coefficients, so where they start depends on the width and count in
    // the header. That is why the header's presence is tested first.
    const uint64_t at = g::ProbeBytes(BlockWord(grid, g::kCoefficientWidth), BlockWord(grid, g::kProbeCount)) + probe;
    return !BlockHolds(grid, at, 1) || static_cast<const uint8_t*>(grid.data)[at] == g::kEmptyProbe;
}

// The empty-probe test without its reports: probe data first, then the grid byte.
bool ProbeEmptyQuiet(const ProbeSetCore& set, uint32_t probe)
{
    namespace pd = probe_blocks::probe_data;
    const DataBlockRef& data = set.probeData;
    // Where probe data exists it settles the question alone and the grid is not asked.
    if (data.data && data.blockType == 5)
    {
        const uint64_t at = pd::kFirstEntry + pd::kEntryBytes * probe + pd::kEntryPayloadWord;
        // An entry the block does not reach counts as empty, so its probe gets no weight.
        if (!BlockHolds(data, at, 2))
            return true;
        uint16_t e;
        std::memcpy(&e, static_cast<const uint8_t*>(data.data) + at, 2);
        return e == pd::kEmptyPayload;
    }
    const DataBlockRef& grid = set.compressedData;
    // With neither kind of block the probe counts as in use.
    return grid.data && grid.blockType == 18 && GridByteEmpty(grid, probe);
}

// Which corners of the octree cell see the point: bit j for corner j.
uint32_t OctreeCornerVisibility(const ProbeSetCore& set, const OctreeCell& cell, const uint8_t* octree)
{
    namespace ov = probe_blocks::octree_visibility;
    const DataBlockRef& vis = set.visibility;
    uint16_t nodes;
    std::memcpy(&nodes, octree + probe_blocks::octree::kNodeCount, 2);
    const uint64_t entry = ov::Entry(uint64_t(cell.node), uint64_t(cell.octant));
    // A cell without its record (the load check refuses such data) sees all.
    if (nodes == 0 || !vis.data || vis.blockType != 20 || !BlockHolds(vis, 0, ov::kFirstRecord) ||
        uint64_t(cell.node) >= BlockWord(vis, ov::kRecordCount) || !BlockHolds(vis, entry, ov::kEntryBytes))
        return 0xFFu;
    const uint32_t mask = BlockWord(vis, entry);
    // When every pair of corners sees each other the choice of reference makes no difference, so
    // the distances are skipped.
    if (mask == ov::kAllPairs)
        return 0xFFu;
    const uint8_t* reaches = static_cast<const uint8_t*>(vis.data) + entry + ov::kEntryDistances;
    // The reference: the nearest corner whose reach covers the point, else the
    // one that falls short of it by the least.
    int32_t reference = -1;
    bool covered = false;
    float nearest = FLT_MAX, shortfall = FLT_MAX;
    for (uint32_t j = 0; j < 8; ++j)
    {
        uint32_t probe;
        // Copied bytewise because the corner array in the cell is addressed as bytes.
        std::memcpy(&probe, cell.corners + 4 * j, 4);
        if (probe == probe_blocks::octree::kNoProbe)
            continue;
        float sq = 0.0f;
        for (uint32_t a = 0; a < 3; ++a)
        {
            // Bit a of j tells whether the corner is on the high side of axis a. For position
            // (0.25, 0.5, 0.75), corner 5 is high in x and z, which gives the differences 0.75,
            // 0.5 and 0.25.
            const float d = (j >> a) & 1 ? 1.0f - cell.position[a] : cell.position[a];
            sq += d * d;
        }
        const float distance = std::sqrt(sq);
        const float reach = float(reaches[j]) * kCornerReachScale;
        if (distance <= reach)
        {
            // The first corner that covers the point replaces any candidate that fell short,
            // however close. After that only a nearer covering corner can take over, and a tie
            // keeps the earlier one.
            if (!covered || distance < nearest)
            {
                reference = int32_t(j);
                nearest = distance;
            }
            covered = true;
        }
        else if (!covered && distance - reach < shortfall)
        {
            reference = int32_t(j);
            shortfall = distance - reach;
        }
    }
    // No corner of the cell names a usable reference, so none is visible and the cell adds no
    // weight.
    if (reference < 0)
        return 0u;
    // The reference is visible by definition. Other corners need their pair bit with it.
    uint32_t bits = 1u << reference;
    for (uint32_t c = 0; c < 8; ++c)
        if (c != uint32_t(reference) && (mask >> ov::PairBit(c, uint32_t(reference))) & 1u)
            bits |= 1u << c;
    return bits;
}

bool OctreeWeights(const float p[4], const ProbeSetInstance& instance, ProbeInterpolationEntry* list,
                   int32_t capacity, int32_t* outCount)
{
    const ProbeSetCore& set = *instance.probeSet;
    const DataBlockRef& block = set.compressedData;
    const auto* octree = static_cast<const uint8_t*>(block.data);
    OctreeCell cell{};
    // The edge length handed over is the x component of the first axis; the other two axes are not
    // looked at.
    if (!LocateOctreeCell(&cell, set.origin, p, octree, block.byteSize, set.axes[0][0]))
    {
        LightingReport(ReportSeverity::Error, "ComputeProbeWeights: the probe octree is shorter than its header");
        return false;
    }
    // Needed before the weights, because a hidden corner is left out altogether and its share goes
    // to the others.
    const uint32_t visible = OctreeCornerVisibility(set, cell, octree);
    ProbeInterpolationEntry corners[kCornerListCapacity];
    int32_t cornerCount = 0;
    float total = 0.0f;
    const uint32_t probeCount = set.probeCount > 0 ? uint32_t(set.probeCount) : 0;
    for (uint32_t j = 0; j < 8; ++j)
    {
        uint32_t probe;
        std::memcpy(&probe, cell.corners + 4 * j, 4);
        if (probe == kNoCornerProbe || !((visible >> j) & 1u))
            continue;
        // Trilinear weight: one factor per axis, the position for a high corner and its complement
        // for a low one. For position (0.25, 0.5, 0.75), corner 5 gets 0.25 x 0.5 x 0.75 =
        // 0.09375.
        float w = 1.0f;
        for (uint32_t a = 0; a < 3; ++a)
            w *= (j >> a) & 1 ? cell.position[a] : 1.0f - cell.position[a];
        // A point on a face of the cell gives the corners opposite a weight of 0, and those are
        // not listed.
        if (w > 0.0f)
            total += AccumulateProbeWeight(octree, block.byteSize, probeCount, probe, w, corners,
                                           kCornerListCapacity, &cornerCount);
    }
    // Sorting in one go works only into an empty list with room for all corners. Otherwise the
    // insertion gives the same order, heaviest first, and drops the lightest when the list is
    // full.
    if (*outCount == 0 && cornerCount <= capacity && RankSorted(corners, cornerCount, list, false))
        *outCount = cornerCount;
    else
        for (int32_t i = 0; i < cornerCount; ++i)
            InsertSorted(list, capacity, outCount, corners[i], false);
    NormaliseWeights(list, *outCount, total);
    return true;
}

float Distance3(const float a[3], const float b[3])
{
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// A regular grid: one probe per cell at the cell's centre, x fastest.
struct GridFrame
{
    const ProbeSetCore* set;
    int32_t cells[3];
    uint32_t probeCount;

    // With 4 x 3 x 2 cells, cell (1, 2, 1) has index 1 + 4 x (2 + 3 x 1) = 21. The cell has to lie
    // inside the grid, as nothing is checked here.
    uint32_t Index(const int32_t c[3]) const
    {
        return uint32_t(c[0]) + uint32_t(cells[0]) * (uint32_t(c[1]) + uint32_t(cells[1]) * uint32_t(c[2]));
    }
    // The grid block's bytes (those it holds) when it is a grid block.
    bool gridBlock;
    const uint8_t* emptyBytes;
    uint64_t emptyCount;

    // Looks up once where the empty-probe bytes start, so that Empty does not read the header for
    // each probe. It must run before the first call of Empty.
    void FindEmptyBytes()
    {
        namespace g = probe_blocks::grid;
        const DataBlockRef& block = set->compressedData;
        gridBlock = block.data && block.blockType == 18;
        emptyBytes = nullptr;
        emptyCount = 0;
        if (!gridBlock || !BlockHolds(block, 0, g::kFirstCoefficient))
            return;
        const uint64_t at = g::ProbeBytes(BlockWord(block, g::kCoefficientWidth), BlockWord(block, g::kProbeCount));
        // If the bytes would start beyond the block, the count stays 0 and Empty reports each
        // probe as empty.
        if (at < uint64_t(block.byteSize))
        {
            emptyBytes = static_cast<const uint8_t*>(block.data) + at;
            emptyCount = uint64_t(block.byteSize) - at;
        }
    }
    // The grid block's byte decides (one it does not hold counts as empty);
    // with another block the probe data.
    bool Empty(uint32_t probe) const
    {
        // An index past the set's probes is empty, so such a cell can never be given a weight.
        if (probe >= probeCount)
            return true;
        if (gridBlock)
            return probe >= emptyCount || emptyBytes[probe] == probe_blocks::grid::kEmptyProbe;
        return ProbeEmptyQuiet(*set, probe);
    }
    // Measures from the origin along the axes to the cell's centre: in a row of 4 cells, cell 1
    // sits at 1.5 / 4 = 0.375 of the axis.
    void Position(const int32_t c[3], float out[3]) const
    {
        for (int k = 0; k < 3; ++k)
            out[k] = set->origin[k];
        for (int a = 0; a < 3; ++a)
        {
            const float t = (float(c[a]) + 0.5f) / float(cells[a]);
            for (int k = 0; k < 3; ++k)
                out[k] += t * set->axes[a][k];
        }
    }
};

// The cell's mask and reach from the grid visibility block; a cell the block
// does not hold sees all its neighbours and reaches nowhere.
void GridCellVisibility(const DataBlockRef& vis, uint32_t cell, uint32_t* mask, float* reach)
{
    namespace gv = probe_blocks::grid_visibility;
    *mask = gv::kAllNeighbours;
    *reach = 0.0f;
    if (!BlockHolds(vis, 0, gv::kFirstMask))
        return;
    const uint64_t n = BlockWord(vis, gv::kCellCount);
    if (cell >= n || !BlockHolds(vis, gv::Distances(n) + cell, 1))
        return;
    // Reaches are stored as bytes with one scale for the block: a byte of 128 at scale 0.1 reaches
    // 12.8.
    float scale;
    std::memcpy(&scale, static_cast<const uint8_t*>(vis.data) + gv::kDistanceScale, 4);
    *mask = BlockWord(vis, gv::kFirstMask + 4 * uint64_t(cell));
    *reach = float(static_cast<const uint8_t*>(vis.data)[gv::Distances(n) + cell]) * scale;
}

// The nearest non-empty probe in the smallest box of cells around base that
// holds one; false when the grid holds none.
bool NearestGridProbe(const GridFrame& grid, const float p[3], const int32_t base[3], uint32_t* probe,
                      float* distance)
{
    // The number of layers to the farthest side of the grid, so the last box covers it all. In a
    // row of 5 cells with base 1 this is 3.
    int32_t reach = 0;
    for (int a = 0; a < 3; ++a)
    {
        const int32_t r = base[a] > grid.cells[a] - 1 - base[a] ? base[a] : grid.cells[a] - 1 - base[a];
        reach = r > reach ? r : reach;
    }
    // Each pass adds one ring of cells, and the search ends at the first ring with a usable probe.
    // A nearby probe thus costs little even in a large grid.
    for (int32_t r = 0; r <= reach; ++r)
    {
        bool found = false;
        float best = FLT_MAX;
        int32_t lo[3], hi[3], c[3];
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = base[a] - r < 0 ? 0 : base[a] - r;
            hi[a] = base[a] + r > grid.cells[a] - 1 ? grid.cells[a] - 1 : base[a] + r;
        }
        for (c[2] = lo[2]; c[2] <= hi[2]; ++c[2])
            for (c[1] = lo[1]; c[1] <= hi[1]; ++c[1])
                for (c[0] = lo[0]; c[0] <= hi[0]; ++c[0])
                {
                    // Only the box's faces: the inside was scanned before.
                    int32_t ring = 0;
                    for (int a = 0; a < 3; ++a)
                    {
                        const int32_t d = c[a] > base[a] ? c[a] - base[a] : base[a] - c[a];
                        ring = d > ring ? d : ring;
                    }
                    const uint32_t index = grid.Index(c);
                    // The ring is tested first, since it is cheaper than asking whether the probe
                    // is empty.
                    if (ring != r || grid.Empty(index))
                        continue;
                    float at[3];
                    grid.Position(c, at);
                    const float d = Distance3(p, at);
                    // The first probe found is taken whatever its distance. After that a strict
                    // comparison keeps the earlier one on a tie.
                    if (!found || d < best)
                    {
                        found = true;
                        best = d;
                        *probe = index;
                    }
                }
        if (found)
        {
            *distance = best;
            return true;
        }
    }
    return false;
}

bool GridWeights(const float p[4], const ProbeSetInstance& instance, ProbeInterpolationEntry* list,
                 int32_t capacity, int32_t* outCount, float* outDistance)
{
    namespace gv = probe_blocks::grid_visibility;
    // The corners are appended below without a capacity test, up to eight of them, so the room has
    // to be made sure of here.
    if (capacity < kGridMinimumCapacity)
    {
        LightingReport(ReportSeverity::Error, "ComputeProbeWeights: a grid probe set needs a list of %d, not %d",
                       kGridMinimumCapacity, capacity);
        return false;
    }
    const ProbeSetCore& set = *instance.probeSet;
    GridFrame grid{&set, {set.gridCells[0], set.gridCells[1], set.gridCells[2]},
                   set.probeCount > 0 ? uint32_t(set.probeCount) : 0u, false, nullptr, 0};
    grid.FindEmptyBytes();
    // A grid without cells is no error: the list stays empty. The test also has to come before the
    // base cell is worked out, which needs a last cell on each axis.
    if (grid.cells[0] == 0 || grid.cells[1] == 0 || grid.cells[2] == 0)
        return true;
    // More cells than probes would name probes the set does not hold (and
    // send the search for a stand-in over cells that cannot have one).
    const uint64_t cellCount = uint64_t(grid.cells[0]) * uint64_t(grid.cells[1]) * uint64_t(grid.cells[2]);
    if (cellCount > grid.probeCount)
    {
        LightingReport(ReportSeverity::Error, "ComputeProbeWeights: the grid's %llu cells outnumber its %u probes",
                       static_cast<unsigned long long>(cellCount), grid.probeCount);
        return false;
    }
    // Per axis in one lane each: u = clamp(box / 2 + 1/2, 0, 1) x cells - 1/2,
    // the base cell (u is at least -1/2 and the base at least 0, so
    // truncation floors it), the position f inside it, and whether a second
    // layer follows (u > 0 and base + 1 inside the grid).
    const __m128 box = BoxSpaceLanes(p, instance);
    // The fourth lane gets a single cell as filler, and its results are masked off below.
    const __m128i cellsI = _mm_setr_epi32(grid.cells[0], grid.cells[1], grid.cells[2], 1);
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
    // An axis of length 0 makes the box coordinate 0 / 0. The maximum returns its second operand
    // for NaN, so the point falls into cell 0 of that axis.
    const __m128 t = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(box, half), half), zero), _mm_set1_ps(1.0f));
    // With 4 cells, box coordinate 0 gives u = 1.5: base 1, position 0.5 and a second layer. At
    // the far side, 1 gives u = 3.5 and base 3 with nothing behind it, and at -1, u = -0.5 gives
    // base 0 with a single layer.
    const __m128 u = _mm_sub_ps(_mm_mul_ps(t, _mm_cvtepi32_ps(cellsI)), half);
    __m128i b = _mm_cvttps_epi32(_mm_max_ps(u, zero));
    const __m128i last = _mm_sub_epi32(cellsI, _mm_set1_epi32(1));
    // SSE2 has no minimum for 32-bit integers, so a comparison and two masks limit the base to the
    // last cell.
    const __m128i over = _mm_cmpgt_epi32(b, last);
    b = _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, b));
    const __m128 fLanes = _mm_max_ps(_mm_sub_ps(u, _mm_cvtepi32_ps(b)), zero);
    const __m128 second = _mm_and_ps(_mm_cmpgt_ps(u, zero),
                                     _mm_castsi128_ps(_mm_cmplt_epi32(_mm_add_epi32(b, _mm_set1_epi32(1)), cellsI)));
    alignas(16) int32_t baseLanes[4];
    alignas(16) float f[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(baseLanes), b);
    _mm_store_ps(f, fLanes);
    const int32_t base[3] = {baseLanes[0], baseLanes[1], baseLanes[2]};
    // Bit a is set when axis a has a second layer; the mask drops the filler lane.
    const uint32_t twoLayers = uint32_t(_mm_movemask_ps(second)) & 7u;
    const int32_t layers[3] = {twoLayers & 1u ? 2 : 1, twoLayers & 2u ? 2 : 1, twoLayers & 4u ? 2 : 1};
    const bool oneLayer = twoLayers != 7u;
    const uint32_t baseCell = grid.Index(base);
    uint32_t baseMask = gv::kAllNeighbours;
    // Without a grid visibility block the mask keeps its default, and the plain path below is
    // taken.
    if (set.visibility.data && set.visibility.blockType == 19)
    {
        float reach;
        GridCellVisibility(set.visibility, baseCell, &baseMask, &reach);
    }
    // The costlier path is left out when the base cell sees all its neighbours, or when it sees
    // the whole forward cube and the point lies between two layers on each axis.
    const bool visibilityPath =
        baseMask != gv::kAllNeighbours && ((baseMask & gv::kForwardCube) != gv::kForwardCube || oneLayer);

    // The corners in use: a single layer carries the whole weight of its
    // axis. Kept in plain arrays, the hot loop stays in registers.
    const float axisWeights[3][2] = {{layers[0] == 1 ? 1.0f : 1.0f - f[0], f[0]},
                                     {layers[1] == 1 ? 1.0f : 1.0f - f[1], f[1]},
                                     {layers[2] == 1 ? 1.0f : 1.0f - f[2], f[2]}};
    // Lets a corner's probe be reached by adding steps to the base cell: 1, 4 and 12 for a grid 4
    // cells wide and 3 deep.
    const uint32_t strides[3] = {1u, uint32_t(grid.cells[0]), uint32_t(grid.cells[0]) * uint32_t(grid.cells[1])};
    uint32_t cornerProbe[8], cornerOffset[8];
    float cornerWeight[8];
    int32_t cornerCount = 0;
    for (uint32_t j = 0; j < 8; ++j)
    {
        // Skips corners in a layer that is not there: with second layers in x and z only, the mask
        // is 5 and corners 0, 1, 4 and 5 remain.
        if (j & ~twoLayers)
            continue;
        const uint32_t dx = j & 1u, dy = (j >> 1) & 1u, dz = (j >> 2) & 1u;
        const uint32_t probe = baseCell + dx * strides[0] + dy * strides[1] + dz * strides[2];
        // An empty probe drops out here, and the division by the total later hands its share to
        // the remaining corners.
        if (grid.Empty(probe))
            continue;
        cornerProbe[cornerCount] = probe;
        cornerOffset[cornerCount] = j;
        cornerWeight[cornerCount] = axisWeights[0][dx] * axisWeights[1][dy] * axisWeights[2][dz];
        ++cornerCount;
    }
    auto cornerCell = [&](int32_t k, int32_t out[3]) {
        for (int a = 0; a < 3; ++a)
            out[a] = base[a] + int32_t((cornerOffset[k] >> a) & 1u);
    };

    float total = 0.0f;
    auto add = [&](int32_t k) {
        // The negated test also drops a NaN weight. Only corners that are kept enter the total, so
        // the weights still add up to one.
        if (!(cornerWeight[k] > kGridWeightThreshold))
            return;
        list[*outCount] = ProbeInterpolationEntry{0, cornerProbe[k], cornerWeight[k]};
        ++*outCount;
        total += cornerWeight[k];
    };
    if (visibilityPath)
    {
        // Chooses the reference as OctreeCornerVisibility does, but with distances in the volume's
        // own units and each corner's reach taken from its own cell.
        int32_t reference = -1;
        bool covered = false;
        float nearest = FLT_MAX, shortfall = FLT_MAX, referenceExcess = 0.0f;
        for (int32_t k = 0; k < cornerCount; ++k)
        {
            uint32_t mask;
            float reach;
            GridCellVisibility(set.visibility, cornerProbe[k], &mask, &reach);
            int32_t cell[3];
            cornerCell(k, cell);
            float at[3];
            grid.Position(cell, at);
            const float distance = Distance3(p, at);
            if (distance <= reach)
            {
                if (!covered || distance < nearest)
                {
                    reference = k;
                    nearest = distance;
                    referenceExcess = 0.0f;
                }
                covered = true;
            }
            else if (!covered && distance - reach < shortfall)
            {
                reference = k;
                shortfall = distance - reach;
                // How far the point lies beyond the reference's reach. It is set back to 0 as soon
                // as a corner covers the point.
                referenceExcess = shortfall;
            }
        }
        if (reference >= 0)
        {
            *outDistance = referenceExcess;
            uint32_t mask;
            float reach;
            GridCellVisibility(set.visibility, cornerProbe[reference], &mask, &reach);
            for (int32_t k = 0; k < cornerCount; ++k)
            {
                // The step from the reference to the corner, -1 to 1 per axis. With the reference
                // at corner 1 and k at corner 6 it is (-1, 1, 1).
                const int32_t d[3] = {int32_t(cornerOffset[k] & 1u) - int32_t(cornerOffset[reference] & 1u),
                                      int32_t((cornerOffset[k] >> 1) & 1u) - int32_t((cornerOffset[reference] >> 1) & 1u),
                                      int32_t((cornerOffset[k] >> 2) & 1u) - int32_t((cornerOffset[reference] >> 2) & 1u)};
                // The mask belongs to the reference's cell, so it answers which corners the
                // reference sees. Its own step (0, 0, 0) goes through the same test.
                if ((mask >> gv::NeighbourBit(d[0], d[1], d[2])) & 1u)
                    add(k);
            }
        }
    }
    else
        for (int32_t k = 0; k < cornerCount; ++k)
            add(k);

    // Reached when each corner was empty, hidden or too light. One probe then carries the whole
    // weight, and its distance is reported so that a set which covers the point can be preferred.
    if (*outCount == 0)
    {
        uint32_t probe = 0;
        float distance = 0.0f;
        if (NearestGridProbe(grid, p, base, &probe, &distance))
        {
            list[0] = ProbeInterpolationEntry{0, probe, 1.0f};
            *outCount = 1;
            *outDistance = distance;
        }
        return true;
    }
    NormaliseWeights(list, *outCount, total);
    return true;
}

// A bell curve: 1 at x = 0 and falling evenly to both sides.
float BellWeight(float x)
{
    return std::exp(-kBellSharpness * x * x);
}

bool NearestProbeWeights(const float p[4], const ProbeSetInstance& instance, ProbeInterpolationEntry* list,
                         int32_t capacity, int32_t* outCount)
{
    namespace vec = probe_blocks::vectors;
    const ProbeSetCore& set = *instance.probeSet;
    const DataBlockRef& positions = set.fifthBlock;
    if (!positions.data || positions.blockType != vec::kBlockType || !BlockHolds(positions, 0, vec::kFirstVector))
    {
        LightingReport(ReportSeverity::Error, "ComputeProbeWeights: the probe set has no probe positions");
        return false;
    }
    // Marks unused places with the largest distance. InsertSorted goes by the count and does not
    // rely on it.
    for (int32_t i = 0; i < capacity; ++i)
        list[i].weight = FLT_MAX;
    uint64_t count = BlockWord(positions, vec::kCount);
    // The number of whole vectors the block has room for. The header was checked above, so the
    // subtraction cannot go below zero. The smallest of this, the stored count and the set's probe
    // count limits the loop.
    const uint64_t held = (uint64_t(positions.byteSize) - vec::kFirstVector) / vec::kVectorBytes;
    count = count < held ? count : held;
    // Tested before the cast below, which would turn a negative count into a huge one.
    if (set.probeCount <= 0)
        return true;
    count = count < uint64_t(set.probeCount) ? count : uint64_t(set.probeCount);

    // The point clamped to the volume: into the frame's coordinates, each in
    // 0..1, and back.
    float frame[16] = {};
    // The axes become the first three rows and the origin the fourth, which is the layout
    // TransformPoint4x4 expects. The matrix takes coordinates from 0 to 1 to a point in the
    // volume, and its inverse goes the other way.
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 3; ++k)
            frame[4 * a + k] = set.axes[a][k];
    for (int k = 0; k < 3; ++k)
        frame[12 + k] = set.origin[k];
    frame[15] = 1.0f;
    float inverse[16];
    lighting_lanes::InverseMatrix4x4(frame, inverse);
    const float point[4] = {p[0], p[1], p[2], 1.0f};
    float t[4];
    TransformPoint4x4(point, inverse, t);
    float q[3] = {set.origin[0], set.origin[1], set.origin[2]};
    for (int a = 0; a < 3; ++a)
    {
        // Written so that a NaN coordinate ends as 0, at the origin's side.
        const float c = t[a] > 0.0f ? (t[a] < 1.0f ? t[a] : 1.0f) : 0.0f;
        for (int k = 0; k < 3; ++k)
            q[k] += c * set.axes[a][k];
    }
    const auto* at = static_cast<const uint8_t*>(positions.data) + vec::kFirstVector;
    for (uint64_t i = 0; i < count; ++i)
    {
        if (ProbeEmptyQuiet(set, uint32_t(i)))
            continue;
        float position[4];
        std::memcpy(position, at + vec::kVectorBytes * i, sizeof(position));
        // The weight field holds the distance for now, so ascending order keeps the nearest
        // probes. The loop below turns the distances into weights.
        InsertSorted(list, capacity, outCount, ProbeInterpolationEntry{0, uint32_t(i), Distance3(q, position)},
                     true);
    }
    if (*outCount == 0)
        return true;
    const float nearest = list[0].weight;
    // The radius grows with the distance to the nearest probe but does not fall below what the
    // set's spacing asks for.
    const float radius = (nearest > instance.spacing ? nearest : instance.spacing) * kNearestRadiusScale;
    float total = 0.0f;
    int32_t kept = 0;
    // The list is sorted, so the first probe beyond the radius ends the loop and the rest can be
    // cut off by the count.
    for (; kept < *outCount && list[kept].weight <= radius; ++kept)
    {
        // Here the distance is replaced by its weight, which is why the radius was worked out
        // beforehand. A radius of 0 puts the kept probes at the centre, with weight 1.
        list[kept].weight = BellWeight(radius > 0.0f ? list[kept].weight / radius : 0.0f);
        total += list[kept].weight;
    }
    *outCount = kept;
    NormaliseWeights(list, kept, total);
    return true;
}
} // namespace probe_weights_detail

using namespace probe_weights_detail;

// Multiplies a row vector by the matrix, so the translation sits in elements 12 to 14. There is no
// division by the fourth component. The result is complete before it is stored, so out may be the
// same array as point.
void TransformPoint4x4(const float point[4], const float matrix[16], float out[4])
{
    const __m128 r = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(point[0]), _mm_loadu_ps(matrix)),
                   _mm_mul_ps(_mm_set1_ps(point[1]), _mm_loadu_ps(matrix + 4))),
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(point[2]), _mm_loadu_ps(matrix + 8)),
                   _mm_mul_ps(_mm_set1_ps(point[3]), _mm_loadu_ps(matrix + 12))));
    _mm_storeu_ps(out, r);
}

void ToBoxSpace(const float point[4], const ProbeSetInstance& box, float out[4])
{
    _mm_storeu_ps(out, BoxSpaceLanes(point, box));
}

float SquaredDistanceOutsideBox(const float point[4], const ProbeSetInstance& box)
{
    float local[3];
    BoxLocal(point, box, local);
    float sum = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        // Only the part beyond the box counts on each axis: with half extents of 1, the local
        // point (3, 0, 2) exceeds by 2 and 1 and gives 5. A point inside gives 0.
        const float excess = std::fabs(local[a]) - box.halfExtents[a];
        if (excess > 0.0f)
            sum += excess * excess;
    }
    return sum;
}

// Derives the flags, box and spacing from the set, so it has to run again when the set or its axes
// change.
void UpdateProbeSetBounds(ProbeSetInstance& instance)
{
    const ProbeSetCore* set = instance.probeSet;
    if (!set || set->probeCount <= 0)
    {
        // The box and spacing keep their old values here, so readers must check the flag first, as
        // SelectProbeSets does.
        instance.flags &= ~kProbeSetInstanceUsable;
        return;
    }
    instance.flags |= kProbeSetInstanceUsable;
    // The block's type settles whether ComputeProbeWeights takes the octree path; it is set or
    // cleared on each call.
    if (set->compressedData.data && set->compressedData.blockType == 17)
        instance.flags |= kProbeSetInstanceOctree;
    else
        instance.flags &= ~kProbeSetInstanceOctree;
    float lengths[3];
    for (int a = 0; a < 3; ++a)
    {
        lengths[a] = AxisLength(set->axes[a]);
        instance.halfExtents[a] = 0.5f * lengths[a];
    }
    // The origin is a corner of the volume, so half of each axis leads to the middle. Axes of 2, 4
    // and 6 along x, y and z from origin 0 give the centre (1, 2, 3).
    for (int c = 0; c < 3; ++c)
        instance.centre[c] = set->origin[c] + 0.5f * (set->axes[0][c] + set->axes[1][c] + set->axes[2][c]);
    instance.centre[3] = 0.0f;
    // Stored transposed: row r holds component r of the three unit axes, as BoxLocalLanes needs
    // it. An axis of length 0 becomes zeros instead of a division by zero.
    for (int r = 0; r < 3; ++r)
    {
        for (int a = 0; a < 3; ++a)
            instance.axisRows[r][a] = lengths[a] > 0.0f ? set->axes[a][r] / lengths[a] : 0.0f;
        instance.axisRows[r][3] = 0.0f;
    }
    const float volume = lengths[0] * lengths[1] * lengths[2];
    // Starts from the volume per probe, so a set with more probes in the same volume has another
    // spacing. The probe count was found to be above 0 at the top.
    instance.spacing = kSpacingScale * std::pow(volume / float(set->probeCount), kSpacingPower);
}

bool ComputeProbeWeights(const float point[4], const ProbeSetInstance& instance, ProbeInterpolationEntry* list,
                         int32_t capacity, int32_t* outCount, float* outDistance)
{
    *outCount = 0;
    *outDistance = 0.0f;
    if (!instance.probeSet)
        return false;
    float p[4];
    InstancePoint(point, instance, p);
    // The octree flag is asked before the grid flag and wins if both are set. The octree and
    // nearest-probe paths leave the distance at 0, so the merge across sets treats them as
    // covering the point.
    if (instance.flags & kProbeSetInstanceOctree)
        return OctreeWeights(p, instance, list, capacity, outCount);
    if (instance.probeSet->gridFlag)
        return GridWeights(p, instance, list, capacity, outCount, outDistance);
    return NearestProbeWeights(p, instance, list, capacity, outCount);
}

bool IsProbeEmpty(uint32_t probe, const ProbeSetCore& set)
{
    // An index out of range is reported and answered with false, that is, as not empty. The weight
    // code goes through ProbeEmptyQuiet instead, which does not report.
    if (set.probeCount <= 0 || probe >= uint32_t(set.probeCount))
    {
        LightingReport(ReportSeverity::Error, "IsProbeEmpty: probe %u is not among the %d probes", probe,
                       set.probeCount);
        return false;
    }
    const bool probeData = set.probeData.data && set.probeData.blockType == 5;
    const bool grid = set.compressedData.data && set.compressedData.blockType == 18;
    if (!probeData && !grid)
    {
        LightingReport(ReportSeverity::Error, "IsProbeEmpty: the probe set has neither probe data nor a grid");
        return false;
    }
    return ProbeEmptyQuiet(set, probe);
}

// Lower is better. Outside the box the score is the squared distance, and inside it is at most 0.
float ScoreProbeSet(const float point[4], const ProbeSetInstance& instance)
{
    float p[4];
    InstancePoint(point, instance, p);
    const float outside = SquaredDistanceOutsideBox(p, instance);
    if (outside > 0.0f)
        return outside;
    const ProbeSetCore& set = *instance.probeSet;
    OctreeCell cell{};
    const float edge = set.axes[0][0];
    // A point in the box without a cell scores 0, behind sets with a cell and ahead of those the
    // point lies outside.
    if (!LocateOctreeCell(&cell, set.origin, p, static_cast<const uint8_t*>(set.compressedData.data),
                          set.compressedData.byteSize, edge))
        return 0.0f;
    // Deeper cells are smaller and score lower: with an edge of 8, level 3 gives -1 and level 2
    // gives -0.5. The finest set around the point thus wins.
    return -std::ldexp(1.0f, cell.level) / edge;
}

int32_t InsertProbeSetCandidate(const float point[4], const ProbeSetInstance* results, int32_t index,
                                ProbeInterpolationEntry* list, int32_t capacity, int32_t* count)
{
    const ProbeSetInstance& instance = results[index];
    float p[4];
    InstancePoint(point, instance, p);
    // Adding the spacing lets the denser of two sets win when the point is inside both. The
    // distance is a true one, unlike the squared one in ScoreProbeSet.
    const float distance = std::sqrt(SquaredDistanceOutsideBox(p, instance)) + instance.spacing;
    // Stores the distance as the weight, ascending, for SelectProbeSets to convert once the
    // candidates are in.
    return InsertSorted(list, capacity, count, ProbeInterpolationEntry{uint32_t(index), 0, distance}, true);
}

bool SelectProbeSets(const float point[4], const ProbeSetInstance* results, int32_t resultCount,
                     ProbeInterpolationEntry* list, int32_t capacity, int32_t* outCount)
{
    for (int32_t i = 0; i < capacity; ++i)
        list[i].weight = FLT_MAX;
    *outCount = 0;
    int32_t bestOctree = -1;
    float bestScore = 0.0f;
    // A lone octree set is the best without being scored, and a lone usable
    // set of a finite point weighs 1 whatever its distance.
    int32_t octrees = 0, usable = 0, lone = -1;
    // May stop at the second octree set, since the later tests only ask whether there is exactly
    // one usable set or exactly one octree. With two octrees neither count can be 1.
    for (int32_t i = 0; i < resultCount && octrees < 2; ++i)
    {
        if (!(results[i].flags & kProbeSetInstanceUsable) || !results[i].probeSet)
            continue;
        ++usable;
        lone = i;
        octrees += (results[i].flags & kProbeSetInstanceOctree) != 0;
    }
    // A point with a NaN or infinite component takes the long way, where its distance is tested.
    if (usable == 1 && capacity > 0 && std::isfinite(point[0]) && std::isfinite(point[1]) &&
        std::isfinite(point[2]) && std::isfinite(point[3]))
    {
        list[0] = ProbeInterpolationEntry{uint32_t(lone), 0, 1.0f};
        *outCount = 1;
        return true;
    }
    for (int32_t i = 0; i < resultCount; ++i)
    {
        const ProbeSetInstance& instance = results[i];
        if (!(instance.flags & kProbeSetInstanceUsable) || !instance.probeSet)
            continue;
        // Sets without an octree compete directly. Of the octree sets, just the best one is
        // entered, after the loop.
        if (!(instance.flags & kProbeSetInstanceOctree))
        {
            InsertProbeSetCandidate(point, results, i, list, capacity, outCount);
            continue;
        }
        if (octrees == 1)
        {
            bestOctree = i;
            continue;
        }
        const float score = ScoreProbeSet(point, instance);
        // On equal scores the lower address wins, so the choice does not depend on the order of
        // the results.
        if (bestOctree < 0 || score < bestScore ||
            (score == bestScore && reinterpret_cast<uintptr_t>(instance.probeSet) <
                                       reinterpret_cast<uintptr_t>(results[bestOctree].probeSet)))
        {
            bestOctree = i;
            bestScore = score;
        }
    }
    if (bestOctree >= 0)
        InsertProbeSetCandidate(point, results, bestOctree, list, capacity, outCount);
    if (*outCount == 0)
        return true;
    // A NaN distance fails this comparison and the one in the loop below, which leaves no set at
    // all.
    if (*outCount == 1 && list[0].weight <= list[0].weight * kSelectReach)
    {
        // One set weighs 1 whatever its distance.
        list[0].weight = 1.0f;
        return true;
    }
    // The list is sorted, so its first entry is the nearest. Sets within a fixed multiple of that
    // distance are kept.
    const float reach = list[0].weight * kSelectReach;
    float total = 0.0f;
    int32_t kept = 0;
    for (; kept < *outCount && list[kept].weight <= reach; ++kept)
    {
        // A nearest distance of 0 puts every kept set at the centre.
        const float x = reach > 0.0f ? list[kept].weight / reach * kSelectReach - kSelectCentre : 0.0f;
        // Dividing by the reach and multiplying by kSelectReach expresses the distance in
        // multiples of the nearest one: with a nearest distance of 2, a set at 3 gives 1.5 before
        // the centre is subtracted. The weight falls off evenly on both sides of that centre.
        list[kept].weight = std::pow(kSelectBase, -kSelectSharpness * x * x);
        total += list[kept].weight;
    }
    *outCount = kept;
    NormaliseWeights(list, kept, total);
    return true;
}

bool ComputeProbeWeightsAcrossSets(const float point[4], const ProbeSetInstance* results, int32_t resultCount,
                                   ProbeInterpolationEntry* list, int32_t capacity, int32_t* outCount)
{
    *outCount = 0;
    ProbeInterpolationEntry sets[kSetListCapacity];
    int32_t setCount = 0;
    // The return value can be passed over because each path of SelectProbeSets returns true. The
    // count tells whether anything was found.
    SelectProbeSets(point, results, resultCount, sets, kSetListCapacity, &setCount);
    if (setCount == 0)
        return true;
    for (int32_t i = 0; i < capacity; ++i)
        list[i].weight = FLT_MAX;
    bool contained = false;
    float bestOutside = FLT_MAX;
    for (int32_t s = 0; s < setCount; ++s)
    {
        ProbeInterpolationEntry probes[kSetListCapacity];
        int32_t probeCount = 0;
        float distance = 0.0f;
        // One failing set ends the whole call, and the list may then still hold probes of earlier
        // sets.
        if (!ComputeProbeWeights(point, results[sets[s].probeSetIndex], probes, kSetListCapacity, &probeCount,
                                 &distance))
            return false;
        // Sets that cover the point take precedence, and until one is found only the closest is
        // kept. For distances 0.5, 0.2, 0 and 0.3, the second set replaces the first, the third
        // replaces the second, and the fourth is passed over. A further set at 0 would be merged
        // in.
        if (!contained)
        {
            if (distance == 0.0f)
            {
                *outCount = 0;
                contained = true;
            }
            else if (distance < bestOutside)
            {
                bestOutside = distance;
                *outCount = 0;
            }
            else
                continue;
        }
        else if (distance > 0.0f)
            continue;
        // The methods fill in set index 0, so the real index is put in here. Probe weights of 0.75
        // and 0.25 in a set weighing 0.5 become 0.375 and 0.125.
        for (int32_t k = 0; k < probeCount; ++k)
            probes[k] = ProbeInterpolationEntry{sets[s].probeSetIndex, probes[k].probeIndex,
                                                sets[s].weight * probes[k].weight};
        // The quick sort needs an empty list with room for the whole set. It can decline a weight,
        // in which case nothing was written and the insertion takes over.
        if (*outCount == 0 && probeCount <= capacity && RankSorted(probes, probeCount, list, true))
        {
            *outCount = probeCount;
            continue;
        }
        for (int32_t k = 0; k < probeCount; ++k)
            InsertSorted(list, capacity, outCount, probes[k], true);
    }
    return true;
}

bool ComputeProbeWeightsValidated(const float point[4], const ProbeSetInstance* results, int32_t resultCount,
                                  ProbeInterpolationEntry* list, int32_t capacity, int32_t* outCount)
{
    const char* op = "ComputeProbeWeights";
    if (!ValidatePointerArgument(results, "results", op) || !ValidatePointerArgument(list, "list", op) ||
        !ValidatePointerArgument(point, "point", op) || !ValidatePointerArgument(outCount, "outCount", op))
        return false;
    if (capacity <= 0)
    {
        LightingReport(ReportSeverity::Error, "%s: the weight list's capacity %d is not above 0", op, capacity);
        return false;
    }
    // The instances are checked before the first is used. A result count of 0 passes, and the call
    // succeeds with an empty list.
    for (int32_t i = 0; i < resultCount; ++i)
        if (!ValidateProbeSetInstance(&results[i], op))
            return false;
    // Declared after the checks and alive until the return value is worked out, so the whole
    // computation lies inside its lifetime.
    KernelFloatScope floatState;
    return ComputeProbeWeightsAcrossSets(point, results, resultCount, list, capacity, outCount);
}
