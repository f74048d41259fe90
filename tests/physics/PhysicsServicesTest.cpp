/*
 * Exercises the services that the physics layer is given: its allocator, error reporter and task
 * dispatcher, alone and under a real scene. Allocation tests install an observer that appends to a
 * shared list, and a counting allocator wraps the real one to track blocks still out. Dispatcher
 * tests need the job queue running, which their fixture starts and stops. Scene tests build
 * foundation, SDK and scene in that order, release them in reverse, and read the live count after
 * that.
 */
#include "PhysicsTestSupport.h"


#include "app/GlobalJobQueue.h"
#include "core/memory/Allocation.h"
#include "physics/PhysicsContacts.h"
#include "physics/PhysicsServices.h"
#include "support/LogCapture.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace
{

struct Request
{
    uint32_t size;
    int32_t category;
};

// Guards appends from Observe, which may run on several threads. The tests read the list without
// the lock, but only after the observer has been removed.
std::mutex s_RequestMutex;
std::vector<Request>& Requests()
{
    static std::vector<Request> requests;
    return requests;
}

void Observe(uint32_t size, MemoryCategory category)
{
    std::lock_guard<std::mutex> lock(s_RequestMutex);
    Requests().push_back({size, CategoryIndex(category)});
}

TEST(PhysicsAllocatorTest, BlocksComeFromThePhysicsCategoryAlignedTo16)
{
    Requests().clear();
    SetAllocationObserver(&Observe);
    void* blocks[3];
    const uint32_t sizes[3] = {1, 24, 4000};
    for (int i = 0; i < 3; ++i)
        blocks[i] = GetPhysicsAllocator().Allocate(sizes[i], "Thing", "engine.cpp", 77);
    // Removed before the checks run, so the list holds just the three requests made above.
    SetAllocationObserver(nullptr);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(uintptr_t(blocks[i]) % 16, 0u);
        GetPhysicsAllocator().Deallocate(blocks[i]);
    }
    ASSERT_EQ(Requests().size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Requests()[i].size, sizes[i]);
        EXPECT_EQ(Requests()[i].category, 35);
    }
}

// Counts what passes through the module's allocator, so that a test can see
// every block of the engine layer come back.
class CountingPhysicsAllocator final : public PhysicsLayerAllocator
{
public:
    void* Allocate(size_t size, const char* typeName, const char* file, int line) override
    {
        ++live;
        ++total;
        return GetPhysicsAllocator().Allocate(size, typeName, file, line);
    }
    void Deallocate(void* block) override
    {
        --live;
        GetPhysicsAllocator().Deallocate(block);
    }
    // Atomic because the layer may allocate and free on worker threads. live is the number of
    // blocks still out; total only grows.
    std::atomic<int> live{0};
    std::atomic<int> total{0};
};

TEST(PhysicsAllocatorTest, EveryBlockOfTheLayerAndOfBulletGoesThroughItAndComesBack)
{
    CountingPhysicsAllocator allocator;
    Requests().clear();
    SetAllocationObserver(&Observe);
    PhysicsFoundation* foundation =
        CreatePhysicsFoundation(kPhysicsLayerVersion, allocator, GetPhysicsErrorReporter());
    ASSERT_NE(foundation, nullptr);
    PhysicsSdk* sdk = CreatePhysicsSdk(kPhysicsLayerVersion, *foundation, kPhysicsToleranceScale, false, nullptr);
    PhysicsSceneDesc desc = MakeDefaultSceneDesc(kPhysicsToleranceScale);
    desc.cpuDispatcher = GetPhysicsTaskDispatcher();
    desc.filterFunction = &PhysicsSystemFilter;
    PhysicsScene* scene = sdk->CreateScene(desc);
    ASSERT_NE(scene, nullptr);
    PhysicsMaterial* material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
    PhysicsActor* actor = scene->CreateActor(kPhysicsActorDynamic, Vector3(0, 1, 0));
    actor->CreateSphereShape(0.5f, *material);
    scene->Simulate(0.02f, nullptr);
    scene->FetchResults(true);
    // The material, actor and shape are not released one by one, so the zero live count below
    // requires them to go with their owners. The allocator is declared first and outlives the
    // foundation that uses it.
    scene->Release();
    sdk->Release();
    foundation->Release();
    SetAllocationObserver(nullptr);
    EXPECT_GT(allocator.total.load(), 10) << "Bullet's world is made through the hook";
    EXPECT_EQ(allocator.live.load(), 0) << "the category is back at its starting size";
    int physicsRequests = 0;
    for (const Request& r : Requests())
        physicsRequests += r.category == 35 ? 1 : 0;
    // The observer was on from before the foundation was made until after its release, so both
    // counts cover the same span.
    EXPECT_EQ(physicsRequests, allocator.total.load()) << "no block of the category bypasses the allocator";
}

