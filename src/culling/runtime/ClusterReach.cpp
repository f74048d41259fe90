/*
 * Finds the spheres that connect to a set of reached clusters, walking from cluster to cluster
 * through open portals that the sphere touches. RunSphereClusterQuery locates each centre in the
 * tile tree and then in the tile's cell tree, takes the cell's cluster as the start, and lets the
 * walker search for a reached one. With combined data a cluster has a local index in its record's
 * block and a shared one, base plus local; the bit sets use the shared index. The walker reads one
 * bound record at a time. Bad data met on a walk keeps the sphere.
 */
#include "culling/runtime/ClusterReach.h"

#include "culling/runtime/GateStates.h"
#include "culling/runtime/PortalTraversal.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/TileData.h"
#include "culling/runtime/TileTree.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityResult.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace cluster_reach_detail
{

float DataFloat(const VisibilityData* data, uint64_t offset)
{
    const uint32_t word = ReadVisibilityWord(data, uint32_t(offset));
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

uint64_t DataSize(const VisibilityData* data)
{
    return ReadVisibilityWord(data, VisibilityHeader::kByteSize);
}

float Dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float SquaredDistance(const float a[3], const float b[3])
{
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Dot(d, d);
}

// Descends the tree from the root to the leaf on p's side of every split;
// the leaf's node, -1 when p lies outside the root box or the tree is bad.
int32_t FindPointLeaf(const TileTree& tree, const float rootMin[3], const float rootMax[3], const float p[3])
{
    if (tree.nodeCount == 0 || !tree.types)
        return -1;
    float lo[3], hi[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        // The negated test also refuses a NaN coordinate.
        if (!(p[i] >= rootMin[i] && p[i] <= rootMax[i]))
            return -1;
        lo[i] = rootMin[i];
        hi[i] = rootMax[i];
    }
    uint32_t node = 0;
    // The step limit ends the walk on a damaged tree; running out of steps gives -1 like any other
    // bad tree.
    for (int32_t depth = 0; depth < kTileWalkDepth; ++depth)
    {
        const int32_t axis = tree.Type(node);
        if (axis == TileTree::kLeaf)
            return int32_t(node);
        const float split = tree.Split(node, lo[axis], hi[axis]);
        const uint32_t r = tree.Rank(node);
        // Children are not stored but follow from the rank. The root has rank 1 and children 1 and
        // 2; if node 1 is a leaf and node 2 is split, node 2 has rank 2 and children 3 and 4. Rank
        // 0 would make low wrap, so it is refused before use.
        const uint32_t low = 2 * r - 1, high = 2 * r;
        if (r == 0 || high >= tree.nodeCount)
            return -1;
        // A point exactly on the split belongs to the high side.
        if (split > p[axis])
        {
            node = low;
            hi[axis] = split;
        }
        else
        {
            node = high;
            lo[axis] = split;
        }
    }
    return -1;
}

// Decoded quantised value v on an axis of the reference box.
float Dequantise(const float reference[6], int32_t axis, uint32_t v)
{
    // 0 maps to the low bound and 65535 to the high one; the blend is done in double and rounded
    // to float once.
    const double t = double(v) * (1.0 / 65535.0);
    return float((1.0 - t) * reference[axis] + t * reference[axis + 3]);
}

} // namespace cluster_reach_detail

using namespace cluster_reach_detail;

// Searches two trees in turn: the data's tree for the tile, then that tile's own tree for the
// cell. The outputs are filled as far as the search gets, so tileNode can be valid while cell is
// still -1, and callers must test both.
void LocateVisibilityPoint(const VisibilityData* data, const float p[3], int32_t& tileNode, int32_t& cell)
{
    tileNode = -1;
    cell = -1;
    if (!data)
        return;
    TileTree tree;
    tree.nodeCount = ReadVisibilityWord(data, VisibilityHeader::kNodeBits) / 32u;
    const uint32_t types = ReadVisibilityWord(data, VisibilityHeader::kNodeTypes);
    if (types == 0)
        return;
    // The types and their rank directory must lie inside the block.
    const uint64_t typeWords = (2 * uint64_t(tree.nodeCount) + 31) / 32 + TileTree::RankDirectoryWords(tree.nodeCount);
    // Types take two bits a node, rounded up to whole words: 20 nodes need 40 bits, so two words,
    // followed by the rank directory.
    if (uint64_t(types) + typeWords * 4 > DataSize(data))
        return;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(data);
    tree.types = reinterpret_cast<const uint32_t*>(base + types);
    tree.rankDirectory = tree.types + (2 * uint64_t(tree.nodeCount) + 31) / 32;
    if (const uint32_t splits = ReadVisibilityWord(data, VisibilityHeader::kSplits))
    {
        tree.splits = reinterpret_cast<const float*>(base + splits);
        tree.splitCount = tree.nodeCount;
    }
    float box[6];
    for (int32_t i = 0; i < 6; ++i)
        box[i] = DataFloat(data, VisibilityHeader::kBoundsMin + 4 * uint32_t(i));
    const int32_t leaf = FindPointLeaf(tree, box, box + 3, p);
    if (leaf < 0)
        return;
    tileNode = leaf;

    const TileView tile = LookUpTile(data, uint32_t(leaf));
    if (!tile.HasTile())
        return;
    const TileData& t = tile.data;
    TileTree cells;
    cells.nodeCount = t.CellTreeNodes();
    cells.types = static_cast<const uint32_t*>(t.Section(TileRecord::kCellTreeTypes));
    if (!cells.types)
        return;
    cells.rankDirectory = cells.types + (2 * uint64_t(cells.nodeCount) + 31) / 32;
    cells.splits = static_cast<const float*>(t.Section(TileRecord::kCellTreeSplits));
    cells.splitCount = cells.splits ? t.words[TileRecord::kCellTreeSplitCount] : 0;
    const int32_t cellLeaf = FindPointLeaf(cells, t.BoundsMin(), t.BoundsMax(), p);
    if (cellLeaf < 0)
        return;
    // A leaf's number less the split nodes counted up to it is its position among the leaves. With
    // nodes 0 and 2 split, leaf 1 becomes 0, leaf 3 becomes 1 and leaf 4 becomes 2. Several cells
    // may share a leaf, so CellAt also gets the point.
    const int32_t found = t.CellAt(uint32_t(cellLeaf) - cells.Rank(uint32_t(cellLeaf)), p);
    cell = found >= 0 && found < t.CellCount() ? found : -1;
}

int32_t ClusterOfCell(const TileData& tile, int32_t cell)
{
    // A zero upper half of the count word means the tile yields no clusters. Otherwise a cell is
    // nine words long and word 4 is its cluster, local to the tile's block.
    if ((tile.words[TileRecord::kCellCount] >> 16) == 0 || cell < 0 || cell >= tile.CellCount())
        return -1;
    const uint32_t* cells = static_cast<const uint32_t*>(tile.Section(TileRecord::kCells));
    return cells ? int32_t(cells[9 * size_t(cell) + 4]) : -1;
}

uint32_t* BitSetFromList(QueryContext& context, int32_t n, const VisibilityIndexList* list)
{
    const uint32_t words = uint32_t(std::max(n, 0) + 31) / 32u;
    uint32_t* bits = context.arena.AllocateWords(words);
    if (!bits)
        return nullptr;
    std::memset(bits, 0, size_t(words) * 4);
    // A null list gives an empty set, entries outside 0 to n - 1 are skipped and duplicates set
    // the same bit again. Null is returned only when the arena has no room.
    if (list && list->items)
    {
        const int32_t stored = list->ValidCount();
        for (int32_t k = 0; k < stored; ++k)
        {
            const int32_t e = list->items[k];
            if (e >= 0 && e < n)
                bits[uint32_t(e) / 32u] |= 1u << (uint32_t(e) % 32u);
        }
    }
    return bits;
}

// Minimises the distance from c to b + s * e0 + t * e1 with s and t not negative and s + t at most
// 1. For b at the origin, unit edges on x and y and c = (0.25, 0.25, 2), b0 and b1 are -0.25 and
// det is 1, so s = t = 0.25 and the result is 4.
float TriangleDistanceSquared(const float c[3], const float b[3], const float e0[3], const float e1[3])
{
    const float d[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
    const float a00 = Dot(e0, e0), a01 = Dot(e0, e1), a11 = Dot(e1, e1);
    const float b0 = Dot(e0, d), b1 = Dot(e1, d);
    // det over a00 * a11 is the squared sine of the angle between the edges, so the limit below
    // does not depend on the triangle's size.
    const float det = std::fabs(a00 * a11 - a01 * a01);
    // Edges (nearly) parallel or of no length: no triangle to be near.
    if (!(det > 1.0e-7f * a00 * a11) || a00 <= 0.0f || a11 <= 0.0f)
        return FLT_MAX;
    // s and t are still multiplied by det here. Their signs and the comparison with det pick the
    // region, and only the interior case has to divide by it.
    float s = a01 * b1 - a11 * b0, t = a01 * b0 - a00 * b1;
    const auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    if (s + t <= det)
    {
        if (s < 0.0f)
        {
            if (t < 0.0f && b0 < 0.0f)
            {
                // Beyond the base corner, nearer along the first edge.
                t = 0.0f;
                s = clamp01(-b0 / a00);
            }
            else
            {
                // Beyond the second edge (or its corner).
                s = 0.0f;
                t = b1 >= 0.0f ? 0.0f : clamp01(-b1 / a11);
            }
        }
        else if (t < 0.0f)
        {
            t = 0.0f;
            s = b0 >= 0.0f ? 0.0f : clamp01(-b0 / a00);
        }
        else
        {
            s /= det;
            t /= det;
        }
    }
    else
    {
        // The squared length of the third edge, above zero once the edges have passed the parallel
        // test.
        const float denominator = a00 - 2.0f * a01 + a11;
        if (s < 0.0f)
        {
            // Near the end of the second edge either the third or the second edge can be closest;
            // comparing the two slopes decides which. The branch for t < 0 is its mirror image.
            const float tmp0 = a01 + b0, tmp1 = a11 + b1;
            if (tmp1 > tmp0)
            {
                s = clamp01((tmp1 - tmp0) / denominator);
                t = 1.0f - s;
            }
            else
            {
                s = 0.0f;
                t = tmp1 <= 0.0f ? 1.0f : (b1 >= 0.0f ? 0.0f : -b1 / a11);
            }
        }
        else if (t < 0.0f)
        {
            const float tmp0 = a01 + b1, tmp1 = a00 + b0;
            if (tmp1 > tmp0)
            {
                t = clamp01((tmp1 - tmp0) / denominator);
                s = 1.0f - t;
            }
            else
            {
                t = 0.0f;
                s = tmp1 <= 0.0f ? 1.0f : (b0 >= 0.0f ? 0.0f : -b0 / a00);
            }
        }
        else
        {
            // Beyond the third edge, where s + t = 1. With unit edges on x and y from the origin
            // and c = (1, 1, 0), the numerator is 1 and the denominator 2, so s = t = 0.5 and the
            // squared distance is 0.5.
            const float numerator = a11 + b1 - a01 - b0;
            s = numerator <= 0.0f ? 0.0f : clamp01(numerator / denominator);
            t = 1.0f - s;
        }
    }
    const float nearest[3] = {b[0] + s * e0[0] + t * e1[0], b[1] + s * e0[1] + t * e1[1],
                              b[2] + s * e0[2] + t * e1[2]};
    return std::fabs(SquaredDistance(nearest, c));
}

// A portal without the gate bit is an axis-aligned rectangle packed in its own words; one with it
// is a flat shape kept in the box table. Bad table references set bad and return true, because the
// caller skips a portal on false before it looks at bad.
bool PortalTouchesSphere(const uint32_t portal[4], const VisibilityData* data, const float c[3], float r, bool& bad)
{
    const float r2 = r * r;
    if ((portal[0] & kPortalGate) == 0)
    {
        float reference[6];
        for (int32_t i = 0; i < 6; ++i)
            reference[i] = DataFloat(data, VisibilityHeader::kBoundsMin + 4 * uint32_t(i));
        // The top three bits halved give the rectangle's axis: 3 means axis 1, with a1 = 2 and a2
        // = 0. Word 1 holds the position on the axis, words 2 and 3 the two spans. The upper half
        // of word 1 is not read here; extra portals keep a record key there.
        const int32_t axis = int32_t(std::min((portal[0] >> 29) / 2, 2u));
        const int32_t a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
        float lo[3], hi[3];
        lo[axis] = hi[axis] = Dequantise(reference, axis, portal[1] & 0xFFFFu);
        lo[a1] = Dequantise(reference, a1, portal[2] >> 16);
        hi[a1] = Dequantise(reference, a1, portal[2] & 0xFFFFu);
        lo[a2] = Dequantise(reference, a2, portal[3] >> 16);
        hi[a2] = Dequantise(reference, a2, portal[3] & 0xFFFFu);
        float nearest[3];
        // std::clamp needs ordered limits, and the stored ends may come in either order.
        for (int32_t i = 0; i < 3; ++i)
            nearest[i] = std::clamp(c[i], std::min(lo[i], hi[i]), std::max(lo[i], hi[i]));
        return SquaredDistance(nearest, c) <= r2;
    }

    // The low 12 bits count the entries and the upper 20 give the first. Entries are three floats
    // each: centre, normal, parameters, then the outline points. The first three are required.
    const uint32_t n = portal[3] & 0xFFFu, s = portal[3] >> 12;
    const uint32_t table = ReadVisibilityWord(data, VisibilityHeader::kBoxTable);
    const uint32_t entries = ReadVisibilityWord(data, VisibilityHeader::kBoxTableEntries);
    if (table == 0 || n < 3 || uint64_t(s) + n > entries)
    {
        bad = true;
        return true;
    }
    const auto entry = [&](uint32_t k, float out[3])
    {
        for (uint32_t i = 0; i < 3; ++i)
            out[i] = DataFloat(data, uint64_t(table) + 12 * (uint64_t(s) + k) + 4 * i);
    };
    float centre[3], normal[3], params[3];
    entry(0, centre);
    entry(1, normal);
    entry(2, params);
    // The signed distance of c from the portal's plane. Taking it off along the normal leaves v,
    // the offset from the portal's centre within the plane.
    const float h = Dot(normal, c) + params[0];
    float v[3];
    for (int32_t i = 0; i < 3; ++i)
        v[i] = c[i] - h * normal[i] - centre[i];
    const float length = std::sqrt(Dot(v, v));
    float e[3] = {v[0], v[1], v[2]};
    if (length > 0.0f)
        for (float& x : e)
            x /= length;
    const auto discPoint = [&](float radius, float out[3])
    {
        const float k = std::min(length, radius);
        for (int32_t i = 0; i < 3; ++i)
            out[i] = centre[i] + e[i] * k;
    };
    float o[3], inner[3];
    discPoint(params[2], o);
    // The outer disc rejects and the inner one accepts, so the triangles are needed only in
    // between. With c 3 above the plane and 5 from the centre along it, and radii 1 and 2, the
    // squared distances are 25 and 18: a sphere of radius 4 is rejected, one of 6 accepted.
    if (SquaredDistance(o, c) > r2)
        return false;
    discPoint(params[1], inner);
    if (SquaredDistance(inner, c) < r2)
        return true;
    if (n < 6)
        return false;
    float v0[3];
    entry(3, v0);
    // The points form a fan around entry 3. With n = 7 there are four points and two triangles,
    // 3-4-5 and 3-5-6.
    for (uint32_t j = 0; j + 6 <= n; ++j)
    {
        float p1[3], p2[3];
        entry(4 + j, p1);
        entry(5 + j, p2);
        const float e0[3] = {p1[0] - v0[0], p1[1] - v0[1], p1[2] - v0[2]};
        const float e1[3] = {p2[0] - v0[0], p2[1] - v0[1], p2[2] - v0[2]};
        if (TriangleDistanceSquared(c, v0, e0, e1) <= r2)
            return true;
    }
    return false;
}

namespace cluster_reach_detail
{

bool HasBit(const uint32_t* bits, int32_t k)
{
    return (bits[uint32_t(k) / 32u] >> (uint32_t(k) % 32u)) & 1u;
}

void SetBit(uint32_t* bits, int32_t k)
{
    bits[uint32_t(k) / 32u] |= 1u << (uint32_t(k) % 32u);
}

} // namespace cluster_reach_detail

// Single-block data is bound here once and for good. Combined data leaves block null, so
// BindRecord must succeed before a walk can start.
void ClusterWalker::Init(QueryContext& owner, uint32_t walkFlags)
{
    context = &owner;
    flags = walkFlags;
    data = owner.area.data;
    stackSize = 0;
    visited = nullptr;
    sharedClusterCount = data ? std::max(ReadVisibilityInt(data, VisibilityHeader::kClusterCount), 0) : 0;
    combined = IsCombinedVisibilityData(data);
    block = nullptr;
    recordKey = -1;
    clusterBase = 0;
    clusterCount = 0;
    clusterRecords = portalTable = portalCount = 0;
    gateRemap = nullptr;
    gateRemapCount = 0;
    extraRecords = extraPortals = nullptr;
    extraPortalCount = 0;
    if (data && !combined)
    {
        // One block: its own tables in the shared numbering.
        block = data;
        clusterCount = sharedClusterCount;
        clusterRecords = ReadVisibilityWord(data, VisibilityHeader::kClusterRecords);
        portalTable = ReadVisibilityWord(data, VisibilityHeader::kClusterPortals);
        // The end of the block limits the portal index instead: size 1000 with the table at 600
        // leaves room for 25 portals of 16 bytes.
        const uint64_t size = DataSize(data);
        // The portal table has no count of its own: it may reach the block's end.
        portalCount = portalTable && portalTable < size ? (size - portalTable) / 16 : 0;
        // Zeroed counts make every later start cluster invalid, so the records are never read.
        if (clusterRecords && clusterRecords + uint64_t(clusterCount) * kClusterRecordBytes > size)
            clusterRecords = 0, clusterCount = 0, sharedClusterCount = 0;
    }
    visited = owner.arena.AllocateWords((uint32_t(sharedClusterCount) + 31u) / 32u);
    if (!visited)
        owner.status = QueryStatus::OutOfSpace;
}

void ClusterWalker::Release()
{
    if (visited)
        context->arena.ReleaseWords(visited);
    visited = nullptr;
}

// Makes one record of combined data current; single-block data accepts only the key -1. The checks
// run on local variables and the members are set at the end, so a failed call leaves no record
// bound rather than a mixture of two.
bool ClusterWalker::BindRecord(int32_t key)
{
    if (!combined)
        return key == -1;
    if (key == recordKey && block)
        return true;
    block = nullptr;
    recordKey = -1;
    TileView view;
    if (!BindCombinedRecord(data, key, view))
        return false;
    const VisibilityData* bound = view.block;
    const uint64_t blockSize = DataSize(bound);
    const int32_t count = std::max(ReadVisibilityInt(bound, VisibilityHeader::kClusterCount), 0);
    const uint64_t records = ReadVisibilityWord(bound, VisibilityHeader::kClusterRecords);
    const uint64_t portals = ReadVisibilityWord(bound, VisibilityHeader::kClusterPortals);
    if (records && records + uint64_t(count) * kClusterRecordBytes > blockSize)
        return false;
    // The block's clusters must lie inside the shared numbering.
    if (view.clusterBase < 0 || int64_t(view.clusterBase) + count > sharedClusterCount)
        return false;
    const uint32_t* record = static_cast<const uint32_t*>(view.combinedRecord);
    const uint32_t extras = record[CombinedRecordWord::kClusterExtras];
    const uint32_t* extraTable = nullptr;
    // The extras are two words per cluster, first extra portal and count. Their offset is relative
    // to the whole data, not the block, so the data's size limits it.
    if (extras != 0)
    {
        if (extras % 4 != 0 || uint64_t(extras) + 8 * uint64_t(count) > DataSize(data))
            return false;
        extraTable = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(data) + extras);
    }
    block = bound;
    recordKey = key;
    clusterBase = view.clusterBase;
    clusterCount = count;
    clusterRecords = records;
    portalTable = portals;
    portalCount = portals && portals < blockSize ? (blockSize - portals) / 16 : 0;
    gateRemap = view.gateRemap;
    gateRemapCount = view.gateRemapCount;
    extraRecords = extraTable;
    extraPortals = view.extraPortals;
    extraPortalCount = view.extraPortalCount;
    return true;
}

// Answers for a record without binding it, because the caller is still stepping through the bound
// record's portals. -1 reports a bad key.
int32_t ClusterWalker::ClusterBaseOf(int32_t key) const
{
    if (!combined)
        return 0;
    if (key == recordKey && block)
        return clusterBase;
    const int32_t count = CombinedRecordCount(data);
    int32_t base = 0;
    if (key < 0 || key >= count || !ReadCombinedClusterBase(data, key, count, base))
        return -1;
    return base;
}

// Sets up the cursors for NextPortal and returns the number of portals, or -1 for bad data. The
// cluster is local to the bound block. With the table at 600, first = 10 and count = 3, the cursor
// starts at byte 760.
int64_t ClusterWalker::BeginPortals(int32_t cluster)
{
    portalsLeft = 0;
    extraLeft = 0;
    cursor = 0;
    extraCursor = nullptr;
    inExtra = false;
    if (!block || cluster < 0 || cluster >= clusterCount || !clusterRecords)
        return -1;
    const uint64_t record = clusterRecords + uint64_t(cluster) * kClusterRecordBytes;
    const uint32_t first = ReadVisibilityWord(block, uint32_t(record));
    const uint32_t count = ReadVisibilityWord(block, uint32_t(record + 4));
    if (count != 0)
    {
        if (!portalTable || uint64_t(first) + count > portalCount)
            return -1;
        cursor = portalTable + 16 * uint64_t(first);
        portalsLeft = count;
    }
    if (extraRecords)
    {
        const uint32_t extraFirst = extraRecords[2 * size_t(cluster)];
        const uint32_t extraCount = extraRecords[2 * size_t(cluster) + 1];
        if (extraCount != 0)
        {
            if (!extraPortals || uint64_t(extraFirst) + extraCount > extraPortalCount)
                return -1;
            extraCursor = extraPortals + 4 * size_t(extraFirst);
            extraLeft = extraCount;
        }
    }
    return int64_t(portalsLeft) + extraLeft;
}

// Gives the block's own portals first, which stay in the bound record, then the extra ones.
// Binding another record in between would break the sequence.
bool ClusterWalker::NextPortal(uint32_t p[4], int32_t& targetKey)
{
    if (portalsLeft > 0)
    {
        for (uint32_t i = 0; i < 4; ++i)
            p[i] = ReadVisibilityWord(block, uint32_t(cursor + 4 * i));
        cursor += 16;
        --portalsLeft;
        targetKey = recordKey;
        return true;
    }
    if (extraLeft > 0)
    {
        inExtra = true;
        for (uint32_t i = 0; i < 4; ++i)
            p[i] = extraCursor[i];
        extraCursor += 4;
        --extraLeft;
        // An extra portal leads into another record's block.
        targetKey = int32_t(p[1] >> 16);
        return true;
    }
    return false;
}

// One closed gate closes the portal; an empty gate list, absent gate states and negative gate
// indices do not. Word 2 packs the count in the low 12 bits and the first entry above: 0x5003 is
// three gates from entry 5. Bad data returns true so that the caller reaches its test of bad.
bool ClusterWalker::GateOpen(const uint32_t portal[4], bool& bad) const
{
    const uint32_t count = portal[2] & 0xFFFu, first = portal[2] >> 12;
    if (count == 0)
        return true;
    const uint32_t table = ReadVisibilityWord(block, VisibilityHeader::kGateIndices);
    const uint32_t entries = ReadVisibilityWord(block, VisibilityHeader::kGateIndexCount);
    if (table == 0 || uint64_t(first) + count > entries)
    {
        bad = true;
        return true;
    }
    const GateStates* gates = context->area.gates;
    if (!gates)
        return true;
    const int32_t gateCount = GetVisibilityGateCount(data);
    for (uint32_t k = 0; k < count; ++k)
    {
        int32_t gate = ReadVisibilityInt(block, table + 4 * (first + k));
        if (gateRemap && gate >= 0)
        {
            // The block's gate numbering into the data's.
            if (uint32_t(gate) >= gateRemapCount)
            {
                bad = true;
                return true;
            }
            gate = int32_t(gateRemap[gate]);
        }
        if (gate >= gateCount)
        {
            bad = true;
            return true;
        }
        if (gate >= 0 && !IsGateOpen(gates, gate))
            return false;
    }
    return true;
}

// Searches depth first from start, a local index in the bound record, and stops at the first
// reached cluster. Errors set the status and return true, so the sphere stays visible. With a
// radius of zero or less the portals' shapes are ignored. The walk may leave another record bound,
// so the caller must bind again before the next one.
bool ClusterWalker::ReachesVisible(const uint32_t* reached, int32_t start, const float centre[3], float radius)
{
    const auto invalid = [&]
    {
        context->status = QueryStatus::InvalidInput;
        return true;
    };
    if (!block || start < 0 || start >= clusterCount)
        return invalid();
    const int32_t shared = start + clusterBase;
    if (shared >= sharedClusterCount)
        return invalid();
    if (HasBit(reached, shared))
        return true;
    std::memset(visited, 0, (size_t(sharedClusterCount) + 31) / 32 * 4);
    SetBit(visited, shared);
    stackSize = 0;
    stack[stackSize++] = {recordKey, start};
    while (stackSize > 0)
    {
        const Pending top = stack[--stackSize];
        if (top.key != recordKey && !BindRecord(top.key))
            return invalid();
        if (BeginPortals(top.cluster) < 0)
            return invalid();
        uint32_t p[4];
        int32_t targetKey = -1;
        while (NextPortal(p, targetKey))
        {
            if (p[0] & kPortalOutside)
                continue;
            bool bad = false;
            if ((p[0] & kPortalGate) && !GateOpen(p, bad))
                continue;
            if (bad)
                return invalid();
            const int32_t base = ClusterBaseOf(targetKey);
            if (base < 0)
                return invalid();
            const int32_t local = int32_t(p[0] & kClusterTargetMask);
            const int64_t target = int64_t(local) + base;
            // Shared numbers must fit the bit sets. With combined data the target's record may not
            // be bound yet, so its own cluster count is checked by BeginPortals when the entry is
            // popped.
            if (target >= sharedClusterCount || (!combined && local >= clusterCount))
                return invalid();
            if (HasBit(visited, int32_t(target)))
                continue;
            // A missed portal does not mark its target visited, because another portal into the
            // same cluster may still touch the sphere.
            if (radius > 0.0f && !PortalTouchesSphere(p, block, centre, radius, bad))
                continue;
            if (bad)
                return invalid();
            if (HasBit(reached, int32_t(target)))
                return true;
            if (stackSize >= kClusterWalkerStack)
            {
                context->status = QueryStatus::OutOfSpace;
                return true;
            }
            // Marked when pushed, not when popped, so a cluster is on the stack at most once.
            SetBit(visited, int32_t(target));
            stack[stackSize++] = {targetKey, local};
        }
    }
    return false;
}

// spheres holds m groups of four floats, centre then radius, and out receives the indices to keep.
// If in is given, only its entries are tested. An error while binding or walking keeps that sphere
// and the loop goes on, so out is still filled when the status reports a failure.
QueryStatus RunSphereClusterQuery(QueryWorkArea& area, VisibilityIndexList& out, const float* spheres, int32_t m,
                                  const VisibilityIndexList* reachedList, const VisibilityIndexList* in)
{
    QueryContext context(area, 0);
    if (!area.data)
        return context.status = QueryStatus::NoData;
    out.count = 0;
    const int32_t clusterCount = std::max(ReadVisibilityInt(area.data, VisibilityHeader::kClusterCount), 0);
    uint8_t* const position = context.arena.current;
    // Sized from the same cluster count as the walker's visited set, so a shared index that passes
    // the walker's checks fits both.
    const uint32_t* reached = BitSetFromList(context, clusterCount, reachedList);
    ClusterWalker* walker = nullptr;
    if (void* memory = context.arena.Allocate(sizeof(ClusterWalker)))
    {
        walker = new (memory) ClusterWalker();
        walker->Init(context, 0);
    }
    if (!reached || !walker || !walker->visited)
        context.status = QueryStatus::OutOfSpace;
    else if (context.status == QueryStatus::Ok)
    {
        const int32_t k = in ? in->ValidCount() : m;
        for (int32_t c = 0; c < k; ++c)
        {
            const int32_t i = in ? in->items[c] : c;
            if (in && (i < 0 || i >= m || !spheres))
            {
                // Never read: this and every later entry stay visible.
                context.status = QueryStatus::InvalidInput;
                for (int32_t rest = c; rest < k; ++rest)
                    out.Append(in->items[rest]);
                break;
            }
            const float* sphere = spheres + 4 * int64_t(i);
            int32_t tileNode, cell;
            LocateVisibilityPoint(area.data, sphere, tileNode, cell);
            // A centre in no tile or cell, or in a cell without a cluster, gives the walk no
            // start, so the sphere is kept.
            bool keep = true;
            if (tileNode >= 0 && cell >= 0)
            {
                const TileView tile = LookUpTile(area.data, uint32_t(tileNode));
                if (tile.HasTile())
                {
                    const int32_t q = ClusterOfCell(tile.data, cell);
                    if (q != -1)
                    {
                        // The cell's cluster is local to the tile's block.
                        if (!walker->BindRecord(tile.Combined() ? tile.recordKey : -1))
                            context.status = QueryStatus::InvalidInput;
                        else
                            keep = walker->ReachesVisible(reached, q, sphere, sphere[3]);
                    }
                }
            }
            if (keep)
                out.Append(i);
        }
    }
    // A count above the capacity shows that entries did not fit.
    if (out.count > out.capacity)
        context.status = QueryStatus::OutOfSpace;
    if (walker)
        walker->Release();
    // Returns the arena to where it stood before the bit set, so the walker's memory goes too; its
    // own Release has to come first.
    context.arena.Release(position);
    return context.status;
}
