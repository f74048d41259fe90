/*
 * Tests height fields from creation to release: bodies resting on them, rays and sweeps, holes,
 * shared ownership, edits in place and refused descriptions. Samples lie row by row, with rows
 * along x and columns along z, and the sample at a cell's low corner carries the materials of its
 * two triangles. A test builds samples with Flat, changes a few and turns them into a field with
 * Make, which a shape then refers to. The field is reference counted, so a test releases its own
 * reference while the shape keeps another.
 */
#include "PhysicsSceneFixture.h"

#include "platform/physics/PhysicsHeightField.h"
#include "platform/physics/PhysicsQueries.h"

#include <cmath>
#include <vector>

namespace
{

class PhysicsHeightFieldTest : public PhysicsSceneFixture
{
protected:
    void DescribeScene(PhysicsSceneDesc& desc) override { desc.gravity = Vector3(0, -10, 0); }
    // rows x columns samples of one height; every cell's triangles of material 3.
    static std::vector<PhysicsHeightFieldSample> Flat(uint32_t rows, uint32_t columns, int16_t height)
    {
        PhysicsHeightFieldSample s;
        s.height = height;
        s.materialIndex0 = 3;
        s.materialIndex1 = 3;
        return std::vector<PhysicsHeightFieldSample>(size_t(rows) * columns, s);
    }
    // The description borrows the sample array, which need last only for this call, since the
    // field keeps its own copy. The caller owns the returned reference and must release it.
    PhysicsHeightField* Make(const std::vector<PhysicsHeightFieldSample>& samples, uint32_t rows, uint32_t columns,
                             float heightScale = 1.0f, float rowScale = 1.0f, float columnScale = 1.0f)
    {
        PhysicsHeightFieldDesc desc;
        desc.rows = rows;
        desc.columns = columns;
        desc.samples = samples.data();
        desc.heightScale = heightScale;
        desc.rowScale = rowScale;
        desc.columnScale = columnScale;
        return CreatePhysicsHeightField(*sdk, desc);
    }
    // Advances by fixed steps of 1/60 s, so Run(120) is two simulated seconds. FetchResults(true)
    // waits for a step to finish before the next begins.
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            scene->Simulate(1.0f / 60.0f, nullptr);
            scene->FetchResults(true);
        }
    }
    // The height a ray straight down from high above meets at (x, z); NaN for none.
    static float HeightBelow(const PhysicsShape& shape, float x, float z)
    {
        PhysicsRaycastHit hit;
        // One hit is asked for, so the result is 1 or 0. The ray runs from y = 50 down to -50,
        // which covers the fields used here.
        if (shape.Raycast(Vector3(x, 50, z), Vector3(0, -1, 0), 100.0f, kPhysicsHitPosition, 1, &hit) != 1)
            return std::nanf("");
        return hit.position.y;
    }
};

