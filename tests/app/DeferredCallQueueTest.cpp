/*
 * Lets scheduled callbacks, cleanups and frame markers append to one global event list, then
 * compares that list with the expected order. The fixture puts a time manager and a queue in their
 * manager slots, so the free scheduling function and the frame hooks work on them. A test either
 * runs whole frames with RunFrameHooks, where each phase picks calls by its mask, or sets the
 * clocks by hand and calls RunDue with one mask. Names travel as the raw user data pointer, so the
 * text must outlive the scheduled call.
 */
#include "app/DeferredCallQueue.h"
#include "app/FrameHooks.h"
#include "app/TimeTestSupport.h"
#include "object/ObjectTestSupport.h"
#include "shell/CoreLoopHooks.h"
#include "support/LogCapture.h"

#include <optional>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> g_Events;

std::string NameOf(void* userData)
{
    // Null user data gives an empty name, because building a std::string from a null pointer is
    // undefined.
    return userData ? static_cast<const char*>(userData) : "";
}

int32_t Record(SceneObject*, void* userData)
{
    g_Events.push_back(NameOf(userData));
    // The answer 0 means that the queue does not run the cleanup after a normal run. Cancelling or
    // clearing the call still runs it.
    return 0;
}

int32_t RecordAndRelease(SceneObject*, void* userData)
{
    g_Events.push_back(NameOf(userData));
    // The answer 1 hands the user data back, so the queue runs the cleanup right after this
    // callback.
    return 1;
}

void CleanUp(void* userData)
{
    g_Events.push_back("cleanup " + NameOf(userData));
}

class DeferredCallQueueTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
        RegisterClass<DeferredCallQueue>({kDeferredCallQueueClassId, "DeferredCallQueue"});
        RegisterProbeClasses();
        g_Events.clear();
        // The clock is replaced before the time manager is built, so any time read during
        // construction is already scripted.
        ScriptedClock::Install();
        time.emplace(MemoryCategory::Default, 0);
        queue.emplace(MemoryCategory::Default, 0);
        // The slots receive pointers into the optionals. The fixture owns both managers, so they
        // must leave the slots before their storage goes.
        SetManager(kTimeManagerSlot, &*time);
        SetManager(kDeferredCallQueueSlot, &*queue);
        probe = NewProbe();
        id = probe->GetInstanceId();
    }
    void TearDown() override
    {
        // The queue goes first, while the time manager still exists. The time manager is then
        // unregistered before its reset, or its slot would point at a destroyed object.
        queue.reset();
        UnregisterManager(&*time);
        time.reset();
        ScriptedClock::Uninstall();
        SetWorldRunning(false);
        ObjectSystemTest::TearDown();
    }
    void Schedule(const char* name, float delay, uint32_t flags, DeferredCallback callback = &Record,
                  float repeat = 0.0f, DeferredCleanup cleanup = nullptr)
    {
        // The const_cast only fits the void pointer parameter; NameOf reads the text and does not
        // write to it.
        ScheduleDeferredCall(callback, id, delay, const_cast<char*>(name), repeat, cleanup, flags);
    }
    std::optional<TimeManager> time;
    std::optional<DeferredCallQueue> queue;
    Probe* probe = nullptr;
    InstanceId id = 0;
};

// Marks the phases of a frame in the event list.
template <char Mark> void MarkPhase()
{
    // The mark is a template argument, so each letter gets its own plain function that needs no
    // user data to know what to record.
    g_Events.push_back(std::string(1, Mark));
}

struct PhaseMarkers
{
    PhaseMarkers()
    {
        InstallCoreLoopHooks();
        SetFrameHook(28, MarkPhase<'E'>); // after the early phase
        SetFrameHook(44, MarkPhase<'F'>); // after the fixed-step block
        SetFrameHook(54, MarkPhase<'U'>); // after the first update phase
    }
    ~PhaseMarkers()
    {
        // The hook table outlives this object, so the markers are removed here; otherwise later
        // tests would find extra letters in their event lists.
        for (int number : {28, 44, 54})
            SetFrameHook(number, nullptr);
    }
};

