/*
 * Follows a navigation tile from description to query: dtMakeGridTile or BuildRecastTile fills a
 * dtTileDescription, dtWriteTile turns it into a blob, dtNavMesh::addTile checks and links the
 * blob, and dtNavMeshQuery searches the mesh. The mesh does not own these blobs but reads them in
 * place, so a vector must stay alive and unmoved while its tile is in use. Damage goes into the
 * description when the sections must still fit their counts, and into the written bytes when the
 * header, the size or a tile already added is the target. Tests without the fixture initialise a
 * mesh of their own first.
 */
#include "RecastTileFixture.h"

#include "navigation/DetourAlloc.h"
#include "navigation/DetourNavMesh.h"
#include "navigation/DetourNavMeshQuery.h"
#include "navigation/DetourTileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{

constexpr float kTileSize = 8.0f;
// The first entry is the tile size that is also passed to dtMakeGridTile. The two have to agree,
// or a tile's (x, y) and its coordinates would name different places. The Recast test has its own
// set with size 32.
const dtNavMeshParams kParams = {kTileSize, 2.0f, 0.5f, 1.0f, 0.25f};

// memcpy reads a field at any offset without alignment or aliasing trouble, in the machine's own
// byte order. Nothing checks the offset: offset + sizeof(T) must not pass blob.size().
template <class T> T Read(const std::vector<uint8_t>& blob, size_t offset)
{
    T value;
    std::memcpy(&value, blob.data() + offset, sizeof(T));
    return value;
}

// A tile description with one vertex of every section so that each offset shows.
dtTileDescription OneOfEach()
{
    // One cell at (3, -2) gives four vertices and one polygon over x 24..32 and z -16..-8, with
    // area 7 and flags 0x55.
    dtTileDescription tile = dtMakeGridTile(3, -2, kTileSize, 1, 0.0f, 7, 0x55);
    tile.userId = 99;
    // The point lies within the tile in x and z. The polygon's detail entry then has to claim it
    // through vertBase and vertCount, as the array alone does not tie a vertex to a polygon.
    tile.detailVerts = {26.0f, 2.0f, -13.0f};
    tile.detailMeshes[0].vertBase = 0;
    tile.detailMeshes[0].vertCount = 1;
    return tile;
}

TEST(DetourTileWriterTest, WritesTheSectionsBackToBackWithTheHeaderCounts)
{
    const dtTileDescription tile = OneOfEach();
    const std::vector<uint8_t> blob = dtWriteTile(tile);
    // With these counts the blob takes 72 + 48 + 32 + 12 + 12 + 16 + 16 = 208 bytes. The sections
    // start at 72, 120, 152, 164, 176 and 192, and the offsets further down are built up the same
    // way.
    const size_t v = 4, p = 1, d = 1, dv = 1, dt = 2, n = tile.bvTree.size();
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(blob.size(), 72 + 12 * v + 32 * p + 12 * d + 12 * dv + 8 * dt + 16 * n);
    EXPECT_EQ(Read<uint32_t>(blob, 0), 0x444E4156u);
    EXPECT_EQ(Read<int32_t>(blob, 4), 16);
    EXPECT_EQ(Read<int32_t>(blob, 8), 3);
    EXPECT_EQ(Read<int32_t>(blob, 12), -2);
    EXPECT_EQ(Read<int32_t>(blob, 16), 99);
    // Six int32 counts lie side by side from offset 20 to 43. The 4 is the vertex count and the 2
    // the detail triangle count; the other sections hold one element each.
    const int32_t counts[6] = {1, 4, 1, 1, 2, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Read<int32_t>(blob, 20 + 4 * i), counts[i]) << i;
    // The lower bounds start at 44 and the upper ones at 56, three floats each. So 44 is the lower
    // x, 3 * 8 = 24, and 64 is the upper z, -16 + 8 = -8.
    EXPECT_EQ(Read<float>(blob, 44), 3 * kTileSize);
    EXPECT_EQ(Read<float>(blob, 64), -2 * kTileSize + kTileSize);
    // The polygon: vertex indices, neighbour codes, flags, vertex count, area, two spare bytes.
    const size_t poly = 72 + 12 * v;
    // Six uint16 vertex indices fill bytes 0..11 of the polygon and six neighbour codes bytes
    // 12..23, so +2 is the second index and +12 the code of the first edge.
    EXPECT_EQ(Read<uint16_t>(blob, poly + 2), 1);
    // An edge on the tile's border has no neighbour inside, so its code is DT_EXT_LINK joined with
    // the side it faces, here 6 for -z.
    EXPECT_EQ(Read<uint16_t>(blob, poly + 12), DT_EXT_LINK | 6);
    EXPECT_EQ(Read<uint32_t>(blob, poly + 24), 0x55u);
    EXPECT_EQ(blob[poly + 28], 4);
    EXPECT_EQ(blob[poly + 29], 7);
    const size_t detail = poly + 32;
    // Two four-byte base indices come first in a detail entry; the uint16 counts follow at 8 and
    // 10.
    EXPECT_EQ(Read<uint16_t>(blob, detail + 8), 1) << "detail vertex count";
    EXPECT_EQ(Read<uint16_t>(blob, detail + 10), 2) << "detail triangle count";
    EXPECT_EQ(Read<float>(blob, detail + 12 + 4), 2.0f) << "the detail vertex";
    const size_t tris = detail + 24;
    // A triangle takes 8 bytes, so +8 reaches the second one and +4 its third uint16 index.
    EXPECT_EQ(Read<uint16_t>(blob, tris + 8 + 4), 3) << "second triangle's third index";
    const size_t node = tris + 16;
    // The last int32 of a 16-byte node names a polygon when it is zero or more; a negative value
    // is an escape over nodes.
    EXPECT_EQ(Read<int32_t>(blob, node + 12), 0) << "the leaf names polygon 0";
    // dtTileDataSize works from the header's counts, so it must arrive at the same 208 bytes that
    // were written.
    EXPECT_EQ(dtTileDataSize(*reinterpret_cast<const dtMeshHeader*>(blob.data())), int64_t(blob.size()));
}

