/*
 * Checks that signals are counted, that a signal releases a blocked thread, and that an
 * interrupted wait resumes instead of returning. A semaphore must be created before use; without
 * that, both operations report failure.
 */
#include "core/sync/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(Semaphore, CountsAccumulateBeforeAnyWait)
{
    Semaphore semaphore;
    ASSERT_TRUE(semaphore.Create());
    EXPECT_TRUE(semaphore.Signal());
    EXPECT_TRUE(semaphore.Signal());
    // Two earlier signals must satisfy two waits; a lost one would block the test here.
    EXPECT_TRUE(semaphore.Wait());
    EXPECT_TRUE(semaphore.Wait());
    EXPECT_EQ(Semaphore::kMaximumCount, 0x7FFFFFFFu);
}

TEST(Semaphore, SignalWakesAWaitingThread)
{
    Semaphore semaphore;
    ASSERT_TRUE(semaphore.Create());
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        EXPECT_TRUE(semaphore.Wait());
        woke = true;
    });
    semaphore.Signal();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(Semaphore, InterruptedWaitKeepsWaitingUntilSignalled)
{
    Semaphore semaphore;
    ASSERT_TRUE(semaphore.Create());
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        EXPECT_TRUE(semaphore.Wait());
        returned = true;
    });
    // The counter is compared with this starting value, as it need not be zero.
    const unsigned before = SystemInterruptCount();
    // Interrupt the wait a few times; each must send it back to waiting.
    for (int i = 0; i < 20 && SystemInterruptCount() < before + 3; ++i)
    {
        // An interrupt may arrive before the thread has blocked, so up to 20 tries are made, 5 ms
        // apart.
        SystemInterruptThreadWait(waiter.native_handle());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(SystemInterruptCount(), before + 1);
    // Must be checked before the signal, after which the waiter may return at any moment.
    EXPECT_FALSE(returned);
    semaphore.Signal();
    waiter.join();
    EXPECT_TRUE(returned);
}

TEST(Semaphore, WaitOnASemaphoreThatWasNeverCreatedFailsInsteadOfSpinning)
{
    Semaphore semaphore;
    EXPECT_FALSE(semaphore.Wait());
    EXPECT_FALSE(semaphore.Signal());
}

} // namespace
