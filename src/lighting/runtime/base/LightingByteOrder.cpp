/*
 * Reverses byte order in place, narrows floats to half precision with integer arithmetic alone,
 * and hashes arrays of 32-bit words. The float version only extracts the bits and leaves rounding
 * to the bit version.
 */
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingHashRounds.h"

#include <cstring>

// A count of zero or less touches nothing and is returned unchanged.
int32_t SwapBytes16(uint16_t* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = __builtin_bswap16(values[i]);
    return count;
}

int32_t SwapBytes32(uint32_t* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = __builtin_bswap32(values[i]);
    return count;
}

int32_t SwapBytes64(uint64_t* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = __builtin_bswap64(values[i]);
    return count;
}

uint16_t LightingRuntime::FloatBitsToHalf(uint32_t bits)
{
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int32_t biased = int32_t((bits >> 23) & 0xFFu);
    const uint32_t mantissa = bits & 0x7FFFFFu;
    if (biased == 0xFF)
        return uint16_t(sign | (mantissa ? 0x7E00u : 0x7C00u));
    // Rebias from 127 to 15: 1.0 has biased exponent 127, so e is 15 and the result 0x3C00.
    const int32_t e = biased - 112;
    uint32_t half;
    if (e > 0)
    {
        // Adding half of the last kept bit rounds; a carry out of the mantissa correctly moves
        // into the exponent.
        half = (((uint32_t(e) << 23) | mantissa) + 0x1000u) >> 13;
        // Saturate: from 65520 up the rounded pattern reaches the exponent of infinity.
        if (half > 0x7C00u)
            half = 0x7C00u;
    }
    else if (e > -11)
    {
        // Subnormal halves have no implied leading one, so it is made explicit before shifting.
        // 2^-25 (e = -10) rounds up to 1, the smallest subnormal; anything smaller becomes a
        // signed zero.
        half = ((mantissa | 0x800000u) + (1u << (13 - e))) >> (14 - e);
    }
    else
    {
        half = 0;
    }
    return uint16_t(sign | half);
}

uint16_t LightingRuntime::FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return FloatBitsToHalf(bits);
}

uint32_t HashWords(const uint32_t* words, uint32_t count, uint32_t initialValue)
{
    uint32_t a = lighting_hash::InitialState(count, initialValue);
    uint32_t b = a;
    uint32_t c = a;
    // Stops at three, not zero, so the last one to three words go through Final: seven words take
    // two Mix rounds and leave one.
    while (count > 3)
    {
        a += words[0];
        b += words[1];
        c += words[2];
        lighting_hash::Mix(a, b, c);
        count -= 3;
        words += 3;
    }
    switch (count)
    {
    case 3:
        c += words[2];
        [[fallthrough]];
    case 2:
        b += words[1];
        [[fallthrough]];
    case 1:
        a += words[0];
        lighting_hash::Final(a, b, c);
        break;
    default:
        break;
    }
    return c;
}
