/*
 * Exercises the runtime's threads, events, atomic helpers, performance counter and processor
 * feature query. Thread handles go through start suspended, resume, join and close, while a probe
 * or event on the test's stack is shared with the worker, so the join must come before that object
 * goes out of scope. Event tests tell a passing wait from one that runs out by measuring elapsed
 * time. The feature tests fill g_Cpuid, let AnswerRecordedCpuid serve it in place of the
 * processor, and then check the returned bits or the leaves that were asked for.
 */
#include "RecordingAllocator.h"

#include "lighting/runtime/base/LightingThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

class LightingThreadTest : public LightingRuntimeTest
{
};

// Shared between the test and its thread, hence the atomics: the test reads ran while the thread
// may still exist.
struct ThreadProbe
{
    std::atomic<int> ran{0};
    std::atomic<uint32_t> id{0};
};

void* RecordThreadRun(void* argument)
{
    auto* probe = static_cast<ThreadProbe*>(argument);
    // Stored from inside the thread, so the test can compare it with the id that
    // StartSuspendedThread returned.
    probe->id.store(GetCurrentLightingThread().id);
    probe->ran.fetch_add(1);
    return nullptr;
}

TEST_F(LightingThreadTest, ASuspendedThreadRunsOnlyAfterResume)
{
    ThreadProbe probe;
    LightingThread thread = StartSuspendedThread(RecordThreadRun, &probe);
    ASSERT_NE(thread.handle, nullptr);
    EXPECT_NE(thread.id, 0u);
    EXPECT_FALSE(IsSameLightingThread(thread, GetCurrentLightingThread()));
    // Set while the thread is still suspended, and it must not start the thread.
    SetLightingThreadAffinity(thread, 0xFFFFFFFFu);
    // Gives a thread that was started too early time to count itself, which would make ran 1 in
    // the next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.ran.load(), 0);
    ResumeLightingThread(thread.handle);
    // The join makes the final values of ran and id certain. Before it the thread might not have
    // been scheduled yet.
    JoinLightingThread(thread.handle);
    EXPECT_EQ(probe.ran.load(), 1);
    EXPECT_EQ(probe.id.load(), thread.id);
    // Comes after the join and gives back the handle's memory, which the live block count then
    // confirms.
    CloseLightingThread(thread.handle);
    EXPECT_EQ(allocator.LiveBlocks(), 0);
    EXPECT_TRUE(IsSameLightingThread(GetCurrentLightingThread(), GetCurrentLightingThread()));
}

TEST_F(LightingThreadTest, WithoutMemoryForTheHandleNoThreadStarts)
{
    // The fixture's allocator starts at zero allocations, so this fails the first one, made for
    // the handle.
    allocator.failAt = 1;
    ThreadProbe probe;
    LightingThread thread = StartSuspendedThread(RecordThreadRun, &probe);
    EXPECT_EQ(thread.handle, nullptr);
    // Resume, join and close must all accept the null handle of a failed start.
    ResumeLightingThread(thread.handle);
    JoinLightingThread(thread.handle);
    CloseLightingThread(thread.handle);
    EXPECT_EQ(probe.ran.load(), 0);
}

void* WaitForTwoSignals(void* argument)
{
    auto* event = static_cast<LightingEvent*>(argument);
    // Waits once, so one signal is enough to let the thread finish.
    event->Wait(0xFFFFFFFFu);
    return nullptr;
}

