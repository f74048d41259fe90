/*
 * Exercises the detail triangles that carving works on, from copying them out of a tile to
 * clipping, welding and counting them. Most tests fill a TileDetailCopy, by hand or through Build,
 * and let QueryDetailTriangles pass batches of triangle numbers to a callback that records,
 * measures height or clips. The others call the small helpers for border edges, fans and totals
 * directly. Arrays, copies and meshes are freed explicitly, and a welder's chain array separately
 * from the vertex array it writes to.
 */
#include "navigation/CarveDetail.h"

#include "CarveTileSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// One polygon whose detail is a strip of `count` triangles along x.
void MakeStripCopy(TileDetailCopy& copy, int32_t count)
{
    // Emptying the arrays first lets one copy be filled again with another count. Every triangle
    // gets three vertices of its own, and the fourth value per triangle is left at 0.
    copy.verts.ResizeUninitialized(0);
    copy.tris.ResizeUninitialized(0);
    for (int32_t i = 0; i < count; ++i)
    {
        // Triangle i spans x from i to i + 1, so centres ascend strictly.
        const uint16_t base = uint16_t(copy.verts.size());
        copy.verts.PushBack(Vector3(float(i), 0.0f, 0.0f));
        copy.verts.PushBack(Vector3(float(i), 0.0f, 1.0f));
        copy.verts.PushBack(Vector3(float(i + 1), 0.0f, 0.0f));
        for (uint16_t v : {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(0)})
            copy.tris.PushBack(v);
    }
    PolyDetailRange range{0, int32_t(copy.verts.size()), 0, count, 0, 0};
    copy.ranges.ResizeUninitialized(0);
    copy.ranges.PushBack(range);
    copy.nodes.ResizeUninitialized(0);
    if (count > kDetailTreeMinTriangles)
    {
        // The node count is known after the build, so the range pushed above is patched here.
        // Without it the query would walk the triangles as if there were no tree.
        BuildDetailBoundsTree(copy.verts.data(), copy.nodes, copy.tris.data(), count);
        copy.ranges[0].nodeCount = int32_t(copy.nodes.size());
    }
}

struct RecordBatches final : DetailTriangleCallback
{
    std::vector<int32_t> sizes;
    std::vector<int32_t> triangles;
    void Process(const TileDetailCopy&, const PolyDetailRange&, const int32_t* t, int32_t count) override
    {
        sizes.push_back(count);
        triangles.insert(triangles.end(), t, t + count);
    }
};

} // namespace

TEST(CarveDetail, TreesStartAboveSixTrianglesAndBatchesHoldThirtyTwo)
{
    TileDetailCopy copy;
    for (int32_t count : {6, 7, 40})
    {
        MakeStripCopy(copy, count);
        if (count == 40)
            copy.ranges[0].nodeCount = 0; // the walk without a tree
        // A binary tree with one triangle per leaf has 2n − 1 nodes: 7 leaves and 6 inner nodes
        // make 13. Six triangles stay below the threshold and get none.
        EXPECT_EQ(copy.nodes.size(), count == 7 ? 13u : count == 6 ? 0u : copy.nodes.size()) << count;
        RecordBatches record;
        QueryDetailTriangles(copy.ranges[0], copy, Vector3(-100, -100, -100), Vector3(100, 100, 100), record);
        EXPECT_EQ(int32_t(record.triangles.size()), count) << count;
        if (count == 40)
        {
            // A batch goes out when it holds 32 triangles, and the remaining 8 follow at the end
            // of the walk.
            EXPECT_EQ(record.sizes, (std::vector<int32_t>{32, 8}));
        }
    }
    copy.Release();
}

