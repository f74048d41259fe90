/*
 * Checks who gets a reader/writer lock, and in what order, by running small scripted threads
 * against it. Each Actor takes the lock, logs its entry, holds on until released, logs its exit
 * and unlocks. The scripted scenarios wait until the log or the lock's state word shows that an
 * actor is inside or queued before they start a rival, which makes the arrival order certain.
 * Further tests use the lock without contention, under load from six threads and, in debug builds,
 * with too many readers.
 */
#include "core/threads/ReadWriteLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Waits (bounded) until the condition holds; false on time-out.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// What the actors did, in order.
class EventLog
{
public:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Events.push_back(event);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // A copy, so callers can search it without holding the mutex while actors keep adding
        // events.
        return m_Events;
    }
    bool Has(const std::string& event)
    {
        for (const std::string& e : Events())
            if (e == event)
                return true;
        return false;
    }

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Events;
};

// A thread that takes the lock, records it, holds it until released, then leaves.
class Actor
{
public:
    Actor(ReadWriteLock& lock, EventLog& log, std::string name, bool writer)
        : m_Thread(
              [&lock, &log, name, writer, this]
              {
                  writer ? lock.LockExclusive() : lock.LockShared();
                  log.Add(name + " in");
                  while (!m_Release.load())
                      std::this_thread::yield();
                  // Logged before the unlock, so whoever that unlock admits logs its entry later.
                  // Seeing this event therefore does not prove that the lock has been left.
                  log.Add(name + " out");
                  writer ? lock.UnlockExclusive() : lock.UnlockShared();
              })
    {
    }
    ~Actor()
    {
        // The thread spins until the flag is set, so without this the join could wait for ever.
        Release();
        m_Thread.join();
    }
    void Release() { m_Release.store(true); }

private:
    // Declared before the thread: members are initialised in this order, and the new thread may
    // read the flag at once.
    std::atomic<bool> m_Release{false};
    std::thread m_Thread;
};

uint32_t State(const ReadWriteLock& lock)
{
    return uint32_t(lock.GetState());
}

void ReadersThenWriterThenLateReader(ReadWriteLock& lock)
{
    EventLog log;
    Actor r1(lock, log, "r1", false);
    Actor r2(lock, log, "r2", false);
    ASSERT_TRUE(WaitFor([&] { return ReadWriteLock::ActiveReaders(State(lock)) == 2; }));
    Actor w(lock, log, "w", true);
    ASSERT_TRUE(WaitFor([&] { return ReadWriteLock::Writers(State(lock)) == 1; }));
    Actor r3(lock, log, "r3", false);
    ASSERT_TRUE(WaitFor([&] { return ReadWriteLock::WaitingReaders(State(lock)) == 1; }));
    // Active readers sit in the low bits, waiting readers from bit 11 and writers from bit 22: 2 +
    // 2048 + 4194304 = 4196354. A waiting writer is already counted as a writer.
    EXPECT_EQ(State(lock), 2u | (1u << 11) | (1u << 22));

    r1.Release();
    // The event alone comes before the unlock, so the reader count must drop too before the
    // writer's absence means anything.
    ASSERT_TRUE(WaitFor([&] { return log.Has("r1 out") && ReadWriteLock::ActiveReaders(State(lock)) == 1; }));
    EXPECT_FALSE(log.Has("w in")) << "one reader is still inside";
    r2.Release();
    ASSERT_TRUE(WaitFor([&] { return log.Has("w in"); }));
    EXPECT_FALSE(log.Has("r3 in")) << "the late reader queues behind the writer";
    w.Release();
    ASSERT_TRUE(WaitFor([&] { return log.Has("r3 in"); }));
    r3.Release();
    ASSERT_TRUE(WaitFor([&] { return State(lock) == 0; }));
    const std::vector<std::string> events = log.Events();
    const auto at = [&](const std::string& e)
    { return std::find(events.begin(), events.end(), e) - events.begin(); };
    EXPECT_LT(at("w out"), at("r3 in"));
}

