/*
 * Checks the job-based culling against results computed on one thread and against a fake culling
 * module that records the calls it gets. A scene test starts a worker queue, opens a camera scope,
 * describes its renderer lists, allocates the visible arrays and fills in the parameters before it
 * schedules anything. Results may be read only after the matching fence has been waited for.
 * Shadow caster culling is scheduled after the scene cull because it uses the visible lists as
 * receivers.
 */
#include "gfx/camera/culling/CullingJobs.h"

#include "CullingTestSupport.h"
#include "FakeCullingModule.h"
#include "app/GlobalJobQueue.h"
#include "gfx/lighting/LightSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <cmath>
#include <random>

namespace {

// Ties the default job queue to a block. Declare it before the objects that schedule work:
// destruction runs in reverse order, so they end while the workers still exist.
struct JobQueueScope
{
    explicit JobQueueScope(int32_t workers) { StartBackgroundJobQueue("culling test", "cull worker", workers); }
    ~JobQueueScope() { ShutdownDefaultJobQueue(); }
};

// Five lists of random boxes on random layers in front of and around the test camera.
struct FiveLists
{
    // The fixed seed repeats the scene from run to run, but the standard leaves the algorithms of
    // the distributions open, so another library may give other boxes. Tests therefore compute
    // their expected lists instead of listing numbers. The z range runs from behind the camera to
    // beyond its far plane at 100, which gives the planes something to reject.
    explicit FiveLists(std::array<int32_t, kRendererListCount> sizes, uint32_t seed = 5)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> xy(-80.0f, 80.0f), z(-160.0f, 20.0f);
        std::uniform_int_distribution<int32_t> layer(0, 5);
        for (int32_t l = 0; l < kRendererListCount; ++l)
            for (int32_t i = 0; i < sizes[size_t(l)]; ++i)
                scenes[size_t(l)].Add(Vector3(xy(random), xy(random), z(random)), layer(random));
    }
    // The descriptors point at the entries and boxes of the scenes, so this object must outlive
    // the jobs that read them.
    void Describe(RendererListDescriptor* lists) const
    {
        for (int32_t l = 0; l < kRendererListCount; ++l)
            lists[l] = scenes[size_t(l)].List();
    }
    std::array<CullTestScene, kRendererListCount> scenes;
};

// Gives each filter work to do: layer 3 is hidden by the mask, layer 2 ends 60 units from the
// camera, and the remaining layers are limited only by the planes.
void CameraParameters(CullingParameters& parameters)
{
    SetTestCameraPlanes(parameters, ~(1u << 3));
    parameters.layerCullMode = kLayerCullSpherical;
    parameters.layerCullDistances[2] = 60.0f;
}

// What the filters keep of a whole list, in order, on this thread.
std::vector<int32_t> SerialCull(const CullingParameters& parameters, const RendererListDescriptor& list)
{
    // The range filter builds the list and the other two narrow it in place. Each test looks at
    // one entry on its own, so the order of the stages does not change the result.
    std::vector<int32_t> storage(size_t(list.count));
    IndexList out{storage.data(), 0};
    CullRangeByLayerAndLod(parameters, list.entries, 0, list.count, out);
    FilterByPlanes(parameters, list.bounds, out);
    FilterByCullDistance(parameters, list.entries, list.bounds, out);
    storage.resize(size_t(out.count));
    return storage;
}

// Sets a scope up as far as the allocated arrays. The test still has to fill in the culling
// parameters before scheduling, and to wait for sceneCullFence before it calls Visible.
struct SceneCullRun
{
    explicit SceneCullRun(const FiveLists& fiveLists)
    {
        CameraRenderScope::Begin(scope);
        fiveLists.Describe(scope.lists);
        // Must follow Describe, since the arrays are allocated from the lists it fills in.
        AllocateVisibleIndexArrays(scope, scope.lists);
    }
    ~SceneCullRun() { CameraRenderScope::End(scope); }
    std::vector<int32_t> Visible(int32_t l) const
    {
        return std::vector<int32_t>(scope.visible[l].indices, scope.visible[l].indices + scope.visible[l].count);
    }
    CameraRenderScope scope;
};

