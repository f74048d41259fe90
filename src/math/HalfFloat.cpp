#include "math/HalfFloat.h"

#include <cstring>

namespace
{

struct HalfTables
{
    uint16_t base[512];
    uint8_t shift[512];

    constexpr HalfTables() : base(), shift()
    {
        for (int i = 0; i < 256; ++i)
        {
            const int e = i - 127;
            uint16_t b = 0;
            uint8_t s = 0;
            if (e < -24)
            {
                // Too small even for a denormal.
                b = 0x0000;
                s = 24;
            }
            else if (e < -14)
            {
                b = uint16_t(0x0400 >> (-e - 14));
                s = uint8_t(-e - 1);
            }
            else if (e <= 15)
            {
                b = uint16_t((e + 15) << 10);
                s = 13;
            }
            else if (e < 128)
            {
                // Overflow becomes infinity.
                b = 0x7C00;
                s = 24;
            }
            else
            {
                // Infinity and NaN keep their mantissa's top bits.
                b = 0x7C00;
                s = 13;
            }
            base[i] = b;
            base[i | 0x100] = uint16_t(b | 0x8000);
            shift[i] = s;
            shift[i | 0x100] = s;
        }
    }
};

constexpr HalfTables kHalfTables;

} // namespace

uint16_t FloatToHalfTruncating(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint32_t index = (bits >> 23) & 0x1FF;
    return uint16_t(kHalfTables.base[index] + ((bits & 0x007FFFFF) >> kHalfTables.shift[index]));
}
