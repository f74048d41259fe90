#include "culling/runtime/FloatingPointScope.h"

#include <xmmintrin.h>

uint32_t FloatingPointScope::Read()
{
    return _mm_getcsr();
}

void FloatingPointScope::Write(uint32_t value)
{
    _mm_setcsr(value);
}

FloatingPointScope::FloatingPointScope() : m_SavedMasks(Read() & kFloatingPointExceptionMasks)
{
    Write(Read() | kFloatingPointExceptionMasks);
}

FloatingPointScope::~FloatingPointScope()
{
    Write((Read() & ~kFloatingPointExceptionMasks) | m_SavedMasks);
}
