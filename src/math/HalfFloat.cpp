/*
 * Converts a float by one shift and one add, both looked up by its exponent in tables computed at
 * compile time.
 */
#include "math/HalfFloat.h"

#include <cstring>

constinit const HalfFloatTables g_HalfFloatTables = []
{
    HalfFloatTables tables{};
    BuildHalfFloatTables(tables);
    return tables;
}();

uint16_t FloatToHalfTruncating(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t sign = (bits >> 16) & 0x8000;
    // For 1.5f, exponent 127 gives base 0x3C00 and shift 13; 0x400000 >> 13 adds 0x200, making
    // 0x3E00.
    return uint16_t(sign | (g_HalfFloatTables.base[exponent] + ((bits & 0x007FFFFF) >> g_HalfFloatTables.shift[exponent])));
}
