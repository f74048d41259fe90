/*
 * Formats into a stack buffer and copies the text into a temporary-category string.
 */
#include "core/containers/FormatToString.h"

#include <cstdarg>
#include <cstdio>

LabeledString FormatToString(const char* format, ...)
{
    char buffer[kFormatToStringBufferSize];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);

    LabeledString result(MemoryCategory::Temporary);
    // vsnprintf returns the untruncated length, so 12000 is cut to 10239 below; zero or an error
    // leaves the string empty.
    if (written > 0)
    {
        const size_t length = size_t(written) < sizeof(buffer) ? size_t(written) : sizeof(buffer) - 1;
        result.Assign(buffer, uint32_t(length));
    }
    return result;
}
