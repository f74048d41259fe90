/*
 * Drives the world's Update and checks which work ran, how often, and what was traced or timed.
 * The fixture builds a world whose five job methods just raise counters, so plain ints can stand
 * in for volumes in its maps. Work goes from the maps to the world's work list, then through a
 * runner that gives each worker a thread, and ends in the counters. Since several workers may run
 * at once, the counters are atomic and the allocator sits behind a lock. Make must come first in a
 * test, as there is no world before it.
 */
#include "../objects/RecordingHooks.h"

#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingTraceHooks.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Every worker on a thread of its own; the run returns once all are done.
class ThreadJobRunner : public LightingJobRunner
{
public:
    explicit ThreadJobRunner(int32_t workers) : m_Workers(workers) {}
    int32_t WorkerCount() override { return m_Workers; }
    void Run(LightingWorkerContext* contexts, const LightingJobDescription& job) override
    {
        ++runs;
        std::vector<std::thread> threads;
        // Thread i gets contexts[i], so the array needs at least m_Workers entries. The lambda
        // copies i, which the loop goes on changing, and refers to the rest, which stays alive
        // because the joins finish before Run returns.
        for (int32_t i = 0; i < m_Workers; ++i)
            threads.emplace_back([&, i] { job.run(&contexts[i], job.user); });
        for (std::thread& thread : threads)
            thread.join();
    }
    int runs = 0;

private:
    int32_t m_Workers;
};

// Asks to stop at every chance, counting the calls it was told of.
class StopAtOnce : public LightingStopQuery
{
public:
    void UpdateStarting() override { ++starts; }
    bool ShouldStop() override { return true; }
    std::atomic<int> starts{0};
};

struct CycleCounts
{
    // Indexed by work kind: 0 system lighting, 1 system inputs, 2 probe sets, 3 instances, 4
    // volumes.
    std::atomic<int> kinds[5] = {};
    // Null unless a test wants a count for each volume; it then needs one zeroed slot per volume.
    std::unique_ptr<std::atomic<int>[]> perItem;
};

// Counts each kind's runs and each volume item's runs.
class CycleWorld : public RuntimeLightingWorld
{
public:
    // Keeps the pointer, so the counts must outlive the world. The fixture destroys the world in
    // TearDown, while its own members still exist.
    CycleWorld(const LightingWorldCreation& creation, CycleCounts* counts)
        : RuntimeLightingWorld(creation), m_Counts(counts)
    {
    }
    void UpdateSystemLighting(LightingSystem*, LightingWorkerBlock* block) override
    {
        // EXPECT does not leave the method, so a job with a null block fails the test but is still
        // counted.
        EXPECT_NE(block, nullptr);
        ++m_Counts->kinds[0];
    }
    void SolveSystemInputs(LightingSystem*, int32_t) override { ++m_Counts->kinds[1]; }
    void UpdateProbeSet(void*, int32_t) override { ++m_Counts->kinds[2]; }
    void UpdateInstance(void*, LightingWorkerBlock*) override { ++m_Counts->kinds[3]; }
    void RunVolumeJob(void* volume) override
    {
        ++m_Counts->kinds[4];
        // The slot is the item's distance from volumeBase: with the base at items[0], a pointer to
        // items[3] raises slot 3. This needs all volumes in one int array and volumeBase set
        // before the update starts.
        if (m_Counts->perItem)
            ++m_Counts->perItem[static_cast<int*>(volume) - volumeBase];
    }
    void SetFlag(int index, uint8_t value) { m_Settings.flags[index] = value; }
    void SetStatisticsEvents(uint32_t events) { m_StatisticsEvents = events; }
    uint32_t StatisticsEvents() const { return m_StatisticsEvents; }
    int* volumeBase = nullptr;

private:
    CycleCounts* m_Counts;
};

