/*
 * Cuts convex hulls out of a TilePolyMesh in the xz plane and checks what remains by area, tag and
 * convexity. Each mesh gets Init and clipTolerance, is filled through its welder, and then takes a
 * CarveHullList whose hulls name the polygon tags they may cut. Lost or doubled pieces show up in
 * the summed areas. The last two tests leave the mesh out and drive TryMergeConvex and
 * ClipTaggedPolygonByPlane directly. Meshes and tagged polygons are released by hand.
 */
#include "navigation/CarveCut.h"
#include "navigation/CarveDetail.h"
#include "navigation/TilePolyMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

constexpr float kCutTestTolerance = 0.01f;

// Corners of the rectangle [x0, x1] × [z0, z1] wound as tiles are.
std::vector<Vector3> CutRect(float x0, float z0, float x1, float z1)
{
    return {Vector3(x0, 0, z0), Vector3(x0, 0, z1), Vector3(x1, 0, z1), Vector3(x1, 0, z0)};
}

// Shoelace sum over x and z, so height plays no part. The absolute value makes it independent of
// winding, and n = 0 gives 0 because the loop is skipped.
float CutArea(const Vector3* p, int32_t n)
{
    float area = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        area += p[i].x * p[(i + 1) % n].z - p[(i + 1) % n].x * p[i].z;
    return std::fabs(area) * 0.5f;
}

// The mesh's welder turns corners that neighbouring squares share into one vertex index, so Init
// must have run. More corners than DT_VERTS_PER_POLYGON would overrun the index buffer.
void AddCutPolygon(TilePolyMesh& mesh, const std::vector<Vector3>& corners, int32_t tag)
{
    uint16_t indices[DT_VERTS_PER_POLYGON];
    for (size_t k = 0; k < corners.size(); ++k)
        indices[k] = uint16_t(mesh.welder.FindOrAdd(corners[k]));
    ASSERT_TRUE(mesh.AddPolygon(indices, tag, int32_t(corners.size())));
}

void AddCutHull(CarveHullList& hulls, const std::vector<Vector3>& outline, std::vector<int32_t> tags)
{
    CarveHull& hull = hulls.Append();
    MakeEdgePlanes(hull.planes, outline.data(), int32_t(outline.size()));
    for (int32_t t : tags)
        hull.polygons.PushBack(t);
}

// Starting at an index lets a test measure the new polygons apart from the kept ones in front of
// them.
float MeshArea(const TilePolyMesh& mesh, uint32_t from)
{
    float area = 0.0f;
    Vector3 corners[DT_VERTS_PER_POLYGON];
    for (uint32_t i = from; i < mesh.polys.size(); ++i)
        area += CutArea(corners, mesh.GetPolygonVertices(corners, i));
    return area;
}

} // namespace

TEST(CarveCut, HullsRemoveOrReplaceThePolygonsTheyList)
{
    struct Case
    {
        const char* name;
        std::vector<Vector3> hull;
        bool changed;
        float area; // what is left of the 4 × 4 square
    };
    // The middle hull removes 2 × 2, so 16 − 4 = 12 is left; the one from x = 2 leaves 2 × 4 = 8.
    // The hull inset by 0.005 misses the border by less than the tolerance of 0.01, and the thin
    // rim is not kept. Touching just (4, 4) removes nothing, yet counts as a change.
    const std::vector<Case> cases = {
        {"covering", CutRect(-1, -1, 5, 5), true, 0.0f},
        {"inside within tolerance", CutRect(0.005f, 0.005f, 3.995f, 3.995f), true, 0.0f},
        {"middle", CutRect(1, 1, 3, 3), true, 12.0f},
        {"one side", CutRect(2, -1, 5, 5), true, 8.0f},
        {"touching one corner", CutRect(4, 4, 6, 6), true, 16.0f},
        {"apart", CutRect(6, 6, 8, 8), false, 16.0f},
    };
    for (const Case& c : cases)
    {
        TilePolyMesh mesh;
        mesh.Init(kCutTestTolerance);
        mesh.clipTolerance = kCutTestTolerance;
        AddCutPolygon(mesh, CutRect(0, 0, 4, 4), 7);
        CarveHullList hulls;
        AddCutHull(hulls, c.hull, {7});
        EXPECT_EQ(mesh.CarveHulls(hulls), c.changed) << c.name;
        EXPECT_NEAR(MeshArea(mesh, 0), c.area, 1e-4f) << c.name;
        Vector3 corners[DT_VERTS_PER_POLYGON];
        for (uint32_t i = 0; i < mesh.polys.size(); ++i)
        {
            EXPECT_EQ(mesh.polyTags[i], 7) << c.name;
            EXPECT_EQ(mesh.polys[i].rebuilt, c.changed ? 1 : 0) << c.name;
            const int32_t n = mesh.GetPolygonVertices(corners, i);
            EXPECT_TRUE(IsStrictlyConvex(corners, n)) << c.name;
        }
        if (std::string(c.name) == "touching one corner")
        {
            // The fan from the corner merges back into one square.
            EXPECT_EQ(mesh.polys.size(), 1u);
            EXPECT_EQ(mesh.polys[0].vertCount, 4);
        }
        mesh.Release();
    }
}

