#include "platform/windows/CryptoLocking.h"

#include "core/sync/CriticalSection.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

constexpr int kLock = 1;
constexpr int kUnlock = 2;

// Whether another thread could take the lock now (the locks are recursive, so
// the holder itself always could).
bool FreeForOthers(CriticalSection& lock)
{
    bool taken = false;
    std::thread other(
        [&]
        {
            taken = lock.TryEnter();
            if (taken)
                lock.Leave();
        });
    other.join();
    return taken;
}

TEST(CryptoLockingTest, TheCallbackEntersAndLeavesEveryLockOfTheTable)
{
    InstallCryptoLocking();
    const int32_t count = GetCryptoLockCount();
    ASSERT_GE(count, 1) << "the library asks for at least one lock";
    for (int n = 0; n < count; ++n)
    {
        CriticalSection* lock = GetCryptoLock(n);
        ASSERT_NE(lock, nullptr);
        CryptoLockingCallback(kLock, n, __FILE__, __LINE__);
        EXPECT_FALSE(FreeForOthers(*lock)) << n;
        // Mode 1 with other bits still enters; without bit 1 it leaves.
        CryptoLockingCallback(kLock | 8, n, __FILE__, __LINE__);
        CryptoLockingCallback(kUnlock, n, __FILE__, __LINE__);
        EXPECT_FALSE(FreeForOthers(*lock)) << n << ": entered twice, left once";
        CryptoLockingCallback(kUnlock | 4, n, __FILE__, __LINE__);
        EXPECT_TRUE(FreeForOthers(*lock)) << n;
    }
    // Numbers outside the table touch nothing.
    for (int n : {-1, count, count + 100})
    {
        EXPECT_EQ(GetCryptoLock(n), nullptr);
        CryptoLockingCallback(kLock, n, __FILE__, __LINE__);
        CryptoLockingCallback(kUnlock, n, __FILE__, __LINE__);
    }
    RemoveCryptoLocking();
}

TEST(CryptoLockingTest, InstallAndRemoveTwiceLeaveNoTable)
{
    for (int round = 0; round < 2; ++round)
    {
        InstallCryptoLocking();
        EXPECT_GE(GetCryptoLockCount(), 1);
        RemoveCryptoLocking();
        EXPECT_EQ(GetCryptoLockCount(), 0);
        EXPECT_EQ(GetCryptoLock(0), nullptr);
        // After removal the callback has nothing to enter.
        CryptoLockingCallback(kLock, 0, __FILE__, __LINE__);
        CryptoLockingCallback(kUnlock, 0, __FILE__, __LINE__);
    }
    RemoveCryptoLocking();
    // A second install keeps the one table.
    InstallCryptoLocking();
    CriticalSection* first = GetCryptoLock(0);
    InstallCryptoLocking();
    EXPECT_EQ(GetCryptoLock(0), first);
    RemoveCryptoLocking();
    EXPECT_EQ(GetCryptoLockCount(), 0);
}

} // namespace
