/*
 * Decodes UTF-16 one code point at a time and feeds the UTF-8 bytes of each to a running CRC, so
 * no converted string is built; names already in UTF-8 go straight to CRC32OfString.
 */
#include "animation/definitions/HashParameterName.h"

#include "core/hash/Crc32.h"

namespace
{

// Appends the UTF-8 form of one code point; unpaired surrogates become U+FFFD.
void AppendUtf8(uint32_t c, uint32_t& crc)
{
    uint8_t bytes[4];
    size_t n = 0;
    if (c < 0x80)
        bytes[n++] = uint8_t(c);
    else if (c < 0x800)
    {
        bytes[n++] = uint8_t(0xC0 | (c >> 6));
        bytes[n++] = uint8_t(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        bytes[n++] = uint8_t(0xE0 | (c >> 12));
        bytes[n++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = uint8_t(0x80 | (c & 0x3F));
    }
    else
    {
        bytes[n++] = uint8_t(0xF0 | (c >> 18));
        bytes[n++] = uint8_t(0x80 | ((c >> 12) & 0x3F));
        bytes[n++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = uint8_t(0x80 | (c & 0x3F));
    }
    crc = Crc32Update(crc, bytes, n);
}

} // namespace

uint32_t HashParameterName(const char16_t* units, size_t length)
{
    if (!units)
        return 0;
    uint32_t crc = Crc32Complement(0);
    for (size_t i = 0; i < length; ++i)
    {
        uint32_t c = units[i];
        // The length test keeps a high surrogate at the end from reading past the units. A pair
        // uses up two units: D83D DE00 gives 10000 + F400 + 200 = 1F600 in hexadecimal.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(units[++i]) - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        // Below 128 the low byte and the UTF-8 byte are the same.
        AppendUtf8(c, crc);
    }
    return Crc32Complement(crc);
}

uint32_t HashParameterName(const char* utf8)
{
    return utf8 ? CRC32OfString(utf8) : 0;
}
