// The per-camera tracker update runs in jobs: the spheres of all trackers are
// cut into slices of equal job capacity over at most 16 jobs, the jobs give
// the states that one pass over all of them gives, and a camera that culls
// with occlusion data asks the culling module's sphere query.
#include "gfx/camera/culling/SphereTrackers.h"

#include "CullingTestSupport.h"
#include "FakeCullingModule.h"
#include "app/GlobalJobQueue.h"
#include "app/ParallelJobs.h"
#include "gfx/camera/culling/CameraRenderScope.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{

struct TrackerJobQueue
{
    explicit TrackerJobQueue(int32_t workers) { StartBackgroundJobQueue("tracker test", "trackers", workers); }
    ~TrackerJobQueue() { ShutdownDefaultJobQueue(); }
};

// Trackers of random spheres around the test camera (which looks down -z),
// all with the same bands, each enabled.
struct TrackerSpheres
{
    TrackerSpheres(const std::vector<uint32_t>& counts, InstanceId camera)
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> xy(-60.0f, 60.0f), z(-120.0f, 20.0f), radius(0.1f, 3.0f);
        const float limits[] = {10.0f, 40.0f, 80.0f};
        for (uint32_t count : counts)
        {
            spheres.emplace_back();
            for (uint32_t i = 0; i < count; ++i)
                spheres.back().push_back(Vector4{xy(random), xy(random), z(random), radius(random)});
            trackers.push_back(std::make_unique<SphereVisibilityTracker>());
            SphereVisibilityTracker& tracker = *trackers.back();
            tracker.SetEnabled(true);
            tracker.SetWatchingCamera(camera);
            tracker.SetSpheres(SphereArrayRef{spheres.back().data(), count, -1});
            tracker.SetBandLimits(limits, 3);
            tracker.SetBandOrigin(Vector3(0, 0, 0));
        }
    }
    ~TrackerSpheres()
    {
        for (auto& tracker : trackers)
            tracker->SetEnabled(false);
    }
    std::vector<uint8_t> States() const
    {
        std::vector<uint8_t> all;
        for (const auto& tracker : trackers)
            all.insert(all.end(), tracker->GetCurrentStates(), tracker->GetCurrentStates() + tracker->GetSphereCount());
        return all;
    }
    void ClearStates()
    {
        for (auto& tracker : trackers)
            for (uint32_t i = 0; i < tracker->GetSphereCount(); ++i)
                tracker->GetCurrentStates()[i] = tracker->GetReportedStates()[i] = 0x55;
    }

    std::vector<std::vector<Vector4>> spheres;
    std::vector<std::unique_ptr<SphereVisibilityTracker>> trackers;
};

std::vector<uint8_t> UpdateOnce(TrackerSpheres& set, const CullingParameters& parameters, CameraRenderScope& scope)
{
    set.ClearStates();
    UpdateSphereTrackers(GetSphereTrackerSet(), parameters, 5, nullptr, scope);
    return set.States();
}

} // namespace