TEST(CarveDetail, TreeNodesAreDepthFirstWithEscapeIndices)
{
    TileDetailCopy copy;
    MakeStripCopy(copy, 7);
    const auto& nodes = copy.nodes;
    ASSERT_EQ(nodes.size(), 13u);
    // An inner node stores minus the number of nodes beneath it, so the root of 13 nodes holds
    // -12, and a walk that rejects it continues at 0 + 12 + 1 = 13, past the end. Leaves hold
    // numbers from 0 up, which is how the two kinds are told apart.
    EXPECT_EQ(nodes[0].index, -12);
    // Every inner node's escape index skips exactly its subtree; leaves are triangle numbers.
    std::vector<int32_t> leaves;
    for (uint32_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].index >= 0)
            leaves.push_back(nodes[i].index);
    EXPECT_EQ(leaves, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    // A pair subtree: -2 then its two leaves, lower centre first.
    bool sawPair = false;
    // Adding 2 to i rather than subtracting it from the unsigned size avoids wrapping round for
    // small trees.
    for (uint32_t i = 0; i + 2 < nodes.size(); ++i)
        if (nodes[i].index == -2)
        {
            sawPair = true;
            EXPECT_LT(nodes[i + 1].min.x + nodes[i + 1].max.x, nodes[i + 2].min.x + nodes[i + 2].max.x);
        }
    EXPECT_TRUE(sawPair);
    // A box touching only the first triangle's edge (x = 2 is triangle 0's far x) reaches it.
    RecordBatches record;
    // The box ends at x = 0, exactly where triangle 0 begins, and is flat in y, so touching counts
    // as reaching. Triangle 1 starts at x = 1 and stays out.
    QueryDetailTriangles(copy.ranges[0], copy, Vector3(-5, 0, 0.2f), Vector3(0.0f, 0, 0.3f), record);
    EXPECT_EQ(record.triangles, (std::vector<int32_t>{0}));
    copy.Release();
}

TEST(CarveDetail, CopyKeepsPolygonThenDetailVerticesAndTrianglePositions)
{
    std::vector<uint8_t> blob = WriteCarveGridTile(0, 0, 8.0f, 2, 1.0f);
    TileDataView view;
    ASSERT_TRUE(ParseTileData(blob.data(), int32_t(blob.size()), view));
    const Vector3 centre = TileCentre(view);
    TileDetailCopy copy;
    copy.Build(view, centre);
    ASSERT_EQ(copy.ranges.size(), uint32_t(view.header->polyCount));
    for (int32_t p = 0; p < view.header->polyCount; ++p)
    {
        const PolyDetailRange& r = copy.ranges[uint32_t(p)];
        EXPECT_EQ(r.vertCount, view.polys[p].vertCount + view.detailMeshes[p].vertCount);
        EXPECT_EQ(r.triBase, int32_t(view.detailMeshes[p].triBase));
        for (int j = 0; j < view.polys[p].vertCount; ++j)
        {
            // Copied positions are relative to the tile centre. With an 8 m tile at the origin, a
            // corner at x = 0 becomes -4. Exact comparison works because both sides are the same
            // subtraction.
            const Vector3 expected = view.verts[view.polys[p].verts[j]] - centre;
            EXPECT_EQ(copy.verts[uint32_t(r.vertStart + j)].x, expected.x);
            EXPECT_EQ(copy.verts[uint32_t(r.vertStart + j)].z, expected.z);
        }
    }
    // Triangle indices are taken over unchanged, not shifted by vertStart, so they stay local to
    // their polygon and a reader has to add the range's start.
    for (int32_t i = 0; i < view.header->detailTriCount * 4; ++i)
        EXPECT_EQ(copy.tris[uint32_t(i)], view.detailTris[i]);
    copy.Release();
}

TEST(CarveDetail, HeightTakesContainingTriangleOrNearestEdge)
{
    TileDetailCopy copy;
    copy.verts.PushBack(Vector3(0, 1, 0));
    copy.verts.PushBack(Vector3(0, 1, 1));
    copy.verts.PushBack(Vector3(1, 1, 0));
    copy.verts.PushBack(Vector3(0, 5, 0));
    copy.verts.PushBack(Vector3(0, 5, 1));
    copy.verts.PushBack(Vector3(1, 5, 0));
    for (uint16_t v : {0, 1, 2, 0, 3, 4, 5, 0})
        copy.tris.PushBack(v);
    copy.ranges.PushBack(PolyDetailRange{0, 6, 0, 2, 0, 0});
    struct Case
    {
        Vector3 position;
        float height;
    };
    // Inside both: the later one; outside: the nearest edge point of the nearest triangle.
    for (const Case& c : {Case{Vector3(0.2f, 0, 0.2f), 5.0f}, Case{Vector3(-3, 0, 0.5f), 1.0f}})
    {
        DetailHeightFunctor height;
        height.position = c.position;
        // Has to start huge, or no edge point could beat it for a position outside all triangles.
        height.bestDistance = 1.0e30f;
        // The range has no nodes, so the box, here a single point, filters nothing and both
        // triangles arrive. At (-3, 0.5) they are equally far away, 3 m from the edge at x = 0,
        // and the first one's height 1 stays: an equal distance does not replace it.
        QueryDetailTriangles(copy.ranges[0], copy, c.position, c.position, height);
        EXPECT_FLOAT_EQ(height.height, c.height);
    }
    copy.Release();
}