// Calls are scheduled in a different order from the one expected, so the list shows the phase
// order and not the scheduling order. A call whose flags match two phases runs in the first one
// reached and is then gone, which is why "fixed or update" appears once in each case.
TEST_F(DeferredCallQueueTest, FrameHooksRunEachPhaseWithItsMask)
{
    struct Case
    {
        bool worldRunning;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        // Flags 3 run in the fixed step (hook 43) when the world runs...
        {true, {"early", "E", "fixed or update", "F", "update", "U"}},
        // ...and in the update phase when it does not: hook 43 only runs for a running world.
        {false, {"early", "E", "F", "fixed or update", "update", "U"}},
    };
    PhaseMarkers markers;
    for (const Case& c : cases)
    {
        g_Events.clear();
        SetWorldRunning(c.worldRunning);
        time->ResetTime(c.worldRunning);
        Schedule("fixed or update", 0.0f, 3);
        Schedule("update", 0.0f, 2);
        Schedule("early", 0.0f, 4);
        Schedule("after render", 0.0f, 32);
        // With the flag at 0 the after-render call stays queued through the first frame. The
        // second frame sets it to 1 and runs that call alone, since the other three have already
        // left the queue.
        GetFrameTickFlag() = 0;
        RunFrameHooks();
        EXPECT_EQ(g_Events, c.events) << c.worldRunning;
        // The after-render phase needs the frame tick's flag.
        g_Events.clear();
        GetFrameTickFlag() = 1;
        RunFrameHooks();
        GetFrameTickFlag() = 0;
        EXPECT_EQ(g_Events, (std::vector<std::string>{"E", "F", "U", "after render"}));
        EXPECT_EQ(queue->GetCount(), 0u);
    }
}

TEST_F(DeferredCallQueueTest, FixedBlockRunsOncePerGrantedStep)
{
    PhaseMarkers markers;
    int steps = 0;
    static int* s_Steps = &steps;
    // Hook 33 lies inside the fixed-step block, so it counts the steps granted in each frame.
    SetFrameHook(33, [] { ++*s_Steps; });
    SetWorldRunning(true);
    time->ResetTime(true);
    RunFrameHooks(); // the first frame: one step at fixed time 0
    EXPECT_EQ(steps, 1);
    RunFrameHooks(); // the nominal frame: 0.02
    EXPECT_EQ(steps, 2);
    // The clock moves by 0.05 on top of the nominal 0.02. At 0.07 the steps 0.04 and 0.06 are due
    // but 0.08 is not, so the count rises from 2 to 4.
    ScriptedClock::now = 0.05;
    RunFrameHooks(); // 0.07: steps at 0.04 and 0.06
    EXPECT_EQ(steps, 4);
    EXPECT_FALSE(time->IsInFixedStep());
    SetFrameHook(33, nullptr);
}

int32_t ScheduleFromEarlyPhase(SceneObject* object, void* userData)
{
    // Here the user data is not text but the flags for the new call, stored in the pointer value
    // itself.
    const uint32_t flags = uint32_t(reinterpret_cast<uintptr_t>(userData));
    ScheduleDeferredCall(&Record, object->GetInstanceId(), 0.0f, const_cast<char*>("scheduled"), 0.0f, nullptr,
                         flags);
    return 0;
}

