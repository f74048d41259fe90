/*
 * Reads and writes the x87 control word with inline assembly, and MXCSR with intrinsics.
 */
#include "lighting/kernels/KernelFloatScope.h"

#include <immintrin.h>

uint16_t ReadX87ControlWord()
{
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

void WriteX87ControlWord(uint16_t word)
{
    __asm__ __volatile__("fldcw %0" : : "m"(word));
}

KernelFloatScope::KernelFloatScope() : m_ControlWord(ReadX87ControlWord()), m_Mxcsr(_mm_getcsr())
{
    WriteX87ControlWord(uint16_t(m_ControlWord & ~kX87PrecisionMask));
    // The flags are ORed in, so the caller's rounding mode and exception masks stay in force.
    _mm_setcsr(m_Mxcsr | kMxcsrFlushToZero | kMxcsrDenormalsAreZero);
}

KernelFloatScope::~KernelFloatScope()
{
    _mm_setcsr(m_Mxcsr);
    WriteX87ControlWord(m_ControlWord);
}