TEST(CarveDetail, ClippingKeepsInsideDropsOutsideAndKeepsOnPlane)
{
    DynamicArray<Vector3> tri(MemoryCategory::Temporary), scratch(MemoryCategory::Temporary);
    const Plane plane(Vector3(1, 0, 0), -1.0f); // inside: x <= 1
    struct Case
    {
        float offset;
        uint32_t size;
    };
    // Shifted by -5 the triangle spans x -5..-3 and survives whole; shifted by 5 it lies beyond
    // the plane and vanishes. Unshifted, the corner at x = 2 is replaced by the points (1, 0.5)
    // and (1, 0) in xz, which makes 4 corners.
    for (const Case& c : {Case{-5.0f, 3}, Case{5.0f, 0}, Case{0.0f, 4}})
    {
        tri.ResizeUninitialized(0);
        tri.PushBack(Vector3(0 + c.offset, 0, 0));
        tri.PushBack(Vector3(0 + c.offset, 0, 1));
        tri.PushBack(Vector3(2 + c.offset, 0, 0));
        ClipPolygonByVolume(tri, &plane, 1, scratch);
        EXPECT_EQ(tri.size(), c.size) << c.offset;
    }
    // All on the plane: kept unchanged.
    tri.ResizeUninitialized(0);
    for (float z : {0.0f, 1.0f, 2.0f})
        tri.PushBack(Vector3(1, z, z * z));
    ClipPolygonByVolume(tri, &plane, 1, scratch);
    EXPECT_EQ(tri.size(), 3u);
    // A zero normal keeps everything.
    const Plane none(Vector3(), 0.0f);
    // With a zero normal and offset each distance is 0, so the corners count as lying on the
    // plane.
    ClipPolygonByVolume(tri, &none, 1, scratch);
    EXPECT_EQ(tri.size(), 3u);
    tri.Free();
    scratch.Free();
}

TEST(CarveDetail, WelderMergesStrictlyCloserThanTolerance)
{
    DynamicArray<Vector3> target(MemoryCategory::Temporary);
    DetailVertexWelder welder;
    welder.Reset(&target, 0.5f);
    EXPECT_EQ(welder.FindOrAdd(Vector3(0, 0, 0)), 0);
    EXPECT_EQ(welder.FindOrAdd(Vector3(0.49f, 0, 0)), 0);
    // Exactly 0.5 away is not closer than the tolerance, so this becomes a new vertex.
    EXPECT_EQ(welder.FindOrAdd(Vector3(0, 0, 0.5f)), 1);
    // A merged point does not move the stored vertex: -0.3 is 0.79 away from the 0.49 merged
    // before, but 0.3 from the origin.
    EXPECT_EQ(welder.FindOrAdd(Vector3(-0.3f, 0, 0)), 0);
    EXPECT_EQ(welder.BucketOfCell(1, 0, 0), int32_t(0x8DA6B343u & 63));
    // The product wraps as an unsigned value before the mask picks one of 64 buckets. The low six
    // bits of the constant are 63, so its negation gives bucket 1; the line above gives bucket 3.
    EXPECT_EQ(welder.BucketOfCell(0, 1, 0), int32_t((0u - 0x27E9C7BFu) & 63));
    target.Free();
    welder.next.Free();
}

TEST(CarveDetail, FanWithFewerThanThreeDistinctWeldsEmitsNothing)
{
    TileDetailCopy copy;
    // A sliver: two corners closer than the welder tolerance.
    copy.verts.PushBack(Vector3(0, 0, 0));
    copy.verts.PushBack(Vector3(0.001f, 0, 0));
    copy.verts.PushBack(Vector3(0, 0, 0.002f));
    copy.verts.PushBack(Vector3(0, 0, 0));
    copy.verts.PushBack(Vector3(0, 0, 1));
    copy.verts.PushBack(Vector3(1, 0, 0));
    for (uint16_t v : {0, 1, 2, 0, 3, 4, 5, 0})
        copy.tris.PushBack(v);
    copy.ranges.PushBack(PolyDetailRange{0, 6, 0, 2, 0, 0});
    PolyDetailMesh mesh;
    DetailVertexWelder welder;
    welder.Reset(&mesh.verts, 0.01f);
    ClipAndTriangulate clip;
    clip.mesh = &mesh;
    clip.welder = &welder;
    QueryDetailTriangles(copy.ranges[0], copy, Vector3(-1, -1, -1), Vector3(2, 2, 2), clip);
    // All three corners of the first triangle weld into one vertex, so it yields nothing. The
    // second gives three indices, one triangle.
    EXPECT_EQ(mesh.tris.size(), 3u);
    mesh.Free();
    welder.next.Free();
    clip.polygon.Free();
    clip.scratch.Free();
    copy.Release();
}