TEST_F(LightingThreadTest, AnEventResetsAfterAWaitOnlyWhenAskedTo)
{
    LightingEvent event;
    // Not signalled at construction: a timed wait runs out.
    auto start = std::chrono::steady_clock::now();
    event.Wait(30);
    // The bound is 5 ms below the requested 30 to leave room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));

    // Signal(true): a waiter on another thread wakes, and the event is reset after.
    LightingThread waiter = StartSuspendedThread(WaitForTwoSignals, &event);
    ASSERT_NE(waiter.handle, nullptr);
    ResumeLightingThread(waiter.handle);
    // The waiter may not have reached its Wait yet. The signal has to stay set until a wait takes
    // it, or the join below would hang.
    event.Signal(true);
    JoinLightingThread(waiter.handle);
    CloseLightingThread(waiter.handle);
    start = std::chrono::steady_clock::now();
    // Running out again shows that the waiter's wait consumed the signal.
    event.Wait(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));

    // Signal(false): every later wait passes until Reset.
    event.Signal(false);
    start = std::chrono::steady_clock::now();
    event.Wait(0xFFFFFFFFu);
    event.Wait(0xFFFFFFFFu);
    // Without the signal this wait alone would take 5 seconds, more than the 4 allowed for the
    // three together.
    event.Wait(5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    event.Reset();
    start = std::chrono::steady_clock::now();
    event.Wait(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

TEST(LightingAtomicsTest, EightThreadsGiveExactTotals)
{
    // Each round adds 3 to sum and a net 1 to counter, giving 8 * 20000 * 3 = 480000 and 160000.
    // The last value of swaps depends on scheduling and is not checked.
    std::atomic<int32_t> sum{0}, counter{0}, swaps{0};
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
            {
                AtomicAdd(sum, 3);
                AtomicIncrement(counter);
                AtomicIncrement(counter);
                AtomicDecrement(counter);
                AtomicExchange(swaps, i);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(sum.load(), 8 * kRounds * 3);
    EXPECT_EQ(counter.load(), 8 * kRounds);

    std::atomic<int32_t> value{5};
    // Add and exchange return the old value, increment and decrement the new one. The value runs
    // 5, 7, 8, 7, 1.
    EXPECT_EQ(AtomicAdd(value, 2), 5);
    EXPECT_EQ(AtomicIncrement(value), 8);
    EXPECT_EQ(AtomicDecrement(value), 7);
    EXPECT_EQ(AtomicExchange(value, 1), 7);
    EXPECT_EQ(value.load(), 1);
}

TEST(LightingCounterTest, TheCounterIsMonotonicAtAPositiveFrequency)
{
    EXPECT_GT(ReadPerformanceFrequency(), 0u);
    uint64_t last = ReadPerformanceCounter();
    for (int i = 0; i < 1000; ++i)
    {
        const uint64_t now = ReadPerformanceCounter();
        // Equal readings are allowed, since two calls can fall within one tick.
        ASSERT_GE(now, last);
        last = now;
    }
}

// Answers CPUID from one recorded register set and remembers the leaves read.
struct RecordedCpuid
{
    CpuidRegisters leaf1{};
    uint32_t highestExtended = 0;
    uint32_t extendedEcx = 0;
    std::vector<uint32_t> leaves;
};
// Global because the reader is passed as a bare function with no argument for state. Each case
// must reset it first.
RecordedCpuid g_Cpuid;

// Registers are listed as EAX, EBX, ECX, EDX. Leaf 0x80000000 reports the highest extended leaf in
// EAX, and leaves not handled here read as zero.
CpuidRegisters AnswerRecordedCpuid(uint32_t leaf, uint32_t)
{
    g_Cpuid.leaves.push_back(leaf);
    if (leaf == 1)
        return g_Cpuid.leaf1;
    if (leaf == 0x80000000u)
        return {g_Cpuid.highestExtended, 0, 0, 0};
    if (leaf == 0x80000001u)
        return {0, 0, g_Cpuid.extendedEcx, 0};
    return {};
}

TEST(LightingProcessorFeaturesTest, EachBitComesFromItsLeafAndBit)
{
    constexpr uint32_t kOsxsave = 1u << 27;
    struct Case
    {
        uint32_t edx, ecx, extendedEcx;
        uint32_t expected;
    };
    // The last two rows set nearly everything: without OSXSAVE the seven MMX to SSE4.2 bits
    // remain, 0x7F, and with it the four others join them, 0x7FF.
    const Case cases[] = {
        {1u << 23, 0, 0, kLightingCpuMmx},
        {1u << 25, 0, 0, kLightingCpuSse},
        {1u << 26, 0, 0, kLightingCpuSse2},
        {0, 1u << 0, 0, kLightingCpuSse3},
        {0, 1u << 9, 0, kLightingCpuSsse3},
        {0, 1u << 19, 0, kLightingCpuSse41},
        {0, 1u << 20, 0, kLightingCpuSse42},
        {0, kOsxsave, 1u << 16, kLightingCpuFma4},
        {0, kOsxsave | 1u << 28, 0, kLightingCpuAvx},
        {0, kOsxsave | 1u << 29, 0, kLightingCpuF16c},
        {0, kOsxsave | 1u << 12, 0, kLightingCpuFma3},
        // Without OSXSAVE the extended sets stay clear.
        {0, 1u << 28 | 1u << 29 | 1u << 12, 1u << 16, 0},
        {0xFFFFFFFFu, 0xFFFFFFFFu & ~kOsxsave, 0xFFFFFFFFu, 0x7F},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FF},
    };
    for (const Case& c : cases)
    {
        g_Cpuid = {};
        g_Cpuid.leaf1 = {0, 0, c.ecx, c.edx};
        // Above 0x80000001, so the extended leaf counts as present and extendedEcx takes effect.
        g_Cpuid.highestExtended = 0x80000008u;
        g_Cpuid.extendedEcx = c.extendedEcx;
        EXPECT_EQ(QueryProcessorFeatures(AnswerRecordedCpuid), c.expected) << std::hex << c.edx << " " << c.ecx;
    }
}

TEST(LightingProcessorFeaturesTest, TheExtendedLeafIsReadOnlyWhenItExists)
{
    for (uint32_t highest : {0u, 0x80000000u, 0x80000001u})
    {
        g_Cpuid = {};
        g_Cpuid.leaf1 = {0, 0, 1u << 27, 0};
        g_Cpuid.highestExtended = highest;
        // Offered in all three rounds, with OSXSAVE set above, so whether FMA4 is reported depends
        // on the extended leaf being read.
        g_Cpuid.extendedEcx = 1u << 16;
        const uint32_t bits = QueryProcessorFeatures(AnswerRecordedCpuid);
        const bool read = std::find(g_Cpuid.leaves.begin(), g_Cpuid.leaves.end(), 0x80000001u) != g_Cpuid.leaves.end();
        EXPECT_EQ(read, highest >= 0x80000001u) << std::hex << highest;
        EXPECT_EQ((bits & kLightingCpuFma4) != 0, read);
    }
    // The machine's own answer carries the x86-64 baseline.
    EXPECT_EQ(QueryProcessorFeatures() & kLightingCpuSse2, kLightingCpuSse2);
}

} // namespace