// Passes each request on to the inner allocator under one mutex, so worker threads can allocate
// and free at the same time without racing on its records. The mutex is not recursive, so the
// inner allocator must not call back into this one.
class LightingLockedCycleAllocator : public LightingRuntimeAllocator
{
public:
    explicit LightingLockedCycleAllocator(LightingRuntimeAllocator& inner) : m_Inner(inner) {}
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
    LightingRuntimeAllocator& m_Inner;
    std::mutex m_Mutex;
};

class WorldUpdateCycleTest : public ::testing::TestWithParam<int32_t>
{
protected:
    void SetUp() override { SetLightingRuntimeAllocator(&locked); }
    void TearDown() override
    {
        // Objects and world go first, while the allocator that served them is still installed; the
        // leak checks come last, when everything should be returned. The tests never free the
        // runner or the stop query themselves, so a live count of zero also expects those to be
        // gone with the world.
        for (LightingObject* object : objects)
            LightingObject::Release(object);
        RuntimeLightingWorld::Destroy(world);
        SetLightingRuntimeAllocator(nullptr);
        EXPECT_EQ(allocator.LiveBlocks(), 0);
        EXPECT_EQ(allocator.strayFrees, 0);
    }
    // Builds the world from a runner with the given number of threads. Without a stop query a call
    // can run a whole cycle; without statistics there is no recorder to check.
    void Make(int32_t workers, LightingStopQuery* stop = nullptr, LightingTimingStats* statistics = nullptr)
    {
        LightingWorldCreation creation{};
        creation.statistics = statistics;
        runner = CreateLightingObject<ThreadJobRunner>(__FILE__, __LINE__, "test", workers);
        creation.jobRunner = runner;
        creation.stopQuery = stop;
        world = CreateLightingObject<CycleWorld>(__FILE__, __LINE__, "test", creation, &counts);
        // In a helper, ASSERT returns from Make alone; the calling test carries on.
        ASSERT_EQ(world->WorkerCount(), workers);
    }
    // Two systems (one pending), a pending probe set and instance, and two volumes.
    void Populate()
    {
        // Ids are 10 and 11. The first system has two updates pending and the second none, so the
        // first should be solved in two calls and the second in none.
        for (uint32_t i = 0; i < 2; ++i)
        {
            LightingSystem* system = LightingSystem::Create(0);
            system->SetId(LightingObjectId::FromWords(10 + i, 0, 0, 0));
            system->LightTables().pendingUpdates = i == 0 ? 2 : 0;
            objects.push_back(system);
            world->Map(LightingWorld::kSystemMap).Insert(system->Id(), system);
        }
        LightingProbeSet* probeSet = LightingProbeSet::Create();
        probeSet->SetPendingUpdates(1);
        objects.push_back(probeSet);
        world->Map(LightingWorld::kProbeSetMap).Insert(LightingObjectId::FromWords(20, 0, 0, 0), probeSet);
        LightingInstance* instance = LightingInstance::Create();
        instance->LightTables().pendingUpdates = 1;
        objects.push_back(instance);
        world->Map(LightingWorld::kInstanceMap).Insert(LightingObjectId::FromWords(30, 0, 0, 0), instance);
        // The volumes are bare ints, usable because CycleWorld's volume job never looks inside
        // them. They stay out of the objects list, since they are not LightingObjects to release.
        for (uint32_t i = 0; i < 2; ++i)
            world->Map(LightingWorld::kVolumeMap).Insert(LightingObjectId::FromWords(40 + i, 0, 0, 0), &volumes[i]);
        pendingSystem = static_cast<LightingSystem*>(objects[0]);
    }
    int Kind(int kind) const { return counts.kinds[kind].load(); }

    RecordingAllocator allocator;
    // Declared after the allocator it wraps, so it is destroyed before it.
    LightingLockedCycleAllocator locked{allocator};
    CycleCounts counts;
    ThreadJobRunner* runner = nullptr;
    CycleWorld* world = nullptr;
    std::vector<LightingObject*> objects;
    int volumes[2] = {};
    LightingSystem* pendingSystem = nullptr;
};

