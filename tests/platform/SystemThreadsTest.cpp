/*
 * Checks three things against the real machine: a thread created suspended, a manual-reset event
 * and the CPUID reader. The thread function writes into a probe on the test's stack, and the test
 * reads the final values after the join, so the probe outlives the thread. The expected order is
 * create, set the affinity, resume, join.
 */
#include "core/system/SystemInfo.h"
#include "core/system/SystemSync.h"
#include "core/system/SystemThreads.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>

namespace
{

struct GatedProbe
{
    std::atomic<int> ran{0};
    std::atomic<int> processor{-1};
};

void* RecordGatedRun(void* argument)
{
    auto* probe = static_cast<GatedProbe*>(argument);
    probe->processor.store(sched_getcpu());
    probe->ran.store(1);
    return nullptr;
}

TEST(SystemThreadsTest, ASuspendedThreadWaitsAtItsGateAndTakesItsAffinity)
{
    GatedProbe probe;
    SystemThread thread;
    uint32_t id = 0;
    ASSERT_TRUE(SystemThreadCreateSuspended(thread, RecordGatedRun, &probe, 0, id));
    EXPECT_NE(id, 0u);
    // A mask of processors the machine does not have changes nothing.
    EXPECT_FALSE(SystemThreadSetAffinity(thread, 0));
    if (GetProcessorCount() < 64)
    {
        EXPECT_FALSE(SystemThreadSetAffinity(thread, uint64_t(1) << 63));
    }
    // The first processor this process may run on.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The set comes from the kernel because a restricted process may not be allowed on processor
    // 0, so a fixed choice could fail.
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int chosen = 0;
    while (chosen < 63 && !CPU_ISSET(chosen, &allowed))
        ++chosen;
    EXPECT_TRUE(SystemThreadSetAffinity(thread, uint64_t(1) << chosen));
    // Neither the creation nor the three affinity calls may open the gate; only the resume does.
    EXPECT_EQ(probe.ran.load(), 0);
    SystemThreadResume(thread);
    SystemThreadJoin(thread);
    EXPECT_EQ(probe.ran.load(), 1);
    EXPECT_EQ(probe.processor.load(), chosen);
}

TEST(SystemSyncTest, AManualEventStaysSetUntilReset)
{
    SystemManualEvent event;
    SystemManualEventInit(event, false);
    EXPECT_FALSE(SystemManualEventWait(event, 10));
    SystemManualEventSet(event);
    EXPECT_TRUE(SystemManualEventWait(event, 0));
    EXPECT_TRUE(SystemManualEventWait(event, kSystemWaitForever));
    SystemManualEventReset(event);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SystemManualEventWait(event, 20));
    // The bound is 15 ms for a 20 ms wait, which leaves room for timer rounding. There is no upper
    // bound, as a loaded machine may wake the thread late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
    SystemManualEventDestroy(event);
    SystemManualEventInit(event, true);
    EXPECT_TRUE(SystemManualEventWait(event, 0));
    SystemManualEventDestroy(event);
}

TEST(SystemInfoTest, TheCpuidReaderAnswersTheVendorLeaf)
{
    // Leaf 0: the highest standard leaf, at least 1 on any x86-64 processor.
    EXPECT_GE(ExecuteCpuid(0, 0).eax, 1u);
    // Leaf 1 EDX bit 26: SSE2, the x86-64 baseline.
    EXPECT_TRUE((ExecuteCpuid(1, 0).edx >> 26) & 1u);
}

} // namespace
