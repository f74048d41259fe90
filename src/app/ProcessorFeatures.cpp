#include "app/ProcessorFeatures.h"

#include <atomic>

namespace
{

bool Bit(uint32_t word, int bit)
{
    return ((word >> bit) & 1u) != 0;
}

ProcessorFeatures& GlobalFeatures()
{
    static ProcessorFeatures features;
    return features;
}

// Fills the global record before main runs.
[[maybe_unused]] const bool s_Detected = []
{
    DetectProcessorFeatures(GlobalFeatures());
    return true;
}();

} // namespace

const ProcessorFeatures& GetProcessorFeatures()
{
    return GlobalFeatures();
}

void DetectProcessorFeatures(ProcessorFeatures& features, CpuidCall cpuid, ReadXcr0Call readXcr0)
{
    const uint32_t highestLeaf = cpuid(0, 0).eax;
    CpuidRegisters leaf1{};
    if (highestLeaf >= 1)
        leaf1 = cpuid(1, 0);
    features.sse2 = Bit(leaf1.edx, 26);
    features.sse3 = Bit(leaf1.ecx, 0);
    features.ssse3 = Bit(leaf1.ecx, 9);
    features.sse41 = Bit(leaf1.ecx, 19);
    features.sse42 = Bit(leaf1.ecx, 20);
    // The extended control register may only be read when the system reports
    // that it saves the extended state (bit 27).
    const bool avx = Bit(leaf1.ecx, 28) && Bit(leaf1.ecx, 27) && (readXcr0() & 0x6) == 0x6;
    if (avx)
    {
        features.avx = 1;
        if (highestLeaf >= 7)
        {
            const CpuidRegisters leaf7 = cpuid(7, 0);
            features.avx2 = Bit(leaf7.ebx, 5);
            features.avx512f = Bit(leaf7.ebx, 16);
        }
    }
    else
    {
        features.avx = 0;
    }
    features.f16c = Bit(leaf1.ecx, 29);
    features.fma = Bit(leaf1.ecx, 12);
    // Detection runs before main on one thread; only the compiler must keep
    // the flag after the answers (a crash handler may read the record).
    std::atomic_signal_fence(std::memory_order_release);
    features.detected = 1;
}

uint32_t ProcessorFeatureMask(const ProcessorFeatures& features)
{
    uint32_t mask = 0;
    mask |= features.sse2 ? kProcessorMaskSse2 : 0;
    mask |= features.sse41 ? kProcessorMaskSse41 : 0;
    mask |= features.sse42 ? kProcessorMaskSse42 : 0;
    mask |= features.avx ? kProcessorMaskAvx : 0;
    mask |= features.sse3 ? kProcessorMaskSse3 : 0;
    mask |= features.ssse3 ? kProcessorMaskSsse3 : 0;
    mask |= features.avx2 ? kProcessorMaskAvx2 : 0;
    mask |= features.avx512f ? kProcessorMaskAvx512f : 0;
    mask |= features.f16c ? kProcessorMaskF16c : 0;
    mask |= features.fma ? kProcessorMaskFma : 0;
    return mask;
}
