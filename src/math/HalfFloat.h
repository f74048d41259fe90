#pragma once

#include <cstdint>

// The tables of the float-to-half conversion, indexed by the float's biased
// exponent (e + 127): how far the mantissa is shifted right, and the half's
// exponent bits (the base) the shifted mantissa is added to. The sign is the
// user's to add.
struct HalfFloatTables
{
    uint8_t shift[256];
    uint16_t base[256];
};

// Fills the tables by the published table method: below the smallest half
// denormal (e < -24) nothing survives; -24 <= e < -14 gives denormals; -14 <= e
// < 16 normal halves; larger exponents overflow to infinity, and e = 128 (inf,
// NaN) keeps the mantissa's top bits.
constexpr void BuildHalfFloatTables(HalfFloatTables& tables)
{
    for (int i = 0; i < 256; ++i)
    {
        const int e = i - 127;
        if (e < -24)
        {
            tables.shift[i] = 24;
            tables.base[i] = 0;
        }
        else if (e < -14)
        {
            tables.shift[i] = uint8_t(-e - 1);
            tables.base[i] = uint16_t(0x400 >> (-e - 14));
        }
        else if (e < 16)
        {
            tables.shift[i] = 13;
            tables.base[i] = uint16_t((e + 15) << 10);
        }
        else if (e < 128)
        {
            tables.shift[i] = 24;
            tables.base[i] = 0x7C00;
        }
        else
        {
            tables.shift[i] = 13;
            tables.base[i] = 0x7C00;
        }
    }
}

// The program's tables, built by BuildHalfFloatTables before the program runs,
// so no caller depends on an initialisation order.
extern const HalfFloatTables g_HalfFloatTables;

// Single to half precision through the tables; the mantissa is truncated, not
// rounded. Values beyond the half range become infinity, values below its
// smallest denormal zero (keeping the sign).
uint16_t FloatToHalfTruncating(float value);