TEST_F(PhysicsHeightFieldTest, BodiesRestAtTheSampledHeightAndFallThroughHoles)
{
    // 6 x 6 samples at height 4 under scale 0.5 (y = 2), the field's corner at
    // (10, 1, -2); cell (3, 3) is a hole.
    const uint32_t n = 6;
    std::vector<PhysicsHeightFieldSample> samples = Flat(n, n, 4);
    // Cell (3, 3) takes its materials from the sample at index 3 * 6 + 3 = 21. The tessellation
    // flag shares a byte with the first material, so this also checks that a hole is still
    // recognised with the flag set. Both triangles must be holes for a ball to fit through.
    samples[3 * n + 3].materialIndex0 = kPhysicsHeightFieldHoleMaterial | kPhysicsHeightFieldTessellationFlag;
    samples[3 * n + 3].materialIndex1 = kPhysicsHeightFieldHoleMaterial;
    PhysicsHeightField* field = Make(samples, n, n, 0.5f);
    ASSERT_NE(field, nullptr);
    PhysicsActor* ground = scene->CreateActor(kPhysicsActorStatic, Vector3(10, 1, -2));
    PhysicsShape* shape = CreateHeightFieldShape(*ground, *field, *material);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetGeometryType(), PhysicsGeometryType::HeightField);
    EXPECT_EQ(GetShapeHeightField(*shape), field);
    Vector3 low, high;
    shape->GetWorldBounds(1.0f, low, high);
    // Six samples a side make five cells of size 1, so x runs from 10 to 15 and z from -2 to 3.
    // The top is 1 + 4 * 0.5 = 3.
    EXPECT_NEAR(low.x, 10.0f, 1e-4f);
    EXPECT_NEAR(high.x, 15.0f, 1e-4f);
    EXPECT_NEAR(low.z, -2.0f, 1e-4f);
    EXPECT_NEAR(high.z, 3.0f, 1e-4f);
    EXPECT_NEAR(high.y, 3.0f, 1e-4f);

    struct Drop
    {
        float x, z;
        bool throughHole;
    };
    // Less the field's corner, the drops land at (1.5, 1.5), (4.6, 4.4) and (3.5, 3.5): an inner
    // cell, the last cell near the edge and the middle of the hole.
    const Drop drops[] = {{11.5f, -0.5f, false}, {14.6f, 2.4f, false}, {13.5f, 1.5f, true}};
    std::vector<PhysicsActor*> balls;
    for (const Drop& d : drops)
    {
        PhysicsActor* ball = scene->CreateActor(kPhysicsActorDynamic, Vector3(d.x, 5, d.z));
        ASSERT_NE(ball->CreateSphereShape(0.25f, *material), nullptr);
        ball->SetMassAndUpdateInertia(1.0f, nullptr);
        balls.push_back(ball);
    }
    Run(120);
    for (size_t i = 0; i < balls.size(); ++i)
    {
        // The surface is at y = 3, so a resting ball of radius 0.25 has its centre at 3.25. Two
        // seconds are plenty for the fall from 5.
        const float y = balls[i]->GetPosition().y;
        if (drops[i].throughHole)
            EXPECT_LT(y, 1.0f) << "a hole lets the ball through";
        else
            EXPECT_NEAR(y, 3.25f, 0.05f) << "rests on the sampled height at " << drops[i].x << ", " << drops[i].z;
    }
    field->Release();
}

TEST_F(PhysicsHeightFieldTest, RaysAndSweepsFollowTheTessellationAndMissHoles)
{
    // A 3 x 3 field whose sample (1, 1) stands at 2: the first cell's diagonal
    // decides the height at its centre.
    struct Case
    {
        uint8_t material0;
        float centreHeight;
    };
    // With the flag the diagonal joins (0, 0) and (1, 1), so the centre lies at (0 + 2) / 2 = 1.
    // Without it the diagonal joins the other two corners, both at 0, and the centre is 0.
    const Case cases[] = {{5 | kPhysicsHeightFieldTessellationFlag, 1.0f}, {5, 0.0f}};
    for (const Case& k : cases)
    {
        std::vector<PhysicsHeightFieldSample> samples = Flat(3, 3, 0);
        samples[4].height = 2;
        samples[0].materialIndex0 = k.material0;
        samples[0].materialIndex1 = 6;
        // Index 1 is the sample (0, 1). Its second triangle keeps material 3 from Flat and stays
        // solid.
        samples[1].materialIndex0 = kPhysicsHeightFieldHoleMaterial;
        PhysicsHeightField* field = Make(samples, 3, 3);
        ASSERT_NE(field, nullptr);
        PhysicsActor* ground = scene->CreateActor(kPhysicsActorStatic, Vector3(0, 0, 0));
        PhysicsShape* shape = CreateHeightFieldShape(*ground, *field, *material);
        ASSERT_NE(shape, nullptr);
        EXPECT_NEAR(HeightBelow(*shape, 0.5f, 0.5f), k.centreHeight, 1e-3f);
        // In cell (1, 1) the point is 0.25 from the raised corner along both axes, and the height
        // there is 2 * (1 - 0.25 - 0.25) = 1.
        EXPECT_NEAR(HeightBelow(*shape, 1.25f, 1.25f), 1.0f, 1e-3f) << "halfway down the slope of the far cell";
        // Cell (0, 1): its first triangle is a hole, its second is there.
        EXPECT_TRUE(std::isnan(HeightBelow(*shape, 0.2f, 1.2f))) << "the hole's triangle";
        EXPECT_FALSE(std::isnan(HeightBelow(*shape, 0.8f, 1.8f))) << "the cell's other triangle";
        EXPECT_TRUE(std::isnan(HeightBelow(*shape, 2.5f, 0.5f))) << "beyond the grid";

        PhysicsQueryHit hit;
        const PhysicsPose at{Quaternion::Identity(), Vector3::Zero};
        ASSERT_TRUE(PhysicsSweepAgainstShape(PhysicsQueryGeometry::Sphere(0.01f),
                                             {Quaternion::Identity(), {1.25f, 5, 1.25f}}, Vector3(0, -1, 0), 10.0f,
                                             *shape, at, kPhysicsHitPosition | kPhysicsHitDistance, hit));
        // The slope is met beside the sphere's centre, not below it. For radius 0.01 the contact
        // lies about 0.027 higher than 1, which the tolerance allows for.
        EXPECT_NEAR(hit.position.y, 1.0f, 0.03f);
        // The radius is small enough for the sphere to miss both the solid cell beyond z = 1 and
        // the solid triangle across the diagonal.
        EXPECT_FALSE(PhysicsSweepAgainstShape(PhysicsQueryGeometry::Sphere(0.05f),
                                              {Quaternion::Identity(), {0.15f, 5, 1.15f}}, Vector3(0, -1, 0), 10.0f,
                                              *shape, at, kPhysicsHitPosition, hit))
            << "a sweep through the hole";

        EXPECT_EQ(field->GetTriangleMaterial(0), 5);
        EXPECT_EQ(field->GetTriangleMaterial(1), 6);
        // Triangles are numbered two to a cell, so number 2 is the first one of cell (0, 1). Four
        // cells have numbers 0 to 7, and 8 is answered as a hole.
        EXPECT_EQ(field->GetTriangleMaterial(2), kPhysicsHeightFieldHoleMaterial);
        EXPECT_EQ(field->GetTriangleMaterial(8), kPhysicsHeightFieldHoleMaterial) << "past the four cells";
        EXPECT_EQ(field->GetSample(1, 1).height, 2);
        field->Release();
        ground->Release();
    }
}