// Atomic because range jobs on several workers count at once. The counters outlive a test, so each
// test that uses them resets them before scheduling.
std::atomic<int32_t> s_RangeCalls[kRendererListCount];

// The axis must have unit length, or the quaternion will not. A turn of -90 degrees about x gives
// x = -0.7071 and w = 0.7071.
Quaternion AxisAngle(const Vector3& axis, float angle)
{
    const Vector3 v = axis * std::sin(angle * 0.5f);
    return Quaternion{v.x, v.y, v.z, std::cos(angle * 0.5f)};
}
// Called once per range job. It leaves the index list alone, so counting does not change what is
// visible.
void CountRanges(IndexList&, const AABB*, int32_t list, void*) { ++s_RangeCalls[list]; }

} // namespace

// The first two numbers of a range are its start and its count. The 4 moves from slot 4 to slot 2
// and 10, 11, 12 move from slots 10 to 12 down to 3 to 5. Values only move towards the front, so
// compacting in place in range order overwrites nothing still to be read. The -1 slots are unused
// and must not appear.
TEST(CullingJobsTest, CompactJobRangesKeepsRangeOrder)
{
    int32_t indices[] = {0, 1, -1, -1, 4, -1, -1, -1, -1, -1, 10, 11, 12};
    const JobRange ranges[] = {{0, 2, 4}, {4, 1, 4}, {7, 0, 4}, {10, 3, 4}};
    EXPECT_EQ(CompactJobRanges(ranges, 4, indices), 6);
    EXPECT_EQ(std::vector<int32_t>(indices, indices + 6), (std::vector<int32_t>{0, 1, 4, 10, 11, 12}));
    EXPECT_EQ(CompactJobRanges(ranges, 0, indices), 0);
}

TEST(CullingJobsTest, VisibleIndicesAreTheSameForAnyWorkerCount)
{
    // 257 is one more than the smallest range size of 256, so that list is split, and list 2
    // covers the empty case.
    FiveLists fiveLists({3000, 700, 0, 257, 40});
    std::vector<int32_t> expected[kRendererListCount];
    {
        CullingParameters parameters;
        CameraParameters(parameters);
        for (int32_t l = 0; l < kRendererListCount; ++l)
            expected[l] = SerialCull(parameters, fiveLists.scenes[size_t(l)].List());
    }
    // Without this, a scene with nothing visible would let the comparisons below pass on empty
    // lists.
    ASSERT_FALSE(expected[0].empty());
    for (int32_t workers : {1, 2, 8})
    {
        JobQueueScope queue(workers);
        SceneCullRun run(fiveLists);
        CameraParameters(run.scope.culling);
        ScheduleSceneCulling(run.scope, JobGroup{});
        WaitForJobGroup(run.scope.sceneCullFence);
        for (int32_t l = 0; l < kRendererListCount; ++l)
        {
            EXPECT_EQ(run.Visible(l), expected[l]) << "list " << l << " with " << workers << " workers";
            // Ascending order shows that the ranges are joined by position and not in the order in
            // which workers finish.
            EXPECT_TRUE(std::is_sorted(expected[l].begin(), expected[l].end()));
        }
    }
}