TEST_P(WorldUpdateCycleTest, OneCallRunsOneCycleOfEveryKind)
{
    Make(GetParam());
    Populate();
    world->Update();
    EXPECT_EQ(world->UpdateState(), 0);
    EXPECT_EQ(Kind(0), 1);
    EXPECT_EQ(Kind(1), 1);
    EXPECT_EQ(Kind(2), 1);
    EXPECT_EQ(Kind(3), 1);
    EXPECT_EQ(Kind(4), 2);
    // State 7 counted the updates down; the update id list lists every system.
    EXPECT_EQ(pendingSystem->LightTables().pendingUpdates, 1);
    EXPECT_EQ(world->UpdateIds().Count(), 2);
    EXPECT_EQ(world->UpdateIds()[0], 10u);
    // The second call uses up the system's last pending update, while the probe set, whose single
    // update is spent, is not run again.
    world->Update();
    EXPECT_EQ(Kind(0), 2);
    EXPECT_EQ(Kind(2), 1);
    EXPECT_EQ(pendingSystem->LightTables().pendingUpdates, 0);
    // Nothing is pending now, so the system count stays at 2. Volumes have no pending count here
    // and run in each call: 2 volumes x 3 calls = 6.
    world->Update();
    EXPECT_EQ(Kind(0), 2);
    EXPECT_EQ(Kind(4), 6);
}
struct TraceLine
{
    char what; // 'A' and 'B' the marks, 'E' an event
    uint32_t handle;
    uint32_t code;
    LightingTraceRecord record;
};
// Guards the trace against workers that report items at the same time. The two marks are expected
// at the ends of the call, outside the runner's threads, so their hooks do not take it.
std::mutex g_TraceMutex;
std::vector<TraceLine> g_Trace;

// The time is stored as the raw bits of a double from words[2] on; memcpy reads them back without
// breaking the aliasing rules.
double TraceTime(const LightingTraceRecord& record)
{
    double value;
    std::memcpy(&value, &record.words[2], sizeof(value));
    return value;
}

