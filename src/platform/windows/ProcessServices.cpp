#include "platform/windows/ProcessServices.h"

#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dlfcn.h>
#include <unistd.h>

ParameterlessFunction FindLoadedFunction(const char* name)
{
    if (!name || !*name)
        return nullptr;
    void* symbol = dlsym(RTLD_DEFAULT, name);
    ParameterlessFunction function = nullptr;
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

const char* GetEnvironmentText(const char* name)
{
    return name ? std::getenv(name) : nullptr;
}

// Only system calls and no allocation: the crash filter asks this from a signal handler.
bool IsDebuggerAttached()
{
    const int file = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[4096];
    size_t filled = 0;
    ssize_t got;
    while (filled < sizeof(text) - 1 && (got = read(file, text + filled, sizeof(text) - 1 - filled)) > 0)
        filled += size_t(got);
    close(file);
    text[filled] = 0;
    const char* tracer = std::strstr(text, "TracerPid:");
    if (!tracer)
        return false;
    tracer += 10;
    while (*tracer == ' ' || *tracer == '\t')
        ++tracer;
    return *tracer >= '1' && *tracer <= '9';
}

void BreakIntoDebugger()
{
    if (IsDebuggerAttached())
        std::raise(SIGTRAP);
}

void ExitProcessNow(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

bool IsStandardInputTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

void WaitForInputLine()
{
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
    {
    }
}