// The job count is the list size divided by 256, rounded up and capped at 16: 1000 gives 4, 257
// gives 2, 255 gives 1, and 100000 would give 391 but stops at 16. An empty list gets no job, and
// when no list has entries the fence stays empty.
TEST(CullingJobsTest, EmptyListsScheduleNothingAndRangesHoldAtLeast256)
{
    JobQueueScope queue(8);
    {
        FiveLists none({0, 0, 0, 0, 0});
        SceneCullRun run(none);
        CameraParameters(run.scope.culling);
        ScheduleSceneCulling(run.scope, JobGroup{});
        EXPECT_TRUE(run.scope.sceneCullFence.IsEmpty());
        for (const IndexArray& array : run.scope.visible)
            EXPECT_EQ(array.count, 0);
    }
    FiveLists fiveLists({100000, 1000, 0, 255, 257});
    SceneCullRun run(fiveLists);
    CameraParameters(run.scope.culling);
    run.scope.culling.customCull = CountRanges;
    for (auto& calls : s_RangeCalls)
        calls = 0;
    ScheduleSceneCulling(run.scope, JobGroup{});
    WaitForJobGroup(run.scope.sceneCullFence);
    EXPECT_EQ(s_RangeCalls[0], 16) << "at most 16 jobs";
    EXPECT_EQ(s_RangeCalls[1], 4);
    EXPECT_EQ(s_RangeCalls[2], 0);
    EXPECT_EQ(s_RangeCalls[3], 1);
    EXPECT_EQ(s_RangeCalls[4], 2);
}

TEST(CullingJobsTest, WithOcclusionListZeroIsTheFilteredQueryResult)
{
    JobQueueScope queue(4);
    FakeCullingModule module;
    FiveLists fiveLists({50, 30, 0, 0, 0});
    fiveLists.scenes[0].entries[7].layer = 3; // a layer the camera does not draw
    // Layers are random, so entries 9 and 20 are put on layer 0, which is drawn and has no
    // distance limit. Their survival then does not depend on the seed.
    fiveLists.scenes[0].entries[9].layer = 0;
    fiveLists.scenes[0].entries[20].layer = 0;
    SceneCullRun run(fiveLists);
    module.entryCount = 50;
    int data = 0;
    PrepareOcclusionIndexArray(run.scope, &data);
    AllocateVisibleIndexArrays(run.scope, run.scope.lists);
    CameraParameters(run.scope.culling);
    run.scope.culling.occlusion = 1;
    run.scope.culling.customCull = CountRanges;
    for (auto& calls : s_RangeCalls)
        calls = 0;
    // The query's result set: list 0's visible entries, whatever the frustum says.
    module.queryResult = {7, 9, 20};
    // No occlusion query is scheduled here. This call and the success flag below stand in for its
    // merge step, and both must be in place before the scene cull is scheduled.
    module.MergeQueryParts(&run.scope.occlusionQuery, 1);
    module.visible = {1, 2, 29};
    run.scope.occlusionQuerySucceeded = 1;
    ScheduleSceneCulling(run.scope, JobGroup{});
    WaitForJobGroup(run.scope.sceneCullFence);
    EXPECT_EQ(s_RangeCalls[0], 0) << "list 0's range job does nothing";
    EXPECT_EQ(run.Visible(0), (std::vector<int32_t>{9, 20}));
    // The module's answer for list 1, where 29 is the last valid index. Layer, level of detail and
    // distance still apply to it, but the planes do not.
    std::vector<int32_t> expected1 = {1, 2, 29};
    IndexList expectedList{expected1.data(), 3};
    FilterByLayerLodAndDistance(run.scope.culling, fiveLists.scenes[1].entries.data(),
                                fiveLists.scenes[1].bounds.data(), expectedList);
    expected1.resize(size_t(expectedList.count));
    EXPECT_EQ(run.Visible(1), expected1) << "the module's boxes replace the planes";
    EXPECT_GT(module.filterCalls, 0);
}

