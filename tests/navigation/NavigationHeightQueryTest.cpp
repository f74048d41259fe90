#include "NavigationComponentTestSupport.h"

#include "app/ModuleInterfaces.h"
#include "navigation/NavigationHeightQuery.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

namespace
{

// Flat ground at the height of each record's position, 10 units around it.
class FlatTerrainModule : public TerrainModuleInterface
{
public:
    bool SampleTerrainHeight(SceneObject* data, const Vector3& terrainPosition, const Vector3& point,
                             float& height) override
    {
        {
            // Several threads may ask at once. Only the record needs the lock, as the answer
            // depends on nothing but the arguments.
            std::lock_guard<std::mutex> guard(lock);
            calls.push_back({data, terrainPosition});
        }
        if (std::fabs(point.x - terrainPosition.x) > 10 || std::fabs(point.z - terrainPosition.z) > 10)
            return false;
        height = terrainPosition.y;
        return true;
    }
    std::mutex lock;
    std::vector<std::pair<SceneObject*, Vector3>> calls;
};

NavMeshHeightMesh Floor(float y, float half = 5.0f)
{
    NavMeshHeightMesh mesh;
    for (const Vector3& v : {Vector3(-half, y, -half), Vector3(-half, y, half), Vector3(half, y, half),
                             Vector3(half, y, -half)})
        mesh.vertices.PushBack(v);
    for (int32_t i : {0, 1, 2, 0, 2, 3})
        mesh.indices.PushBack(i);
    // Bounds are a centre and a half size, so a flat floor has a half height of 0.
    mesh.bounds = AABB(Vector3(0, y, 0), Vector3(half, 0, half));
    return mesh;
}

struct HeightQueryFixture
{
    NavigationHeightQuery query;
    NavigationVector<NavMeshHeightMesh> meshes;
    DynamicArray<NavMeshHeightmapRef> terrains{kNavigationArrayCategory};

