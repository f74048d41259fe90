/*
 * Posts calls to a lighting world and checks where, when and on which thread they run. A call
 * names its target by id and finds it in the system or probe-set table only when it runs: at once
 * without an update thread, otherwise after being copied into the command ring. The fixture puts
 * one id in both tables, so a call that reached the wrong kind of object would be noticed. The
 * last test sends a request whose answer may be read only after the update manager has finished
 * its pending work.
 */
#include "core/sync/ThreadIdentity.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/LightingUpdateManager.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace
{
// Keeps every hand-over in order with the thread it ran on.
struct OrderReceiver : LightingInputReceiver
{
    // Copies the 24 bytes at once and keeps the first and third values, since the block is only
    // known to be there during the call. The vectors have no lock: the tests read them on the
    // thread that filled them or after the worker has stopped.
    void Receive(const void* block, uint32_t value) override
    {
        uint64_t values[3];
        std::memcpy(values, block, sizeof(values));
        firsts.push_back(values[0]);
        thirds.push_back(values[2]);
        valueSeen = value;
        threadId = CurrentThreadId();
    }
    std::vector<uint64_t> firsts;
    std::vector<uint64_t> thirds;
    uint32_t valueSeen = 0;
    uint32_t threadId = 0;
};

// A world that can hold its records in the ring for the test (threaded in
// name only), with a method the world calls reach.
class CallTestWorld : public RuntimeLightingWorld
{
public:
    using RuntimeLightingWorld::RuntimeLightingWorld;
    // With queueOnly set, posting goes to the ring although no worker empties it. The test then
    // decides when the commands run by calling ProcessCommands itself.
    bool IsThreaded() override { return queueOnly || RuntimeLightingWorld::IsThreaded(); }
    // Answers with a runtime block holding the asked id.
    void AnswerObjectData(WorldCallPayload* payload)
    {
        // Taken from the runtime allocator because the block changes hands: whoever made the
        // request frees it with LightingRuntimeFree.
        void* block = LightingRuntimeAllocate(sizeof(LightingObjectId), 16, __FILE__, __LINE__, "test");
        std::memcpy(block, &payload->target, sizeof(LightingObjectId));
        *static_cast<void**>(payload->pointer) = block;
        answeredOn = CurrentThreadId();
    }
    bool queueOnly = false;
    // Atomic because the worker may write it while the test's thread reads it.
    std::atomic<uint32_t> answeredOn{0};
};

// Pending work is done once a flush marker posted behind it has run.
class FlushingUpdateManager : public LightingUpdateManager
{
public:
    explicit FlushingUpdateManager(LightingWorld& world) : m_World(world) {}
    void Step() override {}
    // Without a thread, posted calls have already run and there is nothing to wait for. Otherwise
    // the marker goes in behind them, and as the ring runs in order, its event means that the
    // earlier commands are done. This needs a running worker: with only queueOnly set, nobody
    // would run the marker.
    void FinishPendingWork() override
    {
        ++finishes;
        if (!m_World.IsThreaded())
            return;
        // The event lives on this stack frame while the worker signals it, so the function must
        // not return before the marker has run.
        LightingEvent done;
        LightingCommandM marker(&done);
        SubmitLightingCommand(m_World, marker);
        done.Wait(0xFFFFFFFFu);
    }
    bool IsSystemHeld(const Hash128&) const override { return true; }
    void SetUpdateSettings(const LightingUpdateSettings*) override {}
    void RequestFullUpdate(int32_t) override {}
    void RemoveLight(Hash128) override {}
    void ClearEnvironment(Hash128) override {}
    void SetEnvironment(Hash128, int32_t, const float*) override {}
    void AfterEnvironmentUpdate() override {}
    LightingWorld* GetWorld() override { return &m_World; }
    void Destroy() override {}
    int finishes = 0;

private:
    LightingWorld& m_World;
};

// Atomic because a report may come from the update thread as well as from the test's own.
std::atomic<int> g_CallReports{0};
bool CountCallReport(int32_t, int32_t, const char*)
{
    ++g_CallReports;
    return true;
}

Hash128 CallId(uint8_t seed)
{
    Hash128 id;
    for (int i = 0; i < 16; ++i)
        id.m_Bytes[i] = uint8_t(seed + i);
    return id;
}

class LightingRuntimeCallsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Started before any lighting object is made and stopped last in TearDown, so the objects
        // live entirely between the two calls.
        StartLightingIntegration();
        RegisterReportHandler(&CountCallReport, 0xFF);
        g_CallReports = 0;
        world = CreateLightingObject<CallTestWorld>(__FILE__, __LINE__, "test", LightingWorldCreation{});
        ASSERT_NE(world, nullptr);
        system = HostLightingSystem::Create();
        probes = LightingProbeSet::Create();
        ASSERT_NE(system, nullptr);
        ASSERT_NE(probes, nullptr);
        system->SetInputReceiver(&receiver, 9);
        // One id in both tables: each call kind must reach only its own.
        world->Map(LightingWorld::kSystemMap).Insert(ToLightingObjectId(CallId(1)), system);
        world->Map(LightingWorld::kProbeSetMap).Insert(ToLightingObjectId(CallId(1)), probes);
    }
    void TearDown() override
    {
        // The worker has to stop first, because the tables cleared next are the ones it looks
        // targets up in.
        world->StopWorker();
        for (int map : {LightingWorld::kSystemMap, LightingWorld::kProbeSetMap})
        {
            // The test releases the system and the probe set itself. Emptying the tables first
            // means the world no longer refers to them when it is destroyed.
            world->Map(map).Keys().Clear();
            world->Map(map).Values().Clear();
        }
        RuntimeLightingWorld::Destroy(world);
        HostLightingSystem::Release(system);
        LightingObject::Release(probes);
        UnregisterReportHandler(&CountCallReport, 0xFF);
        // Checked after every test, so a call to an unknown id has to be skipped silently wherever
        // one is posted.
        EXPECT_EQ(g_CallReports.load(), 0) << "skipped calls are not reported";
        StopLightingIntegration();
    }
    // Sends {first, 0, 2 * first}; 5 arrives as firsts 5 and thirds 10, which shows that the far
    // end of the 24 bytes came through. The call object dies when this function returns, so a
    // queued call cannot refer to it.
    void PostHandOver(const Hash128& id, uint64_t first)
    {
        SystemCall24 call(id, {first, 0, first * 2}, &LightingSystem::HandOverInput);
        PostRuntimeCall(*world, call);
    }
    void PostEnvironment(const Hash128& id, uint64_t value, bool toProbeSet)
    {
        const uint64_t halves[2] = {value, value + 1};
        // The type of the call decides which table the id is looked up in, so the same id reaches
        // a different object in each branch.
        if (toProbeSet)
        {
            ProbeSetCall16 call(id, halves, &LightingProbeSet::SetEnvironment);
            PostRuntimeCall(*world, call);
        }
        else
        {
            SystemCall16 call(id, halves, &LightingSystem::SetEnvironment);
            PostRuntimeCall(*world, call);
        }
    }
    CallTestWorld* world = nullptr;
    HostLightingSystem* system = nullptr;
    LightingProbeSet* probes = nullptr;
    OrderReceiver receiver;
};

