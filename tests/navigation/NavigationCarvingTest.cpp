#include "NavigationComponentTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "core/memory/MemoryManager.h"
#include "navigation/DetourAlloc.h"
#include "navigation/NavigationCarving.h"
#include "navigation/NavigationObstacle.h"
#include "support/ActiveMemoryManager.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace
{

// What the stand-in rebuild does for a tile.
enum class RebuildAnswer
{
    Restore,     // RestoreLoaded
    Fail,        // Failed
    CarvedAway,  // Rebuilt without a blob
    Copy,        // Rebuilt with a copy of the loaded blob
    Refused,     // Rebuilt with a blob the mesh refuses
};

// One recorded call: the tile coordinates from the blob's header and the shape centres in the
// order the job passed them, which is what the sorting test compares.
struct RebuildCall
{
    int32_t x, y;
    std::vector<Vector3> centres;
};

// Records every call; by default a tile with shapes is rebuilt (as a copy)
// and one without is restored.
struct FakeRebuild
{
    // Guards calls and the lookup in answers, as jobs may enter Rebuild from several workers at
    // once. The tests touch both without it, so they may do so only while no batch is running.
    static std::mutex lock;
    static std::vector<RebuildCall> calls;
    // Answers that replace the default, by tile x and y. The key holds no surface id, so equal
    // coordinates in two surfaces would share an entry.
    static std::map<std::pair<int32_t, int32_t>, RebuildAnswer> answers;
    // Read outside the lock, so change it only while no job runs.
    static int delayMilliseconds;

    // Answers in place of a real rebuild and ignores the three trailing floats. Blobs come from
    // dtAlloc because Detour releases tile data it owns with the matching dtFree.
    static int32_t Rebuild(uint8_t** result, int32_t* resultSize, const uint8_t* blob, int32_t blobSize,
                           int32_t shapeCount, const CarveShape* shapes, float, float, float)
    {
        // Sleeps before taking the lock, so slow calls on several workers overlap instead of
        // queueing behind one another.
        if (delayMilliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds));
        // The tile's coordinates are not among the arguments; they are read from the Detour header
        // at the start of the blob.
        const auto* header = reinterpret_cast<const dtMeshHeader*>(blob);
        RebuildAnswer answer = shapeCount > 0 ? RebuildAnswer::Copy : RebuildAnswer::Restore;
        {
            std::lock_guard<std::mutex> guard(lock);
            RebuildCall call{header->x, header->y, {}};
            for (int32_t i = 0; i < shapeCount; ++i)
                call.centres.push_back(shapes[i].centre);
            calls.push_back(call);
            auto found = answers.find({header->x, header->y});
            if (found != answers.end())
                answer = found->second;
        }
        *result = nullptr;
        *resultSize = 0;
        // Both outputs are cleared by now, so CarvedAway reports a rebuilt tile with no blob, and
        // Restore and Fail leave the caller nothing to free.
        switch (answer)
        {
        case RebuildAnswer::Restore: return kTileCarveRestoreLoaded;
        case RebuildAnswer::Fail: return kTileCarveFailed;
        case RebuildAnswer::CarvedAway: return kTileCarveRebuilt;
        case RebuildAnswer::Copy:
            *result = static_cast<uint8_t*>(dtAlloc(uint32_t(blobSize)));
            std::memcpy(*result, blob, size_t(blobSize));
            *resultSize = blobSize;
            return kTileCarveRebuilt;
        case RebuildAnswer::Refused:
            *result = static_cast<uint8_t*>(dtAlloc(64));
            // Zeroed bytes lack the magic number Detour checks in a tile header, so adding this
            // blob to the mesh fails.
            std::memset(*result, 0, 64);
            *resultSize = 64;
            return kTileCarveRebuilt;
        }
        // Reached only if answer holds a value outside the enum; it gives every path a status to
        // return.
        return kTileCarveFailed;
    }
};

std::mutex FakeRebuild::lock;
std::vector<RebuildCall> FakeRebuild::calls;
std::map<std::pair<int32_t, int32_t>, RebuildAnswer> FakeRebuild::answers;
int FakeRebuild::delayMilliseconds = 0;

