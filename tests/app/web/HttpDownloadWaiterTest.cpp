/*
 * Checks the done-callback of a download against a deferred call queue that the test drives by
 * hand. The fixture builds a time manager and a queue, puts both in their manager slots and
 * installs the download's deferred calls; Frame then moves the clocks on and runs what is due.
 * Each test queues a waiter for a download from the local server, gives up its own reference to
 * the download, and counts callback and clean-up calls in a Seen record.
 */
#include "app/DeferredCallQueue.h"
#include "app/TimeTestSupport.h"
#include "app/web/WebTransferModule.h"
#include "network/HttpDownload.h"
#include "object/ObjectTestSupport.h"
#include "support/http/LocalHttpServer.h"

#include <chrono>
#include <optional>
#include <thread>

namespace
{

class HttpDownloadWaiterTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
        RegisterClass<DeferredCallQueue>({kDeferredCallQueueClassId, "DeferredCallQueue"});
        RegisterProbeClasses();
        ScriptedClock::Install();
        // Both managers must exist and sit in their slots before the deferred calls are installed
        // at the end.
        time.emplace(MemoryCategory::Default, 0);
        queue.emplace(MemoryCategory::Default, 0);
        SetManager(kTimeManagerSlot, &*time);
        SetManager(kDeferredCallQueueSlot, &*queue);
        InstallHttpDownloadDeferredCalls();
    }
    void TearDown() override
    {
        // Emptied before the queue is destroyed, so nothing can be queued through these calls
        // afterwards.
        SetHttpDownloadDeferredCalls(HttpDownloadDeferredCalls{});
        queue.reset();
        UnregisterManager(&*time);
        time.reset();
        ScriptedClock::Uninstall();
        ObjectSystemTest::TearDown();
    }
    // One frame of the dynamic clock's phase.
    void Frame()
    {
        ++frame;
        // The clock values grow together by 0.02 a frame, so the third frame sets each to 0.06.
        SetClocks(*time, frame * 0.02, frame * 0.02, frame * 0.02, frame);
        queue->RunDue(kDeferredDynamicClock);
    }
    std::optional<TimeManager> time;
    std::optional<DeferredCallQueue> queue;
    int32_t frame = 0;
    LocalHttpServer server;
};

struct Seen
{
    int calls = 0;
    int cleanups = 0;
    SceneObject* owner = nullptr;
};

TEST_F(HttpDownloadWaiterTest, TheWaiterRunsOnceAFrameUntilTheDownloadIsDoneThenLeavesTheQueue)
{
    LocalHttpReply slow;
    // Holds the reply back long enough for the first Frame to find the download unfinished.
    slow.delayMs = 150;
    server.SetReply("/slow", slow);
    Probe* owner = NewProbe();
    WebRequestOperation* download =
        CreateHttpDownload(server.Url("/slow").c_str(), nullptr, ~0u, WebHeaderMap(), 0, Hash128{}, 0);
    Seen seen;
    ASSERT_TRUE(HttpDownloadCallWhenDone(
        download,
        [](SceneObject* object, void* data) {
            ++static_cast<Seen*>(data)->calls;
            static_cast<Seen*>(data)->owner = object;
        },
        owner, &seen, [](void* data) { ++static_cast<Seen*>(data)->cleanups; }));
    WebRequestOperation::ReleaseRequest(download);
    EXPECT_EQ(queue->GetCount(), 1u);
    Frame();
    EXPECT_EQ(seen.calls, 0) << "not done yet";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queue->GetCount() != 0 && std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Frame();
    }
    EXPECT_EQ(queue->GetCount(), 0u);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.cleanups, 1);
    EXPECT_EQ(seen.owner, owner);
    // A waiter still in the queue would raise the count during these extra frames.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(HttpDownloadWaiterTest, AnOwnerThatIsGoneDropsTheWaiterWithItsCleanUp)
{
    server.SetReply("/x", LocalHttpReply{});
    Probe* owner = NewProbe();
    WebRequestOperation* download =
        CreateHttpDownload(server.Url("/x").c_str(), nullptr, ~0u, WebHeaderMap(), 0, Hash128{}, 0);
    Seen seen;
    ASSERT_TRUE(HttpDownloadCallWhenDone(
        download, [](SceneObject*, void* data) { ++static_cast<Seen*>(data)->calls; }, owner, &seen,
        [](void* data) { ++static_cast<Seen*>(data)->cleanups; }));
    WebRequestOperation::ReleaseRequest(download);
    // The owner dies before the first Frame, so the waiter finds it gone whether or not the reply
    // has arrived. The callback must then be skipped, while the clean-up still runs once for the
    // caller's data.
    DestroySceneObject(owner);
    Frame();
    EXPECT_EQ(queue->GetCount(), 0u);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(seen.cleanups, 1);
}

} // namespace