TEST(DetourReferenceTest, FieldsHashAndValidity)
{
    // From the high bits down a reference holds 16 bits of salt, 28 of tile, 4 of kind and 16 of
    // index. The arguments differ in their hex digits, so a field that is shifted or overlaps
    // another changes the result visibly.
    const dtPolyRef ref = dtEncodeRef(0xBEEF, 0xABCDEF1, 1, 0x1234);
    EXPECT_EQ(ref, 0xBEEFABCDEF111234ull);
    EXPECT_EQ(dtDecodeRefSalt(ref), 0xBEEFu);
    EXPECT_EQ(dtDecodeRefTile(ref), 0xABCDEF1u);
    EXPECT_EQ(dtDecodeRefKind(ref), 1u);
    EXPECT_EQ(dtDecodeRefIndex(ref), 0x1234u);
    // A negative coordinate is hashed through its unsigned value: -7 becomes 4294967289, and the
    // products wrap modulo 2^32. The third argument is a mask, so 255 keeps the low eight bits.
    const int32_t x = -7, y = 123456;
    EXPECT_EQ(dtComputeTileHash(x, y, 255), (uint32_t(x) * 0x8DA6B343u + uint32_t(y) * 0xD8163841u) & 255u);
    // With a full mask, one coordinate at 1 and the other at 0, a single multiplier remains, which
    // shows which one belongs to x and which to y.
    EXPECT_EQ(dtComputeTileHash(1, 0, 0xffffffffu), 0x8DA6B343u);
    EXPECT_EQ(dtComputeTileHash(0, 1, 0xffffffffu), 0xD8163841u);
}

// Holds one mesh that is ready before the test body starts. SetUp runs after construction, so its
// call to the virtual MaxTiles() reaches a derived fixture's override; a call from the constructor
// would not.
class DetourMeshTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dtStatusSucceed(mesh.init(kParams, MaxTiles()))); }
    virtual uint32_t MaxTiles() const { return 4; }
    // Hands the vector's own storage to the mesh, hence the non-const reference. The outcome stays
    // in status until the next call overwrites it, so it has to be checked before another tile is
    // added. ref starts at 0, the value that stands for no tile.
    dtTileRef Add(std::vector<uint8_t>& blob, uint32_t dataId = 1)
    {
        dtTileRef ref = 0;
        status = mesh.addTile(blob.data(), int(blob.size()), 0, dataId, &ref);
        return ref;
    }
    dtNavMesh mesh;
    dtStatus status = 0;
};

TEST_F(DetourMeshTest, AddTileChecksInOrder)
{
    std::vector<uint8_t> good = dtWriteTile(dtMakeGridTile(0, 0, kTileSize, 2));
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        dtStatus expected;
    };
    // The second case breaks two things at once: the version goes from 16 to 15 and the size grows
    // by one. Since DT_WRONG_VERSION is expected, the version has to be looked at before the size.
    // A wrong size alone is a plain DT_FAILURE without a detail bit.
    const Case cases[] = {
        {"wrong magic", [](std::vector<uint8_t>& b) { b[0] ^= 1; }, DT_FAILURE | DT_WRONG_MAGIC},
        {"version 15 (and a wrong size)",
         [](std::vector<uint8_t>& b)
         {
             b[4] = 15;
             b.push_back(0);
         },
         DT_FAILURE | DT_WRONG_VERSION},
        {"one byte longer", [](std::vector<uint8_t>& b) { b.push_back(0); }, DT_FAILURE},
        {"one byte shorter", [](std::vector<uint8_t>& b) { b.pop_back(); }, DT_FAILURE},
    };
    for (const Case& c : cases)
    {
        // A fresh copy for each case keeps the damage from adding up.
        std::vector<uint8_t> blob = good;
        c.damage(blob);
        EXPECT_EQ(Add(blob), 0u) << c.what;
        EXPECT_EQ(status, c.expected) << c.what;
    }
    EXPECT_EQ(mesh.getTileCount(), 0);
    EXPECT_EQ(mesh.getRevision(), 0u) << "refused tiles change nothing";

    EXPECT_NE(Add(good), 0u);
    EXPECT_EQ(status, DT_SUCCESS);
    // Four refusals left the revision at 0; the first accepted tile moves it to 1.
    EXPECT_EQ(mesh.getRevision(), 1u);
    std::vector<uint8_t> again = good;
    EXPECT_EQ(Add(again), 0u);
    EXPECT_EQ(status, DT_FAILURE) << "a tile already at (data id, x, y)";
    // The mesh refused this buffer a moment ago and so holds no pointer into it, which leaves it
    // free to be added here. From now on it must stay alive like the others.
    EXPECT_NE(Add(again, 2), 0u) << "the same place under another data id";

    // The slot table holds four tiles.
    std::vector<std::vector<uint8_t>> more;
    for (int x = 1; x <= 3; ++x)
        more.push_back(dtWriteTile(dtMakeGridTile(x, 0, kTileSize, 1)));
    // Two slots are taken by (0, 0) under data ids 1 and 2. These two tiles fill the third and
    // fourth, so the tile at x = 3 finds no room.
    EXPECT_NE(Add(more[0]), 0u);
    EXPECT_NE(Add(more[1]), 0u);
    EXPECT_EQ(Add(more[2]), 0u);
    EXPECT_EQ(status, DT_FAILURE | DT_OUT_OF_MEMORY);
    int32_t minX, minY, maxX, maxY;
    mesh.getTileRange(&minX, &minY, &maxX, &maxY);
    EXPECT_EQ(minX, 0);
    // The refused tile at x = 3 does not widen the range.
    EXPECT_EQ(maxX, 2);
}