class NavigationCarvingTest : public NavigationComponentTest
{
protected:
    void SetUp() override
    {
        NavigationComponentTest::SetUp();
        // Static members outlive a test, so calls left by the one before would spoil the counts
        // and indices checked here.
        FakeRebuild::calls.clear();
        FakeRebuild::answers.clear();
        FakeRebuild::delayMilliseconds = 0;
        NavigationCarving::SetTileRebuildFunction(&FakeRebuild::Rebuild);
    }
    void TearDown() override
    {
        // The function is set for the whole class, not for one object, so it would still be in
        // place for tests of other fixtures.
        NavigationCarving::SetTileRebuildFunction(nullptr);
        NavigationComponentTest::TearDown();
    }

    // A resting carving box of half size (0.5, 1, 0.5) around the position.
    NavigationObstacle* Box(const Vector3& position, Entity** entityOut = nullptr)
    {
        auto* obstacle = MakeOn<NavigationObstacle>(position, entityOut);
        obstacle->SetShape(kObstacleShapeBox);
        obstacle->SetHalfExtents({0.5f, 1, 0.5f});
        obstacle->SetCenter({0, 0, 0});
        obstacle->SetCarve(true);
        return obstacle;
    }
    // A new carve version, as the obstacle's own update gives after a change.
    static void Bump(NavigationObstacle* obstacle)
    {
        // The centre keeps its value; setting it again and then running Update is enough to make
        // CollectJobs look at the slot afresh. Tests that move an entity need this as well, since
        // the move alone gives no new version.
        obstacle->SetCenter({0, 0, 0});
        obstacle->Update(0.0f);
    }
    // Sums up each job as its tile x and its number of shapes. Tile y is dropped, so use it only
    // with meshes of a single row.
    static std::vector<std::pair<int32_t, uint32_t>> JobTiles(const NavigationCarving& carving)
    {
        std::vector<std::pair<int32_t, uint32_t>> out;
        for (const TileCarveJob& job : carving.GetJobs())
            out.push_back({job.tileX, job.shapes.size()});
        return out;
    }
    // Null means that there is no mesh or no tile at that place, which lets tests tell a removed
    // tile from a replaced one. The data id picks the surface, as tiles of several surfaces share
    // one mesh.
    const dtMeshTile* TileAt(int32_t x, int32_t y = 0, int32_t dataId = 1) const
    {
        const dtNavMesh* mesh = manager->GetTileMesh();
        const dtTileRef ref = mesh ? mesh->getTileRefAt(uint32_t(dataId), x, y) : 0;
        return ref ? mesh->getTileByRef(ref) : nullptr;
    }
};

using Tiles = std::vector<std::pair<int32_t, uint32_t>>;

TEST_F(NavigationCarvingTest, SlotsReuseTheLastFreedIndexAndRemovalQueuesTheCarvedBounds)
{
    NavigationCarving carving;
    // A made-up address, never to be dereferenced. It serves because this test only adds, removes
    // and reads slots and does not collect, which would need the obstacle's shape.
    auto* a = reinterpret_cast<NavigationObstacle*>(uintptr_t(0x10));
    int32_t h[5] = {-1, -1, -1, -1, -1};
    for (int i = 0; i < 3; ++i)
    {
        carving.AddObstacle(a, &h[i]);
        EXPECT_EQ(h[i], i) << "appended";
    }
    const CarveSlot& fresh = carving.GetSlots()[0];
    EXPECT_EQ(fresh.version, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.shape.kind, 0);
    EXPECT_EQ(fresh.shape.extents, Vector3(0, 0, 0));
    EXPECT_GT(fresh.carvedMin.x, fresh.carvedMax.x) << "never carved: an empty box";

    // Index 1 is freed before 0, so the next adds must get 0, then 1, and only then a new slot, 3,
    // behind the untouched slot 2.
    carving.RemoveObstacle(&h[1]);
    carving.RemoveObstacle(&h[0]);
    EXPECT_EQ(h[0], -1);
    EXPECT_EQ(h[1], -1);
    EXPECT_EQ(carving.GetObstacle(1), nullptr);
    // Neither slot was ever carved, yet each removal queues its bounds, here the empty box.
    EXPECT_EQ(carving.GetDirtyBounds().size(), 2u);
    ASSERT_EQ(carving.GetFreeSlots().size(), 2u);
    // The free list is a stack: the last freed comes back first.
    carving.AddObstacle(a, &h[3]);
    EXPECT_EQ(h[3], 0);
    carving.AddObstacle(a, &h[4]);
    EXPECT_EQ(h[4], 1);
    carving.AddObstacle(a, &h[0]);
    EXPECT_EQ(h[0], 3);
    // The first removal left this handle at -1, so the call has to do nothing. Freeing slot 1
    // again would put it on the free list while it is in use, and two obstacles could end up
    // sharing it.
    carving.RemoveObstacle(&h[1]);
    EXPECT_EQ(h[1], -1) << "a handle already freed stays freed";
    EXPECT_EQ(carving.GetFreeSlots().size(), 0u);
}