TEST(CarveDetail, HullsFollowGroupsTheVolumeReaches)
{
    // Grid of 4 × 4 cells of 2 m; cells 1 and 2 of row 0 blocked apart by a gap.
    std::vector<uint8_t> blocked(16, 0);
    for (int i = 0; i < 4; ++i)
        blocked[size_t(4 * i + 1)] = 1; // column 1 blocked: columns 0 and 2..3 are two groups
    dtTileDescription tile = dtMakeGridTile(0, 0, 8.0f, 4, 0.0f, 0, 1, true, &blocked);
    for (dtPoly& p : tile.polys)
    {
        // The same rewinding as MakeCarveGridTile, repeated here because that helper takes no
        // blocked cells. Swapping corners without reversing neis would leave the neighbour links
        // on the wrong edges, and the groups are formed from those links.
        std::swap(p.verts[1], p.verts[3]);
        std::reverse(p.neis, p.neis + 4);
    }
    std::vector<uint8_t> blob = dtWriteTile(tile);
    TileDataView view;
    ASSERT_TRUE(ParseTileData(blob.data(), int32_t(blob.size()), view));
    const Vector3 centre = TileCentre(view);
    TileDetailCopy copy;
    copy.Build(view, centre);
    // A box volume over x in [-3, 1] (centre-relative), all z rows 0..1.
    auto volume = [](float x0, float x1) {
        // A plane's inside is where its distance is zero or less: normal (-1, 0, 0) with offset x0
        // gives −x + x0 <= 0, that is x >= x0. The z pair keeps -4..0 and the y pair -10..10.
        std::vector<Plane> planes{Plane(Vector3(-1, 0, 0), x0), Plane(Vector3(1, 0, 0), -x1),
                                  Plane(Vector3(0, 0, -1), -4.0f), Plane(Vector3(0, 0, 1), 0.0f),
                                  Plane(Vector3(0, -1, 0), -10.0f), Plane(Vector3(0, 1, 0), -10.0f)};
        return planes;
    };
    std::vector<Plane> planes = volume(-3.0f, 1.0f);
    CarveHullList hulls;
    ASSERT_TRUE(FindCarveHulls(hulls, planes.data(), int32_t(planes.size()), Vector3(-3, -10, -4),
                               Vector3(1, 10, 0), copy, view));
    // Relative to the centre, the blocked column covers x -2..0. The volume reaches column 0 over
    // -3..-2 and column 2 over 0..1, which no link joins, so each gets a hull of its own.
    ASSERT_EQ(hulls.size(), 2u);
    for (uint32_t h = 0; h < 2; ++h)
    {
        EXPECT_FALSE(hulls[h].polygons.empty());
        EXPECT_GE(hulls[h].planes.size(), 3u);
    }
    // The first group is column 0 (x -4..-2), which the volume reaches over x -3..-2.
    for (const Plane& plane : hulls[0].planes)
    {
        EXPECT_LE(plane.GetDistanceToPoint(Vector3(-2.5f, 0, -2)), 0.0f);
    }
    bool cutsOutside = false;
    for (const Plane& plane : hulls[0].planes)
        cutsOutside |= plane.GetDistanceToPoint(Vector3(-3.5f, 0, -2)) > 0.0f;
    EXPECT_TRUE(cutsOutside);
    // A volume that only the bounds reach (the search box is wider than the volume).
    CarveHullList empty;
    std::vector<Plane> narrow = volume(-1.0f, -0.5f); // inside the blocked column
    // Finding nothing to cut is not a failure: the call returns true, and hulls may be listed as
    // long as they name no polygon.
    ASSERT_TRUE(FindCarveHulls(empty, narrow.data(), int32_t(narrow.size()), Vector3(-2, -10, -4), Vector3(0, 10, 0),
                               copy, view));
    for (uint32_t h = 0; h < empty.size(); ++h)
        EXPECT_TRUE(empty[h].polygons.empty());
    copy.Release();
}

