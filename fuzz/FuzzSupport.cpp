#include "FuzzSupport.h"

#include "core/log/LogRecord.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{

std::vector<std::string>* g_PrintedLines = nullptr;

bool KeepLine(int, const char* format, va_list args)
{
    if (g_PrintedLines)
    {
        char line[4096];
        va_list copy;
        va_copy(copy, args);
        std::vsnprintf(line, sizeof(line), format, copy);
        va_end(copy);
        g_PrintedLines->emplace_back(line);
    }
    return false;
}

} // namespace

void QuietFuzzLog(std::vector<std::string>* printedLines)
{
    g_PrintedLines = printedLines;
    SetLogRecordOutput([](const LogRecord&) {});
    SetLogHook(KeepLine);
}

void FuzzCheckFailed(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::abort();
}