    HeightQueryFixture() { query.SetParameters(0.5f, 0.25f); }
    // Fill the lists first: a surface whose lists are both empty is not stored.
    void Register(int32_t id = 1) { query.SetSurfaceData(id, &meshes, &terrains); }
    // The height at the point, or NaN when none is found (the point then unchanged).
    float At(float x, float y, float z) const
    {
        Vector3 p(x, y, z);
        if (!query.GetHeight(p))
        {
            EXPECT_EQ(p, Vector3(x, y, z));
            return NAN;
        }
        EXPECT_EQ(p.x, x);
        EXPECT_EQ(p.z, z);
        return p.y;
    }
};

TEST(NavigationHeightQuery, ParametersAndEmptySurfaces)
{
    HeightQueryFixture f;
    // A sample size of 0 is raised to the minimum, while the 2 set below is kept as given.
    f.query.SetParameters(0.75f, 0.0f);
    EXPECT_EQ(f.query.GetRaise(), 0.75f);
    EXPECT_EQ(f.query.GetSampleSize(), kMinimumHeightSampleSize);
    f.query.SetParameters(0.75f, 2.0f);
    EXPECT_EQ(f.query.GetSampleSize(), 2.0f);
    EXPECT_TRUE(std::isnan(f.At(0, 1, 0))) << "an empty map";
    f.Register();
    EXPECT_EQ(f.query.GetSurfaceCount(), 0u) << "empty lists are not stored";
    f.query.SetSurfaceData(2, nullptr, nullptr);
    EXPECT_EQ(f.query.GetSurfaceCount(), 0u);
    f.meshes.push_back(Floor(0));
    f.Register(3);
    EXPECT_EQ(f.query.GetSurfaceCount(), 1u);
    f.query.RemoveSurface(3);
    // Removing an id that is no longer there changes nothing.
    f.query.RemoveSurface(3);
    EXPECT_EQ(f.query.GetSurfaceCount(), 0u);
}

TEST(NavigationHeightQuery, TheHighestMeshPointStrictlyBelowTheRaisedPoint)
{
    HeightQueryFixture f;
    f.meshes.push_back(Floor(0));
    f.meshes.push_back(Floor(2));
    // Touches the square x <= 0.25 only along its edge at x = 0.25, height 1.
    NavMeshHeightMesh touching;
    for (const Vector3& v : {Vector3(0.25f, 1, -1), Vector3(0.25f, 1, 1), Vector3(2, 9, 0)})
        touching.vertices.PushBack(v);
    for (int32_t i : {0, 1, 2})
        touching.indices.PushBack(i);
    // Centre and half size give 0.25 to 2 in x, 1 to 9 in y and -1 to 1 in z, exactly around the
    // three corners.
    touching.bounds = AABB(Vector3(1.125f, 5, 0), Vector3(0.875f, 4, 1));
    f.meshes.push_back(touching);
    f.Register();
    // The fixture raises points by 0.5. From y 1.5 the limit is 2, and the floor at exactly 2 is
    // not below it, so 0 is found; from 2.6 the limit is 3.1 and 2 is found. The square reaches
    // 0.25 to each side: from x 0 it just meets the triangle's edge at height 1, while from x
    // -0.01 it ends at 0.24 and misses.
    const struct
    {
        const char* what;
        Vector3 p;
        float height;
    } cases[] = {
        {"between the floors", {-2, 1, -2}, 0},
        {"above both", {-2, 2.6f, -2}, 2},
        {"the upper floor exactly at the raised height", {-2, 1.5f, -2}, 0},
        {"below both", {-2, -1, -2}, NAN},
        {"outside every floor", {7, 5, 7}, NAN},
        {"on the edge of the square the touching triangle meets", {0, 1.2f, 0}, 1},
        {"a triangle just outside the square", {-0.01f, 1.2f, 0}, 0},
    };
    for (const auto& c : cases)
    {
        const float h = f.At(c.p.x, c.p.y, c.p.z);
        // NaN is not equal to itself, so a missing height needs its own check.
        if (std::isnan(c.height))
            EXPECT_TRUE(std::isnan(h)) << c.what;
        else
            EXPECT_FLOAT_EQ(h, c.height) << c.what;
    }
    float h = 0;
    // The near edge now lies at x 0.3, outside a square that ends at 0.25.
    const Vector3 outside[3] = {{0.3f, 1, -1}, {0.3f, 1, 1}, {2, 9, 0}};
    EXPECT_FALSE(HighestPointInSquare(outside, {0, 0, 0}, 0.25f, h));
}

// A bumpy grid of triangles with a two-level bounds tree in array order.
NavMeshHeightMesh BumpyGrid(bool withTree)
{
    NavMeshHeightMesh mesh;
    const int n = 16;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh.vertices.PushBack(Vector3(float(i), std::sin(float(i) * 0.7f) + std::cos(float(j) * 1.3f), float(j)));
    // Triangles row by row; each row of 2n triangles is one leaf.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            // A row has n + 1 = 17 vertices. For i 0 and j 1 the corners are a 17, b 18, c 34 and
            // d 35.
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            for (int k : {a, c, d, a, d, b})
                mesh.indices.PushBack(k);
        }
    // A sine plus a cosine stays within 2 of zero, so a half height of 2.5 encloses every vertex.
    mesh.bounds = AABB(Vector3(8, 0, 8), Vector3(8, 2.5f, 8));
    if (!withTree)
        return mesh;
    // Row j spans z from j to j + 1, hence the last + 1 for the far side.
    auto rowBox = [&](int first, int last, NavMeshHeightMeshNode& node)
    {
        node.min = Vector3(0, -2.5f, float(first));
        node.max = Vector3(float(n), 2.5f, float(last + 1));
    };
    // Two halves of eight rows, each an inner node followed by its leaves.
    NavMeshHeightMeshNode root = {};
    rowBox(0, n - 1, root);
    // A negative start marks an inner node and holds the size of its subtree, itself included: 1 +
    // 2 * 9 = 19 nodes for the root and 1 + 8 = 9 for each half. Stepping on by that many leads
    // past the subtree, so the value must change whenever the layout does.
    root.triangleStart = -(1 + 2 * (1 + n / 2));
    mesh.nodes.PushBack(root);
    for (int half = 0; half < 2; ++half)
    {
        NavMeshHeightMeshNode inner = {};
        rowBox(half * n / 2, half * n / 2 + n / 2 - 1, inner);
        inner.triangleStart = -(1 + n / 2);
        mesh.nodes.PushBack(inner);
        for (int row = half * n / 2; row < half * n / 2 + n / 2; ++row)
        {
            NavMeshHeightMeshNode leaf = {};
            rowBox(row, row, leaf);
            // Counted in triangles, not indices: row 3 starts at triangle 96 and has 32 of them.
            leaf.triangleStart = row * 2 * n;
            leaf.triangleCount = 2 * n;
            mesh.nodes.PushBack(leaf);
        }
    }
    return mesh;
}

