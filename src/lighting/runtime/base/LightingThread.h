#pragma once

#include "core/system/SystemInfo.h"
#include "core/system/SystemSync.h"
#include "core/system/SystemThreads.h"

#include <atomic>
#include <cstdint>

// A thread of the runtime: the platform thread (null for the calling thread's
// own record) and its id. Two records denote one thread when the ids match.
struct LightingThreadHandle
{
    SystemThread thread;
    bool joined = false;
};

struct LightingThread
{
    LightingThreadHandle* handle = nullptr;
    uint32_t id = 0;
};

using LightingThreadEntry = void* (*)(void* argument);

// Creates a thread with the default stack size that does not run entry until
// ResumeLightingThread; a failed start gives a record with a null handle. The
// handle's block comes from the runtime allocator and goes with
// CloseLightingThread.
LightingThread StartSuspendedThread(LightingThreadEntry entry, void* argument);
void ResumeLightingThread(LightingThreadHandle* handle);
// Waits without time limit for the thread to end.
void JoinLightingThread(LightingThreadHandle* handle);
void CloseLightingThread(LightingThreadHandle* handle);
void SetLightingThreadAffinity(const LightingThread& thread, uint32_t mask);
LightingThread GetCurrentLightingThread();
bool IsSameLightingThread(const LightingThread& a, const LightingThread& b);

// The worker's wake-up: a manual-reset event, not signalled at construction;
// the reset-after-wait flag makes a wait reset it as an automatic event would.
class LightingEvent
{
public:
    LightingEvent();
    ~LightingEvent();
    LightingEvent(const LightingEvent&) = delete;
    LightingEvent& operator=(const LightingEvent&) = delete;

    void Signal(bool resetAfterWait);
    void Reset();
    // All ones: no time limit. The outcome is not reported.
    void Wait(uint32_t timeoutMs);

private:
    std::atomic<bool> m_ResetAfterWait{true};
    SystemManualEvent m_Event;
};

// 32-bit atomics with full barriers.
inline int32_t AtomicAdd(std::atomic<int32_t>& target, int32_t value)
{
    return target.fetch_add(value, std::memory_order_seq_cst);
}
inline int32_t AtomicIncrement(std::atomic<int32_t>& target)
{
    return target.fetch_add(1, std::memory_order_seq_cst) + 1;
}
inline int32_t AtomicDecrement(std::atomic<int32_t>& target)
{
    return target.fetch_sub(1, std::memory_order_seq_cst) - 1;
}
inline int32_t AtomicExchange(std::atomic<int32_t>& target, int32_t value)
{
    return target.exchange(value, std::memory_order_seq_cst);
}

uint64_t ReadPerformanceCounter();
uint64_t ReadPerformanceFrequency();
// Replaces the counter and its frequency (a test's settable clock); null
// for either restores the system's.
using PerformanceCounterSource = uint64_t (*)();
void SetPerformanceCounterSource(PerformanceCounterSource counter, PerformanceCounterSource frequency);

// Feature bits of QueryProcessorFeatures.
constexpr uint32_t kLightingCpuMmx = 0x1;
constexpr uint32_t kLightingCpuSse = 0x2;
constexpr uint32_t kLightingCpuSse2 = 0x4;
constexpr uint32_t kLightingCpuSse3 = 0x8;
constexpr uint32_t kLightingCpuSsse3 = 0x10;
constexpr uint32_t kLightingCpuSse41 = 0x20;
constexpr uint32_t kLightingCpuSse42 = 0x40;
constexpr uint32_t kLightingCpuFma4 = 0x80;
constexpr uint32_t kLightingCpuAvx = 0x100;
constexpr uint32_t kLightingCpuF16c = 0x200;
constexpr uint32_t kLightingCpuFma3 = 0x400;

using LightingCpuidCall = CpuidRegisters (*)(uint32_t leaf, uint32_t subleaf);
uint32_t QueryProcessorFeatures();
// The same over another CPUID source (recorded answers in tests).
uint32_t QueryProcessorFeatures(LightingCpuidCall cpuid);
