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

// Writing the control register costs far more than reading it: the common
// case of masks already set writes nothing.
FloatingPointScope::FloatingPointScope() : m_SavedMasks(Read() & kFloatingPointExceptionMasks)
{
    if (m_SavedMasks != kFloatingPointExceptionMasks)
        Write(Read() | kFloatingPointExceptionMasks);
}

FloatingPointScope::~FloatingPointScope()
{
    if (m_SavedMasks != kFloatingPointExceptionMasks)
        Write((Read() & ~kFloatingPointExceptionMasks) | m_SavedMasks);
}