TEST_F(PhysicsHeightFieldTest, ShapesKeepTheFieldUntilTheyGo)
{
    // An actor outside the scene: everything it holds goes with it (the
    // first one made grows lists of the engine's own).
    sdk->CreateRigidStatic({Quaternion::Identity(), Vector3::Zero})->Release();
    // The baseline is taken after the first actor has come and gone, so that lasting growth of the
    // engine's lists is not mistaken for a leak.
    const int before = allocator.live;
    std::vector<PhysicsHeightFieldSample> samples = Flat(2, 2, 1);
    PhysicsHeightField* field = Make(samples, 2, 2);
    ASSERT_NE(field, nullptr);
    PhysicsActor* ground = sdk->CreateRigidStatic({Quaternion::Identity(), Vector3::Zero});
    PhysicsShape* shape = CreateHeightFieldShape(*ground, *field, *material);
    ASSERT_NE(shape, nullptr);
    // One reference belongs to this test and one to the shape.
    EXPECT_EQ(field->GetReferenceCount(), 2u);
    // Changes the caller's array after creation; the ray below must still meet height 1.
    samples[0].height = 9;
    field->Release();
    EXPECT_NEAR(HeightBelow(*shape, 0.5f, 0.5f), 1.0f, 1e-4f) << "the field keeps its own samples";
    // The shape goes with its actor and gives up the last reference to the field, which brings the
    // allocation count back to the baseline.
    ground->Release();
    EXPECT_EQ(allocator.live, before);
}

