/*
 * Checks a spinning reader/writer lock whose whole state is one word: 0 when free, the number of
 * readers when shared, and -15 while a writer holds it. The first test reads the word on a single
 * thread. The next two show a writer waiting for readers and a reader waiting for a writer, and
 * the last mixes both on eight threads and then compares the totals.
 */
#include "core/threads/SpinReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// Waits (bounded) until the word shows the state; false on time-out.
bool WaitForState(const SpinReadWriteLock& lock, int32_t state)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lock.GetState() != state)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(SpinReadWriteLock, ReadersShareAndTheWordCountsThem)
{
    SpinReadWriteLock lock;
    EXPECT_EQ(lock.GetState(), 0);
    // One thread may hold several shared locks; each call adds one to the word.
    lock.LockShared();
    lock.LockShared();
    lock.LockShared();
    EXPECT_EQ(lock.GetState(), 3);
    lock.UnlockShared();
    EXPECT_EQ(lock.GetState(), 2);
    lock.UnlockShared();
    lock.UnlockShared();
    EXPECT_EQ(lock.GetState(), 0);

    lock.LockExclusive();
    EXPECT_EQ(lock.GetState(), SpinReadWriteLock::kWriterHeld);
    EXPECT_EQ(SpinReadWriteLock::kWriterHeld, -15);
    lock.UnlockExclusive();
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(SpinReadWriteLock, WriterWaitsForEveryReader)
{
    SpinReadWriteLock lock;
    lock.LockShared();
    lock.LockShared();
    std::atomic<bool> written{false};
    std::thread writer(
        [&]
        {
            lock.LockExclusive();
            written = true;
            lock.UnlockExclusive();
        });
    // The sleep gives a wrongly admitted writer time to show itself; a thread that starts late
    // cannot fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(written.load());
    lock.UnlockShared();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(written.load()) << "one reader still holds it";
    lock.UnlockShared();
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(SpinReadWriteLock, ReaderThatSeesAWriterRetriesFromFree)
{
    SpinReadWriteLock lock;
    lock.LockExclusive();
    std::atomic<bool> reading{false};
    std::thread reader(
        [&]
        {
            lock.LockShared();
            reading = true;
            // The word went from 0 to 1, not from -15 to -14.
            EXPECT_EQ(lock.GetState(), 1);
            lock.UnlockShared();
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(reading.load());
    // The waiting reader must leave the word alone: if it had added itself to the writer's value,
    // this would show -14.
    EXPECT_EQ(lock.GetState(), SpinReadWriteLock::kWriterHeld);
    lock.UnlockExclusive();
    reader.join();
    EXPECT_TRUE(reading.load());
    EXPECT_TRUE(WaitForState(lock, 0));
}

// Eight threads mixing reads and writes over plain data: a writer sees no
// reader and no other writer, and every increment lands. Run under the thread
// sanitizer, an unguarded access shows as a race.
TEST(SpinReadWriteLock, EightThreadStress)
{
    SpinReadWriteLock lock;
    int64_t counter = 0;
    int64_t shadow = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> broken{false};
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kRounds; ++i)
                {
                    if ((i + t) % 4 == 0)
                    {
                        lock.LockExclusive();
                        // Only writers count themselves here, so a value other than 0 means that a
                        // second writer is inside.
                        if (inside.fetch_add(1) != 0)
                            broken = true;
                        // Plain integers, so they rely on the lock for both exclusion and
                        // visibility between threads.
                        ++counter;
                        ++shadow;
                        inside.fetch_sub(1);
                        lock.UnlockExclusive();
                    }
                    else
                    {
                        lock.LockShared();
                        // Unequal counters would mean that a writer is between its two increments.
                        // The word must be at least 1, because this reader is itself counted.
                        if (counter != shadow || lock.GetState() <= 0)
                            broken = true;
                        lock.UnlockShared();
                    }
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(broken.load());
    // Of its 4000 rounds each thread writes in 1000, so eight threads add 8000.
    EXPECT_EQ(counter, int64_t(kThreads) * kRounds / 4);
    EXPECT_EQ(lock.GetState(), 0);
}

} // namespace
