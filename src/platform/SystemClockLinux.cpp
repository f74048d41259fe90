#include "core/system/SystemClock.h"

#include <time.h>

namespace
{

constexpr uint64_t kNanosecondsPerSecond = 1000000000;

} // namespace

uint64_t ReadHighResolutionCounter()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * kNanosecondsPerSecond + uint64_t(now.tv_nsec);
}

uint64_t CounterFrequency()
{
    // The monotonic clock counts nanoseconds.
    static const uint64_t frequency = kNanosecondsPerSecond;
    return frequency;
}

uint64_t CounterTicksToNanoseconds(uint64_t ticks)
{
    const uint64_t frequency = CounterFrequency();
    // Whole seconds and the remainder apart: ticks x 10^9 itself overflows
    // 64 bits once the counter passes about 18 seconds at this frequency.
    return ticks / frequency * kNanosecondsPerSecond + ticks % frequency * kNanosecondsPerSecond / frequency;
}

float CounterTicksToMilliseconds(uint64_t ticks)
{
    return float(double(CounterTicksToNanoseconds(ticks)) / 1e6);
}
