#pragma once

#include "images/ImageTables.h"

#include <cstdint>
#include <cstring>

// IEEE binary16 conversions of the float pixel kernels. Half to float is one
// table read; float to half rounds half-up at bit 12 through the base table
// and takes a slow path for zero-exponent, overflow, subnormal and NaN cases.
// (The bilinear half scalers truncate instead: FloatToHalfTruncating.)

// Fills the half-to-float table and the float-to-half base table of the
// record, then its half constants.
void BuildHalfTables(ImageTables& tables);

// The exact conversion that fills the table.
uint32_t HalfToFloatBits(uint16_t half);

uint16_t FloatToHalfSlow(uint32_t bits);

// Raises the processor's overflow condition, as a real float overflow would.
void RaiseFloatOverflow();

inline float HalfToFloat(uint16_t half)
{
    float value;
    std::memcpy(&value, &g_ImageTables.halfToFloat[half], sizeof(value));
    return value;
}

// Needs InitImageTables to have run. Zero has a base of 0 like the other
// slow-path values, so the common case takes one table read and one branch.
inline uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint32_t base = g_ImageTables.floatToHalfBase[bits >> 23];
    if (__builtin_expect(base != 0, 1))
        return uint16_t(base + (((bits & 0x7FFFFF) + 0x1000) >> 13));
    if ((bits & 0x7FFFFFFF) == 0)
        return 0;
    return FloatToHalfSlow(bits);
}
