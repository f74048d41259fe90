/*
 * Exercises a re-entrant lock from one thread and from several. Because the owner may always enter
 * again, only a second thread can tell whether the lock is free, so the tests either probe from a
 * helper thread or let another thread hold it.
 */
#include "core/sync/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

bool TryEnterFromOtherThread(CriticalSection& section)
{
    bool entered = false;
    std::thread other([&] {
        entered = section.TryEnter();
        if (entered)
            section.Leave();
    });
    // Joining first makes the plain bool readable here without a race.
    other.join();
    return entered;
}

TEST(CriticalSection, IsRecursiveAndFreeAfterMatchingLeaves)
{
    CriticalSection section;
    section.Enter();
    section.Enter();
    // A successful TryEnter adds a level like Enter, so three Leave calls are due in total.
    EXPECT_TRUE(section.TryEnter()) << "the owner may enter again";
    section.Leave();
    section.Leave();
    EXPECT_FALSE(TryEnterFromOtherThread(section)) << "one level is still held";
    section.Leave();
    EXPECT_TRUE(TryEnterFromOtherThread(section));
}

TEST(CriticalSection, TryEnterFailsAtOnceWhileAnotherThreadHoldsIt)
{
    CriticalSection section;
    std::atomic<bool> held{false}, release{false};
    std::thread owner([&] {
        section.Enter();
        held = true;
        while (!release)
            std::this_thread::yield();
        section.Leave();
    });
    // Waiting for the flag ensures the attempt below meets a lock that is already owned.
    while (!held)
        std::this_thread::yield();
    EXPECT_FALSE(section.TryEnter());
    release = true;
    owner.join();
    EXPECT_TRUE(section.TryEnter());
    section.Leave();
}

TEST(CriticalSection, ExcludesConcurrentWriters)
{
    CriticalSection section;
    // Deliberately not atomic: 3 threads times 20000 increments reach 60000 only if the lock
    // excludes them from each other.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i)
        {
            ScopedLock lock(section);
            ++counter;
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 60000);
}

TEST(CriticalSection, TakesItsSpinCount)
{
    CriticalSection standard;
    CriticalSection longer(4000);
    CriticalSection none(0);
    EXPECT_EQ(standard.SpinCount(), CriticalSection::kSpinCount);
    EXPECT_EQ(longer.SpinCount(), 4000);
    // A requested count of 0 is raised to 1.
    EXPECT_EQ(none.SpinCount(), 1);
    longer.Enter();
    longer.Enter();
    longer.Leave();
    longer.Leave();
    EXPECT_TRUE(longer.TryEnter());
    longer.Leave();
}

} // namespace