TEST(SphereTrackerJobs, SpheresAreCutIntoSlicesOfEqualJobCapacityOverAtMostSixteenJobs)
{
    struct Case
    {
        std::vector<uint32_t> counts;
        int32_t workers;
    };
    const Case cases[] = {
        {{1000}, 8}, {{400, 350, 250}, 3}, {{100, 0, 900}, 8}, {{1000}, 1}, {{30000, 40000, 30000}, 8}, {{1}, 8}};
    for (const Case& c : cases)
    {
        uint32_t total = 0;
        for (uint32_t n : c.counts)
            total += n;
        const int32_t jobs = ComputeJobCountForWorkers(int32_t(total), kSphereTrackerMinimumPerJob, c.workers);
        ASSERT_LE(jobs, kSphereTrackerMaximumJobs);
        // No more jobs than the elements allow at 256 a job.
        ASSERT_LE(jobs, int32_t((total + 255) / 256));
        SphereSliceTable table;
        ASSERT_TRUE(CutSphereSlices(c.counts.data(), int32_t(c.counts.size()), jobs, table)) << total;
        const uint32_t capacity = (total + uint32_t(jobs) - 1) / uint32_t(jobs);
        EXPECT_LE(table.jobCount, jobs);
        // Every job but the last is filled to the capacity; slices follow each other.
        int32_t nextSlice = 0;
        for (int32_t j = 0; j < table.jobCount; ++j)
        {
            EXPECT_EQ(table.jobs[j].firstSlice, nextSlice);
            uint32_t inJob = 0;
            for (int32_t s = table.jobs[j].firstSlice; s < table.jobs[j].firstSlice + table.jobs[j].sliceCount; ++s)
                inJob += table.slices[uint32_t(s)].count;
            if (j + 1 < table.jobCount)
                EXPECT_EQ(inJob, capacity) << "job " << j << " of " << total;
            else
                EXPECT_LE(inJob, capacity);
            nextSlice += table.jobs[j].sliceCount;
        }
        EXPECT_EQ(uint32_t(nextSlice), table.slices.size());
        // Each tracker's slices cover its spheres once, in order.
        for (uint32_t t = 0; t < c.counts.size(); ++t)
        {
            uint32_t covered = 0;
            for (int32_t s = table.firstSlice[t]; s < table.firstSlice[t] + table.sliceCount[t]; ++s)
            {
                EXPECT_EQ(table.owners[uint32_t(s)], int32_t(t));
                EXPECT_EQ(table.slices[uint32_t(s)].start, covered);
                covered += table.slices[uint32_t(s)].count;
            }
            EXPECT_EQ(covered, c.counts[t]);
        }
    }
    // A thousand spheres over eight workers: four jobs of 250.
    const uint32_t thousand[] = {1000};
    SphereSliceTable table;
    ASSERT_TRUE(CutSphereSlices(thousand, 1, ComputeJobCountForWorkers(1000, kSphereTrackerMinimumPerJob, 8), table));
    EXPECT_EQ(table.jobCount, 4);
    EXPECT_EQ(table.slices[3].start, 750u);
    // Nothing to cut.
    const uint32_t none[] = {0, 0};
    EXPECT_FALSE(CutSphereSlices(none, 2, 4, table));
}

TEST(SphereTrackerJobs, TheJobsGiveTheStatesOfOnePass)
{
    TrackerSpheres set({400, 350, 250}, 5);
    CullingParameters parameters;
    SetTestCameraPlanes(parameters);
    CameraRenderScope scope;
    // Without a job queue the update is one pass over all spheres on this thread.
    const std::vector<uint8_t> onePass = UpdateOnce(set, parameters, scope);
    int visible = 0, far = 0;
    for (uint8_t state : onePass)
    {
        visible += (state & kSphereVisibleBit) != 0;
        far += (state & kSphereBandMask) == 3;
        EXPECT_FALSE((state & kSphereVisibleBit) && (state & kSphereBandMask) == 3) << "beyond the last band";
    }
    EXPECT_GT(visible, 50);
    EXPECT_GT(far, 50);
    for (int32_t workers : {1, 3, 8})
    {
        TrackerJobQueue queue(workers);
        EXPECT_EQ(UpdateOnce(set, parameters, scope), onePass) << workers << " workers";
    }
}

TEST(SphereTrackerJobs, WithOcclusionDataTheCullingModulesSphereQueryDecides)
{
    TrackerJobQueue queue(4);
    FakeCullingModule module;
    TrackerSpheres set({700, 300}, 5);
    // Spheres 3, 10 and 650 of each tracker (the second has no 650) pass the query.
    module.visibleSpheres = {3, 10, 650};
    CullingParameters parameters;
    SetTestCameraPlanes(parameters);
    parameters.occlusion = 1;
    CameraRenderScope scope;
    scope.occlusionQuery = FakeCullingModule::kQueryHandle;
    scope.occlusionQuerySucceeded = 1;
    const std::vector<uint8_t> states = UpdateOnce(set, parameters, scope);
    EXPECT_GT(module.sphereCalls.load(), 0);
    EXPECT_EQ(module.lastContext.load(), &module);
    std::vector<int> shown;
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i] & kSphereVisibleBit)
            shown.push_back(int(i));
    // Those beyond the last band stay hidden whatever the query says.
    std::vector<int> expected;
    for (int i : {3, 10, 650, 700 + 3, 700 + 10})
        if ((states[size_t(i)] & kSphereBandMask) < 3)
            expected.push_back(i);
    EXPECT_GE(expected.size(), 2u);
    EXPECT_EQ(shown, expected);

    // A query that failed leaves the spheres to the camera's planes.
    module.sphereCalls = 0;
    scope.occlusionQuerySucceeded = 0;
    const std::vector<uint8_t> byPlanes = UpdateOnce(set, parameters, scope);
    EXPECT_EQ(module.sphereCalls.load(), 0);
    parameters.occlusion = 0;
    EXPECT_EQ(UpdateOnce(set, parameters, scope), byPlanes);
    scope.occlusionQuery = 0;
}