// Marking a surface twice keeps one waiting entry, and with no shape and no dirty region
// CollectJobs leaves it waiting instead of counting it as done.
TEST_F(NavigationCarvingTest, WithoutCarvingOrDirtyRegionsAnAddedSurfaceWaits)
{
    LoadMesh();
    // Separate from the manager's own carver, so the surface has to be announced to it by hand.
    NavigationCarving carving;
    carving.MarkSurfaceAdded(1);
    carving.MarkSurfaceAdded(1);
    carving.CollectJobs();
    carving.ScheduleJobs();
    EXPECT_TRUE(carving.GetJobs().empty());
    EXPECT_TRUE(carving.IsSurfaceWaiting(1));
    EXPECT_EQ(carving.GetWaitingSurfaceCount(), 1u);
    EXPECT_TRUE(carving.GetJobFence().IsEmpty()) << "nothing scheduled";
    EXPECT_TRUE(FakeRebuild::calls.empty());
}

TEST_F(NavigationCarvingTest, ChangedVersionsCarveTheirOldAndNewRegionsAndUnchangedOnesNothing)
{
    // Tiles are 8 units wide, so x 4 lies in tile 0 and x 12 in tile 1.
    LoadMesh({{0, 0}, {1, 0}});
    NavigationCarving carving;
    Entity* entity = nullptr;
    NavigationObstacle* obstacle = Box({4, 0, 4}, &entity);
    int32_t handle = -1;
    carving.AddObstacle(obstacle, &handle);
    // A fresh surface: only its tiles under live shapes.
    carving.MarkSurfaceAdded(1);
    carving.CollectJobs();
    EXPECT_EQ(JobTiles(carving), (Tiles{{0, 1}}));
    EXPECT_TRUE(carving.GetDirtyBounds().empty()) << "a slot never carved queues no region";
    EXPECT_FALSE(carving.IsSurfaceWaiting(1));
    // The result entry exists from collection on and holds no blob until its job has run.
    ASSERT_EQ(carving.GetResults().size(), 1u);
    EXPECT_EQ(carving.GetResults()[0].tileData, nullptr);
    // The centre (4, 0, 4) less the half size (0.5, 1, 0.5). The carved region is recorded while
    // collecting, before any result is applied, and is what a later change queues as the old
    // region.
    EXPECT_EQ(carving.GetSlots()[0].carvedMin, Vector3(3.5f, -1, 3.5f));
    carving.ScheduleJobs();
    carving.ApplyResults();
    EXPECT_TRUE(carving.GetJobs().empty());
    // Capacity and not just size: applying gives the array's memory back.
    EXPECT_EQ(carving.GetResults().capacity(), 0u);

    // Moved, but no new version: nothing.
    TransformOf(entity)->SetLocalPosition({12, 0, 4});
    carving.CollectJobs();
    EXPECT_TRUE(carving.GetJobs().empty());

    // A new version: the old region's tile loses its shape, the new one gets it.
    Bump(obstacle);
    carving.CollectJobs();
    EXPECT_EQ(JobTiles(carving), (Tiles{{0, 0}, {1, 1}}));
    carving.ScheduleJobs();
    carving.ApplyResults();
    // One call came from the first batch and two from the second, the last of them for tile 1 with
    // the shape at its new centre.
    ASSERT_EQ(FakeRebuild::calls.size(), 3u);
    EXPECT_EQ(FakeRebuild::calls[2].centres, (std::vector<Vector3>{{12, 0, 4}}));

    // Stopping carving gives every tile under the last bounds a job without it.
    carving.RemoveObstacle(&handle);
    carving.CollectJobs();
    EXPECT_EQ(JobTiles(carving), (Tiles{{1, 0}}));
    carving.ScheduleJobs();
    carving.ApplyResults();
}