// With no worker, posting is a direct call: the ring stays empty and the receiver sees the
// poster's own thread.
TEST_F(LightingRuntimeCallsTest, WithoutAnUpdateThreadEachCallHasRunOnItsOwnTableWhenPostingReturns)
{
    PostHandOver(CallId(1), 5);
    EXPECT_TRUE(world->CommandRing().IsEmpty()) << "nothing is copied";
    ASSERT_EQ(receiver.firsts, std::vector<uint64_t>{5});
    EXPECT_EQ(receiver.thirds, std::vector<uint64_t>{10});
    EXPECT_EQ(receiver.valueSeen, 9u);
    EXPECT_EQ(receiver.threadId, CurrentThreadId());

    PostEnvironment(CallId(1), 40, false);
    EXPECT_EQ(system->EnvironmentId().first, 40u);
    EXPECT_EQ(probes->EnvironmentId().first, 0u) << "a system call reaches no probe set";
    PostEnvironment(CallId(1), 70, true);
    EXPECT_EQ(probes->EnvironmentId().first, 70u);
    EXPECT_EQ(probes->EnvironmentId().second, 71u);
    EXPECT_EQ(system->EnvironmentId().first, 40u) << "a probe-set call reaches no system";

    // Ids never registered: nothing runs.
    PostHandOver(CallId(50), 6);
    PostEnvironment(CallId(50), 80, false);
    PostEnvironment(CallId(50), 90, true);
    EXPECT_EQ(receiver.firsts.size(), 1u);
    EXPECT_EQ(system->EnvironmentId().first, 40u);
    EXPECT_EQ(probes->EnvironmentId().first, 70u);
}