TEST(NavigationHeightQuery, TheBoundsTreeFindsWhatABruteForceWalkFinds)
{
    HeightQueryFixture tree, brute;
    tree.meshes.push_back(BumpyGrid(true));
    brute.meshes.push_back(BumpyGrid(false));
    tree.Register();
    brute.Register();
    // The fixed seed repeats the same points on every run. The ranges reach one unit past the grid
    // on each side and below its surface, so that misses are compared as well as hits.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> along(-1.0f, 17.0f), up(-3.0f, 4.0f);
    int found = 0;
    for (int k = 0; k < 2000; ++k)
    {
        const float x = along(random), y = up(random), z = along(random);
        const float a = tree.At(x, y, z), b = brute.At(x, y, z);
        ASSERT_EQ(std::isnan(a), std::isnan(b)) << x << " " << y << " " << z;
        if (!std::isnan(a))
        {
            // Compared exactly, since the tree may only leave out triangles and must not alter a
            // height.
            EXPECT_EQ(a, b);
            ++found;
        }
    }
    // Two walks that both found nothing would agree on every point, so a fair number of hits is
    // required.
    EXPECT_GT(found, 500);
}

class NavigationHeightQueryTerrainTest : public NavigationComponentTest
{
protected:
    void SetUp() override
    {
        NavigationComponentTest::SetUp();
        previous = GetTerrainModule();
        SetTerrainModule(&module);
    }
    void TearDown() override
    {
        // The module is a member of this fixture, so the global pointer has to leave it before the
        // fixture is destroyed.
        SetTerrainModule(previous);
        NavigationComponentTest::TearDown();
    }
    FlatTerrainModule module;
    TerrainModuleInterface* previous = nullptr;
};

TEST_F(NavigationHeightQueryTerrainTest, TerrainsAreSampledInOrderAndWinTies)
{
    HeightQueryFixture f;
    SceneObject* live = Make<NavigationMeshAsset>();
    f.terrains.PushBack({Vector3(0, 1, 0), live->GetInstanceId()});
    // An id that belongs to no live object.
    f.terrains.PushBack({Vector3(0, 3, 0), 987654});
    f.meshes.push_back(Floor(1.0f));
    f.Register();
    // The limit is 2.5, so the terrain at 3 is asked but lies too high, and 1 remains.
    EXPECT_EQ(f.At(0, 2, 0), 1.0f);
    ASSERT_EQ(module.calls.size(), 2u);
    EXPECT_EQ(module.calls[0].first, live);
    EXPECT_EQ(module.calls[1].first, nullptr) << "a terrain whose object is gone is passed as null";
    EXPECT_EQ(module.calls[1].second.y, 3.0f);
    EXPECT_EQ(f.At(0, 4, 0), 3.0f) << "the higher terrain";

    // Equal terrain and mesh heights take the terrain: seen when only the terrain is in range.
    HeightQueryFixture g;
    // This terrain reaches from x 10 to 30, so at x 40 only the meshes can answer.
    g.terrains.PushBack({Vector3(20, 1, 0), 0});
    g.meshes.push_back(Floor(1.0f, 50.0f));
    g.meshes.push_back(Floor(0.5f, 50.0f));
    g.Register();
    EXPECT_EQ(g.At(20, 2, 0), 1.0f);
    EXPECT_EQ(g.At(40, 2, 0), 1.0f) << "the mesh alone";

    SetTerrainModule(nullptr);
    HeightQueryFixture t;
    t.terrains.PushBack({Vector3(0, 1, 0), 0});
    t.Register();
    EXPECT_TRUE(std::isnan(t.At(0, 2, 0))) << "without a terrain module only meshes answer";
    SetTerrainModule(&module);
}

TEST_F(NavigationHeightQueryTerrainTest, QueriesFromSeveralThreadsAtOnce)
{
    HeightQueryFixture f;
    f.meshes.push_back(BumpyGrid(true));
    f.terrains.PushBack({Vector3(8, 0.5f, 8), 0});
    f.Register();
    std::vector<Vector3> points;
    std::vector<float> expected;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> along(0.0f, 16.0f);
    for (int k = 0; k < 400; ++k)
    {
        // The raised point is at 2.5, above every height of the grid, and the terrain at 0.5
        // covers the whole grid.
        Vector3 p(along(random), 2.0f, along(random));
        points.push_back(p);
        // Answers from a single thread, taken before the others start, are what the threads are
        // measured against.
        expected.push_back(f.query.GetHeight(p) ? p.y : NAN);
    }
    // Each thread counts in its own element, so they share no data they write, and the sums are
    // read only after all have joined.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 5; ++round)
                    for (size_t k = 0; k < points.size(); ++k)
                    {
                        Vector3 p = points[k];
                        const float h = f.query.GetHeight(p) ? p.y : NAN;
                        if (!(h == expected[k] || (std::isnan(h) && std::isnan(expected[k]))))
                            ++mismatches[size_t(t)];
                    }
            });
    for (std::thread& thread : threads)
        thread.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

} // namespace
