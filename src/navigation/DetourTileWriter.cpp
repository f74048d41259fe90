/*
 * Turns a tile description into the stored blob, builds the bounding-volume tree over its
 * polygons, and generates flat grid tiles. A grid tile is filled in as a description first, then
 * optionally given its tree; writing takes whatever tree the description holds and does not build
 * one. A tree therefore has to be rebuilt after the polygons, vertices, lower bounds or
 * quantisation factor change.
 */
#include "navigation/DetourTileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

struct TreeItem
{
    uint16_t bmin[3];
    uint16_t bmax[3];
    int32_t poly;
};

// Counts steps from the origin, drops the fraction and clamps to 0..65535. The negated test also
// sends NaN to 0. Value 3.6 with origin 1 and factor 2 gives 5.
uint16_t Quantise(float value, float origin, float factor)
{
    const float q = (value - origin) * factor;
    if (!(q > 0.0f))
        return 0;
    return q >= 65535.0f ? 65535 : uint16_t(q);
}

// Writes the subtree for items first to last - 1 depth first, reordering that range as it goes.
// The range must not be empty, because only a single item ends the recursion.
void Subdivide(std::vector<TreeItem>& items, int first, int last, std::vector<dtBVNode>& nodes)
{
    // The slot is claimed before the children so the parent precedes them. It is kept as an index
    // and filled last, since the recursive push_back calls may move the vector's storage.
    const int index = int(nodes.size());
    nodes.push_back({});
    dtBVNode node = {};
    for (int k = 0; k < 3; ++k)
    {
        // Starts inverted, so the first item sets both bounds.
        node.bmin[k] = 65535;
        node.bmax[k] = 0;
    }
    for (int i = first; i < last; ++i)
        for (int k = 0; k < 3; ++k)
        {
            node.bmin[k] = std::min(node.bmin[k], items[i].bmin[k]);
            node.bmax[k] = std::max(node.bmax[k], items[i].bmax[k]);
        }
    if (last - first == 1)
    {
        node.i = items[first].poly;
        nodes[index] = node;
        return;
    }
    // Splits along the axis with the largest quantised extent; a tie keeps the earlier axis.
    int axis = 0;
    int widest = -1;
    for (int k = 0; k < 3; ++k)
        if (node.bmax[k] - node.bmin[k] > widest)
            widest = node.bmax[k] - node.bmin[k], axis = k;
    std::sort(items.begin() + first, items.begin() + last,
              [axis](const TreeItem& a, const TreeItem& b) { return a.bmin[axis] < b.bmin[axis]; });
    const int middle = first + (last - first) / 2;
    Subdivide(items, first, middle, nodes);
    Subdivide(items, middle, last, nodes);
    // The size of this subtree, negated, so a reader can skip it whole and can tell it from a
    // leaf, whose index is 0 or more. Three polygons give five nodes: the root at 0 holds -5 and
    // the inner node at 2 holds -3.
    node.i = -(int(nodes.size()) - index);
    nodes[index] = node;
}

template <class T> void Append(std::vector<uint8_t>& out, const T* data, size_t count)
{
    // An empty vector may have a null data pointer, so nothing is computed from it.
    if (count == 0)
        return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

} // namespace

// Replaces any earlier tree. The tile's bmin and bvQuantFactor must be set beforehand, as the
// boxes are stored in steps from bmin.
void dtBuildTileTree(dtTileDescription& tile)
{
    tile.bvTree.clear();
    std::vector<TreeItem> items;
    for (size_t p = 0; p < tile.polys.size(); ++p)
    {
        const dtPoly& poly = tile.polys[p];
        float lo[3] = {INFINITY, INFINITY, INFINITY};
        float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (int j = 0; j < poly.vertCount; ++j)
            for (int k = 0; k < 3; ++k)
            {
                const float v = tile.verts[poly.verts[j] * 3 + k];
                lo[k] = std::min(lo[k], v);
                hi[k] = std::max(hi[k], v);
            }
        TreeItem item;
        for (int k = 0; k < 3; ++k)
        {
            item.bmin[k] = Quantise(lo[k], tile.bmin[k], tile.bvQuantFactor);
            item.bmax[k] = Quantise(hi[k], tile.bmin[k], tile.bvQuantFactor);
        }
        item.poly = int32_t(p);
        items.push_back(item);
    }
    // Without polygons the tree stays empty; Subdivide cannot take an empty range.
    if (!items.empty())
        Subdivide(items, 0, int(items.size()), tile.bvTree);
}

