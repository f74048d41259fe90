#pragma once

#include <cstdint>

// The high-resolution counter: a monotonic clock that never jumps with the
// wall-clock time, in ticks of a fixed frequency.
uint64_t ReadHighResolutionCounter();

// Ticks per second of ReadHighResolutionCounter, read from the system once.
uint64_t CounterFrequency();

// ticks x 1000000000 / frequency, exact and without overflowing for any tick
// count a counter of this frequency reaches.
uint64_t CounterTicksToNanoseconds(uint64_t ticks);

// The same span in milliseconds, for timings that are logged or compared
// with budgets.
float CounterTicksToMilliseconds(uint64_t ticks);
