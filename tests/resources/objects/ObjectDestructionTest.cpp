/*
 * Checks delayed destruction through the deferred call queue, the queue's order and masks, the
 * refusal to destroy protected objects, and class numbering during core start-up. The queue
 * fixture puts its own time manager and queue into the manager slots, where the scheduling
 * functions find them. Its tests then set the clocks by hand and call RunDue with a mask, so
 * nothing depends on real time. Scheduled calls name their object by instance id, which lets an
 * object die before its call is due.
 */
#include "app/DeferredCallQueue.h"
#include "app/DeferredRelease.h"
#include "app/TimeTestSupport.h"
#include "resources/objects/ObjectDestruction.h"
#include "object/ObjectTestSupport.h"
#include "shell/ProgramEntry.h"
#include "support/LogCapture.h"

#include <optional>
#include <vector>

namespace
{

class DeferredDestroyTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterProbeClasses();
        time.emplace(MemoryCategory::Default, 0);
        calls.emplace(MemoryCategory::Default, 0);
        // The slots are filled before GetDeferredCallQueue is called, so the pointer kept in queue
        // is the fixture's own instance.
        SetManager(kTimeManagerSlot, &*time);
        SetManager(kDeferredCallQueueSlot, &*calls);
        queue = GetDeferredCallQueue();
        // The fixed clock (10) and the dynamic clock (12) differ on purpose, so that a due time
        // shows which of them it was computed from.
        SetClock(10.0, 12.0, 12.0, 5);
    }
    void TearDown() override
    {
        // The queue goes before the time manager, and both go before the base fixture takes the
        // object system down.
        calls.reset();
        UnregisterManager(&*time);
        time.reset();
        ObjectSystemTest::TearDown();
    }
    void SetClock(double fixed, double dynamic, double active, int32_t frame)
    {
        SetClocks(*time, fixed, dynamic, active, frame);
    }
    // Optional, so that construction waits until the base SetUp has run and destruction happens
    // before the base TearDown.
    std::optional<TimeManager> time;
    std::optional<DeferredCallQueue> calls;
    DeferredCallQueue* queue = nullptr;
};

TEST_F(DeferredDestroyTest, DestroyObjectDelayedSchedulesByIdWithFlags43)
{
    Probe* probe = NewProbe();
    InstanceId id = probe->GetInstanceId();
    DestroyObjectDelayed(probe, 1.5f);
    ASSERT_EQ(queue->GetCount(), 1u);
    const DeferredCall& call = queue->GetCall(0);
    EXPECT_EQ(call.object, id);
    // 0x43 has bits 0x40, 2 and 1 set, so a run with mask 2, as here, or with mask 1, as in the
    // next test, picks the call up.
    EXPECT_EQ(call.flags, 0x43u);
    EXPECT_EQ(call.userData, nullptr);
    EXPECT_EQ(call.cleanup, nullptr);
    EXPECT_EQ(call.repeats, 0);
    // 10.0 + 1.5 = 11.5; counted from the dynamic clock it would be 13.5.
    EXPECT_DOUBLE_EQ(call.dueTime, 11.5); // the smaller of the two clocks

    SetClock(11.0, 11.0, 11.0, 6);
    queue->RunDue(2);
    EXPECT_EQ(FindLiveObject(id), probe); // not due yet
    SetClock(12.0, 12.0, 12.0, 7);
    queue->RunDue(2);
    EXPECT_EQ(FindLiveObject(id), nullptr);
    EXPECT_EQ(queue->GetCount(), 0u);
}

TEST_F(DeferredDestroyTest, AnObjectDestroyedMeanwhileIsNotTouched)
{
    Probe* probe = NewProbe();
    Probe* other = NewProbe();
    DestroyObjectDelayed(probe, 0.0f);
    // A null object is still queued, under id 0, and its call is later dropped without effect.
    DestroyObjectDelayed(nullptr, 0.0f);
    ASSERT_EQ(queue->GetCount(), 2u);
    EXPECT_EQ(queue->GetCall(1).object, 0);
    DestroySceneObject(probe);

    SetClock(20.0, 20.0, 20.0, 9);
    // The first call's id no longer finds a live object and the second has id 0, so both leave the
    // queue and the unrelated probe stays alive.
    queue->RunDue(1);
    EXPECT_EQ(queue->GetCount(), 0u);
    EXPECT_EQ(FindLiveObject(other->GetInstanceId()), other);
    DestroySceneObject(other);
}