class DetourDamagedTileTest : public DetourMeshTest
{
protected:
    // More slots than either test of this fixture adds tiles, so a refusal cannot come from a full
    // table.
    uint32_t MaxTiles() const override { return 64; }
};

// Every index the mesh follows, damaged one at a time: each tile keeps its
// announced size, so only the index checks stand between it and the mesh.
TEST_F(DetourDamagedTileTest, RefusesTilesWhoseIndicesLeadOutsideTheBlob)
{
    const dtTileDescription base = OneOfEach();
    struct Case
    {
        const char* what;
        std::function<void(dtTileDescription&)> damage;
    };
    // The base tile has vertices 0..3, one polygon, one detail vertex, two detail triangles and
    // one node, and most values here are just past a limit. Neighbour codes count from 1, so 2 is
    // too high. A detail index may reach 4 + 1 - 1 = 4, so 5 fails. triBase 1 plus two triangles
    // ends at 3, past 2. An escape of -2 from node 0 lands on 2, past the end at 1. A polygon
    // takes three to six vertices, six being the slots it has.
    const Case cases[] = {
        {"two vertices", [](dtTileDescription& t) { t.polys[0].vertCount = 2; }},
        {"seven vertices", [](dtTileDescription& t) { t.polys[0].vertCount = 7; }},
        {"vertex index past the vertices", [](dtTileDescription& t) { t.polys[0].verts[2] = 4; }},
        {"internal neighbour past the polygons", [](dtTileDescription& t) { t.polys[0].neis[1] = 2; }},
        {"detail vertices past their array", [](dtTileDescription& t) { t.detailMeshes[0].vertCount = 2; }},
        {"detail triangles past their array", [](dtTileDescription& t) { t.detailMeshes[0].triBase = 1; }},
        {"detail index past vertices and detail vertices", [](dtTileDescription& t) { t.detailTris[1] = 5; }},
        {"leaf past the polygons", [](dtTileDescription& t) { t.bvTree[0].i = 1; }},
        {"escape past the nodes", [](dtTileDescription& t) { t.bvTree[0].i = -2; }},
        {"detail meshes other than polygons", [](dtTileDescription& t) { t.detailMeshes.push_back({}); }},
    };
    // Each under its own data id, so that no refusal comes from an earlier tile.
    uint32_t dataId = 10;
    for (const Case& c : cases)
    {
        dtTileDescription tile = base;
        c.damage(tile);
        std::vector<uint8_t> blob = dtWriteTile(tile);
        EXPECT_EQ(Add(blob, dataId++), 0u) << c.what;
        // Refused indices give a bare DT_FAILURE, whereas the coordinate checks in the next test
        // add DT_INVALID_PARAM.
        EXPECT_EQ(status, DT_FAILURE) << c.what;
    }
    // A negative count whose announced size happens to match.
    std::vector<uint8_t> blob = dtWriteTile(base);
    dtMeshHeader header;
    std::memcpy(&header, blob.data(), sizeof(header));
    header.detailVertCount = -1;
    header.vertCount += 1;   // 12 bytes either way
    std::memcpy(blob.data(), &header, sizeof(header));
    EXPECT_EQ(Add(blob, dataId++), 0u);
    EXPECT_EQ(mesh.getTileCount(), 0);

    // The same mesh accepts the undamaged description, so the refusals in the loop come from the
    // damage. Comparing with the copy shows that addTile writes nothing into a blob it only reads.
    std::vector<uint8_t> valid = dtWriteTile(base);
    const std::vector<uint8_t> copy = valid;
    EXPECT_NE(Add(valid), 0u) << "the undamaged tile";
    EXPECT_EQ(valid, copy) << "accepted unchanged";
}

