#pragma once

#include <cstdint>

// Milliseconds since start-up, truncated to 32 bits, and the same untruncated.
uint32_t GetTransportClock();
double GetTransportClockPrecise();

// Wrap-around comparisons: clock values less than 2^31 ms apart, and serial numbers.
inline bool IsTimeAfter(uint32_t a, uint32_t b)
{
    return int32_t(a - b) > 0;
}
inline bool IsSequenceNewer16(uint16_t a, uint16_t b)
{
    return (a > b && a - b < 32768) || (a < b && b - a > 32767);
}
inline bool IsSequenceNewer8(uint8_t a, uint8_t b)
{
    return (a > b && a - b < 128) || (a < b && b - a >= 128);
}

// xorshift128 over one process-wide state, seeded once from the system's
// random source (two hosts made in the same second still draw apart).
uint32_t RandomU32();
inline uint32_t RandomOddU32()
{
    return RandomU32() | 1u;
}

// A token bucket in bytes; a capacity of 0 never refuses.
struct BandwidthLimiter
{
    uint32_t rate = 0;
    uint32_t capacity = 0;
    uint32_t tokens = 0;
    uint32_t lastRefill = 0;

    void Set(uint32_t now, uint32_t bytesPerSecond, double burstFactor);
    bool Take(uint32_t now, uint32_t bytes);
    void Charge(uint32_t bytes) { tokens = bytes > tokens ? 0 : tokens - bytes; }
};

// The least burst a limiter allows, in seconds of its rate.
constexpr double kMinimumBurstFactor = 0.05;