TEST_F(NavigationCarvingTest, TheTileBoxWidensByTheMarginSidewaysAndTheAgentHeightUpwards)
{
    // The tile spans x and z 0 .. 8, y −1 .. 1; radius 0.5 gives a margin of 0.75, agent height 2.
    LoadMesh();
    const float margin = 0.5f * kCarveMarginFactor;
    // The box reaches 1 up and down and 0.5 sideways, so each position is a limit shifted by that.
    // At y -2 its top is at -1, the tile's lowest point; at y 1 + 2 + 1 = 4 its bottom is at 3,
    // the tile's top plus the agent height. Sideways, 8 + 0.75 + 0.5 = 9.25 puts its near face at
    // 8.75. Touching counts as overlap, and 0.01 further does not.
    const struct
    {
        const char* what;
        Vector3 position;
        bool job;
    } cases[] = {
        {"just below the tile's lowest point", {4, -2.01f, 4}, false},
        {"touching its lowest point", {4, -2, 4}, true},
        {"touching the agent height above its top", {4, 1 + 2 + 1, 4}, true},
        {"past the agent height", {4, 1 + 2 + 1.01f, 4}, false},
        {"touching the widened side", {8 + margin + 0.5f, 0, 4}, true},
        {"past the widened side", {8 + margin + 0.51f, 0, 4}, false},
        {"touching the widened near side", {4, 0, -margin - 0.5f}, true},
    };
    for (const auto& c : cases)
    {
        // A new object for each case, so that the region carved by the previous case cannot add a
        // job to this one.
        NavigationCarving carving;
        int32_t handle = -1;
        carving.AddObstacle(Box(c.position), &handle);
        carving.CollectJobs();
        EXPECT_EQ(carving.GetJobs().size(), c.job ? 1u : 0u) << c.what;
        carving.ScheduleJobs();
        carving.ApplyResults();
    }
}