// The tile of nine cells (16 vertices) with one coordinate damaged at a time.
TEST_F(DetourDamagedTileTest, RefusesTilesWhoseCoordinatesAreNotNumbersOrFarOutsideTheirBounds)
{
    // Comparisons such as < and > are false for NaN, so a check of the form "below the minimum or
    // above the maximum" lets it through. That is why it has cases of its own beside infinity and
    // huge numbers.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::function<void(dtTileDescription&)> damage;
        bool accepted;
    };
    // A coordinate sits at vertex * 3 + axis, with axis 0, 1, 2 for x, y, z. The tile covers 0..8
    // in x and z: z = -8.5 is more than a tile size outside and is refused, while y = 2.5 is near
    // enough to pass.
    const Case cases[] = {
        {"vertex z not a number", [&](dtTileDescription& t) { t.verts[5 * 3 + 2] = nan; }, false},
        {"vertex x infinite", [](dtTileDescription& t) { t.verts[0] = INFINITY; }, false},
        {"vertex y far above", [](dtTileDescription& t) { t.verts[7 * 3 + 1] = 1e30f; }, false},
        {"vertex z a tile's size and more outside", [](dtTileDescription& t) { t.verts[2] = -8.5f; }, false},
        {"detail vertex not a number",
         [&](dtTileDescription& t)
         {
             // The detail vertex needs both the array entry and the count; a vertex that no detail
             // mesh claims would test less.
             t.detailVerts = {1.0f, nan, 1.0f};
             t.detailMeshes[0].vertCount = 1;
         },
         false},
        {"bounds not numbers", [&](dtTileDescription& t) { t.bmin[1] = nan; }, false},
        {"vertex a little outside", [](dtTileDescription& t) { t.verts[5 * 3 + 1] = 2.5f; }, true},
    };
    uint32_t dataId = 10;
    for (const Case& c : cases)
    {
        dtTileDescription tile = dtMakeGridTile(0, 0, kTileSize, 3);
        ASSERT_EQ(tile.polys.size(), 9u);
        ASSERT_EQ(tile.verts.size(), 16u * 3);
        c.damage(tile);
        std::vector<uint8_t> blob = dtWriteTile(tile);
        // Counting from the value before each case keeps the check independent of what earlier
        // cases added.
        const int before = mesh.getTileCount();
        const dtTileRef ref = Add(blob, dataId++);
        EXPECT_EQ(ref != 0, c.accepted) << c.what;
        EXPECT_EQ(status, c.accepted ? DT_SUCCESS : (DT_FAILURE | DT_INVALID_PARAM)) << c.what;
        EXPECT_EQ(mesh.getTileCount(), before + (c.accepted ? 1 : 0)) << c.what;
    }
}

// A coordinate that turned into NaN after the tile was added (the mesh reads
// the blob in place): every search between the cells' quarters still ends,
// the sliced one within a few slices, and no corner list passes its capacity.
TEST(DetourQueryTest, SearchesOverAVertexThatIsNotANumberEnd)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An inner vertex's z or x: the first sends the search round forever, the
    // second the funnel.
    const struct
    {
        // Nine cells share a lattice of 4 by 4 vertices. Numbers 5, 9 and 10 are inner ones, so
        // each belongs to four cells and one NaN reaches four polygons.
        int vertex;
        int axis;
    } damage[] = {{5, 2}, {9, 0}, {10, 2}};
    for (const auto& d : damage)
    {
        SCOPED_TRACE(d.vertex);
        dtNavMesh mesh;
        ASSERT_EQ(mesh.init(kParams), DT_SUCCESS);
        std::vector<uint8_t> blob = dtWriteTile(dtMakeGridTile(0, 0, kTileSize, 3));
        ASSERT_EQ(mesh.addTile(blob.data(), int(blob.size()), 0, 1), DT_SUCCESS);
        dtNavMeshQuery query;
        ASSERT_EQ(query.init(&mesh, 256), DT_SUCCESS);
        // This has to follow addTile, which would refuse the NaN. The vertices start right after
        // the header: vertex 5, axis 2 is at 72 + 60 + 8 = 140.
        std::memcpy(blob.data() + sizeof(dtMeshHeader) + d.vertex * 12 + d.axis * 4, &nan, sizeof(nan));
        dtQueryFilter filter;
        const float extents[3] = {0.5f, 1.0f, 0.5f};
        // Each index runs over 8 by 8 points one unit apart, column first: a = 10 gives x 2.25 and
        // z 1.25.
        for (int a = 0; a < 64; ++a)
            for (int b = 0; b < 64; ++b)
            {
                const float start[3] = {0.25f + float(a % 8), 0.0f, 0.25f + float(a / 8)};
                const float end[3] = {0.25f + float(b % 8), 0.0f, 0.25f + float(b / 8)};
                dtPolyRef from = 0, to = 0;
                query.findNearestPoly(start, extents, &filter, &from, nullptr);
                query.findNearestPoly(end, extents, &filter, &to, nullptr);
                // A polygon with a NaN corner may not be found at all; such a pair has no path to
                // test and is passed over.
                if (!from || !to)
                    continue;
                dtPolyRef path[32];
                int count = 0;
                // dtStatusSucceed also takes a success with detail bits, such as a partial result,
                // which a comparison with DT_SUCCESS would reject.
                ASSERT_TRUE(dtStatusSucceed(query.findPath(from, to, start, end, &filter, path, &count, 32)))
                    << a << " to " << b;
                ASSERT_GE(count, 1);
                float corners[3 * 16];
                int cornerCount = -1;
                // Room for two corners makes the funnel stop at its limit early; 16 is the most
                // that the corners array holds.
                for (int capacity : {2, 16})
                {
                    ASSERT_TRUE(dtStatusSucceed(query.findStraightPath(start, end, path, count, corners, nullptr,
                                                                       nullptr, &cornerCount, capacity)))
                        << a << " to " << b;
                    ASSERT_GE(cornerCount, 1);
                    ASSERT_LE(cornerCount, capacity);
                }
                // Multiples of 9 are the eight starts on the diagonal, (0, 0), (1, 1) up to (7,
                // 7). Only these run the sliced search, each against the 64 ends.
                if (a % 9 != 0)
                    continue;
                dtStatus sliced = query.initSlicedFindPath(from, to, start, end, &filter);
                // After 64 slices of at most 4 iterations, 256 together, the loop gives up, so a
                // sliced search without end shows as a failed assertion and not as a hang.
                for (int slices = 0; slices < 64 && dtStatusInProgress(sliced); ++slices)
                    sliced = query.updateSlicedFindPath(4, nullptr);
                ASSERT_FALSE(dtStatusInProgress(sliced)) << a << " to " << b;
            }
    }
}

