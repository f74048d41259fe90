/*
 * Covers the editable polygon mesh that is loaded from a stored tile, and the cleanup that makes
 * it consistent again after changes. ParseTileData turns a blob into pointers to its sections,
 * LoadFromTile copies vertices and polygons relative to the tile's centre, and Cleanup is checked
 * as a whole after its parts: slivers, repeated vertices, compaction and adjacency. Neighbours in
 * the mesh are stored as polygon index plus one, with 0 for none. Small hand-made meshes are used
 * where exact indices matter.
 */
#include "CarveTileSupport.h"

#include "navigation/DetourTileWriter.h"
#include "navigation/TilePolyMesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

constexpr float kMeshTileSize = 8.0f;

// A mesh of hand-placed vertices and polygons, tolerance 0.1.
struct HandMesh
{
    TilePolyMesh mesh;

    // Vertices are numbered in list order and never merged, even when they are closer than the
    // tolerance, so tests can refer to them by position.
    explicit HandMesh(std::initializer_list<Vector3> vertices, float tolerance = 0.1f)
    {
        mesh.Init(tolerance);
        for (const Vector3& v : vertices)
            mesh.AddVertex(v);
    }
    void Poly(std::initializer_list<uint16_t> indices, int32_t tag = 0)
    {
        mesh.AddPolygon(std::data(indices), tag, int32_t(indices.size()));
    }
    std::vector<uint16_t> Verts(uint32_t k) const
    {
        const TilePoly& p = mesh.polys[k];
        return std::vector<uint16_t>(p.verts, p.verts + p.vertCount);
    }
};

using Indices = std::vector<uint16_t>;

TEST(TilePolyMesh, ParsesTheSectionsInOrderAndRefusesBadBlobs)
{
    dtTileDescription tile = dtMakeGridTile(2, -1, kMeshTileSize, 2);
    // One detail vertex makes that section non-empty; otherwise a parser that ignored its size
    // would still find the right place for the triangles.
    tile.detailVerts = {1, 2, 3};
    tile.detailMeshes[0].vertCount = 1;
    std::vector<uint8_t> blob = dtWriteTile(tile);
    TileDataView view;
    ASSERT_TRUE(ParseTileData(blob.data(), int32_t(blob.size()), view));
    const uint8_t* base = blob.data();
    // The sections follow each other without gaps. The 2 by 2 grid has 9 vertices of 12 bytes
    // after the 72-byte header, so its polygons begin at 72 + 108 = 180.
    const dtMeshHeader& h = *view.header;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(view.header), base);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(view.verts), base + 72);
    const uint8_t* polys = base + 72 + 12 * h.vertCount;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(view.polys), polys);
    const uint8_t* details = polys + 32 * h.polyCount;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(view.detailMeshes), details);
    const uint8_t* detailVerts = details + 12 * h.detailMeshCount;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(view.detailVerts), detailVerts);
    const uint8_t* tris = detailVerts + 12 * h.detailVertCount;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(view.detailTris), tris);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(view.bvTree), tris + 8 * h.detailTriCount);
    EXPECT_EQ(view.detailVerts[0], Vector3(1, 2, 3));
    // Tile (2, −1) of size 8 has its centre at x 16 + 4 = 20 and z −8 + 4 = −4.
    EXPECT_EQ(TileCentre(view), Vector3(2 * kMeshTileSize + 4, 0, -kMeshTileSize + 4));

    std::vector<uint8_t> treeless = dtWriteTile(dtMakeGridTile(0, 0, kMeshTileSize, 1, 0, 0, 1, false));
    ASSERT_TRUE(ParseTileData(treeless.data(), int32_t(treeless.size()), view));
    // A missing tree is valid and leaves a null pointer, so users of the view have to check for
    // it.
    EXPECT_EQ(view.bvTree, nullptr);

    // Each row overwrites four bytes at the offset and changes the stated size. The polygon row
    // puts 40 in the first vertex index at byte 180, where only 0 to 8 exist; the truncated row
    // rewrites the same magic and shortens the size by one.
    const struct
    {
        const char* what;
        size_t offset;
        uint32_t value;
        int32_t sizeChange;
    } bad[] = {
        {"byte-swapped magic", 0, 0x56414E44u, 0},
        {"version 15", 4, 15, 0},
        {"version 17", 4, 17, 0},
        {"more polygons than the blob holds", 20, 1000, 0},
        {"a negative vertex count", 24, 0xFFFFFFFFu, 0},
        {"a polygon vertex past the vertices", 72 + 12 * 9, 40, 0},
        {"truncated", 0, DT_NAVMESH_MAGIC, -1},
    };
    for (const auto& c : bad)
    {
        std::vector<uint8_t> copy = blob;
        std::memcpy(copy.data() + c.offset, &c.value, sizeof(c.value));
        // The junk pointer shows that a refused blob clears the view, so a header left from an
        // earlier parse cannot be used by mistake.
        view.header = reinterpret_cast<const dtMeshHeader*>(1);
        EXPECT_FALSE(ParseTileData(copy.data(), int32_t(copy.size()) + c.sizeChange, view)) << c.what;
        EXPECT_EQ(view.header, nullptr) << c.what;
    }
    EXPECT_FALSE(ParseTileData(blob.data(), 71, view)) << "shorter than a header";
}

