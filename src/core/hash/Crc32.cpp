#include "core/hash/Crc32.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the eight-byte step reads words little-endian");

// Table 0 is the classic byte table; tables 1 to 7 advance a byte that sits
// 1 to 7 places further back, so that eight bytes are folded in per step.
static uint32_t s_Crc32Slices[8][256];
static uint32_t (&s_Crc32Table)[256] = s_Crc32Slices[0];

void BuildCrc32Table()
{
    const uint32_t reflectedPolynomial = 0xEDB88320u; // 0x04C11DB7 with its bits reversed
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ reflectedPolynomial : crc >> 1;
        s_Crc32Table[i] = crc;
    }
    for (uint32_t i = 0; i < 256; ++i)
    {
        for (int slice = 1; slice < 8; ++slice)
        {
            const uint32_t previous = s_Crc32Slices[slice - 1][i];
            s_Crc32Slices[slice][i] = (previous >> 8) ^ s_Crc32Table[previous & 0xFF];
        }
    }
}

const uint32_t* GetCrc32Table()
{
    return s_Crc32Table;
}

uint32_t CRC32OfString(const char* text)
{
    uint32_t crc = 0xFFFFFFFFu;
    if (text)
    {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
            crc = (crc >> 8) ^ s_Crc32Table[(crc ^ *p) & 0xFF];
    }
    return ~crc;
}

// Start-up step: the table is in place before main, so names hashed by any
// later code see it. It lives in this file so that linking the hash pulls it in.
[[maybe_unused]] static const bool s_Crc32TableBuilt = (BuildCrc32Table(), true);

uint32_t Crc32Update(uint32_t crc, const void* bytes, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    // Eight bytes per step give the same value as the byte loop; the words are
    // read little-endian whatever their alignment.
    for (; length >= 8; length -= 8, p += 8)
    {
        uint32_t low;
        uint32_t high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        low ^= crc;
        crc = s_Crc32Slices[7][low & 0xFF] ^ s_Crc32Slices[6][(low >> 8) & 0xFF] ^
              s_Crc32Slices[5][(low >> 16) & 0xFF] ^ s_Crc32Slices[4][low >> 24] ^
              s_Crc32Slices[3][high & 0xFF] ^ s_Crc32Slices[2][(high >> 8) & 0xFF] ^
              s_Crc32Slices[1][(high >> 16) & 0xFF] ^ s_Crc32Slices[0][high >> 24];
    }
    for (size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ s_Crc32Table[(crc ^ p[i]) & 0xFF];
    return crc;
}
