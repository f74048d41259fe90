#pragma once

#include <cstdint>

// The number of logical processors; 1 when the system does not tell.
int32_t GetProcessorCount();

// The processor identification instruction, and the extended control register
// read (only valid where CPUID leaf 1 reports OSXSAVE).
struct CpuidRegisters
{
    uint32_t eax, ebx, ecx, edx;
};
CpuidRegisters ExecuteCpuid(uint32_t leaf, uint32_t subleaf);
uint64_t ReadXcr0();
