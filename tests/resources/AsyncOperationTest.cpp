/*
 * Checks an operation's state queries with and without an attached work item, and its deferred
 * deletion through the job queue. The counting operation notes its clean-up and destruction in
 * static fields, and the recording target notes what a work item passes on to it.
 */
#include "app/GlobalJobQueue.h"
#include "resources/AsyncLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// An operation whose own done answer the test sets; it records its clean-up and deletion.
class CountingOperation : public AsyncOperation
{
public:
    explicit CountingOperation(uint8_t flag = 0) : AsyncOperation(flag) {}
    ~CountingOperation() override
    {
        deletedOn = std::this_thread::get_id();
        destroyed = true;
    }
    bool IsOperationDone() const override { return ownDone; }
    void CleanUpBeforeRelease() override
    {
        // The count seen here shows whether clean-up ran before the last reference was dropped.
        cleanedUpAtCount = GetRefCount();
        cleanedUpBeforeDeletion = !destroyed;
    }

    bool ownDone = false;
    // Static because the test reads these after the operation has been deleted. They keep their
    // values between tests, so a test must reset the flag before relying on it.
    static inline std::thread::id deletedOn;
    static inline bool destroyed = false;
    static inline int32_t cleanedUpAtCount = -1;
    static inline bool cleanedUpBeforeDeletion = false;
};

class RecordingTarget : public WorkItemTarget
{
public:
    void SetPriority(int32_t value) override { priority = value; }
    void Complete() override { ++completions; }
    int32_t priority = -1;
    int completions = 0;
};

TEST(AsyncOperationTest, ConstructionAndStateQueriesPreferTheWorkItem)
{
    auto* operation = new CountingOperation(7);
    EXPECT_EQ(operation->GetRefCount(), 1);
    EXPECT_EQ(operation->GetPriority(), 2);
    EXPECT_EQ(operation->GetWorkItem(), nullptr);

    // Without a work item: the operation's own flag, done test and priority.
    EXPECT_EQ(operation->GetFlag(), 7);
    EXPECT_FALSE(operation->IsDone());
    operation->ownDone = true;
    EXPECT_TRUE(operation->IsDone());
    operation->SetPriority(4);
    EXPECT_EQ(operation->GetPriority(), 4);

    // With one: the item's flag and done test, and the priority passed on.
    RecordingTarget target;
    // The item's flag is 3 and the operation's is 7, so the query below shows which of the two
    // answers.
    WorkItem item(&target, 3);
    operation->SetWorkItem(&item);
    EXPECT_EQ(operation->GetFlag(), 3);
    EXPECT_FALSE(operation->IsDone()) << "the item is not done, whatever the operation says";
    item.SetReady();
    item.Activate();
    EXPECT_TRUE(operation->IsDone());
    operation->SetPriority(1);
    EXPECT_EQ(operation->GetPriority(), 1);
    EXPECT_EQ(target.priority, 1);
    // The item and its target are on the stack, so the operation is detached from them before its
    // last reference goes.
    operation->SetWorkItem(nullptr);
    operation->Release();
}

TEST(AsyncOperationTest, ADeferredReleaseDeletesTheOperationOnAWorker)
{
    // A queue that was already running is left running; the test shuts down only one it started.
    const bool started = !IsJobQueueRunning();
    if (started)
        StartBackgroundJobQueue("Background jobs", "Job worker", 2);
    ASSERT_NE(GetDeferredReleaseScheduler(), nullptr) << "the job queue installs the deferred release";

    CountingOperation::destroyed = false;
    auto* operation = new CountingOperation;
    // With two references the first deferred release merely lowers the count, so its fence is
    // empty. The second drops the last one and returns a fence for the deletion job.
    operation->Retain();
    EXPECT_TRUE(operation->ReleaseDeferred(false).IsEmpty());
    EXPECT_FALSE(CountingOperation::destroyed);

    const DeferredReleaseFence fence = operation->ReleaseDeferred(true);
    ASSERT_FALSE(fence.IsEmpty());
    // The fence carries the group as an untyped pointer and a sequence; together they rebuild the
    // job group to wait on.
    JobGroup group{static_cast<JobGroupRecord*>(fence.group), fence.sequence};
    WaitForJobGroup(group);
    EXPECT_TRUE(CountingOperation::destroyed);
    EXPECT_TRUE(CountingOperation::cleanedUpBeforeDeletion);
    EXPECT_EQ(CountingOperation::cleanedUpAtCount, 1) << "clean-up comes before the last decrement";
    // The main thread may help with the job while it waits; usually a worker ran it.
    if (started)
    {
        ShutdownDefaultJobQueue();
        EXPECT_EQ(GetDeferredReleaseScheduler(), nullptr);
    }
}

} // namespace
