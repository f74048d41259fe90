/*
 * Cooks point clouds and index lists into bytes, reads the bytes back as meshes and checks the
 * result. Data runs from a descriptor through the fixture's cooking object into a `ByteStream`,
 * then through a create call to a `PhysicsMesh`, which the last test hangs on actors as shapes.
 * Cooking parameters stay on the cooking object, so a test that changes them affects its later
 * cooks. Meshes are reference counted: a test releases what it read, and teardown then expects the
 * allocator to hold no live block.
 */
#include "platform/physics/PhysicsLayer.h"

#include "PhysicsSceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// One in-memory stream plays both roles, so a cooked result can go straight to a create call.
// Writes go to the end while reads move their own position, hence reading starts at the first byte
// with no rewind.
class ByteStream final : public PhysicsOutputStream, public PhysicsInputStream
{
public:
    uint32_t Write(const void* source, uint32_t count) override
    {
        const auto* p = static_cast<const uint8_t*>(source);
        bytes.insert(bytes.end(), p, p + count);
        return count;
    }
    uint32_t Read(void* destination, uint32_t count) override
    {
        // Clamps the request to what is left: with 10 bytes stored and 8 read, a request for 4
        // copies 2 and returns 2. At the end it returns 0.
        const uint32_t n = std::min<uint32_t>(count, uint32_t(bytes.size() - position));
        std::memcpy(destination, bytes.data() + position, n);
        position += n;
        return n;
    }
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

class PhysicsMeshesTest : public PhysicsSceneFixture
{
protected:
    // Only the falling box test depends on this gravity; its settling time is worked out from the
    // 10.
    void DescribeScene(PhysicsSceneDesc& desc) override { desc.gravity = Vector3(0, -10, 0); }
    void SetUp() override
    {
        PhysicsSceneFixture::SetUp();
        // A fatal assertion in the base set-up leaves only that function, so it has to be checked
        // here before the foundation is dereferenced.
        if (HasFatalFailure())
            return;
        cooking = CreatePhysicsCooking(kPhysicsLayerVersion, *foundation, PhysicsCookingParams{});
        ASSERT_NE(cooking, nullptr);
    }
    void TearDown() override
    {
        // The pointer is still null when set-up stopped early. Release comes before the base
        // teardown because the cooking object was created on the foundation.
        if (cooking)
            cooking->Release();
        PhysicsSceneFixture::TearDown();
        // Read after the base teardown, so whatever the scene's shapes still held must be gone by
        // now too. A mesh that a test forgets to release shows up here.
        EXPECT_EQ(allocator.live.load(), 0) << "meshes and their shapes leave no block";
    }

