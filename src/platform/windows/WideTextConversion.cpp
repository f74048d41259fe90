#include "platform/windows/WideTextConversion.h"

#include <climits>

void WideToMultiByte(const uint16_t* chars, uint32_t count, String& output, uint32_t codePage,
                     WideToMultiByteCall call)
{
    output.clear();
    if (!chars || count == 0 || count > uint32_t(INT_MAX) || !call)
        return;
    const int needed = call(codePage, chars, int(count), nullptr, 0);
    if (needed <= 0)
        return;
    output.resize(size_t(needed), '\0');
    const int written = call(codePage, chars, int(count), output.data(), needed);
    if (written <= 0)
        output.clear();
    else if (size_t(written) < output.size())
        output.resize(size_t(written));
}

void WideToUtf8(const uint16_t* text, String& output)
{
    WideToMultiByte(text, WideTextLength(text), output, kCodePageUtf8);
}

void WidePathToUtf8(const uint16_t* path, String& output)
{
    WideToUtf8(path, output);
    for (char& c : output)
        if (c == '\\')
            c = '/';
}

bool NarrowAsciiUtf16(const uint16_t* units, uint32_t count, char* out)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (units[i] > 127)
            return false;
        out[i] = char(units[i]);
    }
    return true;
}

bool IsAsciiUtf16(const uint16_t* units, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (units[i] > 127)
            return false;
    }
    return true;
}
