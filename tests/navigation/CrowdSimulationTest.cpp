/*
 * Exercises CrowdSimulation from its bare slot tables up to whole crowds walking on a navigation
 * mesh. The table tests call Init and then allocate, grow and release slots without running an
 * update. The update tests build a flat mesh, hand it over with SetNavMesh, place members on it,
 * and read the order and ranges of the phases through an observer callback that is shared by the
 * whole process. The last test cuts a two-room level with Recast and follows fifty members to
 * their targets. Init has to come before SetNavMesh, and both before members are placed, because
 * placement asks the main query for the polygon under the member.
 */
#include "CrowdTestSupport.h"

#include "RecastTileFixture.h"
#include "app/GlobalJobQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

namespace
{

// ---- the object and its tables ----------------------------------------------------------------------

TEST(CrowdTablesTest, InitSetsLevelsFilterAndPathBufferAndRefusesNoCapacity)
{
    CrowdSimulation crowd;
    // A refused Init leaves the object usable, since the same crowd is initialised with 4 right
    // after.
    EXPECT_FALSE(crowd.Init(0));
    EXPECT_FALSE(crowd.Init(-3));
    ASSERT_TRUE(crowd.Init(4));
    for (int i = 0; i < kAvoidanceLevelCount; ++i)
    {
        const AvoidanceLevel& level = crowd.GetAvoidanceLevel(i);
        EXPECT_EQ(level.divisions, 7) << i;
        EXPECT_EQ(level.rings, 3) << i;
        EXPECT_EQ(level.depth, 3) << i;
        EXPECT_LT(level.velocityBias, 1.0f);
        EXPECT_GT(level.desiredVelocityWeight, 0.0f);
    }
    const AreaFilter* filter = crowd.GetDefaultFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->areaMask, 0xffffffffu);
    for (float cost : filter->areaCost)
        EXPECT_EQ(cost, 1.0f);
    EXPECT_EQ(crowd.GetPathBufferCapacity(), 32);
    EXPECT_EQ(crowd.GetMemberCapacity(), 4);
    EXPECT_EQ(crowd.GetObstacleCapacity(), 4);
    ASSERT_NE(crowd.GetGrid(), nullptr);
    // The grid holds eight items for each member slot and each obstacle slot, here (4 + 4) * 8 =
    // 64.
    EXPECT_EQ(crowd.GetGrid()->GetMaxItems(), (4 + 4) * 8);
}

TEST(CrowdTablesTest, HandlesCountUpTheTableDoublesAndTheLastFreedSlotComesFirst)
{
    CrowdSimulation crowd;
    ASSERT_TRUE(crowd.Init(4));
    // Five handles against a capacity of four, so the fifth allocation has to grow the table from
    // 4 to 8.
    CrowdHandle handles[5];
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(crowd.AllocateMemberSlot(handles[i]));
        EXPECT_EQ(handles[i], i);
    }
    EXPECT_EQ(crowd.GetMemberCapacity(), 8);
    EXPECT_EQ(crowd.GetGrid()->GetMaxItems(), (8 + 4) * 8) << "growth recreates the grid";
    // Releasing sets the passed handle to -1, so copies are released. The free slots then come
    // back last in, first out: 1 and 3 are released in that order, 3 is handed out before 1, and
    // only then slot 5, the first one that was never used.
    CrowdHandle h1 = handles[1], h3 = handles[3];
    crowd.ReleaseMemberSlot(h1);
    crowd.ReleaseMemberSlot(h3);
    EXPECT_EQ(h1, -1);
    EXPECT_EQ(h3, -1);
    CrowdHandle next;
    ASSERT_TRUE(crowd.AllocateMemberSlot(next));
    EXPECT_EQ(next, 3);
    ASSERT_TRUE(crowd.AllocateMemberSlot(next));
    EXPECT_EQ(next, 1);
    ASSERT_TRUE(crowd.AllocateMemberSlot(next));
    EXPECT_EQ(next, 5);
}

