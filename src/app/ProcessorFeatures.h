#pragma once

#include "core/system/SystemInfo.h"

#include <cstdint>

// The vector instruction sets of the processor, one byte each, all 0 until
// detection has finished; detection runs during static initialisation, before
// the program's entry.
struct ProcessorFeatures
{
    uint8_t detected = 0;
    uint8_t sse2 = 0;
    uint8_t sse3 = 0;
    uint8_t ssse3 = 0;
    uint8_t sse41 = 0;
    uint8_t sse42 = 0;
    uint8_t avx = 0;
    uint8_t avx2 = 0;
    uint8_t avx512f = 0;
    uint8_t f16c = 0;
    uint8_t fma = 0;
};

const ProcessorFeatures& GetProcessorFeatures();

// The processor identification instruction and the extended control register
// read as detection uses them (the system's own by default); tests feed their own.
using CpuidCall = CpuidRegisters (*)(uint32_t leaf, uint32_t subleaf);
using ReadXcr0Call = uint64_t (*)();

// Fills the record from the processor's answers; detected is set last.
void DetectProcessorFeatures(ProcessorFeatures& features, CpuidCall cpuid = ExecuteCpuid,
                             ReadXcr0Call readXcr0 = ReadXcr0);

// The capability mask that the analytics report carries.
constexpr uint32_t kProcessorMaskSse2 = 0x80;
constexpr uint32_t kProcessorMaskSse41 = 0x100;
constexpr uint32_t kProcessorMaskSse42 = 0x200;
constexpr uint32_t kProcessorMaskAvx = 0x400;
constexpr uint32_t kProcessorMaskSse3 = 0x1000;
constexpr uint32_t kProcessorMaskSsse3 = 0x2000;
constexpr uint32_t kProcessorMaskAvx2 = 0x4000;
constexpr uint32_t kProcessorMaskAvx512f = 0x8000;
constexpr uint32_t kProcessorMaskF16c = 0x10000;
constexpr uint32_t kProcessorMaskFma = 0x20000;
uint32_t ProcessorFeatureMask(const ProcessorFeatures& features);
