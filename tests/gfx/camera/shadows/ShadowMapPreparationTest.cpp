/*
 * Checks how shadow maps get prepared: fitting a cascade to its casters, laying several views out
 * in one map, deciding which casters a view draws, and ordering those draws. The cascade tests
 * build a light, a job and a camera through a shared fixture, then either fit one record directly
 * or add caster groups and compute the whole job. World points are projected through the finished
 * matrices to see where they land. Pose, camera, splits and casters have to be in the job before
 * its views are computed. Sorting is tested without a job, from the bits of one key to the order
 * of a long run.
 */
#include "gfx/camera/shadows/ShadowSettings.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/lighting/LightSettings.h"
#include "math/Frustum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// A division by a zero extent shows up as an infinity or NaN in some element, so all 16 are looked
// at and the first bad one decides.
bool Finite(const Matrix4x4& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}

// Divides by w without a check, so callers must pass points whose w is not zero. For the
// orthographic cascades w stays 1; for spot and point lights the point has to lie in front of the
// light.
Vector3 Project(const Matrix4x4& m, const Vector3& p)
{
    const Vector4 clip = m.Multiply(Vector4(p.x, p.y, p.z, 1.0f));
    return Vector3(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
}

// A light and its job with one cascade, a camera at the origin looking down
// +z (near 1, far 100) and a shadow distance of 40. The light looks down -y.
struct CascadeFixture
{
    // The order matters: the pose and its inverse are written before the job is created from the
    // light, and SetCamera writes through the job pointer, so it can only follow Create. Shadow
    // distance, cascade count and splits come last because SetCamera leaves them alone.
    CascadeFixture()
    {
        light.type = kLightDirectional;
        // Light x is world x, light y is world z and light depth runs along world -y. From height
        // 20, a caster at y = 1 is 19 units deep.
        light.worldPose.SetAxesAndPosition(Vector3(0, 20, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(0, -1, 0));
        light.worldPose.Invert(light.inverseWorldPose);
        job = ShadowMapJob::Create(light);
        SetCamera(Matrix4x4().SetIdentity());
        job->camera.shadowDistance = 40.0f;
        job->cascadeCount = 1;
        job->camera.splitFractions[0] = 0.0f;
        job->camera.splitFractions[1] = 1.0f;
    }
    // The body runs before the members are destroyed, so the light still exists when the job lets
    // go of it.
    ~CascadeFixture() { job->ReleaseJob(); }
    // cameraToWorld: the camera's pose; its view looks down +z of that pose.
    void SetCamera(const Matrix4x4& cameraToWorld)
    {
        Matrix4x4 flip, worldToCamera;
        // The pose looks down +z while the projection looks down -z, hence the mirror between
        // them. The product applies from the right: a point 10 ahead has z = 10 in the camera, -10
        // after the flip, and is then projected.
        flip.SetScale(Vector3(1, 1, -1));
        cameraToWorld.Invert(worldToCamera);
        job->camera.projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
        const Matrix4x4 viewProjection = job->camera.projection * flip * worldToCamera;
        // This inverse belongs to the full 1 to 100 frustum, unlike the planes below. A slice that
        // ends at 40 therefore has to be cut out of it by distance.
        viewProjection.Invert(job->camera.clipToWorld);
        job->camera.cameraToWorld = cameraToWorld;
        job->camera.nearDistance = 1.0f;
        job->camera.farDistance = 100.0f;
        job->camera.fieldOfView = 60.0f;
        job->camera.position = cameraToWorld.GetPosition();
        job->camera.projectionNear = 1.0f;
        job->camera.projectionFar = 100.0f;
        // The culling planes end at the shadow distance.
        Matrix4x4 shadowRange;
        // Same angle, aspect and near distance as the camera's projection, so only the far plane
        // differs. The 40 has to agree with planesFarDistance here and with the shadowDistance the
        // tests set.
        shadowRange.SetPerspective(60.0f, 1.0f, 1.0f, 40.0f);
        ExtractFrustumPlanes(shadowRange * flip * worldToCamera, job->camera.planes);
        job->camera.planesFarDistance = 40.0f;
    }

    LightSettings light{MemoryCategory::Default};
    ShadowMapJob* job = nullptr;
    ShadowCascadeRecord record{};
};

} // namespace

TEST(ShadowMapPreparationTest, AnEmptyCasterBoxGivesTheDefaultBox)
{
    CascadeFixture f;
    // Minimum at +infinity and maximum at -infinity is what a box looks like before any caster has
    // been added to it. The fit reports false yet still fills the record with an identity pose and
    // a box from -1 to 1, compared with zero tolerance.
    EXPECT_FALSE(FitShadowCascade(*f.job, 0, 512, 512, Vector3::Infinity, -Vector3::Infinity, f.record));
    EXPECT_TRUE(f.record.lightToWorld.IsIdentity(0.0f));
    Matrix4x4 expected;
    expected.SetOrtho(-1, 1, -1, 1, kEmptyCascadeNear, kEmptyCascadeFar);
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(f.record.projection, expected, 0.0f));
    // One infinite side is enough to make a box empty, whichever side it is. A box whose two
    // corners coincide is a point and still counts as a caster.
    EXPECT_TRUE(IsEmptyCasterBox(Vector3::Infinity, Vector3(1, 2, 3)));
    EXPECT_TRUE(IsEmptyCasterBox(Vector3(1, 2, 3), -Vector3::Infinity));
    EXPECT_FALSE(IsEmptyCasterBox(Vector3(1, 2, 3), Vector3(1, 2, 3)));
}

