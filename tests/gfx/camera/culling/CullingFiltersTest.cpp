/*
 * Runs the culling filters on the calling thread over small hand-built scenes and compares the
 * surviving indices with hand-picked lists. Range filters read a begin and end and write survivors
 * into an IndexList, while list filters compact a list of indices in place. The filters read a
 * parameter or context object filled in beforehand. An IndexList only points into a vector, so
 * that vector must stay alive and unresized while the list is in use.
 */
#include "gfx/camera/culling/CullingFilters.h"

#include "CullingTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The output is sized for the case where every entry passes, because an IndexList carries a
// pointer and a count but no capacity the filter could check.
std::vector<int32_t> RunRange(void (*filter)(const CullingParameters&, const RegistryEntry*, int32_t, int32_t,
                                             IndexList&),
                              const CullingParameters& parameters, const CullTestScene& scene)
{
    std::vector<int32_t> storage(scene.entries.size());
    IndexList out{storage.data(), 0};
    filter(parameters, scene.entries.data(), 0, int32_t(scene.entries.size()), out);
    storage.resize(size_t(out.count));
    return storage;
}

// The starting list for the list filters. They overwrite their input, so a test that runs several
// needs a fresh one for each.
std::vector<int32_t> AllIndices(size_t n)
{
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = int32_t(i);
    return v;
}

} // namespace

// Plane i sits in block i / 4, lane i % 4, so plane 5 is block 1, lane 1. Six planes leave lanes 2
// and 3 of block 1 to be padded.
TEST(CullingPlanesTest, SixPlanesArePaddedToEightThatAcceptTheRest)
{
    CullingParameters parameters;
    SetTestCameraPlanes(parameters, 0x5u);
    EXPECT_EQ(parameters.planeCount, 6);
    EXPECT_EQ(parameters.groupedPlaneCount, 8);
    EXPECT_EQ(parameters.cullingMask, 0x5u);
    EXPECT_EQ(parameters.reserved, 0);
    // A padding lane has a zero normal and a positive distance, so dot(normal, p) + distance stays
    // positive and the lane cannot reject a box.
    const PlaneBlock& last = parameters.planeBlocks[1];
    for (int lane = 2; lane < 4; ++lane)
    {
        EXPECT_EQ(last.nx[lane], 0.0f);
        EXPECT_EQ(last.ny[lane], 0.0f);
        EXPECT_EQ(last.nz[lane], 0.0f);
        EXPECT_GT(last.distance[lane], 0.0f);
    }
    // The grouped form holds the planes themselves in their lanes.
    EXPECT_EQ(parameters.planeBlocks[1].nz[1], parameters.planes[5].m_Normal.z);
    EXPECT_EQ(parameters.planeBlocks[0].distance[3], parameters.planes[3].m_Distance);
}

// Boxes have half extents of 0.5 and the frustum is 60 degrees wide. For the box at x = 6.1, z =
// -10 the right plane gives about -6.1 * 0.866 + 10 * 0.5 = -0.28 for the centre, but the extents
// add 0.5 * (0.866 + 0.5) = 0.68, so the box still reaches inside and is kept.
TEST(CullingFiltersTest, PlaneTestsOfBoxesAndSpheres)
{
    CullTestScene scene;
    scene.Add(Vector3(0, 0, -10));  // inside
    scene.Add(Vector3(0, 0, 10));   // behind
    scene.Add(Vector3(0, 0, -150)); // beyond far
    scene.Add(Vector3(6.1f, 0, -10)); // straddles the right plane
    scene.Add(Vector3(40, 0, -10));   // right of it
    CullingParameters parameters;
    SetTestCameraPlanes(parameters);

    std::vector<int32_t> storage(scene.entries.size());
    IndexList out{storage.data(), 0};
    CullRangeByPlanes(out, parameters, scene.bounds.data(), 0, 5);
    EXPECT_EQ(std::vector<int32_t>(storage.begin(), storage.begin() + out.count), (std::vector<int32_t>{0, 3}));

    // Given in descending order to show that survivors keep the order of the list and are not
    // sorted.
    std::vector<int32_t> list = {4, 3, 1, 0};
    IndexList l{list.data(), 4};
    FilterByPlanes(parameters, scene.bounds.data(), l);
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(list[0], 3);
    EXPECT_EQ(list[1], 0);

    // A range filter starts writing at the list's start, whatever the range.
    CullRangeByPlanes(out, parameters, scene.bounds.data(), 2, 5);
    // The count was 2 from the first call and is now 1, so the filter resets it instead of
    // appending. The value written is the absolute index 3, not its offset 1 from the start of the
    // range.
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(storage[0], 3);

    // Packed as x, y, z, radius. The third sphere spans z = -0.5 to 4.5; it contains the camera
    // position but stops short of the near plane at z = -1.
    const float spheres[] = {0, 0, -10, 1, 0, 0, 10, 1, 0, 0, 2, 2.5f};
    // The first state starts clear so that marking has to set the bit; the others start set so
    // that the clear flag has something to remove.
    uint8_t states[3] = {0, 0x4, 0x4};
    MarkSpheresInsidePlanes(parameters, spheres, 0, 3, states, 0x4, false);
    EXPECT_EQ(states[0], 0x4);
    EXPECT_EQ(states[1], 0x4) << "without the clear flag a set bit stays";
    EXPECT_EQ(states[2], 0x4);
    MarkSpheresInsidePlanes(parameters, spheres, 0, 3, states, 0x4, true);
    EXPECT_EQ(states[1], 0x0);
    EXPECT_EQ(states[2], 0x0) << "a sphere behind the near plane by more than its radius is outside";
}