// Occlusion stays switched on in the parameters, so the cleared success flag alone has to bring
// back the plane test. Trusting the empty query result would make list 0 vanish.
TEST(CullingJobsTest, AFailedOcclusionQueryLeavesTheFrustumCull)
{
    JobQueueScope queue(4);
    FakeCullingModule module;
    FiveLists fiveLists({50, 30, 0, 0, 0});
    SceneCullRun run(fiveLists);
    module.entryCount = 50;
    int data = 0;
    PrepareOcclusionIndexArray(run.scope, &data);
    AllocateVisibleIndexArrays(run.scope, run.scope.lists);
    CameraParameters(run.scope.culling);
    run.scope.culling.occlusion = 1;
    // The query wrote nothing: its result must not stand for list 0.
    module.queryResult = {};
    module.MergeQueryParts(&run.scope.occlusionQuery, 1);
    run.scope.occlusionQuerySucceeded = 0;
    ScheduleSceneCulling(run.scope, JobGroup{});
    WaitForJobGroup(run.scope.sceneCullFence);

    // Copied from the finished run so that the reference differs in the occlusion switch and
    // nothing else.
    CullingParameters plain = run.scope.culling;
    plain.occlusion = 0;
    SceneCullRun reference(fiveLists);
    reference.scope.culling = plain;
    ScheduleSceneCulling(reference.scope, JobGroup{});
    WaitForJobGroup(reference.scope.sceneCullFence);
    ASSERT_FALSE(reference.Visible(0).empty());
    EXPECT_EQ(run.Visible(0), reference.Visible(0));
    EXPECT_EQ(run.Visible(1), reference.Visible(1));
}

// Two workers or the single job setting give one part, while three or eight workers give six. The
// caller's handle serves one part, so only parts - 1 handles are created and released. In the last
// case part 3 reports a nonzero status, which clears the success flag and skips the merge, yet the
// extra handles are still released.
TEST(CullingJobsTest, OcclusionQueryParts)
{
    FakeCullingModule module;
    CullingParameters parameters;
    struct Case
    {
        int32_t workers;
        uint8_t singleJob;
        std::vector<uint8_t> status;
        int32_t parts;
        uint8_t succeeded;
    } cases[] = {{2, 0, {}, 1, 1}, {3, 0, {}, 6, 1}, {8, 1, {}, 1, 1}, {8, 0, {0, 0, 0, 4, 0, 0}, 6, 0}};
    for (const Case& c : cases)
    {
        JobQueueScope queue(c.workers);
        module.partsCreated.clear();
        module.partsReleased.clear();
        module.partsRun.clear();
        module.partStatus = c.status;
        module.mergeCalls = 0;
        parameters.singleJob = c.singleJob;
        // Neither 0 nor 1, so the checks below notice if the flag is never written. The jobs write
        // through this pointer, so the fence must be waited for before it goes out of scope.
        uint8_t succeeded = 7;
        JobGroup fence;
        ScheduleOcclusionQuery(fence, FakeCullingModule::kQueryHandle, parameters, &succeeded);
        WaitForJobGroup(fence);
        EXPECT_EQ(int32_t(module.partsRun.size()), c.parts) << c.workers;
        EXPECT_EQ(int32_t(module.partsCreated.size()), c.parts - 1);
        EXPECT_EQ(succeeded, c.succeeded);
        EXPECT_EQ(module.mergeCalls, c.succeeded ? 1 : 0);
        std::vector<uint32_t> released = module.partsReleased;
        // Parts may finish in any order; sorting makes the release order irrelevant.
        std::sort(released.begin(), released.end());
        EXPECT_EQ(released, module.partsCreated) << "the extra handles are released";
    }
}