TEST(CrowdTablesTest, AFailedReallocationFailsTheGrowthAndAFailedGridKeepsTheOldOne)
{
    // Members, WaitingMembers, Filters, LinkTraversals, ActiveMembers: the
    // n-th reallocation of a growth is the n-th table.
    for (int table = 1; table <= 5; ++table)
    {
        CrowdSimulation crowd;
        ASSERT_TRUE(crowd.Init(2));
        // Installed after Init so that counting starts with the growth itself. The second argument
        // 0 lets every plain allocation through, which leaves the chosen reallocation as the only
        // failure.
        FailingAllocHooks::Install(table, 0);
        EXPECT_FALSE(crowd.GrowMembers(4)) << table;
        EXPECT_EQ(FailingAllocHooks::reallocCalls, table) << "stops at the first failure";
        FailingAllocHooks::Remove();
        // The capacity must stay at 2 even when tables before the failing one were already
        // enlarged, because it may only promise what every table can hold.
        EXPECT_EQ(crowd.GetMemberCapacity(), 2) << table;
        CrowdHandle h;
        ASSERT_TRUE(crowd.AllocateMemberSlot(h));
        ASSERT_TRUE(crowd.AllocateMemberSlot(h));
        // The third slot exceeds the capacity of 2 and so starts the growth again, this time with
        // the hooks removed, and it reaches 4.
        ASSERT_TRUE(crowd.AllocateMemberSlot(h)) << "the crowd stays usable";
        EXPECT_EQ(crowd.GetMemberCapacity(), 4);
    }
    CrowdSimulation crowd;
    ASSERT_TRUE(crowd.Init(2));
    const ProximityGrid* before = crowd.GetGrid();
    // No reallocation fails here, so the tables grow. The first plain allocation of the growth
    // belongs to the new grid, and its failure leaves the old grid in place, sized for two members
    // and two obstacles (32 items), while the member capacity is already 4.
    FailingAllocHooks::Install(0, 1);
    EXPECT_TRUE(crowd.GrowMembers(4)) << "a grid failure does not fail the growth";
    FailingAllocHooks::Remove();
    EXPECT_EQ(crowd.GetGrid(), before);
    EXPECT_EQ(crowd.GetGrid()->GetMaxItems(), (2 + 2) * 8);
    EXPECT_EQ(crowd.GetMemberCapacity(), 4);
    EXPECT_FALSE(crowd.GrowMembers(4)) << "not above the capacity";
    // With two obstacle slots, 10000 members would ask for (10000 + 2) * 8 = 80016 items, which is
    // above the cap.
    ASSERT_TRUE(crowd.GrowMembers(10000));
    EXPECT_EQ(crowd.GetGrid()->GetMaxItems(), 65535) << "the grid's cap";

    CrowdSimulation noFilter;
    FailingAllocHooks::Install(0, 1);
    EXPECT_FALSE(noFilter.Init(4)) << "the default filter could not be allocated";
    FailingAllocHooks::Remove();
    CrowdHandle h;
    EXPECT_FALSE(noFilter.AllocateMemberSlot(h));
    // The handle had no value before the call, so the -1 was written by the refused allocation.
    EXPECT_EQ(h, -1);
}

