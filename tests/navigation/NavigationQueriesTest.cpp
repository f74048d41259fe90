/*
 * Runs the navigation manager's raycasts, position sampling, edge searches, paths and
 * triangulation, first without a mesh and then on flat tiles 8 units wide. A failed search
 * overwrites the hit it was given, whereas a path is left untouched when there is no mesh. The
 * tiles lie at height 0, so the expected distances can be worked out by hand.
 */
#include "NavigationComponentTestSupport.h"

#include <limits>

namespace
{

constexpr float kInf = std::numeric_limits<float>::infinity();

using NavigationQueriesTest = NavigationComponentTest;

// A failed query has to reset all the fields, so that a reused hit keeps nothing from an earlier
// one.
void ExpectInvalid(const NavigationHit& hit)
{
    EXPECT_EQ(hit.Position, Vector3(kInf, kInf, kInf));
    EXPECT_EQ(hit.Normal, Vector3(0, 0, 0));
    EXPECT_EQ(hit.Distance, kInf);
    EXPECT_EQ(hit.Mask, 0u);
    EXPECT_EQ(hit.Hit, 0);
}

TEST_F(NavigationQueriesTest, WithoutAMeshEveryQueryFails)
{
    dtQueryFilter filter;
    NavigationHit hit;
    EXPECT_FALSE(manager->Raycast(hit, {1, 0, 1}, {2, 0, 2}, filter));
    ExpectInvalid(hit);
    hit.Hit = 1;
    EXPECT_FALSE(manager->SamplePosition(hit, {1, 0, 1}, filter, 1.0f));
    ExpectInvalid(hit);
    NavigationPath path;
    // These marks show that without a mesh CalculatePath returns 0 and changes nothing. With a
    // mesh, an infinite target does reset the path.
    path.Stamp = 77;
    path.Status = kPathPartial;
    path.Polygons.PushBack(5);
    path.Start = Vector3(1, 2, 3);
    EXPECT_EQ(manager->CalculatePath(path, {1, 0, 1}, {2, 0, 2}, filter), 0);
    EXPECT_EQ(path.Stamp, 77u);
    EXPECT_EQ(path.Status, kPathPartial);
    EXPECT_EQ(path.Polygons.size(), 1u);
    EXPECT_EQ(path.Start, Vector3(1, 2, 3));
    Vector3 corners[4];
    EXPECT_EQ(manager->CalculatePathCorners(corners, 4, path), 0);
    EXPECT_FALSE(manager->FindClosestEdge(hit, {1, 0, 1}, filter));
    ExpectInvalid(hit);
    NavigationTriangulation triangulation;
    triangulation.Areas.PushBack(1);
    manager->CalculateTriangulation(triangulation);
    EXPECT_EQ(triangulation.Areas.size(), 0u);
}

TEST_F(NavigationQueriesTest, ARaycastReachesItsTargetOrStopsAtAWall)
{
    LoadMesh();
    dtQueryFilter filter;
    NavigationHit hit;
    // False here means that nothing was in the way; the filled hit tells this apart from a failed
    // query. The ray covers 4 in x and 3 in z, hence the distance 5.
    EXPECT_FALSE(manager->Raycast(hit, {1, 0, 1}, {5, 0, 4}, filter));
    EXPECT_EQ(hit.Hit, 0);
    EXPECT_NEAR(hit.Position.x, 5.0f, 1e-4f);
    EXPECT_NEAR(hit.Position.y, 0.0f, 1e-4f);
    EXPECT_NEAR(hit.Position.z, 4.0f, 1e-4f);
    EXPECT_NEAR(hit.Distance, 5.0f, 1e-4f);
    EXPECT_EQ(hit.Mask, 1u);

    EXPECT_TRUE(manager->Raycast(hit, {1, 0, 1}, {17, 0, 1}, filter));
    EXPECT_EQ(hit.Hit, 1);
    // The tile ends at x 8, which is 7 from the start.
    EXPECT_NEAR(hit.Position.x, 8.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(hit.Normal.x), 1.0f, 1e-4f);
    EXPECT_EQ(hit.Normal.y, 0.0f);
    EXPECT_NEAR(hit.Distance, 7.0f, 1e-3f);
}

TEST_F(NavigationQueriesTest, SamplingWithinADistance)
{
    LoadMesh();
    dtQueryFilter filter;
    NavigationHit hit;
    EXPECT_TRUE(manager->SamplePosition(hit, {3, 0, 3}, filter, 0.0f));
    EXPECT_EQ(hit.Distance, 0.0f);
    // Distance 0 accepts a point on the mesh but not one half a unit above it. With a reach of 1
    // that point is moved down to height 0.
    EXPECT_FALSE(manager->SamplePosition(hit, {3, 0.5f, 3}, filter, 0.0f));
    ExpectInvalid(hit);
    EXPECT_TRUE(manager->SamplePosition(hit, {3, 0.5f, 3}, filter, 1.0f));
    EXPECT_NEAR(hit.Distance, 0.5f, 1e-5f);
    EXPECT_NEAR(hit.Position.y, 0.0f, 1e-5f);
    EXPECT_EQ(hit.Normal, Vector3(0, 0, 0));
    EXPECT_EQ(hit.Mask, 1u);
}

TEST_F(NavigationQueriesTest, TheClosestEdgeIsTheNearestWallAcrossTiles)
{
    LoadMesh({{0, 0}, {1, 0}});
    dtQueryFilter filter;
    NavigationHit hit;
    // Near the seam between the tiles: the seam is no wall, the outer edge at z 0 is.
    EXPECT_TRUE(manager->FindClosestEdge(hit, {7.8f, 0, 1.5f}, filter));
    EXPECT_EQ(hit.Hit, 1);
    // The seam at x 8 is just 0.2 away, so counting it as a wall would give 0.2 instead of 1.5.
    // The normal points back into the mesh.
    EXPECT_NEAR(hit.Distance, 1.5f, 1e-4f);
    EXPECT_NEAR(hit.Position.z, 0.0f, 1e-4f);
    EXPECT_NEAR(hit.Normal.z, 1.0f, 1e-4f);
    EXPECT_EQ(hit.Mask, 1u);
    EXPECT_TRUE(manager->FindClosestEdge(hit, {15.5f, 0, 4}, filter));
    EXPECT_NEAR(hit.Distance, 0.5f, 1e-4f);
    EXPECT_NEAR(hit.Normal.x, -1.0f, 1e-4f);
}

TEST_F(NavigationQueriesTest, PathsCompletePartialAndRefused)
{
    // Tiles 0 and 2 leave a gap from x 8 to 16 that no path can cross.
    LoadMesh({{0, 0}, {2, 0}});
    dtQueryFilter filter;
    NavigationPath path;
    EXPECT_EQ(manager->CalculatePath(path, {1, 0, 1}, {kInf, 0, 1}, filter), 0);
    EXPECT_EQ(path.Status, kPathInvalid);
    EXPECT_EQ(path.Polygons.size(), 0u);

    const int32_t complete = manager->CalculatePath(path, {1, 0, 1}, {7, 0, 7}, filter);
    EXPECT_GT(complete, 0);
    EXPECT_EQ(path.Status, kPathComplete);
    EXPECT_EQ(path.Stamp, manager->GetTileMesh()->getRevision());
    Vector3 corners[8];
    // Room for one corner cannot hold both a start and an end, so the result is 0 and not a
    // shortened list.
    EXPECT_EQ(manager->CalculatePathCorners(corners, 1, path), 0);
    const int32_t cornerCount = manager->CalculatePathCorners(corners, 8, path);
    ASSERT_GE(cornerCount, 2);
    EXPECT_NEAR(corners[cornerCount - 1].x, 7.0f, 1e-4f);

    // The second tile is an island: the path ends on the first tile's edge.
    const int32_t partial = manager->CalculatePath(path, {1, 0, 1}, {20, 0, 4}, filter);
    EXPECT_GT(partial, 0);
    EXPECT_EQ(path.Status, kPathPartial);
    EXPECT_LE(path.End.x, 8.0f + 1e-4f);
    EXPECT_NEAR(path.End.x, 8.0f, 1e-3f);
}

TEST_F(NavigationQueriesTest, TriangulationGivesEveryPolygonItsOwnVertices)
{
    LoadMesh({{0, 0}}, 1);
    NavigationTriangulation t;
    manager->CalculateTriangulation(t);
    EXPECT_EQ(t.Vertices.size(), 4u);
    EXPECT_EQ(t.Indices.size(), 6u);
    EXPECT_EQ(t.Areas.size(), 2u);

    manager->ClearNavMesh();
    LoadMesh({{0, 0}}, 2);
    // Saved now, since the next LoadMesh puts its own id in lastDataId.
    const int32_t first = lastDataId;
    LoadMesh({{1, 0}}, 2);
    manager->CalculateTriangulation(t);
    // Two tiles of 2 × 2 squares with four vertices each make 32; sharing would leave 9 per tile.
    // The count also shows that t is refilled, not appended to.
    EXPECT_EQ(t.Vertices.size(), 2u * 4u * 4u) << "polygons share no vertices";
    EXPECT_EQ(t.Areas.size(), 2u * 4u * 2u);
    manager->RemoveMeshData(first);
    manager->CalculateTriangulation(t);
    ASSERT_EQ(t.Vertices.size(), 4u * 4u);
    for (const Vector3& v : t.Vertices)
        EXPECT_GE(v.x, 8.0f - 1e-4f) << "the second tile's";
}

} // namespace