TEST(TilePolyMesh, LoadsTheTileRelativeToItsCentreWithoutWelding)
{
    std::vector<uint8_t> blob = dtWriteTile(dtMakeGridTile(1, 0, kMeshTileSize, 2, 3.0f));
    TileDataView view;
    ASSERT_TRUE(ParseTileData(blob.data(), int32_t(blob.size()), view));
    TilePolyMesh mesh;
    // A tolerance that would weld every vertex together if loading welded.
    mesh.Init(100.0f);
    const Vector3 centre = TileCentre(view);
    ASSERT_TRUE(mesh.LoadFromTile(centre, view));
    ASSERT_EQ(mesh.verts.size(), uint32_t(view.header->vertCount));
    // Positions relative to the centre are exact copies minus the offset, with the tile's order
    // and count kept.
    for (uint32_t i = 0; i < mesh.verts.size(); ++i)
        EXPECT_EQ(mesh.verts[i], view.verts[i] - centre) << i;
    ASSERT_EQ(mesh.polys.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        const TilePoly& p = mesh.polys[i];
        // The tag records which tile polygon a mesh polygon came from, so that it can still be
        // traced once polygons move.
        EXPECT_EQ(mesh.polyTags[i], int32_t(i));
        EXPECT_EQ(p.vertCount, view.polys[i].vertCount);
        EXPECT_EQ(p.rebuilt, 0);
        for (int j = 0; j < p.vertCount; ++j)
        {
            EXPECT_EQ(p.verts[j], view.polys[i].verts[j]);
            // They start at 0 and are worked out later by BuildAdjacency.
            EXPECT_EQ(p.neis[j], 0) << "the tile's neighbours are not copied";
        }
    }
    Vector3 corners[DT_VERTS_PER_POLYGON];
    ASSERT_EQ(mesh.GetPolygonVertices(corners, 0), 4);
    EXPECT_EQ(corners[1], mesh.verts[mesh.polys[0].verts[1]]);
}

