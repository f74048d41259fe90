/*
 * Holds the byte comparison behind BasicString::Compare and small helpers that work on a String
 * byte by byte, with ASCII rules and no locale.
 */
#include "core/containers/String.h"

int CompareMemory(const void* a, const void* b, size_t length)
{
    const unsigned char* left = static_cast<const unsigned char*>(a);
    const unsigned char* right = static_cast<const unsigned char*>(b);
    // Whole words while they match; the first unequal word is settled byte by byte.
    while (length >= 4)
    {
        uint32_t wordLeft;
        uint32_t wordRight;
        std::memcpy(&wordLeft, left, 4);
        std::memcpy(&wordRight, right, 4);
        // Words are tested for equality alone: on a little-endian machine their integer order
        // would follow the last byte, not the first.
        if (wordLeft != wordRight)
            break;
        left += 4;
        right += 4;
        length -= 4;
    }
    for (; length; --length, ++left, ++right)
    {
        if (*left != *right)
            return *left < *right ? -1 : 1;
    }
    return 0;
}

bool StringEquals(const String& string, const char* text)
{
    const size_t length = std::strlen(text);
    // Comparing sizes first keeps memcmp within both texts and makes a string with an embedded NUL
    // unequal.
    return string.size() == length && std::memcmp(string.data(), text, length) == 0;
}

String LowercaseString(const String& string)
{
    String result(string);
    for (char& c : result)
    {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return result;
}

void ReplaceBackslashes(String& string)
{
    for (char& c : string)
    {
        if (c == '\\')
            c = '/';
    }
}