TEST(CarveCut, KeptPolygonsComeFirstThenTheNewOnes)
{
    TilePolyMesh mesh;
    mesh.Init(kCutTestTolerance);
    mesh.clipTolerance = kCutTestTolerance;
    // The squares span x 0..4, 4..8 and 8..12. The hull below, at 4.5..7.5, stays 0.5 away from
    // both neighbours, far more than the tolerance.
    for (int32_t i = 0; i < 3; ++i)
        AddCutPolygon(mesh, CutRect(4.0f * float(i), 0, 4.0f * float(i + 1), 4), i);
    CarveHullList hulls;
    // Cuts the middle square's upper half; lists all three tags, reaches one.
    AddCutHull(hulls, CutRect(4.5f, 2, 7.5f, 5), {0, 1, 2});
    ASSERT_TRUE(mesh.CarveHulls(hulls));
    ASSERT_GE(mesh.polys.size(), 3u);
    EXPECT_EQ(mesh.polyTags[0], 0);
    EXPECT_EQ(mesh.polyTags[1], 2);
    EXPECT_EQ(mesh.polys[0].rebuilt, 0);
    EXPECT_EQ(mesh.polys[1].rebuilt, 0);
    // The middle square's pieces follow the two kept polygons. The hull overlaps it over x
    // 4.5..7.5 and z 2..4, so 3 × 2 = 6 of its 16 is gone.
    for (uint32_t i = 2; i < mesh.polys.size(); ++i)
    {
        EXPECT_EQ(mesh.polyTags[i], 1);
        EXPECT_EQ(mesh.polys[i].rebuilt, 1);
    }
    EXPECT_NEAR(MeshArea(mesh, 2), 16.0f - 3.0f * 2.0f, 1e-4f);
    // A hull that does not list a polygon's tag leaves it alone.
    CarveHullList other;
    AddCutHull(other, CutRect(-1, -1, 13, 5), {42});
    EXPECT_FALSE(mesh.CarveHulls(other));
    mesh.Release();
}

TEST(CarveCut, HullsOfManyPlanesKeepSourceEdgeLabelsApart)
{
    // A 200-sided disc: plane numbers above 127 must not read as source edges.
    std::vector<Vector3> disc;
    const int sides = 200;
    for (int k = 0; k < sides; ++k)
    {
        // The minus sign makes the disc run the way CutRect does, which the assertion below checks
        // on its first three corners.
        const float a = -2.0f * 3.14159265f * float(k) / float(sides);
        disc.push_back(Vector3(2.0f + 1.5f * std::cos(a), 0, 2.0f + 1.5f * std::sin(a)));
    }
    ASSERT_GT((disc[2].x - disc[0].x) * (disc[1].z - disc[0].z) - (disc[1].x - disc[0].x) * (disc[2].z - disc[0].z),
              0.0f);
    TilePolyMesh mesh;
    mesh.Init(kCutTestTolerance);
    mesh.clipTolerance = kCutTestTolerance;
    AddCutPolygon(mesh, CutRect(0, 0, 4, 4), 0);
    CarveHullList hulls;
    AddCutHull(hulls, disc, {0});
    // What the hull takes away: the square clipped by it, labelled past plane 127.
    TaggedPolygon clipped, scratch;
    for (const Vector3& v : CutRect(0, 0, 4, 4))
        clipped.corners.PushBack(v);
    ClipTaggedPolygonByHull(clipped, hulls[0].planes.data(), sides, kCutTestTolerance, scratch);
    bool highPlane = false;
    for (uint16_t t : clipped.tags)
        highPlane |= t >= kCarvePlaneTag + 128;
    EXPECT_TRUE(highPlane);
    ASSERT_TRUE(mesh.CarveHulls(hulls));
    // Compared with the clipped square rather than the ideal disc, since clipping may leave
    // corners up to the tolerance outside a plane.
    EXPECT_NEAR(MeshArea(mesh, 0), 16.0f - CutArea(clipped.corners.data(), int32_t(clipped.corners.size())), 1e-3f);
    clipped.Free();
    scratch.Free();
    mesh.Release();
}