TEST(CrowdTablesTest, EntryPointsOfComponentsCheckTheirHandles)
{
    CrowdSimulation crowd;
    ASSERT_TRUE(crowd.Init(4));
    CrowdHandle member;
    ASSERT_TRUE(crowd.AllocateMemberSlot(member));
    CrowdHandle freed;
    ASSERT_TRUE(crowd.AllocateMemberSlot(freed));
    // The release below overwrites freed with -1, so its slot number is kept here to play the
    // stale handle.
    CrowdHandle keep = freed;
    crowd.ReleaseMemberSlot(freed);
    // One handle of each bad kind: below the range, one past the capacity of 4, far outside, and
    // inside the range but already released.
    for (CrowdHandle bad : {-1, 4, 1000, keep})
    {
        EXPECT_FALSE(crowd.IsMemberHandle(bad)) << bad;
        EXPECT_EQ(crowd.FindMember(bad), nullptr) << bad;
        CrowdHandle h = bad;
        // A refused release still resets the caller's handle to -1. For keep it must not put the
        // slot on the free chain a second time, or two later allocations could receive the same
        // slot.
        crowd.ReleaseMemberSlot(h);
        EXPECT_EQ(h, -1);
    }
    EXPECT_TRUE(crowd.IsMemberHandle(member));
    CrowdHandle next;
    ASSERT_TRUE(crowd.AllocateMemberSlot(next));
    EXPECT_EQ(next, keep) << "releasing bad handles left the free chain alone";

    CrowdHandle obstacle;
    ASSERT_TRUE(crowd.AddObstacle(obstacle));
    // Slot 2 lies within the capacity of 4 but was never handed out, so a range check alone would
    // not reject it.
    for (CrowdHandle bad : {-1, 4, 1000, 2})
    {
        EXPECT_FALSE(crowd.IsObstacleHandle(bad)) << bad;
        CrowdHandle h = bad;
        crowd.RemoveObstacle(h);
        EXPECT_EQ(h, -1);
    }
    CrowdHandle second;
    ASSERT_TRUE(crowd.AddObstacle(second));
    // Slot 1 follows slot 0, so the refused removals did not disturb the order in which obstacle
    // slots are given out.
    EXPECT_EQ(second, 1);
}