    // The bits of `i` pick the signs: `i` = 5 gives (+half, -half, +half) and `i` = 3 gives
    // (+half, +half, -half). Tests replace corners by these indices. The ninth point is there so
    // that a correct hull has fewer vertices than the input.
    static std::vector<Vector3> Cube(float half)
    {
        std::vector<Vector3> points;
        for (int i = 0; i < 8; ++i)
            points.push_back(Vector3(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half));
        points.push_back(Vector3(0, 0, 0)); // inside: not a hull vertex
        return points;
    }
    std::vector<uint8_t> CookConvex(const std::vector<Vector3>& points, uint32_t flags = kPhysicsConvexComputeHull)
    {
        PhysicsConvexMeshDesc desc;
        desc.points = points.data();
        desc.pointCount = uint32_t(points.size());
        desc.flags = flags;
        ByteStream out;
        // A non-fatal check, since fatal assertions cannot be used in a function that returns a
        // value. After a failure the caller gets whatever was written and finds out when reading
        // it.
        EXPECT_TRUE(cooking->CookConvexMesh(desc, out));
        return out.bytes;
    }
    // A 10 x 10 floor of two triangles a square at y = 0, 16-bit indices.
    std::vector<uint8_t> CookFloor(uint32_t flags = kPhysicsMesh16BitIndices)
    {
        std::vector<Vector3> points;
        std::vector<uint16_t> indices;
        for (int z = 0; z <= 10; ++z)
            for (int x = 0; x <= 10; ++x)
                points.push_back(Vector3(float(x) - 5.0f, 0.0f, float(z) - 5.0f));
        for (int z = 0; z < 10; ++z)
            for (int x = 0; x < 10; ++x)
            {
                // Vertices lie row by row, 11 to a row, so `c` is straight across from `a` in the
                // next row. The first square has a = 0, b = 1, c = 11, d = 12 and gives triangles
                // (0, 11, 1) and (1, 11, 12), both with counter-clockwise normals along +y.
                const uint16_t a = uint16_t(z * 11 + x), b = uint16_t(a + 1), c = uint16_t(a + 11), d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        PhysicsTriangleMeshDesc desc;
        desc.points = points.data();
        desc.pointCount = uint32_t(points.size());
        desc.triangles = indices.data();
        // 600 indices make 200 triangles over 121 vertices; other tests rely on both counts.
        desc.triangleCount = uint32_t(indices.size() / 3);
        // Bytes from one triangle to the next: three 16-bit indices.
        desc.triangleStride = 6;
        desc.flags = flags;
        ByteStream out;
        EXPECT_TRUE(cooking->CookTriangleMesh(desc, out));
        return out.bytes;
    }
    // Gives null for refused bytes. Otherwise the caller holds one reference and must release it.
    PhysicsMesh* Read(const std::vector<uint8_t>& bytes)
    {
        return CreateMeshFromCookedBytes(bytes.data(), bytes.size());
    }

    PhysicsCooking* cooking = nullptr;
};

TEST_F(PhysicsMeshesTest, ConvexCookingKeepsTheHullInflatesAndLimitsVertices)
{
    const auto bytes = CookConvex(Cube(1.0f));
    CookedMeshHeader header;
    ASSERT_GE(bytes.size(), sizeof(header));
    // Copied out rather than cast, because a byte vector promises nothing about the header's
    // alignment.
    std::memcpy(&header, bytes.data(), sizeof(header));
    EXPECT_EQ(header.magic, kCookedMeshMagic);
    EXPECT_EQ(header.version, kCookedMeshVersion);
    EXPECT_EQ(header.kind, kCookedMeshConvex);
    EXPECT_EQ(header.vertexCount, 8u);
    // A cooked hull is the header and its vertices, three 4-byte floats each, with no triangles
    // behind them.
    EXPECT_EQ(bytes.size(), sizeof(header) + 8 * 12);
    PhysicsMesh* hull = Read(bytes);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->GetGeometryType(), PhysicsGeometryType::ConvexMesh);
    ASSERT_EQ(hull->GetVertexCount(), 8u);
    // Corners have x = 1 or -1, while the inner point has x = 0, so it would fail here if it had
    // been kept.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(std::fabs(hull->GetVertices()[i].x), 1.0f);
    hull->Release();

    // Inflation pushes every face out by the skin width.
    PhysicsCookingParams params = cooking->GetParams();
    params.skinWidth = 0.25f;
    // The local copy has no effect on cooking until it is set back.
    ASSERT_TRUE(cooking->SetParams(params));
    PhysicsMesh* inflated = Read(CookConvex(Cube(1.0f), kPhysicsConvexComputeHull | kPhysicsConvexInflate));
    ASSERT_NE(inflated, nullptr);
    float most = 0.0f;
    for (uint32_t i = 0; i < inflated->GetVertexCount(); ++i)
        most = std::max(most, inflated->GetVertices()[i].x);
    // Half extent 1 plus skin 0.25.
    EXPECT_NEAR(most, 1.25f, 1e-5f);
    inflated->Release();

    // A finely tessellated sphere keeps at most the vertex limit.
    std::vector<Vector3> sphere;
    // Spreads 2000 points evenly over a unit sphere: z falls in equal steps from 0.9995 to -0.9995
    // while the angle advances 2.4 radians a point. Every point is a corner of the hull, so the
    // vertex limit has to act.
    for (int i = 0; i < 2000; ++i)
    {
        const float z = 1.0f - 2.0f * (float(i) + 0.5f) / 2000.0f, r = std::sqrt(1.0f - z * z);
        sphere.push_back(Vector3(r * std::cos(2.4f * float(i)), r * std::sin(2.4f * float(i)), z));
    }
    PhysicsMesh* round = Read(CookConvex(sphere));
    ASSERT_NE(round, nullptr);
    EXPECT_LE(round->GetVertexCount(), kPhysicsConvexVertexLimit);
    // The lower bound catches a limiter that meets the limit by throwing away most of the shape.
    EXPECT_GT(round->GetVertexCount(), 100u);
    round->Release();