TEST(CarveDetail, BorderEdgesAreMarkedPerSide)
{
    dtMeshHeader header{};
    header.bmin[0] = 0, header.bmin[2] = 0, header.bmax[0] = 4, header.bmax[2] = 4;
    struct Case
    {
        Vector3 a, b;
        uint16_t code;
    };
    const float tol = kCarveHullTolerance;
    // The side is recognised by position and direction. The edge at x = 4 must run towards smaller
    // z, as it does in a polygon wound like the tiles; reversed, it stays unmarked. The codes are
    // 0x8000 plus 0, 2, 4 or 6 for the max x, max z, min x and min z side. An edge a full
    // tolerance short of the border gets nothing.
    for (const Case& c : {Case{Vector3(4, 0, 3), Vector3(4, 0, 1), 0x8000}, Case{Vector3(4, 0, 1), Vector3(4, 0, 3), 0},
                          Case{Vector3(1, 0, 4), Vector3(3, 0, 4), 0x8002}, Case{Vector3(0, 0, 1), Vector3(0, 0, 3), 0x8004},
                          Case{Vector3(3, 0, 0), Vector3(1, 0, 0), 0x8006},
                          Case{Vector3(4 - tol, 0, 3), Vector3(4 - tol, 0, 1), 0}})
    {
        Vector3 verts[3] = {c.a, c.b, Vector3(2, 0, 2)};
        dtPoly poly{};
        poly.vertCount = 3;
        poly.verts[0] = 0, poly.verts[1] = 1, poly.verts[2] = 2;
        poly.neis[1] = 5; // an edge with a neighbour is left alone
        MarkTileBorderEdges(1, &poly, verts, header);
        EXPECT_EQ(poly.neis[0], c.code);
        EXPECT_EQ(poly.neis[1], 5);
    }
}

TEST(CarveDetail, FanTrianglesCarryBoundaryFlags)
{
    uint16_t tris[4 * 4] = {};
    dtPolyDetail record{};
    EXPECT_EQ(WriteFanDetailMesh(0, record, 3, tris), 1);
    EXPECT_EQ(tris[3], 0x15);
    // The return value is the next free triangle number, 1 + 2 = 3. Each edge has two flag bits:
    // 0x15 marks all three edges as boundary. The quad's first triangle 0, 1, 2 has 5, its first
    // two edges, because the third is the diagonal. In the second, 0, 2, 3, the diagonal comes
    // first, so the flag value is 20.
    EXPECT_EQ(WriteFanDetailMesh(1, record, 4, tris), 3);
    EXPECT_EQ(record.triBase, 1u);
    EXPECT_EQ(record.triCount, 2);
    EXPECT_EQ(tris[4 + 3], 5);
    EXPECT_EQ(tris[8 + 3], 20);
    EXPECT_EQ(tris[8 + 1], 2);
    EXPECT_EQ(tris[8 + 2], 3);
}

TEST(CarveDetail, CountDetailTotalsCoversKeptAndRebuiltPolygons)
{
    std::vector<uint8_t> blob = WriteCarveGridTile(0, 0, 8.0f, 1);
    TileDataView view;
    ASSERT_TRUE(ParseTileData(blob.data(), int32_t(blob.size()), view));
    TilePolyMesh mesh;
    mesh.Init(0.01f);
    int32_t vertices = -1, triangles = -1;
    CountDetailTotals(vertices, triangles, mesh, view, nullptr);
    EXPECT_EQ(vertices, 0);
    EXPECT_EQ(triangles, 0);
    ASSERT_TRUE(mesh.LoadFromTile(TileCentre(view), view));
    const uint16_t quad[4] = {0, 1, 2, 3};
    ASSERT_TRUE(mesh.AddPolygon(quad, 0, 4));
    ASSERT_TRUE(mesh.AddPolygon(quad, 0, 4));
    mesh.polys[1].rebuilt = 1;
    mesh.polys[2].rebuilt = 1;
    PolyDetailMesh detail;
    for (int i = 0; i < 5; ++i)
        detail.verts.PushBack(Vector3());
    for (int i = 0; i < 9; ++i)
        detail.tris.PushBack(0);
    // Indexed by polygon. Polygon 0 is kept and counts with the tile's own detail. Polygon 1 adds
    // its mesh, 5 vertices and 9 / 3 = 3 triangles. Polygon 2 is rebuilt without a mesh and counts
    // as a fan over its own corners: 4 − 2 = 2 triangles and no extra vertices.
    const PolyDetailMesh* rebuilt[3] = {nullptr, &detail, nullptr};
    CountDetailTotals(vertices, triangles, mesh, view, rebuilt);
    EXPECT_EQ(vertices, int32_t(view.detailMeshes[0].vertCount) + 5);
    EXPECT_EQ(triangles, int32_t(view.detailMeshes[0].triCount) + 3 + 2);
    detail.Free();
    mesh.Release();
}