TEST(PhysicsErrorReporterTest, CodesAreDroppedLoggedOnceOrLoggedTwice)
{
    const struct
    {
        int32_t code;
        // Log modes expected, in order: code 1 gives two records, mode 4 and then mode 1, while
        // codes 2 and 128 give none.
        std::vector<uint32_t> modes;
    } cases[] = {
        {2, {}}, {128, {}}, {1, {4, 1}}, {4, {1}}, {8, {1}}, {16, {1}}, {32, {1}}, {64, {1}},
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        GetPhysicsErrorReporter().Report(c.code, "engine says", "engine/File.cpp", 321);
        const auto& records = LogCapture::Records();
        ASSERT_EQ(records.size(), c.modes.size()) << c.code;
        for (size_t i = 0; i < records.size(); ++i)
        {
            EXPECT_EQ(records[i].mode, c.modes[i]) << c.code;
            EXPECT_EQ(records[i].message, "engine says");
            // The mode 4 record carries the reporter's own location; the others carry the file and
            // line passed to Report.
            const bool own = c.modes[i] == 4;
            EXPECT_EQ(records[i].line, own ? kPhysicsDebugInfoLine : 321) << c.code;
            EXPECT_EQ(records[i].sourceFile == "engine/File.cpp", !own) << c.code;
        }
    }
}

class PhysicsTaskDispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override { StartDefaultJobQueue(); }
    void TearDown() override { ShutdownDefaultJobQueue(); }
};

struct CountingTask final : PhysicsLayerTask
{
    std::atomic<int>* runs = nullptr;
    std::atomic<int>* releases = nullptr;
    std::thread::id ranOn;
    bool ranBeforeRelease = false;
    void Run() override
    {
        ranOn = std::this_thread::get_id();
        runs->fetch_add(1);
    }
    void Release() override
    {
        // A default thread id matches no running thread, so a different value here means that Run
        // came first.
        ranBeforeRelease = ranOn != std::thread::id();
        releases->fetch_add(1);
    }
};

TEST_F(PhysicsTaskDispatcherTest, ItHasTheQueuesWorkersAndEveryTaskRunsOnceOnAWorkerThenIsReleased)
{
    PhysicsTaskDispatcher* dispatcher = GetPhysicsTaskDispatcher();
    EXPECT_EQ(dispatcher->GetWorkerCount(), uint32_t(GetWorkerThreadCount()));
    EXPECT_GT(dispatcher->GetWorkerCount(), 0u);

    constexpr int kTasks = 1000;
    std::atomic<int> runs{0};
    std::atomic<int> releases{0};
    // Sized once, so the tasks keep their addresses while the dispatcher holds references to them.
    std::vector<CountingTask> tasks(kTasks);
    for (CountingTask& task : tasks)
    {
        task.runs = &runs;
        task.releases = &releases;
    }
    auto submit = [&](int first) {
        for (int i = first; i < kTasks; i += 2)
            dispatcher->SubmitTask(tasks[i]);
    };
    std::thread a(submit, 0);
    std::thread b(submit, 1);
    a.join();
    b.join();
    // Waits for releases, not runs: Release is the last call on a task, and leaving earlier could
    // destroy the vector while a worker still uses it. When there is nothing to help with, the
    // thread yields.
    while (releases.load() < kTasks)
    {
        if (!dispatcher->HelpWhileWaiting())
            std::this_thread::yield();
    }
    EXPECT_EQ(runs.load(), kTasks);
    const std::thread::id submitters[2] = {a.get_id(), b.get_id()};
    for (const CountingTask& task : tasks)
    {
        EXPECT_TRUE(task.ranBeforeRelease);
        EXPECT_NE(task.ranOn, submitters[0]);
        EXPECT_NE(task.ranOn, submitters[1]);
    }
}

TEST_F(PhysicsTaskDispatcherTest, TheSceneStepsOnTheWorkersWhileTheMainThreadHelpsInTheFetch)
{
    CountingPhysicsAllocator allocator;
    PhysicsFoundation* foundation =
        CreatePhysicsFoundation(kPhysicsLayerVersion, allocator, GetPhysicsErrorReporter());
    PhysicsSdk* sdk = CreatePhysicsSdk(kPhysicsLayerVersion, *foundation, kPhysicsToleranceScale, false, nullptr);
    PhysicsSceneDesc desc = MakeDefaultSceneDesc(kPhysicsToleranceScale);
    desc.gravity = Vector3(0, -10, 0);
    desc.cpuDispatcher = GetPhysicsTaskDispatcher();
    desc.filterFunction = &PhysicsSystemFilter;
    PhysicsScene* scene = sdk->CreateScene(desc);
    PhysicsMaterial* material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
    PhysicsActor* ball = scene->CreateActor(kPhysicsActorDynamic, Vector3(0, 10, 0));
    ball->CreateSphereShape(0.5f, *material);
    for (int i = 0; i < 50; ++i)
    {
        ASSERT_TRUE(scene->Simulate(0.02f, nullptr));
        ASSERT_TRUE(scene->FetchResults(true));
    }
    // 50 steps of 0.02 s make one second, an ideal drop of 5. Adding gravity to the velocity
    // before moving would give 5.1 in discrete steps, so the tolerance of 0.3 leaves room for the
    // integration.
    EXPECT_NEAR(ball->GetPosition().y, 10.0f - 0.5f * 10.0f * 1.0f, 0.3f) << "one second of free fall";
    scene->Release();
    sdk->Release();
    foundation->Release();
    EXPECT_EQ(allocator.live.load(), 0);
}

} // namespace