TEST(TilePolyMesh, WelderBucketsAndWelding)
{
    TilePolyMesh mesh;
    mesh.Init(0.5f);
    const float cell = 0.5f * kWelderCellFactor;
    // (835 ix + 65 iy + 799 iz) & 0x7FF with wrap-around: negative cells land in range too.
    EXPECT_EQ(mesh.welder.BucketOf({0.1f, 0.1f, 0.1f}), 0);
    // The point lies in cell (1, 2, 3): 835 + 130 + 2397 = 3362, and masking with 0x7FF leaves
    // 1314. Using half cells keeps the points away from cell borders.
    EXPECT_EQ(mesh.welder.BucketOf({cell * 1.5f, cell * 2.5f, cell * 3.5f}), int32_t((835 + 130 + 2397) & 0x7FF));
    // Half a cell below zero is cell −1, not 0, so the coordinate is rounded down: −835 wraps to
    // 1213.
    EXPECT_EQ(mesh.welder.BucketOf({-cell * 0.5f, 0, 0}), int32_t(uint32_t(-835) & 0x7FFu));
    EXPECT_EQ(mesh.welder.BucketOf({-cell * 1000.5f, -cell * 7.5f, -cell * 3.5f}),
              int32_t((uint32_t(-835 * 1001) + uint32_t(-65 * 8) + uint32_t(-799 * 4)) & 0x7FFu));

    // Results must not depend on the cell size. With a factor of 0.3 a cell is 0.15 wide, less
    // than the tolerance of 0.5, so the search has to look beyond the adjacent cells.
    for (float factor : {kWelderCellFactor, 0.3f})
    {
        mesh.Init(0.5f, factor);
        EXPECT_EQ(mesh.welder.Add({0, 0, 0}), 0);
        EXPECT_EQ(mesh.welder.Add({0, 0, 0}), 1) << "Add never merges";
        EXPECT_EQ(mesh.welder.FindOrAdd({0.2f, 0.1f, -0.2f}), 1) << "ties keep the first found: a chain starts at its newest";
        EXPECT_EQ(mesh.welder.FindOrAdd({0.5f, 0, 0}), 2) << "exactly at the tolerance is not welded";
        // The point is within 0.5 of the vertices at the origin too, but only 0.05 from vertex 2.
        EXPECT_EQ(mesh.welder.FindOrAdd({0.45f, 0, 0}), 2) << "the closer one wins";
        EXPECT_EQ(mesh.welder.FindOrAdd({-3, -2, -1}), 3);
        EXPECT_EQ(mesh.welder.FindOrAdd({-3.1f, -2.1f, -1.1f}), 3) << "across negative cells";
        EXPECT_EQ(mesh.verts.size(), 4u);
    }
}

// Filling up to the limit succeeds; the next addition is refused, sets overflowed and leaves the
// count unchanged. A refused vertex returns −1, so the result must be checked before it is used as
// an index.
TEST(TilePolyMesh, RefusesNumbersPastSixteenBits)
{
    TilePolyMesh mesh;
    mesh.Init(0.1f);
    for (uint32_t i = 0; i < kTileMeshMaxVertices; ++i)
        ASSERT_EQ(mesh.AddVertex(Vector3(float(i), 0, 0)), int32_t(i));
    EXPECT_FALSE(mesh.overflowed);
    EXPECT_EQ(mesh.AddVertex({-1, 0, 0}), -1);
    EXPECT_EQ(mesh.welder.FindOrAdd({-1, 0, 0}), -1);
    EXPECT_TRUE(mesh.overflowed);
    EXPECT_EQ(mesh.verts.size(), kTileMeshMaxVertices);

    mesh.Init(0.1f);
    // The mesh has just been initialised again and holds no vertices, yet the polygons are
    // accepted: AddPolygon does not check its indices.
    const uint16_t tri[3] = {0, 1, 2};
    for (uint32_t i = 0; i < kTileMeshMaxPolygons; ++i)
        ASSERT_TRUE(mesh.AddPolygon(tri, 0, 3));
    EXPECT_FALSE(mesh.AddPolygon(tri, 0, 3));
    EXPECT_TRUE(mesh.overflowed);
    EXPECT_EQ(mesh.polys.size(), kTileMeshMaxPolygons);
}

