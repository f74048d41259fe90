/*
 * Tests a lighting world that runs submitted commands either on its own worker thread or directly
 * on the caller. The fixture installs a counting allocator behind a lock, creates a CountingWorld
 * and checks, once that world is destroyed, that no block is left. Tests queue commands and step
 * requests, then let the ring drain by stopping the worker or by calling ProcessCommands on the
 * test thread, before they read execution counts and logs. A fake counter that moves 10 ticks per
 * read makes the measured durations exact.
 */
#include "../objects/RecordingHooks.h"

#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/objects/LightingContext.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// The recording allocator for two threads: every call under one lock.
class WorkerLockedAllocator : public LightingRuntimeAllocator
{
public:
    explicit WorkerLockedAllocator(LightingRuntimeAllocator& inner) : m_Inner(inner) {}
    void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* label) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Inner.Allocate(size, alignment, file, line, label);
    }
    void Free(void* block, bool aligned, const char* file, int32_t line, const char* label) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Inner.Free(block, aligned, file, line, label);
    }
    void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                     const char* label) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Inner.Reallocate(block, size, alignment, file, line, label);
    }

private:
    // Held by reference, so the inner allocator must outlive this wrapper. TearDown reads its
    // counts directly, past the lock, which is sound only once no worker is running.
    LightingRuntimeAllocator& m_Inner;
    std::mutex m_Mutex;
};

// Logs what runs on the worker; only the worker writes while it runs.
struct WorkerLog : LightingThreadStartHook, LightingThreadObserver
{
    void ThreadStarting(LightingWorld* world) override
    {
        events.push_back("start hook");
        startedWith = world;
        // Stored here because the answer depends on the calling thread; asked later from the test
        // body it would describe the wrong thread.
        onWorker = world->IsOnWorkerThread();
    }
    void ThreadBegins() override
    {
        events.push_back("begins");
        ++threads;
    }
    void ThreadEnds() override { events.push_back("ends"); }
    void Marker(uint32_t value, const char* label) override
    {
        events.push_back("marker " + std::to_string(value) + " " + label);
    }
    // Has no lock of its own, so a test with a live worker reads it only after StopWorker has
    // returned.
    std::vector<std::string> events;
    LightingWorld* startedWith = nullptr;
    bool onWorker = false;
    int threads = 0;
};

// A world whose operation 14 counts where it ran; threaded on request
// without a thread, so records can wait in the ring for the caller.
class CountingWorld : public RuntimeLightingWorld
{
public:
    using RuntimeLightingWorld::RuntimeLightingWorld;
    // Submit14 passes a pointer to the base operation; virtual dispatch brings both the queued and
    // the direct path to this override.
    bool WorldOperation14() override
    {
        ++executed;
        onWorker += IsOnWorkerThread() ? 1 : 0;
        return true;
    }
    // With queueOnly set the world claims to be threaded though no worker exists. Records then
    // stay in the ring until the test clears the flag and calls ProcessCommands itself.
    bool IsThreaded() override { return queueOnly || RuntimeLightingWorld::IsThreaded(); }
    std::atomic<int> executed{0};
    std::atomic<int> onWorker{0};
    bool queueOnly = false;
};

uint64_t g_FakeTicks = 0;
uint64_t FakeCounter()
{
    // Two neighbouring reads always differ by 10, so a span that reads the counter once at each
    // end measures exactly 10 ticks. The count runs on from test to test, so only differences can
    // be checked.
    return g_FakeTicks += 10;
}
uint64_t FakeFrequency()
{
    return 1000000;
}

class WorldWorkerThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the world is created, so that the world's blocks are counted and later
        // freed through the same allocator.
        SetLightingRuntimeAllocator(&locked);
        world = CreateLightingObject<CountingWorld>(__FILE__, __LINE__, "test", LightingWorldCreation{});
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override
    {
        // The world goes first, while its allocator is still installed; the block counts mean
        // something only after that. The context test leaves a null pointer here.
        RuntimeLightingWorld::Destroy(world);
        SetPerformanceCounterSource(nullptr, nullptr);
        SetLightingWorldFactory(nullptr);
        SetLightingRuntimeAllocator(nullptr);
        EXPECT_EQ(allocator.LiveBlocks(), 0);
        EXPECT_EQ(allocator.strayFrees, 0);
    }
    void Submit14()
    {
        LightingCommandA record(&LightingWorldOperations::WorldOperation14);
        SubmitLightingCommand(*world, record);
    }
    RecordingAllocator allocator;
    // Declared after allocator, so it is destroyed first and its reference never dangles.
    WorkerLockedAllocator locked{allocator};
    CountingWorld* world = nullptr;
};

