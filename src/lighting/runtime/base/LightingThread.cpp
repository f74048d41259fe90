/*
 * Wraps platform threads, a manual-reset event, the performance counter and the CPUID query for
 * the lighting runtime. A thread goes through start, resume, join and close in that order; its
 * handle lives in a block from the runtime allocator, taken at the start and freed at the close.
 * Counter and frequency reads go through two atomic function pointers, where null means the
 * system's own source. The feature query folds CPUID bits into one mask.
 */
#include "lighting/runtime/base/LightingThread.h"

#include "core/system/SystemClock.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <new>

namespace
{

constexpr const char* kThreadHandleLabel = "LightingThread";

bool CpuidBit(uint32_t word, int bit)
{
    return ((word >> bit) & 1u) != 0;
}

} // namespace

LightingThread StartSuspendedThread(LightingThreadEntry entry, void* argument)
{
    LightingThread thread;
    void* block = LightingRuntimeAllocate(uint32_t(sizeof(LightingThreadHandle)),
                                          uint32_t(alignof(LightingThreadHandle)), __FILE__, __LINE__,
                                          kThreadHandleLabel);
    if (!block)
        return thread;
    auto* handle = new (block) LightingThreadHandle;
    uint32_t id = 0;
    if (!SystemThreadCreateSuspended(handle->thread, entry, argument, 0, id))
    {
        // The returned record has a null handle, so the caller has nothing to close and the block
        // must go back here.
        LightingRuntimeFree(block, __FILE__, __LINE__, kThreadHandleLabel);
        return thread;
    }
    thread.handle = handle;
    thread.id = id;
    return thread;
}

void ResumeLightingThread(LightingThreadHandle* handle)
{
    if (handle)
        SystemThreadResume(handle->thread);
}

void JoinLightingThread(LightingThreadHandle* handle)
{
    if (handle)
    {
        SystemThreadJoin(handle->thread);
        // Tells CloseLightingThread that the thread has already ended, so it skips the detach.
        handle->joined = true;
    }
}

// Frees the handle's block; copies of the LightingThread record keep the old pointer, which must
// not be used after this call.
void CloseLightingThread(LightingThreadHandle* handle)
{
    if (!handle)
        return;
    // A thread closed before it was joined releases itself when it ends.
    if (!handle->joined)
        SystemThreadDetach(handle->thread);
    LightingRuntimeFree(handle, __FILE__, __LINE__, kThreadHandleLabel);
}

void SetLightingThreadAffinity(const LightingThread& thread, uint32_t mask)
{
    if (thread.handle)
        SystemThreadSetAffinity(thread.handle->thread, mask);
}

// The handle stays null, so the record serves IsSameLightingThread, which compares ids alone,
// while SetLightingThreadAffinity ignores it.
LightingThread GetCurrentLightingThread()
{
    LightingThread thread;
    thread.id = SystemCurrentThreadId();
    return thread;
}

bool IsSameLightingThread(const LightingThread& a, const LightingThread& b)
{
    return a.id == b.id;
}

LightingEvent::LightingEvent()
{
    SystemManualEventInit(m_Event, false);
}

LightingEvent::~LightingEvent()
{
    SystemManualEventDestroy(m_Event);
}

void LightingEvent::Signal(bool resetAfterWait)
{
    // Stored before the event is set, so a waiter woken by this signal finds the flag already in
    // place.
    m_ResetAfterWait.store(resetAfterWait);
    SystemManualEventSet(m_Event);
}

void LightingEvent::Reset()
{
    SystemManualEventReset(m_Event);
}

void LightingEvent::Wait(uint32_t timeoutMs)
{
    SystemManualEventWait(m_Event, timeoutMs);
    if (m_ResetAfterWait.load())
        SystemManualEventReset(m_Event);
}

namespace
{
std::atomic<PerformanceCounterSource> g_CounterSource{nullptr};
std::atomic<PerformanceCounterSource> g_FrequencySource{nullptr};
} // namespace

uint64_t ReadPerformanceCounter()
{
    const PerformanceCounterSource source = g_CounterSource.load(std::memory_order_acquire);
    return source ? source() : ReadHighResolutionCounter();
}

uint64_t ReadPerformanceFrequency()
{
    const PerformanceCounterSource source = g_FrequencySource.load(std::memory_order_acquire);
    return source ? source() : CounterFrequency();
}

void SetPerformanceCounterSource(PerformanceCounterSource counter, PerformanceCounterSource frequency)
{
    // The two are replaced together or not at all, since ticks of one clock divided by another's
    // frequency would give wrong times.
    const bool both = counter && frequency;
    g_CounterSource.store(both ? counter : nullptr, std::memory_order_release);
    g_FrequencySource.store(both ? frequency : nullptr, std::memory_order_release);
}

uint32_t QueryProcessorFeatures()
{
    return QueryProcessorFeatures(ExecuteCpuid);
}

uint32_t QueryProcessorFeatures(LightingCpuidCall cpuid)
{
    const CpuidRegisters leaf1 = cpuid(1, 0);
    CpuidRegisters extended{};
    // Leaf 0x80000000 reports the highest extended leaf; if that is below 0x80000001, the extended
    // registers stay zero and the FMA4 bit cannot be set.
    if (cpuid(0x80000000u, 0).eax >= 0x80000001u)
        extended = cpuid(0x80000001u, 0);
    uint32_t bits = 0;
    bits |= CpuidBit(leaf1.edx, 23) ? kLightingCpuMmx : 0;
    bits |= CpuidBit(leaf1.edx, 25) ? kLightingCpuSse : 0;
    bits |= CpuidBit(leaf1.edx, 26) ? kLightingCpuSse2 : 0;
    bits |= CpuidBit(leaf1.ecx, 0) ? kLightingCpuSse3 : 0;
    bits |= CpuidBit(leaf1.ecx, 9) ? kLightingCpuSsse3 : 0;
    bits |= CpuidBit(leaf1.ecx, 19) ? kLightingCpuSse41 : 0;
    bits |= CpuidBit(leaf1.ecx, 20) ? kLightingCpuSse42 : 0;
    // The extended instruction sets need the system to save their registers.
    if (CpuidBit(leaf1.ecx, 27))
    {
        bits |= CpuidBit(extended.ecx, 16) ? kLightingCpuFma4 : 0;
        bits |= CpuidBit(leaf1.ecx, 28) ? kLightingCpuAvx : 0;
        bits |= CpuidBit(leaf1.ecx, 29) ? kLightingCpuF16c : 0;
        bits |= CpuidBit(leaf1.ecx, 12) ? kLightingCpuFma3 : 0;
    }
    return bits;
}