TEST(ShadowMapPreparationTest, TheCloseFitCoversTheCastersInTheSliceAndSnapsToTexels)
{
    CascadeFixture f;
    // At z = 5 the camera sees only 5 x tan 30 = 2.9 units to each side, so the corners at x = 5
    // are outside its view. The points tested below are picked inside the view for that reason,
    // not taken from the corners.
    const Vector3 boxMin(-5, 0, 5), boxMax(5, 2, 30);
    ASSERT_TRUE(FitShadowCascade(*f.job, 0, 512, 512, boxMin, boxMax, f.record));
    EXPECT_TRUE(Finite(f.record.viewProjection));
    // The single cascade runs from fraction 0 to 1, that is from the camera's near distance 1 to
    // the shadow distance 40, although the casters only fill 5 to 30.
    EXPECT_FLOAT_EQ(f.record.nearDistance, 1.0f);
    EXPECT_FLOAT_EQ(f.record.farDistance, 40.0f);
    // Casters inside the camera's slice land inside the map, at a depth the map keeps.
    for (const Vector3& p : {Vector3(0, 1, 10), Vector3(4, 2, 20), Vector3(-3, 0, 25)})
    {
        const Vector3 clip = Project(f.record.viewProjection, p);
        EXPECT_LE(std::fabs(clip.x), 1.0f) << p.x << " " << p.z;
        EXPECT_LE(std::fabs(clip.y), 1.0f) << p.x << " " << p.z;
        EXPECT_LE(std::fabs(clip.z), 1.0f) << p.x << " " << p.z;
    }
    // The sampling matrix maps into [0, 1].
    const Vector3 uv = Project(f.record.sampling, Vector3(0, 1, 10));
    EXPECT_GE(uv.x, 0.0f);
    EXPECT_LE(uv.x, 1.0f);
    // The light's origin sits on whole texels of the light's right and up axes.
    ASSERT_GT(f.record.texelSizeX, 0.0f);
    const Vector3 origin = f.record.lightToWorld.GetPosition();
    // The light's right axis is world x, so origin.x alone gives its position in texels. Moving by
    // whole texels keeps shadow edges from shimmering as the camera moves; the tolerance of a
    // hundredth of a texel absorbs float rounding.
    const float texels = origin.x / f.record.texelSizeX;
    EXPECT_NEAR(texels, std::round(texels), 1e-2f);
}

