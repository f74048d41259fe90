/*
 * Checks the small state machine of a work item and its calls into a target. Ready, activated and
 * finished are set separately and combined into "done", while priority changes and completion are
 * passed on to the target, if there is one. FinishNow ties these together: it waits for ready,
 * completes the target on the caller's thread and marks the item finished.
 */
#include "core/threads/WorkItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// Records what the item passes on. The thread id is a plain field, so it is read after the worker
// has been joined.
class CountingTarget : public WorkItemTarget
{
public:
    void SetPriority(int32_t value) override { priority = value; }
    void Complete() override
    {
        ++completions;
        completedOn = std::this_thread::get_id();
    }
    int32_t priority = -1;
    std::atomic<int> completions{0};
    std::thread::id completedOn;
};

TEST(WorkItemTest, DoneWhenFinishedOrReadyAndActivated)
{
    struct Case
    {
        bool ready, activated, finished, done;
    } cases[] = {
        {false, false, false, false}, {true, false, false, false}, {false, true, false, false},
        {true, true, false, true},    {false, false, true, true},
    };
    for (const Case& c : cases)
    {
        WorkItem item;
        if (c.ready)
            item.SetReady();
        if (c.activated)
            item.Activate();
        if (c.finished)
            item.MarkFinished();
        EXPECT_EQ(item.IsDone(), c.done) << c.ready << c.activated << c.finished;
    }
}

TEST(WorkItemTest, PriorityAndFlagReachTheTarget)
{
    CountingTarget target;
    WorkItem item(&target, 5);
    EXPECT_EQ(item.GetFlag(), 5);
    item.SetPriority(4);
    EXPECT_EQ(target.priority, 4);
    // Without a target the priority has nowhere to go, and the call must still be harmless.
    WorkItem alone;
    alone.SetPriority(4);
    EXPECT_EQ(alone.GetFlag(), 0);
}

TEST(WorkItemTest, FinishNowWaitsForReadyThenCompletesOnceOnTheCallingThread)
{
    CountingTarget target;
    WorkItem item(&target);
    std::thread worker(
        [&]
        {
            // The delay makes it likely that FinishNow is already waiting when the item becomes
            // ready.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            item.SetReady();
        });
    item.FinishNow();
    worker.join();
    EXPECT_EQ(target.completions.load(), 1);
    // The worker merely made the item ready; the completion itself ran here.
    EXPECT_EQ(target.completedOn, std::this_thread::get_id());
    EXPECT_TRUE(item.IsFinished());
    EXPECT_TRUE(item.IsDone());

    item.FinishNow();
    EXPECT_EQ(target.completions.load(), 1) << "a finished item is not completed again";

    // Ready without a target: nothing to complete, and it stays unfinished.
    WorkItem bare;
    // Set first because FinishNow waits for ready, and no other thread would supply it here.
    bare.SetReady();
    bare.FinishNow();
    EXPECT_FALSE(bare.IsFinished());
}

} // namespace
