/*
 * Keeps fuzz runs quiet and gives targets scratch folders, file replacement and one way to fail.
 * Log records are dropped, while printed lines pass through a hook that copies them to the
 * collector, if one is set. Failures end in abort after a line on stderr.
 */
#include "FuzzSupport.h"

#include "core/log/LogRecord.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace
{

std::vector<std::string>* g_PrintedLines = nullptr;

bool KeepLine(int, const char* format, va_list args)
{
    if (g_PrintedLines)
    {
        char line[4096];
        va_list copy;
        // Formatting uses up a va_list, so it works on a copy and leaves the caller's intact.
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
    // Only the pointer is kept, so the collector must outlive the logging.
    g_PrintedLines = printedLines;
    SetLogRecordOutput([](const LogRecord&) {});
    SetLogHook(KeepLine);
}

std::string MakeFuzzFolder(const char* name)
{
    for (const char* root : {"/dev/shm", "/tmp"})
    {
        std::string folder = std::string(root) + "/gannet-fuzz-" + name + "-XXXXXX";
        if (mkdtemp(folder.data()))
            return folder;
    }
    FuzzCheckFailed("no folder for the run", __FILE__, __LINE__);
}

void ReplaceFuzzFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void FuzzCheckFailed(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::abort();
}