TEST(ShadowMapPreparationTest, TheStableFitKeepsItsSizeWhileTheCameraTurns)
{
    CascadeFixture f;
    // Mode 1 selects the fit whose size must not depend on where the camera points.
    f.job->camera.projectionMode = 1;
    const Vector3 boxMin(-50, 0, -50), boxMax(50, 2, 50);
    ASSERT_TRUE(FitShadowCascade(*f.job, 0, 1024, 1024, boxMin, boxMax, f.record));
    // The first element of an orthographic projection is 2 / width, so this gets the width back in
    // world units.
    const float width = 2.0f / f.record.projection[0];
    Matrix4x4 turned;
    // A turn of about 53 degrees around y; 0.6 and 0.8 give axes of unit length. The slice stays
    // inside the caster box when seen from above: its furthest x is 0.8 x 40 + 0.6 x 23.1 = 45.9,
    // below 50. The box therefore gives no reason for a different size.
    turned.SetAxesAndPosition(Vector3(0, 0, 0), Vector3(0.6f, 0, -0.8f), Vector3(0, 1, 0), Vector3(0.8f, 0, 0.6f));
    f.SetCamera(turned);
    ShadowCascadeRecord second{};
    ASSERT_TRUE(FitShadowCascade(*f.job, 0, 1024, 1024, boxMin, boxMax, second));
    EXPECT_NEAR(2.0f / second.projection[0], width, width * 1e-4f);
    EXPECT_GT(f.record.sphereRadius, 0.0f);
    EXPECT_LE(f.record.farDistance, 40.0f);
}

TEST(ShadowMapPreparationTest, ASliceWithoutExtentIsUnusedAndPoisonsNoMatrix)
{
    CascadeFixture f;
    f.job->camera.projectionMode = 1;
    // Every corner of the camera's frustum in one point.
    Matrix4x4 collapse;
    // Only the last column is filled, so whatever clip position goes in, (1, 2, 3) with w = 1
    // comes out. The corners are finite but the slice has no size, which would turn a scale of 1 /
    // size into infinity.
    collapse.SetZero();
    collapse[12] = 1.0f;
    collapse[13] = 2.0f;
    collapse[14] = 3.0f;
    collapse[15] = 1.0f;
    f.job->camera.clipToWorld = collapse;
    // The caster box is not empty, so IsEmptyCasterBox does not account for the false. The
    // matrices must be finite even then.
    EXPECT_FALSE(FitShadowCascade(*f.job, 0, 512, 512, Vector3(-1, -1, -1), Vector3(1, 1, 1), f.record));
    EXPECT_TRUE(Finite(f.record.projection));
    EXPECT_TRUE(Finite(f.record.lightToWorld));
}

