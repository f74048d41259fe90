#include "core/hash/Crc32.h"

static uint32_t s_Crc32Table[256];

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
    for (size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ s_Crc32Table[(crc ^ p[i]) & 0xFF];
    return crc;
}
