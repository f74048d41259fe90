#include "core/system/SystemInfo.h"

#include <cpuid.h>
#include <unistd.h>

int32_t GetProcessorCount()
{
    // Asked once: the answer does not change while the program runs.
    static const int32_t count = [] {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? int32_t(online) : 1;
    }();
    return count;
}

CpuidRegisters ExecuteCpuid(uint32_t leaf, uint32_t subleaf)
{
    CpuidRegisters r{};
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

uint64_t ReadXcr0()
{
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t(high) << 32) | low;
}