TEST_F(WorldWorkerThreadTest, OneWorkerRunsTheCommandsUntilTheStopCommand)
{
    WorkerLog log;
    world->SetThreadStartHook(&log);
    world->SetThreadObserver(&log);
    world->SetAffinityMask(0x1);
    world->StartWorker();
    // The second start must leave the running worker alone: log.threads is expected to be 1 below.
    world->StartWorker();
    ASSERT_TRUE(world->IsThreaded());
    for (int i = 0; i < 100; ++i)
        Submit14();
    // The stop is itself a command behind the 100 queued ones, so all of them have run when this
    // returns. A second stop finds no worker and returns false.
    EXPECT_TRUE(world->StopWorker());
    EXPECT_FALSE(world->IsThreaded());
    EXPECT_FALSE(world->StopWorker());
    EXPECT_EQ(world->executed.load(), 100);
    EXPECT_EQ(world->onWorker.load(), 100);
    EXPECT_EQ(log.threads, 1);
    EXPECT_EQ(log.startedWith, world);
    EXPECT_TRUE(log.onWorker);
    EXPECT_EQ(log.events, (std::vector<std::string>{"start hook", "begins", "ends"}));
    // Unthreaded again: commands run at once on the caller.
    Submit14();
    EXPECT_EQ(world->executed.load(), 101);
    // With no worker running, IsOnWorkerThread answers true for the caller, so this count rises to
    // 101 as well.
    EXPECT_EQ(world->onWorker.load(), 101);
}

TEST_F(WorldWorkerThreadTest, BusyTimeIsReportedWhenAStepFinishedDroppingThatRecord)
{
    LightingTimingStats statistics;
    // The fixture's world was created without statistics, so it is replaced. The new one goes into
    // the same member and TearDown destroys it.
    RuntimeLightingWorld::Destroy(world);
    LightingWorldCreation creation{};
    creation.statistics = &statistics;
    world = CreateLightingObject<CountingWorld>(__FILE__, __LINE__, "test", creation);
    SetPerformanceCounterSource(&FakeCounter, &FakeFrequency);
    // Queues operation, operation, step, operation. Clearing the flag later lets ProcessCommands
    // run all four in that order on the test thread.
    world->queueOnly = true;
    Submit14();
    Submit14();
    world->RequestStep();
    Submit14();
    world->queueOnly = false;
    world->ProcessCommands();
    EXPECT_EQ(world->executed.load(), 3);
    // Two records of 10 ticks each; the step's own record is dropped.
    const LightingStatistic busy = statistics.Global(14);
    EXPECT_EQ(busy.count, 1u);
    EXPECT_DOUBLE_EQ(busy.last, TicksToTime(20));
    // The third operation runs after the step has reported, so its 10 ticks start a new sum
    // instead of joining the 20 already handed over.
    EXPECT_EQ(world->BusyTime(), 10u);
    EXPECT_FALSE(world->StepFinished());

    // Without statistics nothing is measured.
    CountingWorld* plain = CreateLightingObject<CountingWorld>(__FILE__, __LINE__, "test", LightingWorldCreation{});
    // The fake counter is still installed, so timing this record would leave 10 ticks; a busy time
    // of 0 shows that none was taken.
    plain->queueOnly = true;
    LightingCommandA record(&LightingWorldOperations::WorldOperation14);
    SubmitLightingCommand(*plain, record);
    plain->queueOnly = false;
    plain->ProcessCommands();
    EXPECT_EQ(plain->BusyTime(), 0u);
    RuntimeLightingWorld::Destroy(plain);
}

// Asks to stop after every item.
class AlwaysStop : public LightingStopQuery
{
public:
    void UpdateStarting() override {}
    bool ShouldStop() override { return true; }
};

TEST_F(WorldWorkerThreadTest, TimedStepRecordsItsDurationsAndTheMarker)
{
    // The step limit: one pending step by default.
    EXPECT_FALSE(world->StepLimitReached());
    world->queueOnly = true;
    world->RequestStep();
    EXPECT_TRUE(world->StepLimitReached());
    // A request beyond the limit is dropped, not queued: the pending count stays at 1.
    world->RequestStep();
    EXPECT_EQ(world->PendingSteps(), 1);
    world->queueOnly = false;
    world->ProcessCommands();
    EXPECT_FALSE(world->StepLimitReached());

    LightingTimingStats statistics;
    LightingWorldCreation creation{};
    creation.statistics = &statistics;
    // The test never releases the query. The block count in TearDown comes out at zero only if the
    // world frees it.
    creation.stopQuery = CreateLightingObject<AlwaysStop>(__FILE__, __LINE__, "test");
    CountingWorld* timed = CreateLightingObject<CountingWorld>(__FILE__, __LINE__, "test", creation);
    WorkerLog log;
    // No worker is started for this world; the observer still gets the marker, from TimedStep on
    // the test thread.
    timed->SetThreadObserver(&log);
    timed->SetMarkerValue(6);
    SetPerformanceCounterSource(&FakeCounter, &FakeFrequency);
    int items[2] = {};
    timed->WorkList().PushBack({9, &items[0]});
    timed->WorkList().PushBack({9, &items[1]});
    // The stop query ends the run after one item: the state stays.
    timed->TimedStep();
    // The first call claims one of the two items and is stopped, so the state is still 0. The
    // second call handles the other item and moves on to state 3.
    EXPECT_EQ(timed->UpdateState(), 0);
    EXPECT_EQ(timed->ClaimedItems(), 1u);
    EXPECT_EQ(timed->TimedStep(), 10u);
    EXPECT_EQ(timed->UpdateState(), 3);
    // One entry per TimedStep call, including the one that was cut short.
    EXPECT_EQ(statistics.Global(5).count, 2u);
    EXPECT_DOUBLE_EQ(statistics.Global(7).last, TicksToTime(10));
    EXPECT_EQ(log.events.back(), "marker 6 Lighting world step");
    RuntimeLightingWorld::Destroy(timed);
}

