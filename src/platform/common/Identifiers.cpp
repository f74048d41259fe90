#include "platform/common/Identifiers.h"

#include "platform/windows/UserEnvironment.h"

#include <cstring>

static const char kHexDigits[] = "0123456789abcdef";

Guid NewGuid()
{
    uint8_t bytes[16];
    NativeNewGuid(bytes);
    Guid guid;
    std::memcpy(guid.words, bytes, sizeof(bytes));
    return guid;
}

String GuidToString(const Guid& guid)
{
    char text[33];
    for (int word = 0; word < 4; ++word)
    {
        for (int digit = 0; digit < 8; ++digit)
            text[word * 8 + digit] = kHexDigits[(guid.words[word] >> (28 - 4 * digit)) & 15];
    }
    text[32] = 0;
    return String(text);
}

String GuidToText(const Guid& guid)
{
    char text[33];
    for (int word = 0; word < 4; ++word)
    {
        for (int digit = 0; digit < 8; ++digit)
            text[word * 8 + digit] = kHexDigits[(guid.words[word] >> (4 * digit)) & 15];
    }
    text[32] = 0;
    return String(text);
}

String Hash128ToHexString(const Hash128& value)
{
    char text[33];
    for (int i = 0; i < 16; ++i)
    {
        text[2 * i] = kHexDigits[value.m_Bytes[i] >> 4];
        text[2 * i + 1] = kHexDigits[value.m_Bytes[i] & 15];
    }
    text[32] = 0;
    return String(text);
}

static uint8_t HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    return 0;
}

Hash128 Hash128FromHex(const char* text, size_t length)
{
    Hash128 value;
    value.Clear();
    if (!text)
        return value;
    const size_t count = length / 2 < 16 ? length / 2 : 16;
    for (size_t i = 0; i < count; ++i)
        value.m_Bytes[i] = uint8_t(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
    return value;
}

Hash128 Hash128FromHexString(const String& text)
{
    return Hash128FromHex(text.c_str(), text.size());
}

static uint64_t Lane(const Hash128& value, int lane)
{
    uint64_t result = 0;
    for (int i = 7; i >= 0; --i)
        result = result << 8 | value.m_Bytes[lane * 8 + i];
    return result;
}

bool Hash128Less(const Hash128& a, const Hash128& b)
{
    const uint64_t a0 = Lane(a, 0);
    const uint64_t b0 = Lane(b, 0);
    if (a0 != b0)
        return a0 < b0;
    return Lane(a, 1) < Lane(b, 1);
}

uint32_t HashStringFnv1aMixed(const char* text)
{
    uint32_t h = 0x811C9DC5u;
    if (text)
    {
        for (const char* p = text; *p; ++p)
            h = (h ^ uint32_t(int32_t(static_cast<signed char>(*p)))) * 16777619u;
    }
    h += h << 13;
    h ^= h >> 7;
    h += h << 3;
    h ^= h >> 17;
    h += h << 5;
    return h;
}