// An installed tool sees one call as a zone around an event per job-runner
// hand-off and one per work item, each with its kind, index and time.
TEST_P(WorldUpdateCycleTest, AnInstalledTraceToolSeesTheCallsZoneAndEveryItem)
{
    // Hooks and trace are global and this test runs once per worker count, so leftovers of an
    // earlier run must go first.
    ResetLightingTraceHooks();
    g_Trace.clear();
    LightingTraceHooks& hooks = GetLightingTraceHooks();
    hooks.nameEnabled = 1;
    // Gives each known text the handle 100 + its enumerator, so a recorded handle leads back to
    // its name; an unknown text gets 0, which matches none of them.
    hooks.name = [](const char* text) {
        for (int32_t n = 0; n < kLightingTraceNameCount; ++n)
            if (std::strcmp(text, LightingTraceNameText(LightingTraceName(n))) == 0)
                return uint32_t(100 + n);
        return 0u;
    };
    hooks.event = [](uint32_t handle, uint32_t code, LightingTraceRecord record) {
        std::lock_guard<std::mutex> lock(g_TraceMutex);
        g_Trace.push_back({'E', handle, code, record});
    };
    hooks.markA = [](uint32_t handle, LightingTraceRecord record) { g_Trace.push_back({'A', handle, 0, record}); };
    hooks.markB = [](uint32_t handle, LightingTraceRecord record) { g_Trace.push_back({'B', handle, 0, record}); };
    Make(GetParam());
    Populate();
    world->Update();
    // Copied and unhooked before the checks, so nothing done in TearDown is traced.
    std::vector<TraceLine> trace = g_Trace;
    ResetLightingTraceHooks();

    const uint32_t update = 100 + int32_t(LightingTraceName::Update);
    const uint32_t schedule = 100 + int32_t(LightingTraceName::Schedule);
    // Fatal, because front() and back() need elements, and the two marks alone make two lines.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace.front().what, 'A');
    EXPECT_EQ(trace.front().handle, update);
    EXPECT_EQ(trace.back().what, 'B');
    EXPECT_EQ(trace.back().handle, update);
    EXPECT_EQ(trace.back().record.words[0], 0u) << "the call ends back in state 0";
    EXPECT_GE(TraceTime(trace.back().record), 0.0);

    // Per handle: how many events, and for items which kinds.
    std::vector<uint64_t> kindsSeen;
    int schedules = 0;
    for (size_t i = 1; i + 1 < trace.size(); ++i)
    {
        const TraceLine& line = trace[i];
        ASSERT_EQ(line.what, 'E') << i;
        EXPECT_EQ(line.code, 5u);
        EXPECT_GE(TraceTime(line.record), 0.0);
        if (line.handle == schedule)
        {
            ++schedules;
            continue;
        }
        const uint64_t kind = line.record.words[0];
        // Kinds 0 and 1 share one name, as both are work on a system. The ASSERT below keeps the
        // kind inside this array.
        const LightingTraceName expected[5] = {LightingTraceName::SystemUpdate, LightingTraceName::SystemUpdate,
                                               LightingTraceName::ProbeSetUpdate, LightingTraceName::InstanceUpdate,
                                               LightingTraceName::VolumeUpdate};
        ASSERT_LT(kind, 5u);
        EXPECT_EQ(line.handle, 100u + uint32_t(expected[kind])) << kind;
        kindsSeen.push_back(kind);
    }
    // States 2, 4 and 6 each hand their items to the runner once.
    EXPECT_EQ(schedules, 3);
    // Workers finish in varying order, so the kinds are compared sorted. The six items are one
    // each of kinds 0 to 3 and two volumes.
    std::sort(kindsSeen.begin(), kindsSeen.end());
    EXPECT_EQ(kindsSeen, (std::vector<uint64_t>{0, 1, 2, 3, 4, 4}));
}
INSTANTIATE_TEST_SUITE_P(Workers, WorldUpdateCycleTest, ::testing::Values(1, 2, 6));

// A separate suite name lets TEST_F tests use the same fixture. They pass Make a worker count of
// their own, since GetParam has no value outside a TEST_P test.
class WorldUpdateCycleSingleTest : public WorldUpdateCycleTest
{
};

TEST_F(WorldUpdateCycleSingleTest, AStopQueryEndsACallAfterOneStateAndTheNextResumes)
{
    auto* stop = CreateLightingObject<StopAtOnce>(__FILE__, __LINE__, "test");
    Make(1, stop);
    Populate();
    // The solver phase (three items) and the volume phase (two) stop after
    // each item; the next call resumes them with the claimed items skipped.
    const int32_t expected[11] = {1, 2, 3, 4, 4, 4, 5, 6, 6, 7, 0};
    // Call 3 enters state 4; calls 4 and 5 each run an item and stay there, and call 6 runs the
    // third and moves on to 5. In the same way call 8 stays in state 6 after the first volume, and
    // call 10 closes the cycle at 0.
    for (int32_t call = 0; call < 11; ++call)
    {
        world->Update();
        EXPECT_EQ(world->UpdateState(), expected[call]) << call;
    }
    EXPECT_EQ(stop->starts.load(), 11);
    EXPECT_EQ(Kind(1) + Kind(2) + Kind(3), 3);
    EXPECT_EQ(Kind(0), 1);
    EXPECT_EQ(Kind(4), 2);
}