TEST_F(DetourMeshTest, LinksInsideAcrossSidesAndLayersAndUnlinksOnRemoval)
{
    std::vector<uint8_t> a = dtWriteTile(dtMakeGridTile(0, 0, kTileSize, 2));
    std::vector<uint8_t> b = dtWriteTile(dtMakeGridTile(1, 0, kTileSize, 2));
    const dtTileRef refA = Add(a);
    const dtMeshTile* tileA = mesh.getTileByRef(refA);
    ASSERT_NE(tileA, nullptr);
    // Walks a polygon's list from getFirstLink over next to DT_NULL_LINK and copies the links out.
    // It has to be called again after a tile is added or removed, since that changes the list.
    auto links = [&](const dtMeshTile* tile, int poly)
    {
        std::vector<dtLink> out;
        for (uint32_t i = mesh.getFirstLink(tile, poly); i != DT_NULL_LINK; i = tile->links[i].next)
            out.push_back(tile->links[i]);
        return out;
    };
    // Polygon 1 (x 4..8, z 0..4) has neighbours 0 and 3 inside.
    EXPECT_EQ(links(tileA, 1).size(), 2u);
    const dtTileRef refB = Add(b);
    const dtMeshTile* tileB = mesh.getTileByRef(refB);
    // Tile b begins at x = 8, where polygon 1 ends, and its polygon 0 covers the same z 0..4. That
    // edge brings the third link.
    auto outward = links(tileA, 1);
    ASSERT_EQ(outward.size(), 3u) << "joined to the tile at +x";
    // Side 0 is +x. A polygon's reference is its tile's base with the index in the low bits, so
    // base | 0 is polygon 0.
    bool toB = false;
    for (const dtLink& link : outward)
        toB |= link.side == 0 && link.ref == (mesh.getPolyRefBase(tileB) | 0);
    EXPECT_TRUE(toB);
    EXPECT_EQ(links(tileB, 0).size(), 3u) << "and back";

    // A second layer at the same place, under another data id, of its own height.
    std::vector<uint8_t> layer = dtWriteTile(dtMakeGridTile(1, 0, kTileSize, 2, 0.1f));
    dtTileRef refL = 0;
    ASSERT_TRUE(dtStatusSucceed(mesh.addTile(layer.data(), int(layer.size()), 0, 7, &refL)));
    // Two links inside, one to tile b and one to the layer.
    EXPECT_EQ(links(tileA, 1).size(), 4u) << "the layer joins the tile beside it too";

    uint8_t* handedBack = nullptr;
    int size = 0;
    EXPECT_EQ(mesh.removeTile(refB, &handedBack, &size), DT_SUCCESS);
    EXPECT_EQ(handedBack, b.data()) << "a blob the mesh does not own comes back";
    EXPECT_EQ(size, int(b.size()));
    // Only the link to the removed tile goes: 4 - 1 = 3, with the layer's still there.
    EXPECT_EQ(links(tileA, 1).size(), 3u);
    EXPECT_EQ(mesh.getTileByRef(refB), nullptr) << "the salt moved on";
    // The layer still stands at (1, 0) under data id 7. The lookup goes by data id as well as
    // place, so data id 1 finds nothing.
    EXPECT_EQ(mesh.getTileRefAt(1, 1, 0), 0u);
}

TEST_F(DetourMeshTest, ReferencesNameTilesPolygonsAndConnections)
{
    std::vector<uint8_t> blob = dtWriteTile(dtMakeGridTile(0, 0, kTileSize, 2, 0.0f, 5, 0x10));
    const dtTileRef tile = Add(blob);
    const uint32_t salt = dtDecodeRefSalt(tile);
    const uint32_t slot = dtDecodeRefTile(tile);
    uint32_t flags = 0;
    uint8_t area = 0;
    // A tile reference has kind 0 and index 0, so joining it with 3 names the last of the four
    // polygons.
    EXPECT_EQ(mesh.getPolyFlags(tile | 3, &flags), DT_SUCCESS);
    EXPECT_EQ(flags, 0x10u);
    EXPECT_EQ(mesh.getPolyArea(tile | 3, &area), DT_SUCCESS);
    EXPECT_EQ(area, 5);
    // Each entry is wrong in one respect. The list is tried before a connection is added, so the
    // last entry has no record to find.
    const dtPolyRef invalid[] = {
        dtEncodeRef(salt + 1, slot, 0, 0),   // wrong salt
        dtEncodeRef(salt, 1000, 0, 0),       // slot past the table
        dtEncodeRef(1, 1, 0, 0),             // an empty slot
        tile | 4,                            // polygon past the count
        dtEncodeRef(1, 0, 1, 0),             // a connection record past the table
    };
    for (dtPolyRef ref : invalid)
        EXPECT_EQ(mesh.getTileAndPolyByRef(ref, nullptr, nullptr), DT_FAILURE | DT_INVALID_PARAM) << std::hex << ref;
    // Reference 0 stands for nothing and gives a plain failure, without the DT_INVALID_PARAM of a
    // malformed one.
    EXPECT_EQ(mesh.getTileAndPolyByRef(0, nullptr, nullptr), DT_FAILURE);

    dtOffMeshConnectionParams params = {};
    params.flags = 1u << 9;
    params.area = 9;
    params.userId = 42;
    params.costModifier = -3.0f;
    const dtPolyRef con = mesh.addOffMeshConnection(params);
    ASSERT_NE(con, 0u);
    EXPECT_EQ(dtDecodeRefKind(con), 1u);
    // Deliberately not null and never dereferenced: they show that the call writes null to both,
    // as a connection has neither tile nor polygon.
    const dtMeshTile* t = reinterpret_cast<const dtMeshTile*>(1);
    const dtPoly* p = reinterpret_cast<const dtPoly*>(1);
    EXPECT_EQ(mesh.getTileAndPolyByRef(con, &t, &p), DT_SUCCESS);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mesh.getPolyFlags(con, &flags), DT_SUCCESS);
    EXPECT_EQ(flags, 1u << 9);
    EXPECT_EQ(mesh.getPolyArea(con, &area), DT_SUCCESS);
    EXPECT_EQ(area, 9);
    // A negative cost modifier is not kept: -3 is replaced by the default.
    EXPECT_EQ(mesh.getOffMeshConnection(con)->params.costModifier, DT_DEFAULT_OFFMESH_COST_MODIFIER);
    EXPECT_EQ(mesh.setPolyFlags(tile | 0, 0), DT_FAILURE | DT_INVALID_PARAM) << "polygons keep their stored flags";
    // Bit 48 is the lowest bit of the salt, so flipping it gives a salt that is sure to differ.
    const dtPolyRef wrongSalt = con ^ (dtPolyRef(1) << 48);
    EXPECT_EQ(mesh.getTileAndPolyByRef(wrongSalt, nullptr, nullptr), DT_FAILURE | DT_INVALID_PARAM);
    EXPECT_EQ(mesh.removeOffMeshConnection(con), DT_SUCCESS);
    EXPECT_EQ(mesh.getOffMeshConnection(con), nullptr);
}

