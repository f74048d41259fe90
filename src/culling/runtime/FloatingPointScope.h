#pragma once

#include <cstdint>

// The SSE control register's six exception-mask bits.
constexpr uint32_t kFloatingPointExceptionMasks = 0x1F80;

// Masks every floating-point exception on this thread while it lives, and
// puts back only the mask bits it found: rounding and the other bits stay
// as the scope's owner left them.
class FloatingPointScope
{
public:
    FloatingPointScope();
    ~FloatingPointScope();
    FloatingPointScope(const FloatingPointScope&) = delete;
    FloatingPointScope& operator=(const FloatingPointScope&) = delete;

    static uint32_t Read();
    static void Write(uint32_t value);

private:
    uint32_t m_SavedMasks;
};