// With no plane blocks there is nothing that could reject, so even a point of radius 0 a million
// units behind the camera passes.
TEST(CullingFiltersTest, NoPlanesPassEveryBoxAndSphere)
{
    CullTestScene scene;
    scene.Add(Vector3(0, 0, 1e6f));
    scene.Add(Vector3(-1e6f, 3, 0));
    CullingParameters parameters;
    SetCullingPlanes(parameters, CullingCameraData{}, ~0u, nullptr, 0);
    EXPECT_EQ(parameters.groupedPlaneCount, 0);
    std::vector<int32_t> storage(2);
    IndexList out{storage.data(), 0};
    CullRangeByPlanes(out, parameters, scene.bounds.data(), 0, 2);
    EXPECT_EQ(out.count, 2);
    const float spheres[] = {0, 0, 1e6f, 0};
    uint8_t state = 0;
    MarkSpheresInsidePlanes(parameters, spheres, 0, 1, &state, 1, true);
    EXPECT_EQ(state, 1);
}

// An entry passes when it has a renderable, its exclusion flag is off, its layer bit is in the
// mask, and its group is 0 or shows one of its levels. Group 1 of manager 0 shows 0x2, and 0x2 &
// 0x3 is nonzero, so it passes; group 2 shows 0x4, and 0x4 & 0x3 is 0, so it fails. A manager or
// group past the end of the tables passes.
TEST(CullingFiltersTest, LayerAndLevelOfDetailTable)
{
    // Indexed by group. Slot 0 is 0 although group 0 means no group, so looking it up like the
    // others would reject ungrouped entries.
    const uint8_t masksOfManager0[] = {0, 0x2, 0x4};
    const uint8_t masksOfManager1[] = {0, 0x1};
    const CameraLodLevels levels[2] = {{masksOfManager0, nullptr, 3}, {masksOfManager1, nullptr, 2}};
    CullingParameters parameters;
    parameters.cullingMask = 0x3u;
    parameters.lodLevels = levels;
    parameters.lodLevelCount = 2;

    CullTestRenderable renderable;
    struct Case
    {
        const char* what;
        bool hasRenderable;
        int32_t layer;
        uint8_t flags;
        uint16_t manager;
        uint16_t group;
        uint32_t levelMask;
        bool passes;
    } cases[] = {
        {"layer in mask, no group", true, 1, 0, 0, 0, 0, true},
        {"layer outside mask", true, 2, 0, 0, 0, 0, false},
        {"free slot", false, 0, 0, 0, 0, 0, false},
        {"excluded by flag bit 2", true, 0, kEntryExcludedFromCulling, 0, 0, 0, false},
        {"other flags do not exclude", true, 0, 0x3, 0, 0, 0, true},
        {"group level shown", true, 0, 0, 0, 1, 0x3, true},
        {"group level not shown", true, 0, 0, 0, 2, 0x3, false},
        {"second manager's group", true, 0, 0, 1, 1, 0x1, true},
        {"group newer than the camera's levels", true, 0, 0, 0, 7, 0x1, true},
        {"manager the camera has no record for", true, 0, 0, 5, 1, 0x1, true},
    };
    for (const Case& c : cases)
    {
        RegistryEntry entry;
        entry.renderable = c.hasRenderable ? &renderable : nullptr;
        entry.layer = c.layer;
        entry.flags = c.flags;
        entry.lodManagerId = c.manager;
        entry.groupIndex = c.group;
        entry.levelMask = c.levelMask;
        EXPECT_EQ(PassesLayerAndLod(parameters, entry), c.passes) << c.what;
    }

    // The same rule over a range: entry 1 is on a layer outside the mask and entry 2 is a free
    // slot, which leaves 0 and 3.
    CullTestScene scene;
    scene.Add(Vector3(), 0);
    scene.Add(Vector3(), 3);
    scene.Add(Vector3(), 1);
    scene.entries[2].renderable = nullptr;
    scene.Add(Vector3(), 1);
    EXPECT_EQ(RunRange(CullRangeByLayerAndLod, parameters, scene), (std::vector<int32_t>{0, 3}));
}