TEST(DetourQueryTest, FindsTheNearestPolygonWithAndWithoutATree)
{
    for (bool tree : {true, false})
    {
        dtNavMesh mesh;
        ASSERT_EQ(mesh.init(kParams), DT_SUCCESS);
        std::vector<uint8_t> blob = dtWriteTile(dtMakeGridTile(0, 0, kTileSize, 4, 1.0f, 0, 1, tree));
        ASSERT_EQ(mesh.addTile(blob.data(), int(blob.size()), 0, 1), DT_SUCCESS);
        // Makes sure that the tree is present in one pass and absent in the other; otherwise both
        // could run the same lookup.
        ASSERT_EQ(mesh.getTileByRef(mesh.getTileRefAt(1, 0, 0))->header->bvNodeCount == 0, !tree);
        dtNavMeshQuery query;
        ASSERT_EQ(query.init(&mesh, 4096), DT_SUCCESS);
        EXPECT_EQ(query.getNodePool()->getMaxNodes(), 4096);
        const float centre[3] = {5.0f, 1.5f, 3.0f};
        const float extents[3] = {0.5f, 2.0f, 0.5f};
        dtPolyRef ref = 0;
        float nearest[3];
        ASSERT_EQ(query.findNearestPoly(centre, extents, nullptr, &ref, nearest), DT_SUCCESS);
        // Cells of 2: x 5 is column 2, z 3 is row 1.
        EXPECT_EQ(dtDecodeRefIndex(ref), 1u * 4 + 2) << "tree " << tree;
        // The centre is 0.5 above the polygon and over its inside, so the nearest point is
        // straight below: x stays 5 and y falls from 1.5 to 1.
        EXPECT_FLOAT_EQ(nearest[1], 1.0f);
        EXPECT_FLOAT_EQ(nearest[0], 5.0f);
        dtPolyRef polys[32];
        int count = 0;
        const float wide[3] = {8.0f, 2.0f, 8.0f};
        EXPECT_EQ(query.queryPolygons(centre, wide, nullptr, polys, &count, 32), DT_SUCCESS);
        // The box spans x -3..13 and z -5..11, which covers the whole tile, and its 16 polygons
        // fit in the 32 places.
        EXPECT_EQ(count, 16) << "tree " << tree;
        const float away[3] = {50.0f, 0.0f, 50.0f};
        // Finding nothing is a success with reference 0. ref still held the polygon found above,
        // so the 0 was written by this call.
        ASSERT_EQ(query.findNearestPoly(away, extents, nullptr, &ref, nearest), DT_SUCCESS);
        EXPECT_EQ(ref, 0u);
    }
}

// Tiles at both ends of the grid, and boxes of any size or none at all: the
// search visits the tiles there are, not the cells between them.
TEST(DetourQueryTest, BoxesOverTheWholeGridAndPositionsThatAreNotNumbersEndAtOnce)
{
    dtNavMesh mesh;
    ASSERT_EQ(mesh.init(kParams), DT_SUCCESS);
    // These tiles lie about 1.7e10 from the origin, where neighbouring floats are 1024 or more
    // apart, far wider than a tile of 8.
    std::vector<uint8_t> low = dtWriteTile(dtMakeGridTile(INT32_MIN, INT32_MIN, kTileSize, 1));
    std::vector<uint8_t> high = dtWriteTile(dtMakeGridTile(INT32_MAX, INT32_MAX, kTileSize, 1));
    ASSERT_EQ(mesh.addTile(low.data(), int(low.size()), 0, 1), DT_SUCCESS);
    ASSERT_EQ(mesh.addTile(high.data(), int(high.size()), 0, 1), DT_SUCCESS);
    dtNavMeshQuery query;
    ASSERT_EQ(query.init(&mesh, 16), DT_SUCCESS);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float centres[][3] = {{0, 0, 0}, {nan, nan, nan}};
    // A half size of 1e30 spans the 2^32 tile coordinates on each axis, which no walk from cell to
    // cell would finish. The NaN and infinite boxes have no usable cell range at all.
    const float extents[][3] = {{1e30f, 1e30f, 1e30f}, {nan, 1.0f, nan}, {INFINITY, INFINITY, INFINITY}};
    for (const auto& centre : centres)
        for (const auto& extent : extents)
        {
            dtPolyRef polys[8];
            int count = -1;
            EXPECT_TRUE(dtStatusSucceed(query.queryPolygons(centre, extent, nullptr, polys, &count, 8)));
            // Two tiles of one polygon each set the upper limit; no exact count is asked for.
            EXPECT_LE(count, 2);
            dtPolyRef nearest = 0;
            EXPECT_TRUE(dtStatusSucceed(query.findNearestPoly(centre, extent, nullptr, &nearest, nullptr)));
        }
}