TEST(CrowdTablesTest, ObstaclesStartAsEmptyCapsulesAndDeriveWorldHalfExtents)
{
    CrowdSimulation crowd;
    ASSERT_TRUE(crowd.Init(1));
    CrowdHandle h;
    ASSERT_TRUE(crowd.AddObstacle(h));
    EXPECT_EQ(h, 0);
    EXPECT_EQ(crowd.GetObstacle(h).kind, kObstacleCapsule);
    EXPECT_EQ(crowd.GetObstacle(h).extents, Vector3::Zero);
    // Sine and cosine of 45 degrees, used to build the tilted axes.
    const float c = std::sqrt(0.5f);
    // The vectors a0 to a2 are the obstacle's own axes in world space. A box reaches along a world
    // axis by the sum of each half extent times the size of its axis there: turned 45 degrees, x
    // gets 1 * c + 3 * c = 4c. A capsule takes its radius from extents.x and its half height from
    // extents.y, and reaches by the radius plus its straight part along a1.
    struct Case
    {
        bool box;
        Vector3 extents, a0, a1, a2, expected;
    };
    const Case cases[] = {
        // Upright capsule radius 0.5, half height 2: length 1.5 along y.
        {false, {0.5f, 2.0f, 0.5f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 2.0f, 0.5f}},
        // Lying along x.
        {false, {0.5f, 2.0f, 0.25f}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {2.0f, 0.5f, 0.5f}},
        // Tilted 45 degrees about z: l = 1.5 spread over x and y.
        {false, {0.5f, 2.0f, 0.5f}, {c, -c, 0}, {c, c, 0}, {0, 0, 1}, {1.5f * c + 0.5f, 1.5f * c + 0.5f, 0.5f}},
        // A half height below the radius is a sphere.
        {false, {1.0f, 0.5f, 1.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1.0f, 1.0f, 1.0f}},
        {true, {1.0f, 2.0f, 3.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1.0f, 2.0f, 3.0f}},
        // Box turned 90 degrees about y: x and z swap.
        {true, {1.0f, 2.0f, 3.0f}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {3.0f, 2.0f, 1.0f}},
        // Box turned 45 degrees about y.
        {true, {1.0f, 2.0f, 3.0f}, {c, 0, -c}, {0, 1, 0}, {c, 0, c}, {4.0f * c, 2.0f, 4.0f * c}},
    };
    // All cases go through the same obstacle, so each call has to replace the kind and bounds left
    // by the one before.
    for (const Case& k : cases)
    {
        if (k.box)
            crowd.SetObstacleBox(h, k.extents, k.a0, k.a1, k.a2);
        else
            crowd.SetObstacleCapsule(h, k.extents, k.a0, k.a1, k.a2);
        const CrowdObstacle& o = crowd.GetObstacle(h);
        EXPECT_EQ(o.kind, k.box ? kObstacleBox : kObstacleCapsule);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(o.boundsHalfExtents[a], k.expected[a], 1e-5f) << k.box << " axis " << a;
    }
    crowd.SetObstaclePose(h, {1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(crowd.GetObstacle(h).position, Vector3(1, 2, 3));
    EXPECT_EQ(crowd.GetObstacle(h).velocity, Vector3(4, 5, 6));
    CrowdHandle second;
    ASSERT_TRUE(crowd.AddObstacle(second));
    EXPECT_EQ(second, 1);
    // Init(1) made room for one obstacle, so the second one made the table grow.
    EXPECT_EQ(crowd.GetObstacleCapacity(), 2);
    crowd.RemoveObstacle(h);
    EXPECT_EQ(h, -1);
    // The slot is read by number because the removal has already set h to -1.
    EXPECT_EQ(crowd.GetObstacle(0).kind, kObstacleFree);
    ASSERT_TRUE(crowd.AddObstacle(h));
    EXPECT_EQ(h, 0) << "the removed slot comes back first";
}

TEST(CrowdTablesTest, SetNavMeshSizesTheQueriesAndThePlacementBox)
{
    TestTileMesh world;
    ASSERT_TRUE(world.AddGrid(4));
    CrowdSimulation crowd;
    ASSERT_TRUE(crowd.Init(4));
    ASSERT_TRUE(crowd.SetNavMesh(&world.mesh, nullptr, 0.5f, 4096));
    ASSERT_NE(crowd.GetMainQuery(), nullptr);
    // The main query does not take the whole node budget: 4096 gives it 512 nodes, while the
    // budget of 300 further down gives it 300. The query for path requests gets the full 4096.
    EXPECT_EQ(crowd.GetMainQuery()->getNodePool()->getMaxNodes(), 512);
    EXPECT_EQ(crowd.GetRequests().GetNodeBudget(), 4096);
    EXPECT_EQ(crowd.GetRequests().GetQuery()->getNodePool()->getMaxNodes(), 4096);
    for (int i = 0; i < kCrowdQueryPoolSize; ++i)
    {
        ASSERT_NE(crowd.GetPoolQuery(i), nullptr) << i;
        EXPECT_EQ(crowd.GetPoolQuery(i)->getNodePool()->getMaxNodes(), 500);
    }
    // The placement box derives from the 0.5 passed to SetNavMesh: twice that value sideways, and
    // that value times the vertical factor in height.
    EXPECT_EQ(crowd.GetPlacementExtents()[0], 1.0f);
    EXPECT_EQ(crowd.GetPlacementExtents()[1], 0.5f * kCrowdPlacementVerticalFactor);
    EXPECT_EQ(crowd.GetPlacementExtents()[2], 1.0f);
    ASSERT_TRUE(crowd.SetNavMesh(&world.mesh, nullptr, 0.5f, 300));
    EXPECT_EQ(crowd.GetMainQuery()->getNodePool()->getMaxNodes(), 300);
    // A node budget of zero is refused even though the same crowd already has a mesh.
    EXPECT_FALSE(crowd.SetNavMesh(&world.mesh, nullptr, 0.5f, 0));
}

// ---- update phases and jobs -----------------------------------------------------------------------------

TEST(CrowdJobsTest, JobCountsAndRanges)
{
    struct Case
    {
        int32_t members, workers, jobs;
    };
    // The counts fit about 50 members to a job: 49 give one job, 100 give two, 160 give three. Few
    // workers lower the result, as 1000 members with one worker get 8 instead of 20, and 16 is the
    // ceiling. Without workers or without members the answer is still one job.
    const Case cases[] = {{49, 3, 1},   {2000, 0, 1}, {2000, 3, 16}, {160, 1, 3}, {160, 7, 3},
                          {1000, 1, 8}, {100, 15, 2}, {0, 3, 1},     {5000, 127, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(ComputeCrowdJobCount(c.members, c.workers), c.jobs) << c.members << " " << c.workers;

    std::vector<int32_t> active(160);
    // The split works on the list of active indices alone, so the other two pointers can stay
    // null.
    const CrowdMemberView view = {nullptr, nullptr, active.data(), 160};
    CrowdJobRange ranges[kCrowdMaxJobs];
    SplitCrowdRanges(view, ranges, 3);
    EXPECT_EQ(ranges[0].count, 53);
    EXPECT_EQ(ranges[1].count, 53);
    EXPECT_EQ(ranges[2].count, 54);
    EXPECT_EQ(ranges[1].first, active.data() + 53);
    EXPECT_EQ(ranges[2].first, active.data() + 106);
    // The counts sit around the 16 ranges on purpose. Sizes may only stay equal or rise by one
    // from range to range, so the remainder ends up at the back. With 15 members the first range
    // has to be empty, since 16 filled ranges would need at least 16 members.
    for (int32_t n : {1, 15, 17, 999, 2000})
    {
        std::vector<int32_t> list{};
        list.resize(size_t(n));
        const CrowdMemberView v = {nullptr, nullptr, list.data(), n};
        SplitCrowdRanges(v, ranges, 16);
        int32_t total = 0;
        for (int r = 0; r < 16; ++r)
        {
            // Each range starts exactly where the previous one ended, so no member is skipped or
            // handled twice.
            EXPECT_EQ(ranges[r].first, list.data() + total);
            total += ranges[r].count;
            if (r > 0)
            {
                EXPECT_TRUE(ranges[r].count == ranges[r - 1].count || ranges[r].count == ranges[r - 1].count + 1)
                    << n << " range " << r;
            }
        }
        EXPECT_EQ(total, n);
    }
}

// One observer call: the row that ran, its job number (-1 for a row that is not split), and the
// stretch of the active list it covered.
struct PhaseRecord
{
    int row, job;
    int32_t first, count;
    bool mainThread;
};

// Collects the observer calls of an update. The constructing thread counts as the main thread, so
// a recorder has to be created on the thread that calls Update.
struct PhaseRecorder
{
    std::mutex lock;
    std::vector<PhaseRecord> records;
    std::thread::id mainThread = std::this_thread::get_id();

    // Static because the observer is a plain function with a user pointer, through which the
    // recorder comes back. Jobs of one row can report from several workers at once, hence the lock
    // around the push.
    static void Observe(int row, int job, int32_t first, int32_t count, void* user)
    {
        auto* self = static_cast<PhaseRecorder*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->records.push_back({row, job, first, count, std::this_thread::get_id() == self->mainThread});
    }
};

// A running job queue with the given workers for one test; none for 0.
struct WorkerScope
{
    explicit WorkerScope(int workers)
    {
        if (workers > 0)
            StartBackgroundJobQueue("Crowd test jobs", "Crowd worker", workers);
    }
    ~WorkerScope()
    {
        // With 0 workers nothing was started, so a shutdown is only due when a queue is running.
        if (IsJobQueueRunning())
            ShutdownDefaultJobQueue();
    }
};

class CrowdUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.AddGrid(40));
        // Init comes before SetNavMesh, and the grid tile is added first so that the queries start
        // on a filled mesh.
        ASSERT_TRUE(crowd.Init(4));
        ASSERT_TRUE(crowd.SetNavMesh(&world.mesh, nullptr, 0.5f, 4096));
    }
    // The observer is global and points at a recorder local to the test body. Clearing it here
    // also covers a test that ends early, so the next one cannot report into a dead recorder.
    void TearDown() override { SetCrowdPhaseObserver(nullptr, nullptr); }
    // n members in a block of rows, every one sent to the mirrored place.
    void AddBlock(int n, float spacing = 1.1f)
    {
        for (int i = 0; i < n; ++i)
        {
            const Vector3 at(2.0f + float(i % 16) * spacing * 2.0f, 0.0f, 2.0f + float(i / 16) * spacing);
            const CrowdHandle h = AddTestMember(crowd, at, TestMemberParams());
            ASSERT_GE(h, 0);
            ASSERT_TRUE(crowd.RequestMoveTarget(h, {38.0f - at.x, 0.0f, 38.0f - at.z}));
        }
    }
    // Declared before the crowd and therefore destroyed after it, because the crowd works on this
    // mesh.
    TestTileMesh world;
    CrowdSimulation crowd;
};

TEST_F(CrowdUpdateTest, WithoutActiveMembersOnlyTheLinksInUseAreEmptied)
{
    const CrowdHandle h = AddTestMember(crowd, {5, 0, 5}, TestMemberParams());
    // The link number is written by hand, so no member has to walk onto a link. The first update
    // should collect it from the active member.
    crowd.GetLinkTraversal(h).link = 77;
    crowd.Update(0.1f);
    EXPECT_TRUE(crowd.IsLinkInUse(77));
    CrowdHandle obstacle;
    ASSERT_TRUE(crowd.AddObstacle(obstacle));
    // Without flags the member no longer counts as active, although its slot was not released.
    crowd.GetMember(h).flags = 0;
    PhaseRecorder recorder;
    // Installed only for the second update, so an empty record list proves that this update ran no
    // row.
    SetCrowdPhaseObserver(&PhaseRecorder::Observe, &recorder);
    crowd.Update(0.1f);
    EXPECT_FALSE(crowd.IsLinkInUse(77));
    EXPECT_EQ(crowd.GetLinksInUseCount(), 0);
    EXPECT_EQ(crowd.GetActiveMemberCount(), 0);
    EXPECT_EQ(crowd.GetActiveObstacleCount(), 0) << "obstacles are not gathered";
    EXPECT_TRUE(recorder.records.empty());
}

TEST_F(CrowdUpdateTest, TheNineRowsRunInOrderWithJobsOverTheirRanges)
{
    for (int workers : {0, 1, 3})
    {
        // Declared before the crowd, so the crowd is destroyed while the job queue still runs.
        WorkerScope scope(workers);
        CrowdSimulation local;
        ASSERT_TRUE(local.Init(4));
        ASSERT_TRUE(local.SetNavMesh(&world.mesh, nullptr, 0.5f, 4096));
        for (int i = 0; i < 160; ++i)
            ASSERT_GE(AddTestMember(local, {1.0f + float(i % 38), 0.0f, 1.0f + float(i / 38)}, TestMemberParams()),
                      0);
        PhaseRecorder recorder;
        SetCrowdPhaseObserver(&PhaseRecorder::Observe, &recorder);
        local.Update(0.1f);
        SetCrowdPhaseObserver(nullptr, nullptr);
        // 160 members make three jobs with one worker as well as with three. Without a queue the
        // whole list is one job.
        const int jobs = workers == 0 ? 1 : 3;
        const int32_t firsts[3] = {0, 53, 106}, counts[3] = {53, 53, 54};
        std::vector<PhaseRecord> records = recorder.records;
        // Six rows are split into jobs and three run whole on the main thread: 6 * 3 + 3 = 21
        // records with workers, 9 without. It has to be an assertion because the loop below
        // indexes the records by these counts.
        ASSERT_EQ(records.size(), size_t(6 * jobs + 3)) << workers;
        size_t at = 0;
        for (int row = 1; row <= 9; ++row)
        {
            const bool onMain = row == 2 || row == 6 || row == 8;
            if (onMain)
            {
                EXPECT_EQ(records[at].row, row);
                EXPECT_EQ(records[at].job, -1);
                EXPECT_TRUE(records[at].mainThread);
                EXPECT_EQ(records[at].count, 160);
                ++at;
                continue;
            }
            // Jobs of one row may finish in any order, so they are ticked off by number. The rows
            // themselves must not mix: all records of a row lie together, which shows that a row
            // ends before the next one starts.
            std::vector<bool> seen(size_t(jobs), false);
            for (int k = 0; k < jobs; ++k, ++at)
            {
                ASSERT_EQ(records[at].row, row) << "workers " << workers << " row " << row;
                const int job = records[at].job;
                ASSERT_TRUE(job >= 0 && job < jobs);
                seen[size_t(job)] = true;
                if (jobs == 3)
                {
                    EXPECT_EQ(records[at].first, firsts[job]);
                    EXPECT_EQ(records[at].count, counts[job]);
                }
                else
                    EXPECT_EQ(records[at].count, 160);
            }
            for (bool s : seen)
                EXPECT_TRUE(s);
        }
    }
}

// Jobs of one phase never see each other's writes: any job count gives the
// same positions, bit for bit.
TEST_F(CrowdUpdateTest, ResultsDoNotDependOnTheJobCount)
{
    // The checks inside are EXPECT only, because ASSERT returns without a value and cannot be used
    // in a lambda that returns the positions.
    auto run = [&](int workers, int32_t jobs)
    {
        WorkerScope scope(workers);
        CrowdSimulation local;
        EXPECT_TRUE(local.Init(4));
        EXPECT_TRUE(local.SetNavMesh(&world.mesh, nullptr, 0.5f, 4096));
        local.SetPathIterationsPerUpdate(20000);
        std::vector<CrowdHandle> handles;
        for (int i = 0; i < 200; ++i)
        {
            const Vector3 at(1.5f + float(i % 20) * 1.1f, 0.0f, 1.5f + float(i / 20) * 1.1f);
            // Speeds from 1.5 to 2.3 and three priorities make the members overtake and push one
            // another unevenly, and the mirrored targets send them through the same middle. A
            // result that depended on the order of the jobs would show up there.
            const CrowdHandle h = AddTestMember(local, at, TestMemberParams(0.4f, 1.5f + float(i % 5) * 0.2f));
            local.GetMember(h).params.priority = uint8_t(i % 3);
            local.RequestMoveTarget(h, {38.5f - at.x, 0.0f, 38.5f - at.z});
            handles.push_back(h);
        }
        // Neighbours by hand: the members before and after in the list,
        // numbered by place among the active members.
        for (int i = 0; i < 200; ++i)
        {
            CrowdMember& m = local.GetMember(handles[size_t(i)]);
            m.neighbourCount = 0;
            // The block is 20 wide, so 19, 20 and 21 reach the rows before and after. At a row's
            // edge the offset lands on the far end of another row, as member 20 gets 19. That does
            // no harm, since every run uses the same lists.
            for (int d : {-21, -20, -19, -1, 1, 19, 20, 21})
                if (i + d >= 0 && i + d < 200)
                    m.neighbours[m.neighbourCount++] = {i + d, 0.0f};
        }
        local.SetJobCountOverride(jobs);
        for (int frame = 0; frame < 100; ++frame)
        {
            local.Update(1.0f / 30.0f);
            // The neighbour step of this stage keeps the lists; failures clear them.
            for (int i = 0; i < 200; ++i)
            {
                CrowdMember& m = local.GetMember(handles[size_t(i)]);
                if (m.neighbourCount == 0)
                    for (int d : {-20, -1, 1, 20})
                        if (i + d >= 0 && i + d < 200)
                            m.neighbours[m.neighbourCount++] = {i + d, 0.0f};
            }
        }
        std::vector<Vector3> positions;
        for (CrowdHandle h : handles)
            positions.push_back(local.GetMember(h).position);
        return positions;
    };
    // The first two runs have the same three workers and differ only in the forced job count; the
    // third has no job queue at all.
    const std::vector<Vector3> one = run(3, 1);
    const std::vector<Vector3> sixteen = run(3, 16);
    const std::vector<Vector3> alone = run(0, 0);
    ASSERT_EQ(one.size(), 200u);
    int moved = 0;
    for (size_t i = 0; i < one.size(); ++i)
    {
        // Compares bytes instead of values, so even 0 against -0 would count as a difference.
        EXPECT_EQ(std::memcmp(&one[i], &sixteen[i], sizeof(Vector3)), 0) << i;
        EXPECT_EQ(std::memcmp(&one[i], &alone[i], sizeof(Vector3)), 0) << i;
        const Vector3 start(1.5f + float(i % 20) * 1.1f, 0.0f, 1.5f + float(i / 20) * 1.1f);
        // The starting place is rebuilt with the formula used in run, and each member more than 1
        // away from it adds one. Without this count, runs in which nobody moved would pass the
        // comparison.
        moved += (one[i] - start).Magnitude() > 1.0f;
    }
    EXPECT_GT(moved, 150) << "the members walked";
}

// A level built by Recast: two rooms joined by a doorway in the wall
// between them. Every member walks from the first room into the second.
TEST(CrowdWalkTest, FiftyMembersWalkThroughTheDoorwayAndStayOnTheMesh)
{
    std::vector<float> verts;
    std::vector<int> tris;
    auto rectangle = [&](float x0, float z0, float x1, float z1)
    {
        const int base = int(verts.size() / 3);
        const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
        for (const auto& c : corners)
            verts.insert(verts.end(), {c[0], 0.0f, c[1]});
        // Two triangles along the diagonal from corner 0 to corner 2, wound so that their normals
        // point up. Recast judges walkable ground by the normal, so the opposite winding would
        // leave no floor.
        tris.insert(tris.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    };
    rectangle(0.0f, 0.0f, 20.0f, 9.5f);
    // The wall is simply missing floor between z 9.5 and 10.5, and this strip, 3 wide, is the only
    // bridge across it.
    rectangle(8.5f, 9.5f, 11.5f, 10.5f);
    rectangle(0.0f, 10.5f, 20.0f, 20.0f);
    TestTileMesh world;
    const dtTileDescription tile = BuildRecastTile(verts, tris, 0, 0, 20.0f, 0.25f);
    ASSERT_GE(tile.polys.size(), 3u);
    ASSERT_TRUE(world.Add(tile, 20.0f));

    WorkerScope workers(3);
    CrowdSimulation crowd;
    ASSERT_TRUE(crowd.Init(4));
    ASSERT_TRUE(crowd.SetNavMesh(&world.mesh, nullptr, 0.5f, 4096));
    std::vector<CrowdHandle> handles;
    std::vector<Vector3> targets;
    for (int i = 0; i < 50; ++i)
    {
        // Ten columns 1.8 apart and five rows 1.5 apart. Each target has the x of its start, so
        // the outer members must go in to the doorway and back out again.
        const float x = 1.5f + float(i % 10) * 1.8f, row = float(i / 10);
        CrowdMemberParams params = TestMemberParams(0.3f, 2.5f);
        // The same 0.3 is the tolerance of the final check: a member may stop that far from its
        // target and still counts as arrived.
        params.stoppingDistance = 0.3f;
        const CrowdHandle h = AddTestMember(crowd, {x, 0.0f, 1.0f + row * 1.5f}, params);
        ASSERT_GE(h, 0);
        const Vector3 target(x, 0.0f, 12.0f + row * 1.5f);
        ASSERT_TRUE(crowd.RequestMoveTarget(h, target)) << i;
        handles.push_back(h);
        targets.push_back(target);
    }
    // A separate small query, so looking under the members does not touch the queries the crowd
    // works with.
    dtNavMeshQuery probe;
    ASSERT_EQ(probe.init(&world.mesh, 64), DT_SUCCESS);
    // Only 0.05 to the sides, so a polygon nearby does not count as ground under the member. The
    // height gets 0.5 because the built mesh need not lie exactly at y 0.
    const float extents[3] = {0.05f, 0.5f, 0.05f};
    int offMesh = 0;
    // 900 frames of 1/30 second are 30 seconds, in which a member at speed 2.5 could cover 75
    // units, so there is time to queue at the doorway.
    for (int frame = 0; frame < 900; ++frame)
    {
        crowd.Update(1.0f / 30.0f);
        for (CrowdHandle h : handles)
        {
            dtPolyRef under = 0;
            probe.findNearestPoly(&crowd.GetMember(h).position.x, extents, nullptr, &under, nullptr);
            // Checked after every frame, so a member that leaves the mesh for a moment and comes
            // back is counted too.
            offMesh += under == 0;
        }
    }
    EXPECT_EQ(offMesh, 0) << "no member left the mesh";
    for (size_t i = 0; i < handles.size(); ++i)
    {
        const Vector3 at = crowd.GetMember(handles[i]).position;
        // Measured in the ground plane only, since the mesh height may differ from the target's y
        // of 0.
        const float dx = at.x - targets[i].x, dz = at.z - targets[i].z;
        EXPECT_LE(std::sqrt(dx * dx + dz * dz), 0.3f) << "member " << i << " at " << at.x << ", " << at.z;
    }
}

} // namespace