std::vector<int> g_Order;

// The user data pointer carries a small integer as a tag, which makes the order of calls readable
// in g_Order.
int32_t Record(SceneObject*, void* userData)
{
    g_Order.push_back(int(reinterpret_cast<intptr_t>(userData)));
    return 1;
}

// Runs inside RunDue and adds a call with no delay, which is therefore due at once while the queue
// is still being worked through.
int32_t ScheduleAnother(SceneObject* object, void*)
{
    g_Order.push_back(99);
    ScheduleDeferredCall(&Record, object->GetInstanceId(), 0.0f, reinterpret_cast<void*>(7), 0.0f, nullptr,
                         2);
    return 0;
}

TEST_F(DeferredDestroyTest, QueueOrderMasksAndCallsScheduledDuringARun)
{
    g_Order.clear();
    Probe* probe = NewProbe();
    InstanceId id = probe->GetInstanceId();
    // With the clocks at zero, each due time equals the delay passed below.
    SetClock(0.0, 0.0, 0.0, 0);
    ScheduleDeferredCall(&Record, id, 1.0f, reinterpret_cast<void*>(1), 0.0f, nullptr, 2);
    ScheduleDeferredCall(&Record, id, 0.5f, reinterpret_cast<void*>(2), 0.0f, nullptr, 2);
    ScheduleDeferredCall(&Record, id, 1.0f, reinterpret_cast<void*>(3), 0.0f, nullptr, 2);
    ScheduleDeferredCall(&Record, id, 0.0f, reinterpret_cast<void*>(4), 0.0f, nullptr, 4);
    ScheduleDeferredCall(&ScheduleAnother, id, 0.0f, nullptr, 0.0f, nullptr, 2);
    SetClock(2.0, 2.0, 2.0, 1);
    queue->RunDue(2);
    // Due order, equal times in scheduling order; the early-phase call waits;
    // the call scheduled during the run does not run in it.
    EXPECT_EQ(g_Order, std::vector<int>({99, 2, 1, 3}));
    // Left over are the call with mask 4, which a run with mask 2 skips, and the one tagged 7 that
    // was added during the run.
    EXPECT_EQ(queue->GetCount(), 2u);
    queue->RunDue(2);
    EXPECT_EQ(g_Order, std::vector<int>({99, 2, 1, 3, 7}));
    DestroySceneObject(probe);
}

TEST_F(DeferredDestroyTest, ProtectedObjectsAreRefused)
{
    Probe* probe = NewProbe();
    probe->SetVisibilityFlags(kProtectedVisibilityBit);
    {
        LogCapture log;
        DestroyObjectWithChecks(probe, false);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kProtectedObjectLine);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    }
    EXPECT_EQ(FindLiveObject(probe->GetInstanceId()), probe);
    // Null is accepted here too, and the probe is unaffected by it.
    DestroyObjectWithChecks(nullptr, false);
    probe->SetVisibilityFlags(0);
    // The same call that was refused above succeeds once the protected bit is cleared.
    DestroyObjectWithChecks(probe, false);
    DynamicArray<SceneObject*> left(MemoryCategory::Default);
    CollectObjectsOfClass(SceneObject::GetClassTypeInfo(), left, false);
    EXPECT_EQ(left.size(), 0u);
    left.Free();
}

// The init hook is a lambda without captures, so it reports through a global.
bool g_InitSawNumberedClasses = false;

// Uses the base fixture directly: Probe must not be registered yet, because this test registers it
// with its own init hook.
TEST_F(ObjectSystemTest, InitCoreModulesNumbersClassesBeforeInitHooks)
{
    g_InitSawNumberedClasses = false;
    // An id no core class takes, so that the core registration keeps this hook.
    RegisterClass<Probe>({1000, "Probe", "", false, false,
                          [] { g_InitSawNumberedClasses = Probe::GetClassTypeInfo()->classIndex >= 0; }});
    // Registration alone gives no index; numbering happens within InitCoreModules, before the hook
    // runs.
    EXPECT_EQ(Probe::GetClassTypeInfo()->classIndex, kUnnumberedClassIndex);
    EXPECT_TRUE(InitCoreModules());
    EXPECT_TRUE(g_InitSawNumberedClasses);
    EXPECT_EQ(SceneObject::GetClassTypeInfo()->classIndex, 0);
    // The core start-up leaves the release thread running; later tests in the
    // same process destroy objects at once.
    StopDeferredReleaseThread();
}

} // namespace