// Spherical mode measures to the box centre and includes the limit: 3 * 3 + 4 * 4 = 25 passes for
// a limit of 5, while 4.01 in place of 4 gives about 25.08 and fails. The extents play no part, or
// the box at -20.01 would pass with its near face at -19.51.
TEST(CullingFiltersTest, CullDistanceTable)
{
    CullTestScene scene;
    scene.Add(Vector3(0, 0, -30), 0); // layer 0: no limit
    scene.Add(Vector3(0, 0, -20), 1); // layer 1: 20, exactly on it
    scene.Add(Vector3(0, 0, -20.01f), 1);
    scene.Add(Vector3(3, 4, 0), 2);   // layer 2: 5, squared 25 exactly
    scene.Add(Vector3(3, 4.01f, 0), 2);
    CullingParameters parameters;
    parameters.layerCullDistances[1] = 20.0f;
    parameters.layerCullDistances[2] = 5.0f;
    std::vector<int32_t> list = AllIndices(scene.entries.size());

    parameters.layerCullMode = kLayerCullSpherical;
    IndexList l{list.data(), 5};
    FilterByCullDistance(parameters, scene.entries.data(), scene.bounds.data(), l);
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + l.count), (std::vector<int32_t>{0, 1, 3}));

    // Planar: the stored term is the plane distance along the far-plane normal
    // (a camera at the origin looking down -z has normal (0, 0, 1)); 0 is used as stored.
    parameters.layerCullMode = kLayerCullPlanar;
    parameters.cullPlaneNormal = Vector3(0, 0, 1);
    // Planar mode does count the extents. Entry 2 gives -20.01 + 0.5 + 20 = 0.49 and is kept here,
    // though spherical mode drops it; entry 0 gives -30 + 0.5 + 0 = -29.5 and is dropped.
    list = AllIndices(scene.entries.size());
    l = IndexList{list.data(), 5};
    FilterByCullDistance(parameters, scene.entries.data(), scene.bounds.data(), l);
    // Layer 0's term 0 keeps only boxes reaching z >= 0; the 20-term keeps boxes reaching -20.
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + l.count), (std::vector<int32_t>{1, 2, 3, 4}));

    // Mode 0 turns the distance test off even though the per-layer distances are still set.
    parameters.layerCullMode = 0;
    list = AllIndices(scene.entries.size());
    l = IndexList{list.data(), 5};
    FilterByCullDistance(parameters, scene.entries.data(), scene.bounds.data(), l);
    EXPECT_EQ(l.count, 5);

    // Both filters at once.
    parameters.layerCullMode = kLayerCullSpherical;
    // Clearing bit 1 removes layer 1, entries 1 and 2; the distance limit then removes entry 4.
    parameters.cullingMask = ~0x2u;
    list = AllIndices(scene.entries.size());
    l = IndexList{list.data(), 5};
    FilterByLayerLodAndDistance(parameters, scene.entries.data(), scene.bounds.data(), l);
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + l.count), (std::vector<int32_t>{0, 3}));
}

// Starts with planar distances and lightmapped casters allowed, then switches each setting. A
// layer distance of 0 means no limit here, unlike the planar mode of FilterByCullDistance, so
// entry 0 at z = -50 stays.
TEST(CullingFiltersTest, ShadowCasterCandidates)
{
    CameraLightCullData camera;
    camera.frustumPlanes = TestCameraPlanes();
    camera.planeOffset = 0.0f;
    camera.layerCullDistances[1] = 10.0f;
    ShadowCasterTestContext context;
    context.shadowData = &camera;
    context.layerMask = 0x3u;

    CullTestScene scene;
    scene.Add(Vector3(0, 0, -50), 0);    // 0: no distance limit
    scene.Add(Vector3(0, 0, -50), 0, 0); // 1: casts nothing
    scene.Add(Vector3(0, 0, -5), 1);     // 2: within 10 along the axis
    scene.Add(Vector3(0, 0, -50), 1);    // 3: beyond 10
    scene.Add(Vector3(0, 0, -5), 2);     // 4: layer outside the mask
    scene.Add(Vector3(0, 0, -5), 0);     // 5: lightmapped
    scene.renderables[5]->SetLightmapIndex(3, 0);
    std::vector<int32_t> list = AllIndices(scene.entries.size());
    IndexList l{list.data(), int32_t(list.size())};
    FilterShadowCasters(l, scene.entries.data(), scene.bounds.data(), context);
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + l.count), (std::vector<int32_t>{0, 2, 5}));

    context.excludeLightmapped = 1;
    EXPECT_FALSE(IsShadowCasterCandidate(scene.entries[5], context, scene.bounds[5]));
    EXPECT_TRUE(IsShadowCasterCandidate(scene.entries[0], context, scene.bounds[0]))
        << "no lightmap (0xFFFF) still casts";

    // The context points at this block, so the change takes effect without setting the context up
    // again.
    camera.sphericalCulling = 1;
    EXPECT_TRUE(IsShadowCasterCandidate(scene.entries[2], context, scene.bounds[2]));
    EXPECT_FALSE(IsShadowCasterCandidate(scene.entries[3], context, scene.bounds[3]));
}