// Blocked cells leave holes: their neighbours see walls there, the open
// cells keep their neighbours under the new numbering, and a path across a
// wall of blocked cells goes through its one open cell.
TEST(DetourQueryTest, BlockedGridCellsAreWallsThatPathsGoAround)
{
    constexpr int kCells = 4;
    // Row 2 blocked except column 3: the doorway.
    std::vector<uint8_t> blocked(kCells * kCells, 0);
    // The index is row * kCells + column, with rows along z, so cells 8, 9 and 10 are blocked.
    for (int i = 0; i < 3; ++i)
        blocked[2 * kCells + i] = 1;
    const dtTileDescription tile = dtMakeGridTile(0, 0, kTileSize, kCells, 0.0f, 0, 1, true, &blocked);
    // 16 cells less 3. Polygons are numbered row by row and blocked cells take no number, so row 3
    // starts at polygon 10.
    ASSERT_EQ(tile.polys.size(), 13u);
    // Cell (0, 1) is polygon 5 (1-based): its +z neighbour is blocked, its +x
    // neighbour is cell (1, 1), polygon 6. The doorway, cell (3, 2), is
    // polygon 9: -x is blocked, -z is cell (3, 1), polygon 8, and +z leads to
    // cell (3, 3), polygon 13 after the three holes.
    EXPECT_EQ(tile.polys[4].neis[2], 0);
    // Edge slots 0 to 3 face -z, +x, +z and -x. A code is the neighbour's array index plus one,
    // and 0 means a wall, so polys[4] here is polygon 5.
    EXPECT_EQ(tile.polys[4].neis[1], 6);
    EXPECT_EQ(tile.polys[8].neis[3], 0);
    EXPECT_EQ(tile.polys[8].neis[0], 8);
    EXPECT_EQ(tile.polys[8].neis[2], 13);

    dtNavMesh mesh;
    ASSERT_EQ(mesh.init(kParams), DT_SUCCESS);
    std::vector<uint8_t> blob = dtWriteTile(tile);
    ASSERT_EQ(mesh.addTile(blob.data(), int(blob.size()), 0, 1), DT_SUCCESS);
    dtNavMeshQuery query;
    ASSERT_EQ(query.init(&mesh, 256), DT_SUCCESS);
    dtQueryFilter filter;
    // The straight line between the two points keeps to x = 1 and would run into the wall, so the
    // way has to turn at the doorway.
    const float start[3] = {1.0f, 0.0f, 1.0f};
    const float end[3] = {1.0f, 0.0f, 7.0f};
    const float extents[3] = {0.5f, 1.0f, 0.5f};
    dtPolyRef from = 0, to = 0;
    ASSERT_EQ(query.findNearestPoly(start, extents, &filter, &from, nullptr), DT_SUCCESS);
    ASSERT_EQ(query.findNearestPoly(end, extents, &filter, &to, nullptr), DT_SUCCESS);
    dtPolyRef path[32];
    int count = 0;
    // Plain DT_SUCCESS, with no detail bit for a partial result: the path reaches the polygon of
    // the end point.
    ASSERT_EQ(query.findPath(from, to, start, end, &filter, path, &count, 32), DT_SUCCESS);
    float corners[3 * 16];
    int cornerCount = 0;
    ASSERT_TRUE(dtStatusSucceed(
        query.findStraightPath(start, end, path, count, corners, nullptr, nullptr, &cornerCount, 16)));
    // Cells of 2: the wall is z 4..6, the doorway x 6..8. Wherever the way is
    // inside the wall's band it is in the doorway.
    ASSERT_GE(cornerCount, 3);
    for (int c = 0; c + 1 < cornerCount; ++c)
        for (int k = 0; k <= 16; ++k)
        {
            // Seventeen points per segment, both ends included, because a segment could cut
            // through the wall while its corners lie outside it.
            const float t = float(k) / 16.0f;
            const float x = corners[3 * c] + t * (corners[3 * c + 3] - corners[3 * c]);
            const float z = corners[3 * c + 2] + t * (corners[3 * c + 5] - corners[3 * c + 2]);
            const bool inWall = z > 4.0f && z < 6.0f;
            // The shortest way touches the doorway's edge at x = 6, so a small rounding error
            // below 6 is allowed.
            EXPECT_TRUE(!inWall || x >= 6.0f - 1e-4f) << "segment " << c << " at x " << x << " z " << z;
        }
    EXPECT_FLOAT_EQ(corners[3 * (cornerCount - 1) + 2], 7.0f);
}