// Checks both sides of the late lookup: a target registered after posting is found, and one
// removed after posting is skipped.
TEST_F(LightingRuntimeCallsTest, AQueuedCallIsAWholeCopyThatLooksItsTargetUpWhenItRuns)
{
    world->queueOnly = true;
    HostLightingSystem* late = HostLightingSystem::Create();
    ASSERT_NE(late, nullptr);
    OrderReceiver lateReceiver;
    late->SetInputReceiver(&lateReceiver, 3);

    {
        // The poster's own record goes out of scope before anything runs.
        PostHandOver(CallId(1), 7);
        // Id 2 is in no table yet. If the target were resolved while posting, this call would be
        // lost.
        PostHandOver(CallId(2), 8);
        PostEnvironment(CallId(1), 11, true);
    }
    EXPECT_FALSE(world->CommandRing().IsEmpty());
    EXPECT_TRUE(receiver.firsts.empty()) << "queued, not run";
    // Registered after posting, before running: found.
    world->Map(LightingWorld::kSystemMap).Insert(ToLightingObjectId(CallId(2)), late);
    world->ProcessCommands();
    EXPECT_TRUE(world->CommandRing().IsEmpty());
    EXPECT_EQ(receiver.firsts, std::vector<uint64_t>{7});
    EXPECT_EQ(receiver.thirds, std::vector<uint64_t>{14});
    EXPECT_EQ(lateReceiver.firsts, std::vector<uint64_t>{8});
    EXPECT_EQ(lateReceiver.valueSeen, 3u);
    EXPECT_EQ(probes->EnvironmentId().first, 11u);

    // Removed after posting, before running: skipped.
    PostHandOver(CallId(2), 9);
    int32_t removedAt = -1;
    // Remove hands back the stored pointer, and the call posted for 9 now finds no entry. The
    // receiver therefore still holds only 8.
    EXPECT_EQ(world->Map(LightingWorld::kSystemMap).Remove(ToLightingObjectId(CallId(2)), removedAt), late);
    world->ProcessCommands();
    EXPECT_EQ(lateReceiver.firsts, std::vector<uint64_t>{8});
    // Out of the table and unknown to TearDown, so this test has to release it.
    HostLightingSystem::Release(late);
}

TEST_F(LightingRuntimeCallsTest, OnTheUpdateThreadCallsRunInPostingOrderAwayFromThePoster)
{
    world->StartWorker();
    ASSERT_TRUE(world->IsThreaded());
    std::vector<uint64_t> expected;
    for (uint64_t i = 0; i < 2000; ++i)
    {
        PostHandOver(CallId(1), i);
        // Odd values go to the probe set and even ones to the system, so of 0 to 1999 the last to
        // arrive are 1999 and 1998.
        PostEnvironment(CallId(1), i, (i & 1) != 0);
        expected.push_back(i);
    }
    // Stopping must run what is still queued, since the complete list is expected next. It also
    // ends the worker's writes, so the receiver can be read without a lock.
    EXPECT_TRUE(world->StopWorker());
    EXPECT_EQ(receiver.firsts, expected);
    EXPECT_NE(receiver.threadId, CurrentThreadId());
    EXPECT_EQ(system->EnvironmentId().first, 1998u);
    EXPECT_EQ(probes->EnvironmentId().first, 1999u);
}

TEST_F(LightingRuntimeCallsTest, AWorldCallsAnswerIsReadOnceThePendingWorkFinished)
{
    FlushingUpdateManager updater(*world);
    // Casting a derived member function to the base method type is valid only because the world it
    // is called on really is a CallTestWorld.
    const auto method = static_cast<WorldCall::Method>(&CallTestWorld::AnswerObjectData);
    // The same world serves both passes. The worker started in the second keeps running until
    // TearDown stops it.
    for (bool threaded : {false, true})
    {
        if (threaded)
            world->StartWorker();
        void* buffer = RequestWorldObjectData(*world, updater, method, CallId(1));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(*static_cast<LightingObjectId*>(buffer), ToLightingObjectId(CallId(1)));
        // Without a worker the answer is made on this thread, with one it must come from another.
        EXPECT_EQ(world->answeredOn.load() == CurrentThreadId(), !threaded);
        LightingRuntimeFree(buffer, __FILE__, __LINE__, "test");
    }
    // One finish per request, in the unthreaded pass too: the request asks for it in both cases,
    // and it is the manager that decides whether to wait.
    EXPECT_EQ(updater.finishes, 2);
}
} // namespace
