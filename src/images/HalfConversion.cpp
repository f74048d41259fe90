/*
 * Converts between half and float bit patterns and fills the tables that the header's inline
 * conversions read. HalfToFloatBits handles each half exactly, while FloatToHalfSlow takes values
 * whose base table entry is 0. BuildHalfTables has to fill the base table before it calls
 * FloatToHalf for its constants.
 */
#include "images/HalfConversion.h"

uint32_t HalfToFloatBits(uint16_t half)
{
    const uint32_t sign = uint32_t(half >> 15) << 31;
    const uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    if (exponent == 0)
    {
        if (mantissa == 0)
            return sign;
        // Normalizes a subnormal: 0x0001 needs 10 shifts, giving exponent 103, which is 2 to the
        // power -24.
        uint32_t shifts = 0;
        while ((mantissa & 0x400) == 0)
        {
            mantissa <<= 1;
            ++shifts;
        }
        return sign | ((113 - shifts) << 23) | ((mantissa & 0x3FF) << 13);
    }
    if (exponent == 31)
        return sign | 0x7F800000 | (mantissa << 13);
    return sign | ((exponent + 112) << 23) | (mantissa << 13);
}

namespace
{

// Squared ten times it overflows whatever the rounding mode.
volatile float g_OverflowSeed = 1.0e30f;

} // namespace

void RaiseFloatOverflow()
{
    float value = g_OverflowSeed;
    for (int i = 0; i < 10; ++i)
        value = value * value;
    // Keeps the squaring from being folded away.
    volatile float sink = value;
    (void)sink;
}

uint16_t FloatToHalfSlow(uint32_t bits)
{
    const uint32_t exponent = (bits >> 23) & 0xFF;
    int32_t c = int32_t(exponent) - 112;
    uint32_t mantissa = bits & 0x7FFFFF;
    const uint32_t sign = (bits >> 16) & 0x8000;
    if (c <= 0)
    {
        if (exponent <= 101)
            return 0;
        // Exponent 102 shifts by 11, so exactly 2 to the power -25 leaves 0x1000 and rounds up to
        // the smallest subnormal.
        uint32_t f = (mantissa | 0x800000) >> (1 - c);
        if (f & 0x1000)
            f += 0x2000;
        return uint16_t((f >> 13) | sign);
    }
    if (exponent == 255)
    {
        if (mantissa != 0)
            return uint16_t(((mantissa + 0x0F800000) >> 13) | sign);
        return uint16_t(0x7C00 | sign);
    }
    if (bits & 0x1000)
    {
        mantissa += 0x2000;
        if (mantissa & 0x800000)
        {
            mantissa = 0;
            ++c;
        }
    }
    if (c <= 30)
        return uint16_t((mantissa >> 13) | (uint32_t(c) << 10) | sign);
    RaiseFloatOverflow();
    return uint16_t(0x7C00 | sign);
}

void BuildHalfTables(ImageTables& tables)
{
    for (uint32_t h = 0; h < 65536; ++h)
        tables.halfToFloat[h] = HalfToFloatBits(uint16_t(h));
    for (uint32_t e = 0; e < 256; ++e)
    {
        uint16_t base = 0;
        // Exponent 142 is left to the slow path, since rounding there can carry into infinity and
        // must then raise the overflow.
        if (e >= 113 && e <= 141)
            base = uint16_t((e - 112) << 10);
        tables.floatToHalfBase[e] = base;
        tables.floatToHalfBase[256 + e] = base ? uint16_t(0x8000 | base) : 0;
    }
    // FloatToHalf reads g_ImageTables, so the record passed in must be that one.
    tables.halfZero = FloatToHalf(0.0f);
    tables.halfOne = FloatToHalf(1.0f);
}