TEST_F(PhysicsHeightFieldTest, ModifiedSamplesReachTheShapesInPlace)
{
    std::vector<PhysicsHeightFieldSample> samples = Flat(5, 5, 1);
    PhysicsHeightField* field = Make(samples, 5, 5);
    ASSERT_NE(field, nullptr);
    PhysicsActor* ground = sdk->CreateRigidStatic({Quaternion::Identity(), Vector3::Zero});
    PhysicsShape* shape = CreateHeightFieldShape(*ground, *field, *material);
    ASSERT_NE(shape, nullptr);
    // Rows 2..3, columns 1..3 raised above the old range: the shape must see them.
    std::vector<PhysicsHeightFieldSample> patch = Flat(2, 3, 20);
    PhysicsHeightFieldDesc desc;
    desc.rows = 2;
    desc.columns = 3;
    desc.samples = patch.data();
    // The block starts at row 2, column 1. The checks below look at its first and last samples,
    // then at one just before its rows and one just past its columns.
    EXPECT_TRUE(field->ModifySamples(2, 1, desc, false));
    EXPECT_EQ(field->GetSample(2, 1).height, 20);
    EXPECT_EQ(field->GetSample(3, 3).height, 20);
    EXPECT_EQ(field->GetSample(1, 1).height, 1);
    EXPECT_EQ(field->GetSample(2, 4).height, 1);
    // The ray meets the field between the raised samples (2, 2) and (3, 2). Bounds still fitted to
    // the old height of 1 would make it miss.
    EXPECT_NEAR(HeightBelow(*shape, 2.5f, 2.0f), 20.0f, 1e-4f);
    // A block reaching past the grid keeps to it; one that starts outside changes nothing.
    EXPECT_TRUE(field->ModifySamples(4, 4, desc, true));
    // Of the 2 x 3 block placed at (4, 4), this is the one sample inside the 5 x 5 grid.
    EXPECT_EQ(field->GetSample(4, 4).height, 20);
    EXPECT_FALSE(field->ModifySamples(5, 0, desc, false));
    field->Release();
    ground->Release();
}

TEST_F(PhysicsHeightFieldTest, DescriptionsThatMakeNoFieldAreReportedOnce)
{
    const std::vector<PhysicsHeightFieldSample> samples = Flat(4, 4, 0);
    struct Case
    {
        const char* what;
        uint32_t rows, columns, stride;
        bool samples;
        float heightScale, rowScale, columnScale;
        int32_t code;
    };
    const float nan = std::nanf("");
    // Each entry spoils one part of a usable description. In the third, 65536 * 65536 is 2^32,
    // which wraps to 0 in 32 bits, and it must be refused before samples are read, since the array
    // holds just 16.
    const Case cases[] = {
        {"one row", 1, 4, 4, true, 1, 1, 1, kPhysicsReportInvalidParameter},
        {"no columns", 4, 0, 4, true, 1, 1, 1, kPhysicsReportInvalidParameter},
        {"too many samples", 65536, 65536, 4, true, 1, 1, 1, kPhysicsReportInvalidParameter},
        {"no samples", 4, 4, 4, false, 1, 1, 1, kPhysicsReportInvalidParameter},
        {"short stride", 4, 4, 2, true, 1, 1, 1, kPhysicsReportInvalidParameter},
        {"zero height scale", 4, 4, 4, true, 0, 1, 1, kPhysicsReportInvalidParameter},
        {"row scale not a number", 4, 4, 4, true, 1, nan, 1, kPhysicsReportInvalidParameter},
        {"negative column scale", 4, 4, 4, true, 1, 1, -1, kPhysicsReportInvalidParameter},
        {"infinite row scale", 4, 4, 4, true, 1, INFINITY, 1, kPhysicsReportInvalidParameter},
    };
    for (const Case& k : cases)
    {
        // Emptied for each case, so the comparison below demands exactly one report, neither none
        // nor a second for the same fault.
        reporter.codes.clear();
        PhysicsHeightFieldDesc desc;
        desc.rows = k.rows;
        desc.columns = k.columns;
        desc.samples = k.samples ? samples.data() : nullptr;
        desc.sampleStride = k.stride;
        desc.heightScale = k.heightScale;
        desc.rowScale = k.rowScale;
        desc.columnScale = k.columnScale;
        EXPECT_EQ(CreatePhysicsHeightField(*sdk, desc), nullptr) << k.what;
        EXPECT_EQ(reporter.codes, std::vector<int32_t>{k.code}) << k.what;
    }
    // A wider stride reads every sample from its own record.
    struct Wide
    {
        PhysicsHeightFieldSample sample;
        uint32_t padding;
    };
    // The heights are 1 to 4 in row order, so sample (1, 1), at index 3, must be 4. Reading the
    // samples as if tightly packed would land in the padding of the second record instead.
    std::vector<Wide> wide(4);
    for (int i = 0; i < 4; ++i)
        wide[i].sample.height = int16_t(i + 1);
    PhysicsHeightFieldDesc desc;
    desc.rows = 2;
    desc.columns = 2;
    desc.samples = &wide[0].sample;
    desc.sampleStride = sizeof(Wide);
    PhysicsHeightField* field = CreatePhysicsHeightField(*sdk, desc);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetSample(1, 1).height, 4);
    field->Release();
}

} // namespace
