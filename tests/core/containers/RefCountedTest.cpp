/*
 * Tests intrusive reference counting: plain Retain and Release, and a deferred release whose work
 * a scheduler may hand to a job. CountedObject writes its clean-up and its destruction into the
 * fixture's journal, so a test can read what happened and in which order. RecordJob plays the job
 * system by storing each body and data pointer in g_Jobs until RunJobs calls them on the test's
 * own thread. The scheduler is global state, so TearDown unsets it and empties the queue before
 * the next test.
 */
#include "core/containers/RefCounted.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Records what happens to it in one shared journal.
class CountedObject : public RefCounted
{
public:
    explicit CountedObject(std::vector<std::string>& journal) : m_Journal(journal) {}
    ~CountedObject() override { m_Journal.push_back("destroyed"); }

protected:
    void CleanUpBeforeRelease() override { m_Journal.push_back("clean-up at count " + std::to_string(GetRefCount())); }

private:
    // A reference to the fixture's vector, because the last entry is written by the destructor and
    // read after the object is gone.
    std::vector<std::string>& m_Journal;
};

// A job queue of the test's own: jobs wait until the test runs them.
std::vector<std::pair<void (*)(void*), void*>> g_Jobs;
// Its address is what counts: it is the group by which a test recognises a fence made by
// RecordJob.
int g_Fence;

DeferredReleaseFence RecordJob(void (*body)(void*), void* data)
{
    g_Jobs.emplace_back(body, data);
    // The sequence is the queue length after the push, so the first job gets 1.
    return DeferredReleaseFence{&g_Fence, uint32_t(g_Jobs.size())};
}

void RunJobs()
{
    for (auto& [body, data] : g_Jobs)
        body(data);
    g_Jobs.clear();
}

class RefCountedTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SetDeferredReleaseScheduler(nullptr);
        g_Jobs.clear();
    }
    std::vector<std::string> journal;
};

TEST_F(RefCountedTest, TheLastReleaseDeletesAndRetainAnswersThePreviousCount)
{
    auto* object = new CountedObject(journal);
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(object->Retain(), 1);
    EXPECT_EQ(object->Retain(), 2);
    // Two retains brought the count to 3, so these two releases leave 1 and must not delete.
    object->Release();
    object->Release();
    EXPECT_TRUE(journal.empty()) << "two holders are left after one retain too many";
    EXPECT_EQ(object->GetRefCount(), 1);
    object->ReleaseDeferred(false);
    EXPECT_EQ(journal, (std::vector<std::string>{"destroyed"})) << "without defer it is Release: no clean-up";
}

TEST_F(RefCountedTest, ADeferredReleaseRunsOnTheJobCleanUpFirstAndOnlyForTheLastReference)
{
    SetDeferredReleaseScheduler(&RecordJob);
    auto* object = new CountedObject(journal);
    object->Retain();

    // A holder that is not the last: the job only drops its count.
    const DeferredReleaseFence first = object->ReleaseDeferred(true);
    EXPECT_EQ(first.group, &g_Fence);
    EXPECT_EQ(first.sequence, 1u);
    RunJobs();
    EXPECT_TRUE(journal.empty()) << "the other holder still uses the object";
    EXPECT_EQ(object->GetRefCount(), 1);

    // The last: nothing happens before the job runs, then clean-up and deletion.
    const DeferredReleaseFence last = object->ReleaseDeferred(true);
    EXPECT_FALSE(last.IsEmpty());
    EXPECT_TRUE(journal.empty()) << "returns at once";
    RunJobs();
    EXPECT_EQ(journal, (std::vector<std::string>{"clean-up at count 1", "destroyed"}));
}

TEST_F(RefCountedTest, WithoutAJobQueueADeferredReleaseRunsAtOnce)
{
    auto* object = new CountedObject(journal);
    EXPECT_TRUE(object->ReleaseDeferred(true).IsEmpty());
    EXPECT_EQ(journal, (std::vector<std::string>{"clean-up at count 1", "destroyed"}));
    // Null data must be accepted by the job body.
    RefCounted::ReleaseOnJob(nullptr);
}

TEST_F(RefCountedTest, RetainsAndReleasesFromFourThreadsLeaveTheCountExact)
{
    auto* object = new CountedObject(journal);
    constexpr int kPerThread = 100000 / 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [object]
            {
                // The creator's reference keeps the count above zero, so no paired release can
                // delete the object under another thread.
                for (int i = 0; i < kPerThread; ++i)
                {
                    object->Retain();
                    object->Release();
                }
                for (int i = 0; i < kPerThread; ++i)
                    object->Retain();
            });
    for (std::thread& thread : threads)
        thread.join();
    // Each thread left 25000 extra references, giving 1 + 4 * 25000 = 100001; a lost update would
    // change the sum.
    EXPECT_EQ(object->GetRefCount(), 1 + 4 * kPerThread);
    threads.clear();
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [object]
            {
                for (int i = 0; i < kPerThread; ++i)
                    object->Release();
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(object->GetRefCount(), 1);
    object->Release();
    EXPECT_EQ(journal, (std::vector<std::string>{"destroyed"}));
}

} // namespace