TEST_F(DeferredCallQueueTest, FrameBasedCallsWaitForTheNextFrame)
{
    PhaseMarkers markers;
    // The outer call runs in the early phase and adds a zero-delay update call while the frame is
    // under way. With flag 2 alone that call runs before the first U; with kDeferredNextFrame it
    // waits and runs before the second U.
    for (uint32_t flags : {2u, 2u | kDeferredNextFrame})
    {
        g_Events.clear();
        time->ResetTime(false);
        ScheduleDeferredCall(&ScheduleFromEarlyPhase, id, 0.0f, reinterpret_cast<void*>(uintptr_t(flags)), 0.0f,
                             nullptr, 4);
        RunFrameHooks();
        RunFrameHooks();
        if (flags & kDeferredNextFrame)
            EXPECT_EQ(g_Events, (std::vector<std::string>{"E", "F", "U", "E", "F", "scheduled", "U"}));
        else
            EXPECT_EQ(g_Events, (std::vector<std::string>{"E", "F", "scheduled", "U", "E", "F", "U"}));
    }
}

TEST_F(DeferredCallQueueTest, CleanUpFollowsTheCallbacksAnswerAndTheObjectsDeath)
{
    Schedule("keeps", 0.0f, 2, &Record, 0.0f, &CleanUp);
    Schedule("releases", 0.0f, 2, &RecordAndRelease, 0.0f, &CleanUp);
    Probe* other = NewProbe();
    ScheduleDeferredCall(&Record, other->GetInstanceId(), 0.0f, const_cast<char*>("dead"), 0.0f, &CleanUp, 2);
    // The object dies while its call is still queued. The callback is then skipped, but the
    // cleanup must still run so that the user data is released.
    DestroySceneObject(other);
    queue->RunDue(2);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"keeps", "releases", "cleanup releases", "cleanup dead"}));
    EXPECT_EQ(queue->GetCount(), 0u);
}

TEST_F(DeferredCallQueueTest, RepeatingCallCatchesUpOncePerIntervalBehindTheSavedPosition)
{
    Schedule("tick", 0.0f, 2, &Record, 1.0f);
    // Calls of another phase between the intervals stay in place and keep the
    // walk's saved position ahead of each re-inserted tick.
    for (float at : {0.5f, 1.5f, 2.5f, 3.5f, 4.5f})
        Schedule("early", at, 4);
    // The tick is due at 0, 1, 2, 3, 4 and 5, so one pass at 5.2 runs it six times and leaves it
    // due at 6.0. Calls are ordered by due time, so it stands at index 5 behind the five early
    // calls, which mask 2 leaves alone.
    SetClocks(*time, 5.2, 5.2, 5.2, 1);
    queue->RunDue(2);
    EXPECT_EQ(g_Events, std::vector<std::string>(6, "tick"));
    EXPECT_EQ(queue->GetCount(), 6u);
    EXPECT_DOUBLE_EQ(queue->GetCall(5).dueTime, 6.0);

    // Alone in the queue, a lagging tick runs once per pass.
    queue->Cancel(id, &Record, [](void* data, void*) { return NameOf(data) == "early"; }, nullptr);
    // At 9.0 the tick due at 6.0 is several intervals late. With no other call behind it, the walk
    // ends after one run and the rest is left to later passes.
    SetClocks(*time, 9.0, 9.0, 9.0, 2);
    g_Events.clear();
    queue->RunDue(2);
    EXPECT_EQ(g_Events.size(), 1u);
}

#ifndef NDEBUG
TEST_F(DeferredCallQueueTest, DebugBuildsStopARunawayCatchUpWithAWarning)
{
    // The early calls lie half an interval after each tick, at 0.0005, 0.0015 and so on. They keep
    // one pass catching up until the limit stops it.
    Schedule("tick", 0.0f, 2, &Record, 0.001f);
    for (int i = 0; i < 3000; ++i)
        Schedule("early", 0.0005f + 0.001f * float(i), 4);
    SetClocks(*time, 3.0, 3.0, 3.0, 1);
    LogCapture log;
    queue->RunDue(2);
    EXPECT_EQ(g_Events.size(), size_t(kDeferredCatchUpLimit));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
    // The backlog goes on in the next pass.
    queue->RunDue(2);
    // The list was not cleared, so it holds the ticks of both passes.
    EXPECT_EQ(g_Events.size(), size_t(2 * kDeferredCatchUpLimit));
}
#endif