std::vector<uint8_t> dtWriteTile(const dtTileDescription& tile)
{
    dtMeshHeader header = {};
    header.magic = DT_NAVMESH_MAGIC;
    header.version = DT_NAVMESH_VERSION;
    header.x = tile.x;
    header.y = tile.y;
    header.userId = tile.userId;
    header.polyCount = int32_t(tile.polys.size());
    header.vertCount = int32_t(tile.verts.size() / 3);
    header.detailMeshCount = int32_t(tile.detailMeshes.size());
    header.detailVertCount = int32_t(tile.detailVerts.size() / 3);
    header.detailTriCount = int32_t(tile.detailTris.size() / 4);
    header.bvNodeCount = int32_t(tile.bvTree.size());
    std::memcpy(header.bmin, tile.bmin, sizeof(header.bmin));
    std::memcpy(header.bmax, tile.bmax, sizeof(header.bmax));
    header.bvQuantFactor = tile.bvQuantFactor;

    std::vector<uint8_t> out;
    // Uses the same size formula that the byte-order conversion checks against, so the appends
    // below fill exactly this much.
    out.reserve(size_t(dtTileDataSize(header)));
    Append(out, &header, 1);
    // Takes the count from the header rather than the vector, so an incomplete trailing vertex is
    // left out and the blob matches its header.
    Append(out, tile.verts.data(), size_t(header.vertCount) * 3);
    Append(out, tile.polys.data(), tile.polys.size());
    Append(out, tile.detailMeshes.data(), tile.detailMeshes.size());
    Append(out, tile.detailVerts.data(), size_t(header.detailVertCount) * 3);
    Append(out, tile.detailTris.data(), size_t(header.detailTriCount) * 4);
    Append(out, tile.bvTree.data(), tile.bvTree.size());
    return out;
}

dtTileDescription dtMakeGridTile(int32_t x, int32_t y, float tileSize, int cells, float height, uint8_t area,
                                 uint32_t flags, bool withTree, const std::vector<uint8_t>* blocked)
{
    dtTileDescription tile;
    tile.x = x;
    tile.y = y;
    const float cell = tileSize / float(cells);
    const float originX = float(x) * tileSize;
    const float originZ = float(y) * tileSize;
    tile.bmin[0] = originX, tile.bmin[1] = height - 1.0f, tile.bmin[2] = originZ;
    tile.bmax[0] = originX + tileSize, tile.bmax[1] = height + 1.0f, tile.bmax[2] = originZ + tileSize;
    // One step is a quarter of a cell: a tile of size 32 with 8 cells has cells of 4 and steps of
    // 1.
    tile.bvQuantFactor = 1.0f / (cell * 0.25f);
    // Each row has one vertex more than it has cells. Vertices are made for blocked cells too,
    // which keeps the index formula j * side + i valid.
    const int side = cells + 1;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
        {
            tile.verts.push_back(originX + float(i) * cell);
            tile.verts.push_back(height);
            tile.verts.push_back(originZ + float(j) * cell);
        }
    const size_t cellCount = size_t(cells) * size_t(cells);
    auto open = [&](int i, int j) {
        const size_t at = size_t(j) * size_t(cells) + size_t(i);
        // A cell beyond the end of a short mask counts as open.
        return !blocked || at >= blocked->size() || at >= cellCount || (*blocked)[at] == 0;
    };
    // Polygon numbers of the open cells in row order; a blocked cell has none
    // and its open neighbours see a wall on the shared edge.
    std::vector<uint16_t> number(cellCount, 0);
    // Numbering starts at 1 because 0 means no neighbour. Numbers must stay below DT_EXT_LINK
    // (32768), which 181 × 181 open cells, 32761 in all, still do.
    uint16_t next = 1;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
            if (open(i, j))
                number[size_t(j) * size_t(cells) + size_t(i)] = next++;
    auto inner = [&](int i, int j) { return number[size_t(j) * size_t(cells) + size_t(i)]; };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
        {
            if (!open(i, j))
                continue;
            dtPoly poly = {};
            // Counter-clockwise seen from above: edges -z, +x, +z, -x.
            poly.verts[0] = uint16_t(j * side + i);
            poly.verts[1] = uint16_t(j * side + i + 1);
            poly.verts[2] = uint16_t((j + 1) * side + i + 1);
            poly.verts[3] = uint16_t((j + 1) * side + i);
            // In an open 2 × 2 grid, cell (0, 0) is polygon 1 and gets the side codes 6 and 4 on
            // its outer edges, 2 towards +x and 3 towards +z.
            poly.neis[0] = j > 0 ? inner(i, j - 1) : uint16_t(DT_EXT_LINK | 6);
            poly.neis[1] = i < cells - 1 ? inner(i + 1, j) : uint16_t(DT_EXT_LINK | 0);
            poly.neis[2] = j < cells - 1 ? inner(i, j + 1) : uint16_t(DT_EXT_LINK | 2);
            poly.neis[3] = i > 0 ? inner(i - 1, j) : uint16_t(DT_EXT_LINK | 4);
            poly.flags = flags;
            poly.vertCount = 4;
            poly.area = area;
            tile.polys.push_back(poly);
            dtPolyDetail detail = {};
            // Taken before this quad's triangles are appended, so it names the first of them: 0,
            // 2, 4 and so on.
            detail.triBase = uint32_t(tile.detailTris.size() / 4);
            detail.triCount = 2;
            tile.detailMeshes.push_back(detail);
            // Splits the quad along the diagonal from corner 0 to corner 2; the fourth value of
            // each triangle is 0.
            const uint16_t tris[8] = {0, 1, 2, 0, 0, 2, 3, 0};
            tile.detailTris.insert(tile.detailTris.end(), tris, tris + 8);
        }
    if (withTree)
        dtBuildTileTree(tile);
    return tile;
}