TEST(ShadowMapPreparationTest, TwoAndFourCascadesShareTheMapInHalvesAndQuarters)
{
    for (const int32_t count : {2, 4})
    {
        CascadeFixture f;
        f.job->cascadeCount = count;
        f.job->width = 1024;
        // Two cascades fill a 2 x 1 grid and four a 2 x 2 grid; with these heights both give cells
        // of 512 x 512.
        f.job->height = count == 2 ? 512 : 1024;
        // Set by hand and much longer than the one caster: z from 2 to 38 reaches into every
        // slice. With four cascades the slices end at 10.75, 20.5, 30.25 and 40, so each has
        // something to fit.
        f.job->casterMin = Vector3(-5, 0, 2);
        f.job->casterMax = Vector3(5, 2, 38);
        const float fractions[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
        // A job with n cascades needs n + 1 bounds. Two cascades take every other value: 0, 0.5
        // and 1.
        for (int i = 0; i <= count; ++i)
            f.job->camera.splitFractions[i] = count == 2 ? fractions[i * 2] : fractions[i];
        AABB caster(Vector3(0, 1, 3), Vector3(0.5f, 0.5f, 0.5f));
        // The group keeps a pointer to the box, so the box has to outlive ComputeShadowViews. The
        // other values are the node index, the view mask, and the first and one-past-last record.
        f.job->casterGroups.PushBack(ShadowCasterGroup{&caster, 0, 1u, 0, 1});
        ComputeShadowViews(*f.job);
        EXPECT_EQ(f.job->gridColumns, 2) << count;
        EXPECT_EQ(f.job->gridRows, count == 2 ? 1 : 2) << count;
        EXPECT_EQ(f.job->cascadeWidth, 512) << count;
        EXPECT_EQ(f.job->cascadeHeight, 512) << count;
        // Each used cascade samples inside its own cell of the atlas.
        for (int32_t i = 0; i < count; ++i)
        {
            ASSERT_TRUE(f.job->cascades[i].used) << count << " " << i;
            const Vector3 centre = f.job->cascades[i].sphereCentre;
            const Vector3 uv = Project(f.job->samplingMatrices[i], centre);
            // Cells go left to right, then to the next row. Cascade 3 of four has column 1 and row
            // 1, so u and v both lie in 0.5 to 1; with two cascades v may use the full 0 to 1.
            const float column = float(i % 2), row = float(i / 2), rows = count == 2 ? 1.0f : 2.0f;
            EXPECT_GE(uv.x, column * 0.5f) << count << " " << i;
            EXPECT_LE(uv.x, column * 0.5f + 0.5f) << count << " " << i;
            EXPECT_GE(uv.y, row / rows) << count << " " << i;
            EXPECT_LE(uv.y, (row + 1.0f) / rows) << count << " " << i;
        }
        // The caster near the camera is in the first cascade only.
        EXPECT_EQ(f.job->casterGroups[0].viewMask & 1u, 1u) << count;
        EXPECT_GT(f.job->cascadeSpheres[0].w, 0.0f);
    }
}

// The light comes from behind the camera and falls forward and down: a caster
// beyond the first cascade's end throws its shadow further away, never into
// it, though its box lies inside the first cascade's square of the map.
TEST(ShadowMapPreparationTest, CastersGoOnlyIntoTheCascadesTheirShadowsCanReach)
{
    for (const int32_t mode : {0, 1})
    {
        CascadeFixture f;
        const Vector3 forward = Normalize(Vector3(0, -1, 1));
        f.light.worldPose.SetAxesAndPosition(Vector3(0, 20, -20), Vector3(1, 0, 0), Normalize(Vector3(0, 1, 1)),
                                             forward);
        f.light.worldPose.Invert(f.light.inverseWorldPose);
        // The fixture's job was created with the old pose, so it is replaced. The new job needs
        // camera, distance and splits again, and the fixture's destructor will release it in place
        // of the first.
        f.job->ReleaseJob();
        f.job = ShadowMapJob::Create(f.light);
        f.SetCamera(Matrix4x4().SetIdentity());
        f.job->camera.shadowDistance = 40.0f;
        f.job->camera.projectionMode = mode;
        f.job->cascadeCount = 2;
        f.job->width = 1024;
        f.job->height = 512;
        // The slices run from 1 to 20.5 and from 20.5 to 40.
        const float fractions[3] = {0.0f, 0.5f, 1.0f};
        std::copy(fractions, fractions + 3, f.job->camera.splitFractions);
        // Shadows move along (0, -1, 1). The second caster starts near z = 30 and its shadow only
        // gains z, so it can't get back to 20.5. The third keeps x near 60, while the view is just
        // 23.1 wide to each side at z = 40, so neither cascade needs it.
        const AABB casters[] = {
            AABB(Vector3(0, 1, 5), Vector3(0.5f, 0.5f, 0.5f)),   // near the camera
            AABB(Vector3(0, -3, 30), Vector3(0.5f, 0.5f, 0.5f)), // low, past the first cascade
            AABB(Vector3(60, 1, 10), Vector3(0.5f, 0.5f, 0.5f)), // far off to the side
        };
        f.job->casterMin = Vector3(-5, -3.5f, 2);
        f.job->casterMax = Vector3(5, 2, 38);
        for (int32_t g = 0; g < 3; ++g)
            f.job->casterGroups.PushBack(ShadowCasterGroup{&casters[g], g, 1u, 0, 1});
        ComputeShadowViews(*f.job);
        ASSERT_TRUE(f.job->cascades[0].used && f.job->cascades[1].used) << mode;
        EXPECT_EQ(f.job->casterGroups[0].viewMask & 1u, 1u) << mode;
        // Bit i stands for cascade i, so 2 means the second cascade alone. The groups started with
        // mask 1, which shows that the computed mask replaces the old one.
        EXPECT_EQ(f.job->casterGroups[1].viewMask, 2u) << mode;
        EXPECT_EQ(f.job->casterGroups[2].viewMask, 0u) << mode;
    }
}

TEST(ShadowMapPreparationTest, PointLightFacesLookDownTheSixAxes)
{
    LightSettings light(MemoryCategory::Default);
    light.type = kLightPoint;
    light.range = 10.0f;
    light.worldPose.SetTranslate(Vector3(1, 2, 3));
    ShadowMapJob* job = ShadowMapJob::Create(light);
    AABB caster(Vector3(1, 2, 5), Vector3(0.5f, 0.5f, 0.5f));
    job->casterGroups.PushBack(ShadowCasterGroup{&caster, 0, 1u, 0, 1});
    ComputeShadowViews(*job);
    // Faces come in the order +x, -x, +y, -y, +z, -z, the usual order of cube map faces.
    const Vector3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f)
    {
        EXPECT_LT((job->faces[f].direction - axes[f]).Magnitude(), 1e-5f) << f;
        // A point straight ahead of a face lands in its middle. At 5 of 10 units it is within the
        // depth range; at 11 it must fall behind the far plane.
        const Vector3 clip = Project(job->faces[f].viewProjection, Vector3(1, 2, 3) + axes[f] * 5.0f);
        EXPECT_NEAR(clip.x, 0.0f, 1e-4f) << f;
        EXPECT_NEAR(clip.y, 0.0f, 1e-4f) << f;
        EXPECT_LE(std::fabs(clip.z), 1.0f) << f;
        // A point beyond the range is not kept.
        EXPECT_GT(Project(job->faces[f].viewProjection, Vector3(1, 2, 3) + axes[f] * 11.0f).z, 1.0f) << f;
    }
    // Only EXPECT is used above: a failing ASSERT would leave the function and skip this release.
    job->ReleaseJob();
}