TEST_F(WorldUpdateCycleSingleTest, TheCollectFlagsLeaveTheirListsEmpty)
{
    Make(1);
    Populate();
    // A marker put in before the call: finding it alone afterwards shows that the list was neither
    // cleared nor refilled.
    world->UpdateIds().PushBack(77);
    world->SetFlag(3, 0);
    world->SetFlag(4, 0);
    world->Update();
    EXPECT_EQ(Kind(0), 0);
    EXPECT_EQ(Kind(1) + Kind(2) + Kind(3), 0);
    EXPECT_EQ(Kind(4), 2);
    ASSERT_EQ(world->UpdateIds().Count(), 1);
    EXPECT_EQ(world->UpdateIds()[0], 77u);
    // Still counted down.
    EXPECT_EQ(pendingSystem->LightTables().pendingUpdates, 1);
}

TEST_F(WorldUpdateCycleSingleTest, ManyItemsOverSixWorkersRunExactlyOnce)
{
    Make(6);
    constexpr int kItems = 100000;
    std::vector<int> items(kItems);
    // The trailing parentheses zero the counters; without them their starting values could be
    // indeterminate before C++20.
    counts.perItem.reset(new std::atomic<int>[kItems]());
    world->volumeBase = items.data();
    LightingIdMap<void*>& map = world->Map(LightingWorld::kVolumeMap);
    map.Keys().Reserve(kItems);
    map.Values().Reserve(kItems);
    for (int i = 0; i < kItems; ++i)
        map.Insert(LightingObjectId::FromWords(uint32_t(i), 0, 0, 0), &items[size_t(i)]);
    world->Update();
    EXPECT_EQ(Kind(4), kItems);
    // The total alone could hide one item skipped and another run twice, so each item's own count
    // is checked too.
    int wrong = 0;
    for (int i = 0; i < kItems; ++i)
        wrong += counts.perItem[size_t(i)].load() != 1;
    EXPECT_EQ(wrong, 0);
}

// One call with a recorder: its own time, a zero, the four state timings and
// the event count, each once (beside the object phase's own two timings);
// the count starts again from zero.
TEST_F(WorldUpdateCycleSingleTest, OneCallRecordsItsTimeAZeroTheStateTimesAndTheEventCount)
{
    auto recorder = std::make_unique<LightingTimingStats>();
    LightingTimingStats* statistics = recorder.get();
    Make(1, nullptr, statistics);
    Populate();
    // Seeds the event count with 7, a value that can be recognised when it turns up in entry 3
    // below.
    world->SetStatisticsEvents(7);
    world->Update();
    for (int32_t index : {0, 1, 3, 5, 6, 7, 11, 12, 13})
        EXPECT_EQ(statistics->Global(index).count, 1u) << index;
    for (int32_t index : {2, 4, 8, 9, 10, 14, 15})
        EXPECT_EQ(statistics->Global(index).count, 0u) << index;
    EXPECT_GE(statistics->Global(0).last, 0.0);
    EXPECT_EQ(statistics->Global(1).last, 0.0);
    EXPECT_EQ(statistics->Global(3).last, 7.0);
    EXPECT_EQ(world->StatisticsEvents(), 0u);
    // Entry 3 gets a second sample, now 0, because the first call reset the count after recording
    // it.
    world->Update();
    EXPECT_EQ(statistics->Global(3).count, 2u);
    EXPECT_EQ(statistics->Global(3).last, 0.0);
}

TEST_F(WorldUpdateCycleSingleTest, UnknownKindsAreClaimedAndSkipped)
{
    Make(1);
    int object = 0;
    // The known kinds end at 4, so 5 has no job. Claiming it still returns true, which keeps a
    // worker going to the items behind it; false means the list is used up.
    world->WorkList().PushBack({5, &object});
    world->WorkList().PushBack({4, &object});
    EXPECT_TRUE(world->RunNextWorkItem(0));
    EXPECT_EQ(Kind(4), 0);
    EXPECT_TRUE(world->RunNextWorkItem(0));
    EXPECT_EQ(Kind(4), 1);
    EXPECT_FALSE(world->RunNextWorkItem(0));
    // The items point at a local, so they are dropped before it goes out of scope.
    world->WorkList().Clear();
}
} // namespace