    // Flat or broken input cooks nothing.
    PhysicsConvexMeshDesc flat;
    // Four points in the plane y = 0 enclose no volume.
    const std::vector<Vector3> plane = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    flat.points = plane.data();
    flat.pointCount = 4;
    ByteStream none;
    EXPECT_FALSE(cooking->CookConvexMesh(flat, none));
    std::vector<Vector3> bad = Cube(1.0f);
    bad[3].y = std::nanf("");
    flat.points = bad.data();
    flat.pointCount = uint32_t(bad.size());
    EXPECT_FALSE(cooking->CookConvexMesh(flat, none));
    // Both refused cooks shared this stream, so neither may leave so much as a header behind.
    EXPECT_TRUE(none.bytes.empty());
}

TEST_F(PhysicsMeshesTest, ConvexCookingRefusesPointsTheHullCannotTakeAndInflatesWhatItCan)
{
    const float nan = std::nanf(""), inf = INFINITY;
    // Replaces one corner by its index in `Cube`; corner 7, for example, is the one with three
    // positive coordinates.
    auto cubeWith = [](float half, int corner, Vector3 at)
    {
        std::vector<Vector3> points = Cube(half);
        points[size_t(corner)] = at;
        return points;
    };
    // Bullet's hull crashed on the NaN corners this one's inflation made.
    const std::vector<Vector3> farCorner = {{-1.7e38f, -1, -1}, {1, -1, -1}, {-1, 2, -1}, {1, 1, -1},
                                            {-1, -1, 1},        {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
    constexpr uint32_t kHull = kPhysicsConvexComputeHull, kInflated = kPhysicsConvexComputeHull | kPhysicsConvexInflate;
    struct Case
    {
        const char* what;
        std::vector<Vector3> points;
        float skin;
        uint32_t flags;
        // Doubles as the expected outcome: above 0 the cook must succeed and reach this x, for
        // example 1e10 + 1e9 = 1.1e10. The cube of half 5e-9 keeps that size in spite of its 0.25
        // skin.
        float widest; // the cooked hull's largest x; 0 when nothing cooks
    } cases[] = {
        {"a corner near -1.7e38, inflated", farCorner, 0.025f, kInflated, 0.0f},
        {"a corner near -1.7e38", farCorner, 0.0f, kHull, 0.0f},
        {"a coordinate of 2e18", cubeWith(1.0f, 7, Vector3(1, 1, 2e18f)), 0.0f, kHull, 0.0f},
        {"a skin that pushes the faces past 1e18", Cube(1.0f), 2e18f, kInflated, 0.0f},
        {"three points, inflated", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0.25f, kInflated, 0.0f},
        {"a NaN point, inflated", cubeWith(1.0f, 2, Vector3(nan, 1, 1)), 0.25f, kInflated, 0.0f},
        {"an infinite point, inflated", cubeWith(1.0f, 5, Vector3(1, -inf, 1)), 0.25f, kInflated, 0.0f},
        // Every face too small to have a direction: the plain hull.
        {"every point below 1e-8, inflated", Cube(5e-9f), 0.25f, kInflated, 5e-9f},
        {"a cube, inflated", Cube(1.0f), 0.25f, kInflated, 1.25f},
        {"a cube of half 1e10, inflated by 1e9", Cube(1e10f), 1e9f, kInflated, 1.1e10f},
        {"a cube of half 1e17", Cube(1e17f), 0.0f, kHull, 1e17f},
    };
    for (const Case& c : cases)
    {
        PhysicsCookingParams params = cooking->GetParams();
        params.skinWidth = c.skin;
        // Even the skin of 2e18 must be accepted here; it is the cook that refuses it. The skin is
        // set for each case, so no case inherits the one before.
        ASSERT_TRUE(cooking->SetParams(params)) << c.what;
        PhysicsConvexMeshDesc desc;
        desc.points = c.points.data();
        desc.pointCount = uint32_t(c.points.size());
        desc.flags = c.flags;
        ByteStream out;
        const bool cooked = cooking->CookConvexMesh(desc, out);
        ASSERT_EQ(cooked, c.widest > 0.0f) << c.what;
        if (!cooked)
        {
            EXPECT_TRUE(out.bytes.empty()) << c.what;
            continue;
        }
        PhysicsMesh* hull = Read(out.bytes);
        ASSERT_NE(hull, nullptr) << c.what;
        float widest = -INFINITY;
        for (uint32_t i = 0; i < hull->GetVertexCount(); ++i)
            widest = std::max(widest, hull->GetVertices()[i].x);
        // The tolerance is relative because the expected sizes run from 5e-9 to 1e17; a fixed one
        // would be meaningless at one end or the other.
        EXPECT_NEAR(widest, c.widest, c.widest * 1e-5f) << c.what;
        hull->Release();
    }
}

TEST_F(PhysicsMeshesTest, TriangleCookingReadsSixteenBitIndicesFlipsAndDropsDegenerates)
{
    const std::vector<Vector3> points = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    // Two triangles that make a square, then (1, 1, 3), which repeats a corner and so has no area.
    const uint16_t indices[] = {0, 2, 1, 1, 2, 3, 1, 1, 3};
    struct Case
    {
        uint32_t flags;
        uint32_t preprocess;
        uint32_t triangles;
        // The indices expected for the second triangle. Flipping swaps the last two, turning (1,
        // 2, 3) into (1, 3, 2). The degenerate triangle comes last, so keeping it raises the count
        // to 3 without moving this one.
        uint32_t second[3];
    } cases[] = {
        {kPhysicsMesh16BitIndices, 0, 2, {1, 2, 3}},
        {kPhysicsMesh16BitIndices | kPhysicsMeshFlipNormals, 0, 2, {1, 3, 2}},
        {kPhysicsMesh16BitIndices, kPhysicsCookingKeepTriangles, 3, {1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        PhysicsCookingParams params = cooking->GetParams();
        params.meshPreprocessFlags = c.preprocess;
        cooking->SetParams(params);
        PhysicsTriangleMeshDesc desc;
        desc.points = points.data();
        desc.pointCount = 4;
        desc.triangles = indices;
        desc.triangleCount = 3;
        desc.triangleStride = 6;
        desc.flags = c.flags;
        ByteStream out;
        ASSERT_TRUE(cooking->CookTriangleMesh(desc, out)) << c.flags;
        // Reads from the very stream just written, which works because its read position is still
        // 0.
        PhysicsMesh* mesh = sdk->CreateTriangleMesh(out);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetTriangleCount(), c.triangles) << c.flags;
        EXPECT_EQ(mesh->GetTriangles()[3], c.second[0]);
        EXPECT_EQ(mesh->GetTriangles()[4], c.second[1]);
        EXPECT_EQ(mesh->GetTriangles()[5], c.second[2]);
        mesh->Release();
    }
    // An index past the points cooks nothing; the other kind is refused.
    const uint16_t past[] = {0, 1, 4};
    PhysicsTriangleMeshDesc desc;
    desc.points = points.data();
    desc.pointCount = 4;
    desc.triangles = past;
    desc.triangleCount = 1;
    desc.triangleStride = 6;
    desc.flags = kPhysicsMesh16BitIndices;
    ByteStream out;
    EXPECT_FALSE(cooking->CookTriangleMesh(desc, out));
    ByteStream floor;
    floor.bytes = CookFloor();
    // The bytes are a sound triangle mesh, so only their kind can be the reason for refusal.
    EXPECT_EQ(sdk->CreateConvexMesh(floor), nullptr);
}

TEST_F(PhysicsMeshesTest, TheReaderRefusesBytesThatAreNotOursOrNotSound)
{
    const auto good = CookFloor();
    const auto hull = CookConvex(Cube(1.0f));
    // Takes the bytes by value, so each case damages its own copy and `good` stays intact for the
    // final check.
    auto edit = [](std::vector<uint8_t> bytes, size_t at, uint32_t value)
    {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    auto editFloat = [](std::vector<uint8_t> bytes, size_t at, float value)
    {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    // The index data follows the header and 121 vertices of 12 bytes. Writing 121 here is the
    // smallest index out of range, as the last vertex is 120.
    const size_t firstIndex = sizeof(CookedMeshHeader) + 121 * 12;
    // Each case spoils one thing. The count 0x40000000 is chosen with care: times 12 bytes it is 3
    // * 2^32, which wraps to 0 in 32 bits, so a size check done in 32 bits would let it through.
    // The vertex moved to x = -6 leaves the floor's range of -5 to 5.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"cut in the triangles", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"one byte more", [&] { auto b = good; b.push_back(0); return b; }()},
        {"magic", edit(good, 0, 0x12345678u)},
        {"version", edit(good, 4, 2)},
        {"kind", edit(good, 8, 3)},
        {"vertex count past the bytes", edit(good, 16, 0x40000000u)},
        {"triangle count past the bytes", edit(good, 20, 0x40000000u)},
        {"no triangles", edit(good, 20, 0)},
        {"an index past the vertices", edit(good, firstIndex, 121)},
        {"a vertex outside the bounds", editFloat(good, sizeof(CookedMeshHeader), -6.0f)},
        {"a NaN vertex", editFloat(good, sizeof(CookedMeshHeader) + 4, std::nanf(""))},
        {"NaN bounds", editFloat(good, 24, std::nanf(""))},
        {"a hull with triangles", edit(hull, 20, 1)},
        {"a hull of 300 vertices", edit(hull, 16, 300)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CreateMeshFromCookedBytes(c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    // The untouched bytes must still load, which shows that the refusals came from the edits.
    PhysicsMesh* mesh = Read(good);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetTriangleCount(), 200u);
    EXPECT_EQ(mesh->GetVertexCount(), 121u);
    mesh->Release();
}

TEST_F(PhysicsMeshesTest, MeshShapesCollideAndHoldTheirMesh)
{
    PhysicsMesh* floor = Read(CookFloor());
    ASSERT_NE(floor, nullptr);
    PhysicsActor* ground = scene->CreateActor(kPhysicsActorStatic, Vector3(0, 0, 0));
    PhysicsShape* floorShape =
        ground->CreateMeshShape(*floor, Vector3(2, 1, 2), Quaternion::Identity(), *material);
    ASSERT_NE(floorShape, nullptr);
    EXPECT_EQ(floorShape->GetGeometryType(), PhysicsGeometryType::TriangleMesh);
    // One reference is the test's own, the other the shape's.
    EXPECT_EQ(floor->GetReferenceCount(), 2u);
    PhysicsMesh* held = nullptr;
    Vector3 scale;
    ASSERT_TRUE(floorShape->GetMeshGeometry(held, scale));
    EXPECT_EQ(held, floor);
    EXPECT_EQ(scale, Vector3(2, 1, 2));
    Vector3 low, high;
    floorShape->GetWorldBounds(1.0f, low, high);
    // The floor reaches x = 5 unscaled, and 5 * 2 = 10.
    EXPECT_NEAR(high.x, 10.0f, 0.1f) << "the scale reaches the geometry";
    // A triangle set takes no rotation.
    EXPECT_EQ(ground->CreateMeshShape(*floor, Vector3(1, 1, 1), Quaternion(0, 0.7071068f, 0, 0.7071068f), *material),
              nullptr);

    PhysicsMesh* box = Read(CookConvex(Cube(0.5f)));
    ASSERT_NE(box, nullptr);
    // x = 7 is past the unscaled edge at 5 but inside the scaled one at 10, so the box lands only
    // if the scale also reaches collision.
    PhysicsActor* falling = scene->CreateActor(kPhysicsActorDynamic, Vector3(7, 2, 0));
    PhysicsShape* boxShape = falling->CreateMeshShape(*box, Vector3(1, 1, 1), Quaternion::Identity(), *material);
    ASSERT_NE(boxShape, nullptr);
    falling->SetMassAndUpdateInertia(1.0f, nullptr);
    // Two seconds of simulated time. The box drops 1.5 units, which takes about 0.55 s at 10 units
    // per second squared, and the rest lets it settle. Results are fetched before the next step
    // begins.
    for (int i = 0; i < 120; ++i)
    {
        scene->Simulate(1.0f / 60.0f, nullptr);
        scene->FetchResults(true);
    }
    EXPECT_NEAR(falling->GetPosition().y, 0.5f, 0.1f) << "rests on the scaled floor, beyond the unscaled one";

    // New geometry swaps the mesh reference.
    PhysicsMesh* bigger = Read(CookConvex(Cube(1.0f)));
    ASSERT_TRUE(boxShape->SetMeshGeometry(*bigger, Vector3(1, 2, 1)));
    // The shape gave up its reference to the old mesh, leaving just the test's.
    EXPECT_EQ(box->GetReferenceCount(), 1u);
    EXPECT_EQ(bigger->GetReferenceCount(), 2u);
    EXPECT_FALSE(boxShape->SetMeshGeometry(*floor, Vector3(1, 1, 1))) << "not the shape's kind";
    // Drops the test's own references. From here the floor lives only through `floorShape`, and
    // `bigger` only through `boxShape`.
    box->Release();
    bigger->Release();
    floor->Release();
    EXPECT_EQ(floorShape->GetMeshGeometry(held, scale), true) << "the shape keeps its mesh alive";
    EXPECT_EQ(held->GetTriangleCount(), 200u);
}

} // namespace