TEST(ShadowMapPreparationTest, SpotLightsLookDownTheirConeAndSampleByTheDeviceConvention)
{
    for (const uint8_t convention : {0, 1})
    {
        LightSettings light(MemoryCategory::Default);
        light.type = kLightSpot;
        light.range = 8.0f;
        light.spotCotangent = 1.0f;
        light.shadows.nearClip = 0.2f;
        light.worldPose.SetTranslate(Vector3(0, 0, 0));
        // The inverse is set by hand and has to match the pose, here the identity for a light at
        // the origin.
        light.inverseWorldPose.SetIdentity();
        ShadowMapJob* job = ShadowMapJob::Create(light);
        // Has to be set before ComputeShadowViews, which builds the matrices for it.
        job->deviceConvention = convention;
        AABB caster(Vector3(0, 0, 4), Vector3(0.5f, 0.5f, 0.5f));
        job->casterGroups.PushBack(ShadowCasterGroup{&caster, 0, 1u, 0, 1});
        ComputeShadowViews(*job);
        const Vector3 clip = Project(job->cascades[0].viewProjection, Vector3(0, 0, 4));
        EXPECT_NEAR(clip.x, 0.0f, 1e-5f);
        EXPECT_NEAR(clip.y, 0.0f, 1e-5f);
        // Nearer points get smaller depths; the device convention turns the order round.
        const float nearer = Project(job->cascades[0].viewProjection, Vector3(0, 0, 2)).z;
        if (convention)
            EXPECT_GT(nearer, clip.z);
        else
            EXPECT_LT(nearer, clip.z);
        // The cone's axis is at 0 in clip space, which the sampling matrix moves to 0.5, the
        // middle of the map, under both conventions.
        const Vector3 uv = Project(job->samplingMatrices[0], Vector3(0, 0, 4));
        EXPECT_NEAR(uv.x, 0.5f, 1e-5f);
        EXPECT_NEAR(uv.y, 0.5f, 1e-5f);
        job->ReleaseJob();
    }
}