TEST(CarveCut, MergeKeepsStrictConvexityAndSixCorners)
{
    auto piece = [](std::vector<Vector3> corners) {
        CarvePiece p{};
        for (size_t k = 0; k < corners.size(); ++k)
            p.corners[k] = corners[k];
        p.count = int32_t(corners.size());
        return p;
    };
    std::vector<Vector3> hex;
    for (int k = 0; k < 6; ++k)
    {
        const float a = -2.0f * 3.14159265f * float(k) / 6.0f;
        hex.push_back(Vector3(std::cos(a), 0, std::sin(a)));
    }
    const Vector3 a(0, 0, 0), b(0, 0, 1), c(1, 0, 1), d(1, 0, 0);
    struct Case
    {
        const char* name;
        CarvePiece first, second;
        int32_t merged; // 0 when the merge fails
    };
    // A merge drops the edge both pieces share, so the corner count is the sum less two: 3 + 3 − 2
    // = 4 and 4 + 4 − 2 = 6. The reflex case puts its third point on b's side of the diagonal,
    // which would dent the outline. The two squares side by side would leave corners on straight
    // lines at x = 1. In the last case one float step in z is enough to refuse, so shared corners
    // must match exactly.
    const std::vector<Case> cases = {
        {"two halves of a square", piece({a, b, c}), piece({a, c, d}), 4},
        {"reflex junction", piece({a, b, c}), piece({a, c, Vector3(0.4f, 0, 0.6f)}), 0},
        {"collinear junction", piece(CutRect(0, 0, 1, 1)), piece(CutRect(1, 0, 2, 1)), 0},
        {"4 + 4", piece({hex[0], hex[1], hex[2], hex[3]}), piece({hex[3], hex[4], hex[5], hex[0]}), 6},
        {"5 + 4", piece({hex[0], hex[1], hex[2], hex[3], hex[4]}), piece({hex[4], hex[5], hex[0], Vector3(0.5f, 0, -0.2f)}), 0},
        {"no shared edge", piece({a, b, c}), piece({Vector3(5, 0, 5), Vector3(5, 0, 6), Vector3(6, 0, 6)}), 0},
        {"edge off by a little", piece({a, b, c}), piece({a, Vector3(1.0f, 0, 1.0000001f), d}), 0},
    };
    for (const Case& c : cases)
    {
        CarvePiece out;
        EXPECT_EQ(TryMergeConvex(out, c.first, c.second), c.merged != 0) << c.name;
        if (c.merged != 0)
        {
            EXPECT_EQ(out.count, c.merged) << c.name;
            EXPECT_NEAR(CutArea(out.corners, out.count),
                        CutArea(c.first.corners, c.first.count) + CutArea(c.second.corners, c.second.count), 1e-5f)
                << c.name;
        }
    }
}

TEST(CarveCut, TaggedClippingLabelsEachCornerByTheEdgeEndingAtIt)
{
    TaggedPolygon square, out;
    for (const Vector3& v : CutRect(0, 0, 4, 4))
        square.corners.PushBack(v);
    for (uint16_t t : {0, 1, 2, 3})
        square.tags.PushBack(t);
    // Keep x <= 2: the edges at x = 0 stay, the ones crossing get cut.
    const Plane plane(Vector3(1, 0, 0), -2.0f);
    ASSERT_EQ(ClipTaggedPolygonByPlane(plane, out, square, kCutTestTolerance, 300), 0);
    ASSERT_EQ(out.corners.size(), 4u);
    std::vector<uint16_t> tags(out.tags.begin(), out.tags.end());
    // Walking from corner 3 to corner 0 first gives the cut point (2, 0), where the new edge along
    // the plane ends, then corners 0 and 1 with their own tags, then (2, 4) on the edge into
    // corner 2. The edge at x = 4, tag 3, is gone.
    EXPECT_EQ(tags, (std::vector<uint16_t>{uint16_t(kCarvePlaneTag + 300), 0, 1, 2}));
    // Corners within tolerance outside count as on the plane: nothing is cut.
    const Plane near(Vector3(1, 0, 0), -3.995f);
    EXPECT_EQ(ClipTaggedPolygonByPlane(near, out, square, kCutTestTolerance, 0), 0);
    tags.assign(out.tags.begin(), out.tags.end());
    EXPECT_EQ(tags, (std::vector<uint16_t>{0, 1, 2, 3}));
    // The corner stays where it was, 0.005 beyond the plane, rather than moving onto it.
    EXPECT_EQ(out.corners[2].x, 4.0f);
    TaggedPolygon single;
    single.corners.PushBack(Vector3(2, 0, 2));
    single.tags.PushBack(0);
    EXPECT_EQ(ClipTaggedPolygonByPlane(plane, out, single, kCutTestTolerance, 0), -1);
    square.Free();
    out.Free();
    single.Free();
}