TEST(TilePolyMesh, SliversAreRemoved)
{
    // Polygon winding: cross(a, b, c) > 0, so (0,0) → (0,1) → (1,1) → (1,0) is kept.
    const struct
    {
        const char* what;
        std::vector<Vector3> vertices;
        Indices poly;
        bool removed;
    } cases[] = {
        {"a good square", {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, {0, 1, 2, 3}, false},
        {"two corners", {{0, 0, 0}, {0, 0, 1}}, {0, 1}, true},
        {"collinear", {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}, {0, 1, 2}, true},
        {"reversed", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, {0, 1, 2}, true},
        {"thinner than the tolerance", {{0, 0, 0}, {0, 0, 5}, {0.05f, 0, 5}}, {0, 1, 2}, true},
        {"just wider than the tolerance", {{0, 0, 0}, {0, 0, 5}, {0.11f, 0, 5}}, {0, 1, 2}, false},
    };
    for (const auto& c : cases)
    {
        HandMesh m({});
        for (const Vector3& v : c.vertices)
            m.mesh.AddVertex(v);
        m.mesh.AddPolygon(c.poly.data(), 7, int32_t(c.poly.size()));
        // The test function and the mesh must agree; the 0.1 here equals the tolerance HandMesh
        // passes to Init.
        EXPECT_EQ(IsDegeneratePolygon(m.mesh.verts.data(), c.poly.data(), int32_t(c.poly.size()), 0.1f), c.removed)
            << c.what;
        m.mesh.RemoveSlivers();
        EXPECT_EQ(m.mesh.polys.size(), c.removed ? 0u : 1u) << c.what;
    }
}

TEST(TilePolyMesh, SliverCollapseMergesShortEdgesEverywhereFirst)
{
    // A thin sliver 0-1-4 between two squares, its short edge 1 → 4 (0.05 long) is
    // merged into vertex 4 in the square that also uses vertex 1.
    HandMesh m({{0, 0, 0}, {0.05f, 0, 2}, {-1, 0, 0}, {-1, 0, 2}, {0, 0, 2}, {1, 0, 2}, {1, 0, 0}});
    m.Poly({0, 1, 4}, 0);       // sliver
    m.Poly({2, 3, 1, 0}, 1);    // left square, its corner 1 a hair off vertex 4
    m.Poly({0, 4, 5, 6}, 2);    // right square
    m.mesh.RemoveSlivers();
    ASSERT_EQ(m.mesh.polys.size(), 2u);
    // The last polygon moved into the freed slot and was tested there.
    EXPECT_EQ(m.mesh.polyTags[0], 2);
    EXPECT_EQ(m.mesh.polyTags[1], 1);
    EXPECT_EQ(m.Verts(1), (Indices{2, 3, 4, 0})) << "the neighbour now shares vertex 4";

    // A thin triangle whose edges are all longer than the clip tolerance goes
    // without merging anything.
    HandMesh thin({{0, 0, 0}, {0, 0, 5}, {0.02f, 0, 2.5f}, {1, 0, 0}, {1, 0, 5}});
    thin.Poly({0, 1, 2}, 0);
    thin.Poly({2, 1, 4, 3}, 1);
    thin.mesh.RemoveSlivers();
    ASSERT_EQ(thin.mesh.polys.size(), 1u);
    // The neighbour keeps vertex 2, although it lies 0.02 off the straight line between vertices 0
    // and 1.
    EXPECT_EQ(thin.Verts(0), (Indices{2, 1, 4, 3}));
}

TEST(TilePolyMesh, RepeatedVerticesCompactionAndAdjacency)
{
    HandMesh m({{9, 9, 9}, {0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {2, 0, 1}, {2, 0, 0}});
    m.Poly({3, 3, 4, 1, 2}, 0);       // repeated in the middle
    m.Poly({4, 3, 5, 6, 6, 4}, 1);    // repeated, also last to first
    m.Poly({1, 1, 2, 2}, 2);          // left with two corners: removed
    m.mesh.RemoveRepeatedVertices();
    ASSERT_EQ(m.mesh.polys.size(), 2u);
    // When the first and last corners are equal the first one goes, so polygon 1 now starts at 3
    // and still ends with 4.
    EXPECT_EQ(m.Verts(0), (Indices{3, 4, 1, 2}));
    EXPECT_EQ(m.Verts(1), (Indices{3, 5, 6, 4}));

    m.mesh.CompactVertices();
    ASSERT_EQ(m.mesh.verts.size(), 6u) << "the unused vertex 0 is dropped";
    // Walking the polygons in order maps 3, 4, 1, 2, 5, 6 to 0 to 5, so {3, 5, 6, 4} becomes {0,
    // 4, 5, 1}.
    EXPECT_EQ(m.Verts(0), (Indices{0, 1, 2, 3})) << "numbers follow first use";
    EXPECT_EQ(m.Verts(1), (Indices{0, 4, 5, 1}));
    EXPECT_EQ(m.mesh.verts[0], Vector3(1, 0, 1));
    EXPECT_EQ(m.mesh.verts[4], Vector3(2, 0, 1));

    // A border mark set beforehand survives because BuildAdjacency writes only edges that found a
    // partner. For the same reason it does not clear old values.
    m.mesh.polys[1].neis[1] = kTilePolyBorder | 2;
    m.mesh.BuildAdjacency();
    // Polygon 0's edge 0 (0 → 1) is polygon 1's edge 3 (1 → 0).
    EXPECT_EQ(m.mesh.polys[0].neis[0], 2);
    EXPECT_EQ(m.mesh.polys[1].neis[3], 1);
    EXPECT_EQ(m.mesh.polys[0].neis[1], 0);
    EXPECT_EQ(m.mesh.polys[1].neis[1], kTilePolyBorder | 2) << "other slots keep their value";
}

TEST(TilePolyMesh, AnEdgeOfMoreThanTwoPolygonsCompletesOneRecord)
{
    // Edge 0 → 1 is used forwards by polygons 0 and 1 and backwards by 2 and 3.
    HandMesh m({{0, 0, 0}, {0, 0, 1}, {-1, 0, 1}, {-1, 0, 0}, {1, 0, 1}, {1, 0, 0}});
    m.Poly({0, 1, 4});
    m.Poly({0, 1, 5});
    m.Poly({1, 0, 3});
    m.Poly({1, 0, 2});
    m.mesh.BuildAdjacency();
    // The newest forward record (polygon 1) is completed by the last backward polygon (3).
    EXPECT_EQ(m.mesh.polys[0].neis[0], 0);
    EXPECT_EQ(m.mesh.polys[1].neis[0], 4);
    EXPECT_EQ(m.mesh.polys[2].neis[0], 0);
    EXPECT_EQ(m.mesh.polys[3].neis[0], 2);
}

TEST(TilePolyMesh, CleanupOfALoadedTileKeepsItsPolygonsAndJoinsThem)
{
    std::vector<uint8_t> blob = WriteCarveGridTile(0, 0, kMeshTileSize, 3);
    TileDataView view;
    ASSERT_TRUE(ParseTileData(blob.data(), int32_t(blob.size()), view));
    TilePolyMesh mesh;
    // The tolerance of 0.008 is far below the grid's cells of about 2.67, so cleanup has nothing
    // to merge or remove.
    mesh.Init(kMeshTileSize * 0.001f);
    ASSERT_TRUE(mesh.LoadFromTile(TileCentre(view), view));
    mesh.Cleanup();
    ASSERT_EQ(mesh.polys.size(), 9u);
    // Inner neighbours match the tile's own (borders are not marked here).
    for (uint32_t i = 0; i < 9; ++i)
        for (int j = 0; j < 4; ++j)
        {
            // Comparing edge by edge also requires that cleanup kept the order of the polygons and
            // the starting corner of each one.
            const uint16_t tile = view.polys[i].neis[j];
            EXPECT_EQ(mesh.polys[i].neis[j], (tile & DT_EXT_LINK) ? 0 : tile) << i << " " << j;
        }
    // Release gives the memory back, where merely emptying the array could keep its capacity.
    mesh.Release();
    EXPECT_EQ(mesh.verts.capacity(), 0u);
}

} // namespace