// The layer mask admits everything, so the sphere decides. A box whose nearest point is exactly at
// the radius, 2.5 - 0.5 = 2.0, is rejected; 0.5 and 2.5 are exact in binary, so the tie is a real
// one.
TEST(CullingFiltersTest, SphereCastersNeedToTouchStrictlyInside)
{
    CameraLightCullData camera;
    ShadowCasterTestContext context;
    context.shadowData = &camera;
    context.layerMask = ~0u;
    context.sphereCenter = Vector3(0, 0, 0);
    context.sphereRadius = 2.0f;
    CullTestScene scene;
    scene.Add(Vector3(2.0f, 0, 0));  // nearest point at 1.5
    scene.Add(Vector3(2.5f, 0, 0));  // nearest point exactly at the radius
    scene.Add(Vector3(3.0f, 0, 0));
    std::vector<int32_t> list = AllIndices(3);
    IndexList l{list.data(), 3};
    FilterShadowCastersBySphere(l, scene.entries.data(), scene.bounds.data(), context);
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + l.count), (std::vector<int32_t>{0}));
}

TEST(CullingFiltersTest, LightFrustumTestsWorldAndLocalBoxes)
{
    CameraLightCullData camera;
    ShadowCasterTestContext context;
    context.shadowData = &camera;
    context.layerMask = ~0u;
    context.lightView.SetIdentity();
    context.lightProjection.SetPerspective(60.0f, 1.0f, 0.1f, 50.0f);
    FrustumPlanes planes;
    // The context holds both the matrices and the planes. They must describe the same frustum, so
    // the planes are derived from the matrices just set.
    ExtractFrustumPlanes(context.lightProjection * context.lightView, planes);
    std::copy(std::begin(planes.planes), std::end(planes.planes), context.frustumPlanes);

    CullTestScene scene;
    scene.Add(Vector3(0, 0, -10));
    scene.Add(Vector3(0, 0, 10));
    // World box inside, but the renderable itself stands behind the light: the
    // object-space test rejects it.
    scene.Add(Vector3(0, 0, -10));
    scene.renderables[2]->Place(Vector3(0, 0, 10));
    std::vector<int32_t> list = AllIndices(3);
    IndexList l{list.data(), 3};
    FilterShadowCastersByLightFrustum(l, scene.entries.data(), scene.bounds.data(), context);
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + l.count), (std::vector<int32_t>{0}));
}

// A box whose centre lies within the inner radius is inside: 1.9 * 1.9 = 3.61 is below 4.
// Otherwise its nearest point must be strictly closer than the radius, so 5.4 - 0.5 = 4.9 passes
// and 5.5 - 0.5 = 5.0 does not. In the half space, a centre at -0.4 reaches up to 0.1 and passes,
// and one at -0.6 only to -0.1.
TEST(CullingFiltersTest, CullRegionTable)
{
    CullRegion sphere;
    sphere.spherical = 1;
    sphere.center = Vector3(0, 0, 0);
    sphere.radius = 5.0f;
    // Stored squared, unlike radius, so this is an inner radius of 2.
    sphere.innerRadiusSquared = 4.0f;
    CullRegion half;
    half.plane = Plane(Vector3(0, 1, 0), 0.0f);
    struct Case
    {
        const CullRegion* region;
        AABB box;
        bool inside;
    } cases[] = {
        {&sphere, AABB(Vector3(1.9f, 0, 0), Vector3(0.1f, 0.1f, 0.1f)), true},   // centre within the inner radius
        {&sphere, AABB(Vector3(5.4f, 0, 0), Vector3(0.5f, 0.5f, 0.5f)), true},   // touches the sphere
        {&sphere, AABB(Vector3(5.5f, 0, 0), Vector3(0.5f, 0.5f, 0.5f)), false},  // only touches its surface
        {&sphere, AABB(Vector3(9.0f, 0, 0), Vector3(0.5f, 0.5f, 0.5f)), false},
        {&half, AABB(Vector3(0, -0.4f, 0), Vector3(0.5f, 0.5f, 0.5f)), true},
        {&half, AABB(Vector3(0, -0.6f, 0), Vector3(0.5f, 0.5f, 0.5f)), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(IsBoxInCullRegion(*cases[i].region, cases[i].box), cases[i].inside) << "case " << i;
}