// An area light gives 2 with or without a lightmap. For the same bake value of 1, the other types
// depend on the lightmap: the spot light with one gives 1, the point light without one gives 0.
TEST(CullingJobsTest, LightBakeModes)
{
    struct Case
    {
        int32_t type;
        bool lightmapped;
        int32_t bake;
        int32_t mode;
    } cases[] = {{kLightArea, true, 1, 2}, {kLightPoint, false, 1, 0}, {kLightSpot, true, 1, 1},
                 {kLightDirectional, true, 4, 2}, {kLightArea, false, 1, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(ComputeLightBakeMode(c.type, c.lightmapped, c.bake), c.mode) << c.type << " " << c.bake;
}

namespace {

// A camera light-cull block of the test camera (origin, looking down -z).
CameraLightCullData TestCameraLightData()
{
    CameraLightCullData data;
    Matrix4x4 projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    // The camera sits at the origin without rotation, so its view matrix is the identity and the
    // inverse projection alone leads from clip to world space. The clip distances below must match
    // the ones given to the projection.
    projection.Invert(data.clipToWorld);
    data.cullingViewProjection = projection;
    data.frustumPlanes = TestCameraPlanes();
    data.forward = Vector3(0, 0, -1);
    data.cullingMask = ~0u;
    data.projectionNear = data.nearClip = 1.0f;
    data.projectionFar = data.farClip = 100.0f;
    data.shadowDistance = 100.0f;
    data.shadowRangeFraction = 1.0f;
    data.fieldOfView = 60.0f;
    data.aspect = 1.0f;
    return data;
}

// The scope stores pointers to the data and camera members, so an object of this type must not be
// copied or moved.
struct ShadowScope
{
    ShadowScope(const FiveLists& fiveLists, bool occlusion)
    {
        CameraRenderScope::Begin(scope);
        fiveLists.Describe(scope.lists);
        AllocateVisibleIndexArrays(scope, scope.lists);
        SetTestCameraPlanes(scope.culling);
        scope.culling.occlusion = occlusion ? 1 : 0;
        scope.occlusionData = occlusion ? &data : nullptr;
        camera = TestCameraLightData();
        scope.lightCullData = &camera;
    }
    ~ShadowScope()
    {
        // The jobs read the camera block and the lights, so they have to finish before anything is
        // taken down. The camera pointer is cleared because the block belongs to this object, and
        // the lights are released last.
        CameraRenderScope::WaitForJobs(scope);
        scope.lightCullData = nullptr;
        CameraRenderScope::End(scope);
        for (LightSettings* light : lights)
            light->Release();
    }
    // A light with its pose; a spot shines along the pose's z axis.
    void AddLight(int32_t type, const Vector3& position, const Quaternion& rotation, float range, float angle)
    {
        LightSettings* light = LightSettings::Create(MemoryCategory(52));
        light->type = type;
        light->range = range;
        light->coneAngle = angle;
        light->worldPose.SetTR(position, rotation);
        // The inverse is stored next to the pose and does not follow it, so it has to be computed
        // again whenever the pose changes.
        light->worldPose.InvertAffine(light->inverseWorldPose);
        lights.push_back(light);
        // Create's reference is the one the destructor releases; this second one is for the
        // pointer stored in visibleLights.
        light->Retain();
        // Read before Append, so it is the slot the new light will get: 0 for the first. The
        // record refers to its light by this index.
        const int32_t index = int32_t(scope.visibleLights.entries.size());
        scope.visibleLights.Append().settings = light;
        ShadowCasterRecord record;
        InitShadowCasterRecord(record);
        record.lightIndex = index;
        scope.shadowRecords.PushBack(record);
    }
    int data = 0;
    CameraLightCullData camera;
    CameraRenderScope scope;
    std::vector<LightSettings*> lights;
};

} // namespace

// List 0 is left out of the module's input: the 15 boxes are the 10 + 0 + 5 + 0 of lists 1 to 4,
// and receivers are summed over the same lists. A receiver count taken before the scene cull
// finished would not match the final visible counts.
TEST(CasterCullingJobsTest, DirectionalShadowQueriesFollowTheSceneCull)
{
    JobQueueScope queue(4);
    FakeCullingModule module;
    FiveLists fiveLists({20, 10, 0, 5, 0});
    ShadowScope s(fiveLists, true);
    module.visible = {0, 1, 2, 3};
    module.shadowCandidates = {0, 1, 2, 3, 4};
    // A sun shining towards the camera, a second one from above.
    s.AddLight(kLightDirectional, Vector3(), Quaternion::Identity(), 0, 0);
    s.AddLight(kLightDirectional, Vector3(), AxisAngle(Vector3(1, 0, 0), -1.5707964f), 0, 0);
    ScheduleSceneCulling(s.scope, JobGroup{});
    ScheduleDirectionalShadowCasterCulling(2, s.scope.lists, s.scope);
    CameraRenderScope::WaitForJobs(s.scope);
    WaitForJobGroup(s.scope.sceneCullFence);
    EXPECT_EQ(module.shadowQueries.size(), 2u) << "one shadow query per record";
    EXPECT_EQ(module.queriesBeforeCompute, 0);
    int32_t visibleReceivers = 0;
    for (int32_t l = 1; l < kRendererListCount; ++l)
        visibleReceivers += s.scope.visible[l].count;
    EXPECT_EQ(module.lastReceiverCount, visibleReceivers) << "receivers are gathered after the scene cull";
    EXPECT_EQ(module.lastBoxCount, 15);
    for (const ShadowCasterRecord& record : s.scope.shadowRecords)
    {
        // List 2 is empty, so it can have no casters; list 0 can have at most the five candidates
        // the module offers.
        EXPECT_EQ(record.casters[2].count, 0);
        EXPECT_LE(record.casters[0].count, 5);
        EXPECT_EQ(record.moduleHandle != 0, true);
    }
}

// Occlusion is on and a light is present, so the missing casters are the only reason for the empty
// fence and for the module not being asked.
TEST(CasterCullingJobsTest, NoCastersInTheSceneScheduleNothing)
{
    JobQueueScope queue(2);
    FakeCullingModule module;
    FiveLists fiveLists({0, 0, 0, 0, 0});
    ShadowScope s(fiveLists, true);
    s.AddLight(kLightDirectional, Vector3(), Quaternion::Identity(), 0, 0);
    ScheduleDirectionalShadowCasterCulling(1, s.scope.lists, s.scope);
    EXPECT_TRUE(s.scope.shadowRecords[0].fence.IsEmpty());
    EXPECT_TRUE(module.shadowQueries.empty());
}

// The point light at z = -12 reaches 4 units. The first box is 2 away by its centre, the third has
// its nearest point about 2.1 away, and the second begins 17.5 away. The spot light has range
// enough for all three boxes, so only its direction can reject them.
TEST(CasterCullingJobsTest, LocalLightsKeepCandidatesInTheirRange)
{
    JobQueueScope queue(4);
    FiveLists fiveLists({0, 0, 0, 0, 0});
    fiveLists.scenes[1].Add(Vector3(0, 0, -10));
    fiveLists.scenes[1].Add(Vector3(0, 0, -30));
    fiveLists.scenes[1].Add(Vector3(2, 0, -10));
    ShadowScope s(fiveLists, false);
    // A point light reaching the first and third box; a spot light shining
    // along its +z, away from every box.
    s.AddLight(kLightPoint, Vector3(0, 0, -12), Quaternion::Identity(), 4.0f, 0);
    s.AddLight(kLightSpot, Vector3(0, 0, -5), Quaternion::Identity(), 50.0f, 30.0f);
    ScheduleSceneCulling(s.scope, JobGroup{});
    ScheduleLocalShadowCasterCulling(0, 2, s.scope);
    CameraRenderScope::WaitForJobs(s.scope);
    const ShadowCasterRecord& point = s.scope.shadowRecords[0];
    EXPECT_EQ(std::vector<int32_t>(point.casters[1].indices, point.casters[1].indices + point.casters[1].count),
              (std::vector<int32_t>{0, 2}));
    const ShadowCasterRecord& spot = s.scope.shadowRecords[1];
    for (const IndexArray& casters : spot.casters)
        EXPECT_EQ(casters.count, 0);
}
