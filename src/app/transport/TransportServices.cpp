/*
 * Gives the transport its millisecond clock, its random numbers and a token bucket that limits
 * bytes. The random state is shared by the whole process and guarded by a spin lock, and the first
 * draw seeds it. The limiter has no lock and is told the time by its caller, so calls on one
 * limiter must not overlap and must all use the same clock.
 */
#include "app/transport/TransportServices.h"

#include "platform/windows/SystemServices.h"
#include "platform/windows/UserEnvironment.h"

#include <atomic>
#include <cstring>

namespace transport_services_detail
{
std::atomic_flag g_RandomLock = ATOMIC_FLAG_INIT;
bool g_RandomSeeded = false;
uint32_t g_Random[4] = {};

void SeedRandom()
{
    // Runs with g_RandomLock held by RandomU32, which is what keeps the seeding to one thread.
    uint8_t bytes[16];
    NativeNewGuid(bytes);
    std::memcpy(g_Random, bytes, sizeof(g_Random));
    // The generator must not start from all zero (no random source at all).
    if ((g_Random[0] | g_Random[1] | g_Random[2] | g_Random[3]) == 0)
        g_Random[0] = 0x9E3779B9u ^ uint32_t(GetTimeSinceStartup() * 1000.0);
    g_RandomSeeded = true;
}
} // namespace transport_services_detail

uint32_t GetTransportClock()
{
    // The step through 64 bits makes times past 2^32 ms wrap instead of leaving the range of the
    // cast: 4294967301.5 becomes 5.
    return uint32_t(uint64_t(GetTimeSinceStartup() * 1000.0));
}

double GetTransportClockPrecise()
{
    return GetTimeSinceStartup() * 1000.0;
}

uint32_t RandomU32()
{
    using namespace transport_services_detail;
    // Both threads draw (host tags on one, session ids on the other); a step is a few instructions.
    while (g_RandomLock.test_and_set(std::memory_order_acquire))
    {
    }
    if (!g_RandomSeeded)
        SeedRandom();
    uint32_t* s = g_Random;
    const uint32_t t = s[0] ^ (s[0] << 11);
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
    const uint32_t value = s[3];
    g_RandomLock.clear(std::memory_order_release);
    return value;
}

void BandwidthLimiter::Set(uint32_t now, uint32_t bytesPerSecond, double burstFactor)
{
    rate = bytesPerSecond;
    const double burst = burstFactor > kMinimumBurstFactor ? burstFactor : kMinimumBurstFactor;
    // The bucket starts full. At 100000 bytes per second a factor of 0.01 is raised to 0.05, which
    // gives 5000 bytes.
    capacity = tokens = uint32_t(double(bytesPerSecond) * burst);
    lastRefill = now;
}

bool BandwidthLimiter::Take(uint32_t now, uint32_t bytes)
{
    if (capacity == 0)
        return true;
    // The unsigned difference stays right across a clock wrap, and the product is made in 64 bits
    // so that it cannot overflow. 20 ms at 100000 bytes per second add 2000 bytes.
    const uint64_t refill = uint64_t(now - lastRefill) * rate / 1000u;
    lastRefill = now;
    const uint64_t filled = uint64_t(tokens) + refill;
    tokens = filled > capacity ? capacity : uint32_t(filled);
    // A refusal still keeps the refill, so a later try for the same size can succeed.
    if (tokens < bytes)
        return false;
    tokens -= bytes;
    return true;
}
