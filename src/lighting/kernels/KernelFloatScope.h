#pragma once

#include <cstdint>

// Holds the floating-point environment of a solve: 24-bit x87 precision and
// flush-to-zero with denormals-are-zero in MXCSR, and gives the caller's
// control word and MXCSR back when it ends.
class KernelFloatScope
{
public:
    KernelFloatScope();
    ~KernelFloatScope();
    KernelFloatScope(const KernelFloatScope&) = delete;
    KernelFloatScope& operator=(const KernelFloatScope&) = delete;

    static constexpr uint32_t kMxcsrFlushToZero = 0x8000;
    static constexpr uint32_t kMxcsrDenormalsAreZero = 0x0040;
    // Precision control bits of the x87 control word (00: 24 bits).
    static constexpr uint16_t kX87PrecisionMask = 0x0300;

private:
    uint16_t m_ControlWord;
    uint32_t m_Mxcsr;
};

// The x87 control word, for tests of the scope.
uint16_t ReadX87ControlWord();
void WriteX87ControlWord(uint16_t word);