TEST_F(WorldWorkerThreadTest, MixedCommandsAndStepsThenTeardownWhileThreaded)
{
    world->StartWorker();
    for (int i = 0; i < 10000; ++i)
    {
        // From 0 to 9999 this gives 3334 step requests and 6666 operations. No count is checked,
        // because requests over the step limit are dropped depending on how fast the worker is.
        if (i % 3 == 0)
            world->RequestStep();
        else
            Submit14();
    }
    // Destroyed with the worker running: the world stops it first.
}

TEST_F(WorldWorkerThreadTest, AContextWithEveryKindOfObjectAndAThreadedWorldComesDown)
{
    RuntimeLightingWorld::Destroy(world);
    world = nullptr;
    // Has to precede Create: the cast of context->World() below relies on the context's world
    // coming from this factory.
    InstallRuntimeLightingWorldFactory();
    LightingContextSettings settings{};
    settings.words[7] = 1;
    WorldLightingContext* context = WorldLightingContext::Create(settings, nullptr);
    ASSERT_NE(context, nullptr);
    auto* threaded = static_cast<RuntimeLightingWorld*>(context->World());
    threaded->StartWorker();
    ASSERT_TRUE(threaded->IsThreaded());
    alignas(16) uint32_t data[2][16] = {{1}, {2}};
    ASSERT_NE(context->CreateSystem(LightingObjectId::FromWords(1, 0, 0, 0), data[0], 0), nullptr);
    ASSERT_NE(context->CreateSystem(LightingObjectId::FromWords(2, 0, 0, 0), data[1], 0), nullptr);
    LightingVolumeDescription volume{};
    volume.id = LightingObjectId::FromWords(3, 0, 0, 0);
    volume.size[0] = volume.size[1] = volume.size[2] = 2;
    ASSERT_NE(context->CreateVolume(volume, false), nullptr);
    // Probe sets and instances need the integration's answers.
    LightingIntegrationHooks table = RecordingHooks::Table();
    table.checkLightingBlob = [](const void*, uint32_t) { return true; };
    table.getProbeCoefficientCount = [](const void*) { return 4; };
    SetLightingIntegrationHooks(&table);
    alignas(16) uint32_t probe[16] = {4}, instance[16] = {5};
    ASSERT_NE(context->CreateProbeSetWithStorage(probe, false, 0, 4, nullptr), nullptr);
    ASSERT_NE(context->CreateInstance(instance), nullptr);
    for (int frame = 0; frame < 50; ++frame)
    {
        context->Update();
        context->WorldOperation14();
    }
    context->FlushWorld();
    // The worker is still running here and the test never stops it, so releasing the context has
    // to end the thread and free the world along with the other objects.
    LightingObject::Release(context);
    // The table is a local variable, so it is uninstalled before it goes out of scope, and after
    // the release, so the hooks stay available during teardown.
    SetLightingIntegrationHooks(nullptr);
}
} // namespace

namespace
{
TEST_F(WorldWorkerThreadTest, ReleasesComeBackToTheCallerInOrder)
{
    LightingObject* objects[4];
    for (LightingObject*& object : objects)
        object = CreateLightingObject<LightingObject>(__FILE__, __LINE__, "test");
    // The four objects go in through three routes: one alone, two from an array, one from a list.
    // The release list must keep the order of the calls, not group by route.
    EXPECT_TRUE(world->PushRelease(objects[0]));
    EXPECT_TRUE(world->PushReleaseMany(objects + 1, 2));
    LightingVector<LightingObject*> list;
    list.PushBack(objects[3]);
    EXPECT_TRUE(world->PushReleaseList(list));
    ASSERT_EQ(world->ReleaseList().Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(world->ReleaseList()[i], objects[i]);
    LightingContext context;
    context.SetWorld(world);
    // Draining must release the objects as well as empty the list; the test frees none of them
    // itself, so a missed one shows up as a live block in TearDown.
    context.DrainReleaseList();
    EXPECT_EQ(world->ReleaseList().Count(), 0);
}
} // namespace