DeferredCallQueue* s_Queue = nullptr;
InstanceId s_Id = 0;

int32_t CancelTheNext(SceneObject*, void* userData)
{
    g_Events.push_back(NameOf(userData));
    // Runs while the queue is walking its calls, and removes the very call that the walk would
    // visit next.
    s_Queue->Cancel(s_Id, &Record, [](void* data, void*) { return NameOf(data) == "second"; }, nullptr);
    return 0;
}

TEST_F(DeferredCallQueueTest, CancelIsScheduledAndCancelForObject)
{
    s_Queue = &*queue;
    s_Id = id;
    Schedule("first", 0.0f, 2, &CancelTheNext);
    Schedule("second", 0.0f, 2, &Record, 0.0f, &CleanUp);
    Schedule("third", 0.0f, 2);
    Schedule("later", 5.0f, 2, &Record, 0.0f, &CleanUp);
    Schedule("other", 5.0f, 2, &RecordAndRelease, 0.0f, &CleanUp);
    auto named = [](void* data, void* argument) { return NameOf(data) == static_cast<const char*>(argument); };
    EXPECT_TRUE(queue->IsScheduled(id, &Record, named, const_cast<char*>("second")));
    // Object, callback and predicate must all match: "second" exists, but it was scheduled with
    // Record.
    EXPECT_FALSE(queue->IsScheduled(id, &RecordAndRelease, named, const_cast<char*>("second")));
    EXPECT_FALSE(queue->IsScheduled(id + 2, &Record, nullptr, nullptr));

    // Removing the call at the walk's saved position keeps the walk valid.
    queue->RunDue(2);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"first", "cleanup second", "third"}));

    g_Events.clear();
    // Both callbacks are named, so one request removes "later" and "other". Neither callback runs,
    // yet both cleanups do.
    queue->CancelForObject(id, &Record, &RecordAndRelease);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"cleanup later", "cleanup other"}));
    EXPECT_EQ(queue->GetCount(), 0u);
}

TEST_F(DeferredCallQueueTest, ClearRunsLastCallsOfLiveObjectsThenEveryCleanUp)
{
    Probe* other = NewProbe();
    const InstanceId otherId = other->GetInstanceId();
    Schedule("last", 2.0f, 2 | kDeferredRunOnClear, &Record, 0.0f, &CleanUp);
    Schedule("plain", 1.0f, 2, &Record, 0.0f, &CleanUp);
    ScheduleDeferredCall(&Record, otherId, 3.0f, const_cast<char*>("gone"), 0.0f, &CleanUp,
                         2 | kDeferredRunOnClear);
    DestroySceneObject(other);
    // Calls are handled by due time: "plain" at 1.0 is only cleaned up, "last" at 2.0 runs first
    // because of its flag, and "gone" at 3.0 has the flag but no living object. Record answers 0
    // for "last", but Clear runs its cleanup anyway.
    queue->Clear();
    EXPECT_EQ(g_Events, (std::vector<std::string>{"cleanup plain", "last", "cleanup last", "cleanup gone"}));
    EXPECT_EQ(queue->GetCount(), 0u);

    // Destroying the queue clears it and empties slot 8.
    DeferredCallQueue* made = static_cast<DeferredCallQueue*>(
        CreateObjectOfType(DeferredCallQueue::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ASSERT_NE(made, nullptr);
    // The new queue takes the slot from the fixture's queue, so the next Schedule call reaches
    // this one.
    SetManager(kDeferredCallQueueSlot, made);
    g_Events.clear();
    Schedule("pending", 1.0f, 2, &Record, 0.0f, &CleanUp);
    DestroySceneObject(made);
    EXPECT_EQ(g_Events, std::vector<std::string>{"cleanup pending"});
    EXPECT_EQ(GetDeferredCallQueue(), nullptr);
}

} // namespace