TEST(DetourSwapTest, ConvertsATileOfTheOtherByteOrder)
{
    const dtTileDescription description = OneOfEach();
    const std::vector<uint8_t> native = dtWriteTile(description);
    // The same tile as a machine of the other order writes it.
    std::vector<uint8_t> other = native;
    // The body goes first because its swap reads the counts from a header in native order. On the
    // way back the header goes first for the same reason.
    ASSERT_TRUE(dtNavMeshDataSwapEndian(other.data(), int(other.size())));
    ASSERT_TRUE(dtNavMeshHeaderSwapEndian(other.data(), int(other.size())));
    EXPECT_NE(other, native);
    // 72 + 48 + 28 = 148 is the polygon's vertex count, a single byte with no order to change.
    EXPECT_EQ(other[72 + 48 + 28], native[72 + 48 + 28]) << "byte fields stay";
    EXPECT_FALSE(dtNavMeshDataSwapEndian(other.data(), int(other.size()))) << "needs a native header";

    ASSERT_TRUE(dtNavMeshHeaderSwapEndian(other.data(), int(other.size())));
    ASSERT_TRUE(dtNavMeshDataSwapEndian(other.data(), int(other.size())));
    EXPECT_EQ(other, native);

    dtNavMesh mesh;
    ASSERT_EQ(mesh.init(kParams), DT_SUCCESS);
    dtTileRef ref = 0;
    ASSERT_EQ(mesh.addTile(other.data(), int(other.size()), 0, 1, &ref), DT_SUCCESS);
    uint32_t flags;
    uint8_t area;
    // The tile's reference is also that of its polygon 0. Flags fill four bytes, so a missed swap
    // would give 0x55000000 in place of 0x55.
    mesh.getPolyFlags(ref, &flags);
    mesh.getPolyArea(ref, &area);
    EXPECT_EQ(flags, 0x55u);
    EXPECT_EQ(area, 7);

    std::vector<uint8_t> junk = native;
    // Version 17 matches the expected 16 in neither byte order, so the header is refused.
    junk[4] = 17;
    EXPECT_FALSE(dtNavMeshHeaderSwapEndian(junk.data(), int(junk.size())));
    std::vector<uint8_t> longer = native;
    longer.push_back(0);
    // The size has to be checked before the first field is swapped, or the refused tile would be
    // left half converted.
    EXPECT_FALSE(dtNavMeshDataSwapEndian(longer.data(), int(longer.size())));
    EXPECT_EQ(std::vector<uint8_t>(longer.begin(), longer.end() - 1), native) << "a refused tile is left as it was";
}

} // namespace

namespace
{

// A floor and a raised platform beside it, made into one tile by Recast and
// written by our writer: the mesh takes it and finds polygons on both levels.
TEST(DetourRecastTileTest, ARealPolygonMeshLoadsLinksAndAnswersQueries)
{
    // The floor covers x 0..14 at height 0 and the platform x 18..30 at height 3, which leaves a
    // gap of 4 between them.
    const std::vector<float> verts = {0,  0, 0,  14, 0, 0,  14, 0, 14, 0,  0, 14,
                                      18, 3, 2,  30, 3, 2,  30, 3, 12, 18, 3, 12};
    // The corner order makes the normals point up, e.g. (0, 2, 1) gives +y. Recast marks only
    // triangles that face up enough as walkable, so the reverse order would leave no polygons.
    const std::vector<int> tris = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6};
    dtTileDescription tile = BuildRecastTile(verts, tris, 0, 0, 32.0f, 0.25f);
    ASSERT_GE(tile.polys.size(), 2u) << "Recast built a polygon mesh";
    std::vector<uint8_t> blob = dtWriteTile(tile);
    // The tile size has to be the 32 that was passed to BuildRecastTile.
    const dtNavMeshParams params = {32.0f, 2.0f, 0.5f, 1.0f, 0.25f};
    dtNavMesh mesh;
    ASSERT_EQ(mesh.init(params), DT_SUCCESS);
    dtTileRef ref = 0;
    ASSERT_EQ(mesh.addTile(blob.data(), int(blob.size()), 0, 1, &ref), DT_SUCCESS);
    dtNavMeshQuery query;
    ASSERT_EQ(query.init(&mesh, 256), DT_SUCCESS);
    const float extents[3] = {1.0f, 2.0f, 1.0f};
    struct Probe
    {
        float at[3];
        float height;
    };
    // Each probe is 0.5 above its surface. With a half height of 2 the first box reaches up to 2.5
    // and the second down to 1.5, so neither touches the other level.
    const Probe probes[] = {{{7.0f, 0.5f, 7.0f}, 0.0f}, {{24.0f, 3.5f, 7.0f}, 3.0f}};
    for (const Probe& probe : probes)
    {
        dtPolyRef nearest = 0;
        float point[3];
        ASSERT_EQ(query.findNearestPoly(probe.at, extents, nullptr, &nearest, point), DT_SUCCESS);
        ASSERT_NE(nearest, 0u) << probe.at[0];
        // Recast works on a grid of height steps, so the surface is not met exactly.
        EXPECT_NEAR(point[1], probe.height, 0.3f) << probe.at[0];
        EXPECT_FLOAT_EQ(point[0], probe.at[0]) << "the point lies over the polygon";
    }
    const float between[3] = {16.0f, 1.5f, 7.0f};
    const float narrow[3] = {0.5f, 0.5f, 0.5f};
    // Starts at a value other than 0, so the 0 expected below must come from the call. The box
    // covers x 15.5..16.5, inside the gap.
    dtPolyRef none = 1;
    ASSERT_EQ(query.findNearestPoly(between, narrow, nullptr, &none, nullptr), DT_SUCCESS);
    EXPECT_EQ(none, 0u) << "nothing between the two levels";
}

} // namespace
