#pragma once

#include <cmath>
#include <cstdint>

// Float to integer conversions that are defined for every input: NaN and values
// outside the integer range give the processor's "integer indefinite" value
// (INT32_MIN) instead of undefined behaviour.
// The instructions themselves, so that constant folding cannot substitute the
// language's undefined conversion.
inline int32_t TruncateToInt32(double x)
{
    int32_t result;
    __asm__("cvttsd2si %1, %0" : "=r"(result) : "x"(x));
    return result;
}
inline int64_t TruncateToInt64(float x)
{
    int64_t result;
    __asm__("cvttss2si %1, %0" : "=r"(result) : "x"(x));
    return result;
}

// Floor that counts an exact negative integer one lower (-2.0 gives -3): the
// pixel rounding of cameras relies on it.
inline int32_t FloorToInt(float x)
{
    const double d = double(x);
    return x >= 0.0f ? TruncateToInt32(d) : TruncateToInt32(d - 1.0);
}

// Half up, the sum rounded to float first.
inline int32_t RoundToInt(float x)
{
    return FloorToInt(float(x + 0.5f));
}

// The low 32 bits of the 64-bit truncation of x + 0.5.
inline int32_t RoundToInt64Low(float x)
{
    return int32_t(uint32_t(uint64_t(TruncateToInt64(float(x + 0.5f)))));
}

// |a - b| <= tolerance, the difference rounded to float, compared in double.
inline bool IsWithin(float a, float b, float tolerance)
{
    const float difference = std::fabs(a - b);
    return double(difference) <= double(tolerance);
}