TEST(ShadowMapPreparationTest, SortKeysPutTwoSidedLastThenMaterialOrderSubMeshAndDepth)
{
    DrawNode node{};
    ShadowCasterData record{3, 0, nullptr, nullptr};
    const AABB bounds(Vector3(0, 0, 0), Vector3(1, 1, 1));
    Matrix4x4 identity;
    identity.SetIdentity();
    node.sortingKey = 0x1234;
    // Bit 23 of the sort id is set on purpose. Shifted up by 40 it would land on bit 63 and make a
    // one-sided caster look two-sided, so it has to be masked off.
    const uint64_t key = MakeShadowCasterSortKey(node, record, identity, bounds, 0x7FFFFF | 0x800000);
    EXPECT_EQ(key >> 63, 0u);
    EXPECT_EQ((key >> 40) & 0x7FFFFF, 0x7FFFFFu) << "the low 23 bits of the sort id";
    EXPECT_EQ((key >> 24) & 0xFFFF, 0x1234u);
    EXPECT_EQ((key >> 16) & 0xFF, 3u);
    EXPECT_EQ(key & 0xFFFF, 0u) << "depth 0 at the centre";

    // Two-sidedness takes the top bit and so outweighs everything below it in the order.
    node.typeWord = 2u << 6;
    EXPECT_EQ(MakeShadowCasterSortKey(node, record, identity, bounds, 1) >> 63, 1u) << "two-sided";
    node.typeWord = 0;
    node.submeshCount = 2;
    node.firstSubmesh = 7;
    const uint64_t ranged = MakeShadowCasterSortKey(node, record, identity, bounds, 1);
    EXPECT_EQ(ranged & 0xFFFFFF, 7u) << "a sub-mesh range replaces depth and sub-mesh";

    // Depth grows with z and is clamped.
    node.submeshCount = 0;
    const AABB deeper(Vector3(0, 0, 0.5f), Vector3(1, 1, 1));
    const AABB beyond(Vector3(0, 0, 5.0f), Vector3(1, 1, 1));
    // The matrix is the identity, so depth is the z of the box's centre. 0.5 x 65535 = 32767.5 is
    // cut to 32767, and a depth of 5 stops at 0xFFFF instead of running into the sub-mesh bits.
    EXPECT_EQ(MakeShadowCasterSortKey(node, record, identity, deeper, 1) & 0xFFFF, uint64_t(0.5f * 65535.0f));
    EXPECT_EQ(MakeShadowCasterSortKey(node, record, identity, beyond, 1) & 0xFFFF, 0xFFFFu);
}

TEST(ShadowMapPreparationTest, SortEntriesSkipGroupsOfOtherViewsAndComeOutSorted)
{
    DrawNode nodes[3] = {};
    nodes[0].typeWord = 2u << 6; // two-sided: last
    const AABB bounds[3] = {AABB(Vector3(0, 0, 0.9f), Vector3(1, 1, 1)), AABB(Vector3(0, 0, 0.2f), Vector3(1, 1, 1)),
                            AABB(Vector3(0, 0, 0.1f), Vector3(1, 1, 1))};
    const ShadowCasterData records[4] = {{0, 0, nullptr, nullptr}, {1, 0, nullptr, nullptr}, {0, 0, nullptr, nullptr},
                                         {0, 0, nullptr, nullptr}};
    // Group 0 owns records 0 and 1, group 1 record 2 and group 2 record 3. Groups 0 and 1 belong
    // to view 0, group 2 to view 1.
    const ShadowCasterGroup groups[3] = {{&bounds[0], 0, 1u, 0, 2}, {&bounds[1], 1, 1u, 2, 3},
                                         {&bounds[2], 2, 2u, 3, 4}};
    Matrix4x4 identity;
    identity.SetIdentity();
    ShadowCasterSortEntry entries[4];
    // The result is the number of entries written: two records from group 0 and one from group 1.
    // The array must have room for the records of all matching groups.
    ASSERT_EQ(BuildShadowCasterSortKeys(identity, 0, groups, 3, records, nodes, entries), 3);
    EXPECT_EQ(entries[0].GroupIndex(), 1u);
    EXPECT_EQ(entries[0].RecordIndex(), 2u);
    EXPECT_EQ(entries[1].GroupIndex(), 0u);
    EXPECT_EQ(entries[2].GroupIndex(), 0u);
    EXPECT_LT(entries[1].RecordIndex(), entries[2].RecordIndex()) << "sub-mesh 0 before 1";
    ASSERT_EQ(BuildShadowCasterSortKeys(identity, 1, groups, 3, records, nodes, entries), 1);
    EXPECT_EQ(entries[0].GroupIndex(), 2u);
}

TEST(ShadowMapPreparationTest, TheSortOrdersLongRunsByTheWholeKey)
{
    std::vector<ShadowCasterSortEntry> entries(5000);
    // A fixed, nonzero start gives the same keys on each run; with zero the shifts below would
    // yield zero forever. The keys differ in high and low bits alike, so a sort that skipped part
    // of the key would be noticed.
    uint64_t state = 88172645463325252ull;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        entries[i] = {state, i};
    }
    // Copied before sorting, so both sorts get the same input. Only keys are compared, which
    // leaves the order of equal keys open.
    std::vector<ShadowCasterSortEntry> expected = entries;
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    SortShadowCasterEntries(entries.data(), int32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        ASSERT_EQ(entries[i].key, expected[i].key) << i;
}
