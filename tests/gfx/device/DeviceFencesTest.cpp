#include "core/sync/ThreadIdentity.h"
#include "gfx/device/DeviceFences.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// Native fences signalled by the test; every question about them notes the
// thread that asked, which must be the owner's.
struct ScriptedFences
{
    std::atomic<bool> signalled[8] = {};
    std::atomic<int> askedElsewhere{0};
    std::atomic<int> waits{0};
    std::vector<uint64_t> released;
    uint32_t owner = 0;

    static bool Query(void* context, uint64_t native, bool wait)
    {
        auto& self = *static_cast<ScriptedFences*>(context);
        if (CurrentThreadId() != self.owner)
            self.askedElsewhere.fetch_add(1);
        if (wait)
        {
            self.waits.fetch_add(1);
            self.signalled[native].store(true);
        }
        return self.signalled[native].load();
    }
    static void Release(void* context, uint64_t native)
    {
        static_cast<ScriptedFences*>(context)->released.push_back(native);
    }
};

} // namespace

TEST(DeviceFences, AnotherThreadsWaitReturnsOnceTheOwnerHasSeenTheFencePassed)
{
    ScriptedFences native;
    native.owner = CurrentThreadId();
    DeviceFences fences(&ScriptedFences::Query, &ScriptedFences::Release, &native);
    const int32_t first = fences.Insert(1);
    const int32_t second = fences.Insert(2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        fences.Wait(second);
        returned.store(true);
    });
    // Signalled natively, but not yet seen by the owner: the waiter stays.
    native.signalled[1].store(true);
    native.signalled[2].store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    fences.Poll();
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(fences.HasPassed(first));
    EXPECT_EQ(native.released, (std::vector<uint64_t>{1, 2}));
    // The waiter never asked the device.
    EXPECT_EQ(native.askedElsewhere.load(), 0);
    EXPECT_EQ(native.waits.load(), 0);
}

TEST(DeviceFences, TheOwnerWaitsNativelyAndUnknownValuesReturnAtOnce)
{
    ScriptedFences native;
    native.owner = CurrentThreadId();
    DeviceFences fences(&ScriptedFences::Query, &ScriptedFences::Release, &native);
    EXPECT_TRUE(fences.Wait(0));
    const int32_t fence = fences.Insert(3);
    EXPECT_FALSE(fences.HasPassed(fence));
    EXPECT_TRUE(fences.Wait(fence));
    EXPECT_EQ(native.waits.load(), 1);
    EXPECT_TRUE(fences.HasPassed(fence));

    LogCapture log;
    EXPECT_FALSE(fences.Wait(fence + 3));
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

TEST(DeviceFences, AFullListWaitsForItsOldestAndPassAllLetsWaitersGo)
{
    ScriptedFences native;
    native.owner = CurrentThreadId();
    DeviceFences fences(&ScriptedFences::Query, &ScriptedFences::Release, &native);
    for (int i = 0; i < DeviceFences::kCapacity; ++i)
        fences.Insert(0);
    EXPECT_EQ(native.waits.load(), 0);
    fences.Insert(4);
    // The oldest was waited for; the rest, one native now signalled, pass at
    // the next poll.
    EXPECT_EQ(native.waits.load(), 1);
    EXPECT_TRUE(fences.HasPassed(1));
    EXPECT_FALSE(fences.HasPassed(2));
    fences.Poll();
    EXPECT_TRUE(fences.HasPassed(DeviceFences::kCapacity));

    const int32_t last = fences.LastIssued();
    std::thread waiter([&] { fences.Wait(last); });
    fences.PassAll();
    waiter.join();
    EXPECT_TRUE(fences.HasPassed(last));
}

// A device that passes its values itself (the render thread of the threaded
// device) has no native fences to ask.
TEST(DeviceFences, ValuesPassedByAnotherThreadWakeEveryWaiter)
{
    DeviceFences fences;
    const int32_t fence = fences.Insert();
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            fences.Wait(fence);
            woken.fetch_add(1);
        });
    std::thread passer([&] { fences.PassUpTo(fence); });
    passer.join();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), 3);
}