TEST_F(NavigationCarvingTest, ShapesAreSortedSoTheOrderOfObstaclesDoesNotMatter)
{
    const auto shape = [](Vector3 centre, Vector3 extents)
    {
        CarveShape s = {};
        s.centre = centre;
        s.extents = extents;
        return s;
    };
    // Centres are compared by x, then z, then y. With equal centres, extents (2, 0, 0) come before
    // (1, 1, 0), while (1, 0, 0) does not come before (0, 1, 0). That fits an order by length, the
    // longer first (squared, 4 against 2 and 1 against 1), and rules out one that goes component
    // by component.
    const struct
    {
        CarveShape a, b;
        bool less;
    } cases[] = {
        {shape({0, 9, 9}, {}), shape({1, 0, 0}, {}), true},
        {shape({1, 9, 0}, {}), shape({1, 0, 1}, {}), true},
        {shape({1, 0, 1}, {}), shape({1, 1, 1}, {}), true},
        {shape({1, 1, 1}, {2, 0, 0}), shape({1, 1, 1}, {1, 1, 0}), true},
        {shape({1, 1, 1}, {1, 1, 0}), shape({1, 1, 1}, {2, 0, 0}), false},
        {shape({1, 1, 1}, {1, 0, 0}), shape({1, 1, 1}, {0, 1, 0}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CarveShapeLess(c.a, c.b), c.less);

    LoadMesh();
    std::vector<std::vector<Vector3>> orders;
    for (bool reversed : {false, true})
    {
        NavigationCarving carving;
        // Two places share x 3, so z decides between them, 1 before 6, and the one at x 5 comes
        // last whichever way they are added.
        const Vector3 places[3] = {{5, 0, 2}, {3, 0, 6}, {3, 0, 1}};
        for (int i = 0; i < 3; ++i)
        {
            int32_t handle = -1;
            carving.AddObstacle(Box(places[reversed ? 2 - i : i]), &handle);
        }
        carving.CollectJobs();
        carving.ScheduleJobs();
        carving.ApplyResults();
        ASSERT_FALSE(FakeRebuild::calls.empty());
        // Calls from both passes pile up in the same list, so the last one belongs to the pass
        // just run.
        orders.push_back(FakeRebuild::calls.back().centres);
    }
    EXPECT_EQ(orders[0], orders[1]);
    EXPECT_EQ(orders[0], (std::vector<Vector3>{{3, 0, 1}, {3, 0, 6}, {5, 0, 2}}));
}

TEST_F(NavigationCarvingTest, ResultsGoIntoTheMeshByStatus)
{
    LoadMesh({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    // Kept to compare addresses, not contents: a copied blob has the same bytes as the loaded one
    // but lies elsewhere.
    const uint8_t* loaded[5];
    for (int32_t x = 0; x < 5; ++x)
        loaded[x] = TileAt(x)->data;
    FakeRebuild::answers = {{{0, 0}, RebuildAnswer::Copy},
                            {{1, 0}, RebuildAnswer::CarvedAway},
                            {{2, 0}, RebuildAnswer::Fail},
                            {{3, 0}, RebuildAnswer::Refused},
                            {{4, 0}, RebuildAnswer::Restore}};
    NavigationCarving carving;
    std::vector<int32_t> handles;
    for (int32_t x = 0; x < 5; ++x)
    {
        // Growing the vector may move the earlier handles. That does no harm as the index is
        // written during AddObstacle, and the removal below passes the addresses as they are then.
        handles.push_back(-1);
        carving.AddObstacle(Box({8.0f * float(x) + 4, 0, 4}), &handles.back());
    }
    carving.CollectJobs();
    ASSERT_EQ(carving.GetJobs().size(), 5u);
    carving.ScheduleJobs();
    carving.ApplyResults();
    ASSERT_NE(TileAt(0), nullptr);
    EXPECT_NE(TileAt(0)->data, loaded[0]) << "the rebuilt blob, owned by the mesh";
    EXPECT_EQ(TileAt(1), nullptr) << "carved away: absent";
    EXPECT_EQ(TileAt(2), nullptr) << "failed: removed";
    EXPECT_EQ(TileAt(3), nullptr) << "refused: freed, and the tile stays out";
    ASSERT_NE(TileAt(4), nullptr);
    EXPECT_EQ(TileAt(4)->data, loaded[4]) << "already the loaded blob";

    // Removing the obstacles restores every tile as loaded.
    FakeRebuild::answers.clear();
    for (int32_t& h : handles)
        carving.RemoveObstacle(&h);
    carving.CollectJobs();
    EXPECT_EQ(carving.GetJobs().size(), 5u);
    carving.ScheduleJobs();
    carving.ApplyResults();
    for (int32_t x = 0; x < 5; ++x)
    {
        ASSERT_NE(TileAt(x), nullptr) << x;
        EXPECT_EQ(TileAt(x)->data, loaded[x]) << x;
    }
}

TEST_F(NavigationCarvingTest, AShapeThatIsNoNumberCarvesNothingUntilItIsFiniteAgain)
{
    LoadMesh();
    NavigationCarving carving;
    Entity* entity = nullptr;
    NavigationObstacle* obstacle = Box({4, 0, 4}, &entity);
    int32_t handle = -1;
    carving.AddObstacle(obstacle, &handle);
    carving.CollectJobs();
    carving.ScheduleJobs();
    carving.ApplyResults();
    ASSERT_EQ(FakeRebuild::calls.size(), 1u);

    // Only x is not a number; one such component is enough to keep the whole shape out.
    TransformOf(entity)->SetLocalPosition({std::numeric_limits<float>::quiet_NaN(), 0, 4});
    Bump(obstacle);
    carving.CollectJobs();
    // The old region is restored, without the shape.
    EXPECT_EQ(JobTiles(carving), (Tiles{{0, 0}}));
    carving.ScheduleJobs();
    carving.ApplyResults();
    EXPECT_EQ(FakeRebuild::calls.back().centres.size(), 0u);

    TransformOf(entity)->SetLocalPosition({5, 0, 4});
    Bump(obstacle);
    carving.CollectJobs();
    EXPECT_EQ(JobTiles(carving), (Tiles{{0, 1}})) << "no old region was queued for the unnumbered shape";
    carving.ScheduleJobs();
    carving.ApplyResults();
}

TEST_F(NavigationCarvingTest, TheFrameHooksApplyResultsAtTheRightTimes)
{
    LoadMesh();
    // The frame hooks act on the manager's own carver, which exists once a surface has been
    // loaded.
    NavigationCarving* carving = manager->GetCarver();
    ASSERT_NE(carving, nullptr);
    // Not added to the carver by hand: the manager's hook does that, as the job after the first
    // call shows.
    NavigationObstacle* obstacle = Box({4, 0, 4});
    FakeRebuild::answers = {{{0, 0}, RebuildAnswer::CarvedAway}};

    // A running world: hook 54 schedules, the next hook 49 applies.
    ObstacleFrameHook();
    ASSERT_EQ(carving->GetJobs().size(), 1u);
    EXPECT_NE(TileAt(0), nullptr) << "the mesh keeps the previous tile while jobs run";
    NavigationFrameHook();
    EXPECT_TRUE(carving->GetJobs().empty());
    EXPECT_EQ(TileAt(0), nullptr);

    // A batch that no hook 49 applied goes in before the next collection.
    FakeRebuild::answers.clear();
    Bump(obstacle);
    ObstacleFrameHook();
    ASSERT_EQ(carving->GetJobs().size(), 1u);
    // Collecting applies the pending batch first, so its results are not lost when the job list is
    // filled anew. Nothing has changed since, so no job follows.
    carving->CollectJobs();
    EXPECT_TRUE(carving->GetJobs().empty());
    EXPECT_NE(TileAt(0), nullptr) << "restored by the copy";

    // A surface added while jobs wait sees them applied first, then waits for carving.
    FakeRebuild::answers = {{{0, 0}, RebuildAnswer::CarvedAway}};
    Bump(obstacle);
    ObstacleFrameHook();
    ASSERT_EQ(carving->GetJobs().size(), 1u);
    // The second surface shares the manager's build parameters. Its only tile, (5, 5), starts at
    // 40 in x and z, far from the obstacle near 4, so the obstacle gives it no job.
    auto* second = Make<NavigationMeshAsset>();
    second->Reset();
    second->buildParams = manager->GetBuildParams();
    NavMeshTileData tile;
    for (uint8_t b : dtWriteTile(dtMakeGridTile(5, 5, kComponentTileSize, 1)))
        tile.data.PushBack(b);
    second->tiles.push_back(tile);
    ASSERT_EQ(manager->AddNavMeshData(second), 2);
    EXPECT_TRUE(carving->GetJobs().empty());
    EXPECT_EQ(TileAt(0), nullptr);
    EXPECT_TRUE(carving->IsSurfaceWaiting(2));

    // A stopped world applies at once.
    SetWorldRunning(false);
    FakeRebuild::answers.clear();
    Bump(obstacle);
    ObstacleFrameHook();
    EXPECT_TRUE(carving->GetJobs().empty());
    EXPECT_NE(TileAt(0), nullptr);
    EXPECT_FALSE(carving->IsSurfaceWaiting(2)) << "collected with the moved shape";
}

TEST_F(NavigationCarvingTest, JobsRunInParallelOnTheJobQueueAndTheDestructorWaitsForThem)
{
    StartBackgroundJobQueue("Carve test jobs", "Carve worker", 3);
    LoadMesh({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    {
        // Lives in an inner block, so its destructor, which waits for jobs, runs while the queue
        // still has workers to finish them.
        NavigationCarving carving;
        std::vector<int32_t> handles(4, -1);
        for (int32_t x = 0; x < 4; ++x)
            carving.AddObstacle(Box({8.0f * float(x) + 4, 0, 4}), &handles[size_t(x)]);
        carving.CollectJobs();
        carving.ScheduleJobs();
        EXPECT_FALSE(carving.GetJobFence().IsEmpty()) << "the fence is kept";
        carving.ApplyResults();
        EXPECT_TRUE(carving.GetJobFence().IsEmpty());
        EXPECT_EQ(FakeRebuild::calls.size(), 4u);
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_NE(TileAt(x), nullptr);

        // Destroyed with a slow batch in flight: it waits, and frees the unapplied blobs.
        FakeRebuild::delayMilliseconds = 20;
        // Each handle is freed and taken again with the box at z 2 instead of 4. Old and new
        // region lie in the same tile, so the second batch again has one job per tile.
        for (int32_t x = 0; x < 4; ++x)
        {
            carving.RemoveObstacle(&handles[size_t(x)]);
            carving.AddObstacle(Box({8.0f * float(x) + 4, 0, 2}), &handles[size_t(x)]);
        }
        carving.CollectJobs();
        carving.ScheduleJobs();
    }
    // Four calls from each batch. With 20 milliseconds a call, the count would fall short here if
    // the destructor had not waited.
    EXPECT_EQ(FakeRebuild::calls.size(), 8u);
    ShutdownDefaultJobQueue();
}

TEST_F(NavigationCarvingTest, LoadingCarvingAndUnloadingGivesBothCategoriesBack)
{
    GANNET_REQUIRE_ACTIVE_MEMORY_MANAGER();
    NavigationObstacle* obstacle = Box({4, 0, 4});
    NavigationMeshAsset* asset = LoadMesh({{0, 0}, {1, 0}});
    // A full round of loading, carving and unloading comes before the sizes are read, so whatever
    // outlives an unload is already part of the figures compared.
    ObstacleFrameHook();
    NavigationFrameHook();
    manager->RemoveNavMeshData(asset);
    ObstacleFrameHook();
    BaseAllocator* arrays = GetMemoryManager()->GetAllocator(kNavigationArrayCategory);
    BaseAllocator* objects = GetMemoryManager()->GetAllocator(kNavigationCategory);
    ASSERT_NE(arrays, nullptr);
    ASSERT_NE(objects, nullptr);
    const uint32_t arraysBefore = arrays->GetAllocatedMemorySize();
    const uint32_t objectsBefore = objects->GetAllocatedMemorySize();

    ASSERT_EQ(manager->AddNavMeshData(asset), 1);
    // Each round carves the tile anew, so memory kept from one frame to the next would add up in
    // the sizes below.
    for (int frame = 0; frame < 3; ++frame)
    {
        Bump(obstacle);
        ObstacleFrameHook();
        NavigationFrameHook();
    }
    ObstacleFrameHook();
    EXPECT_NE(manager->GetCarver(), nullptr);
    // Unloading the only surface takes the carver down too. The obstacle's handle must go back to
    // -1, as it is an index into slots that no longer exist.
    manager->RemoveNavMeshData(asset);
    EXPECT_EQ(manager->GetCarver(), nullptr);
    EXPECT_EQ(manager->GetObstacles()[0].carveHandle, -1);
    EXPECT_EQ(arrays->GetAllocatedMemorySize(), arraysBefore);
    EXPECT_EQ(objects->GetAllocatedMemorySize(), objectsBefore);
}

} // namespace
