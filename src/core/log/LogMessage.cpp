// Interim: plain output to stderr until the logging seam is built in full.
#include "core/log/LogMessage.h"

#include <cstdarg>
#include <cstdio>

void LogMessage(const char* message, int, const char*, int sourceLine, uint32_t mode, const SceneObject*, int32_t,
                uintptr_t)
{
    std::fprintf(stderr, "[%#x:%d] %s\n", mode, sourceLine, message ? message : "");
}

void LogFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
