#include "app/FatalError.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr MemoryCategory kFatalErrorCategory = MemoryCategory(65);

char* s_Text = nullptr;
size_t s_Length = 0;

bool Append(const char* text, size_t length)
{
    char* grown = static_cast<char*>(
        ReallocateTagged(s_Text, uint32_t(s_Length + length + 1), 16, kFatalErrorCategory, 0, "", 0));
    if (!grown)
        return false;
    std::memcpy(grown + s_Length, text, length);
    s_Length += length;
    grown[s_Length] = '\0';
    s_Text = grown;
    return true;
}

} // namespace

void AppendFatalErrorText(const char* format, ...)
{
    char buffer[kFatalErrorBufferSize] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    LogFormat("%s\n", buffer);
    if (s_Length > 0)
        Append(kFatalErrorSeparator, sizeof kFatalErrorSeparator - 1);
    Append(buffer, std::strlen(buffer));
}

const char* GetFatalErrorText()
{
    return s_Text ? s_Text : "";
}

void FreeFatalErrorText()
{
    FreeTagged(s_Text, kFatalErrorCategory);
    s_Text = nullptr;
    s_Length = 0;
}