TEST(ReadWriteLock, LateReaderWaitsBehindAWriterThatWaitsForTheReaders)
{
    ReadWriteLock lock;
    ReadersThenWriterThenLateReader(lock);
}

TEST(ReadWriteLock, LeavingWriterAdmitsAllWaitingReadersBeforeTheNextWriter)
{
    ReadWriteLock lock;
    EventLog log;
    Actor w1(lock, log, "w1", true);
    ASSERT_TRUE(WaitFor([&] { return log.Has("w1 in"); }));
    Actor r1(lock, log, "r1", false);
    Actor r2(lock, log, "r2", false);
    ASSERT_TRUE(WaitFor([&] { return ReadWriteLock::WaitingReaders(State(lock)) == 2; }));
    Actor w2(lock, log, "w2", true);
    ASSERT_TRUE(WaitFor([&] { return ReadWriteLock::Writers(State(lock)) == 2; }));

    w1.Release();
    ASSERT_TRUE(WaitFor([&] { return log.Has("r1 in") && log.Has("r2 in"); }));
    // w1's unlock turned both waiting readers into active ones, while w2, counted as a writer
    // since it queued, stays outside until both have left.
    EXPECT_EQ(ReadWriteLock::WaitingReaders(State(lock)), 0u);
    EXPECT_FALSE(log.Has("w2 in"));
    r1.Release();
    ASSERT_TRUE(WaitFor([&] { return log.Has("r1 out"); }));
    EXPECT_FALSE(log.Has("w2 in")) << "the second reader still holds the lock";
    r2.Release();
    ASSERT_TRUE(WaitFor([&] { return log.Has("w2 in"); }));
    w2.Release();
    ASSERT_TRUE(WaitFor([&] { return State(lock) == 0; }));
}

TEST(ReadWriteLock, UncontendedUseLeavesNoCountOnTheSemaphores)
{
    // A stray release would let a later waiter through too early, which the
    // ordering checks of the contended scenario would see.
    ReadWriteLock lock;
    for (int i = 0; i < 1000; ++i)
    {
        lock.LockShared();
        EXPECT_EQ(lock.GetState(), 1);
        lock.UnlockShared();
        lock.LockExclusive();
        EXPECT_EQ(State(lock), 1u << 22);
        lock.UnlockExclusive();
    }
    EXPECT_EQ(lock.GetState(), 0);
    ReadersThenWriterThenLateReader(lock);
}

TEST(ReadWriteLock, ReadersAndWritersNeverOverlap)
{
    ReadWriteLock lock;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    // Each thread writes in one round out of four, 500 of 2000, and the offset t
                    // staggers the writes across the threads.
                    if ((i + t) % 4 == 0)
                    {
                        lock.LockExclusive();
                        // Each side announces itself before it looks for the other. With these
                        // sequentially consistent atomics, a reader and a writer cannot both read
                        // zero while both counts are raised.
                        if (writers.fetch_add(1) != 0 || readers.load() != 0)
                            overlap.store(true);
                        writers.fetch_sub(1);
                        lock.UnlockExclusive();
                    }
                    else
                    {
                        lock.LockShared();
                        readers.fetch_add(1);
                        if (writers.load() != 0)
                            overlap.store(true);
                        readers.fetch_sub(1);
                        lock.UnlockShared();
                    }
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(lock.GetState(), 0);
}

#ifndef NDEBUG
TEST(ReadWriteLockDeathTest, MoreReadersThanTheFieldHoldsAreCaught)
{
    // This style runs the test binary again for the child instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The loop takes one shared lock more than kMaxReaders, all on one thread and none released;
    // the child must die with this message.
    EXPECT_DEATH(
        {
            ReadWriteLock lock;
            for (uint32_t i = 0; i <= ReadWriteLock::kMaxReaders; ++i)
                lock.LockShared();
        },
        "too many readers");
}
#endif

} // namespace
