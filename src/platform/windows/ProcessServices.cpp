#include "platform/windows/ProcessServices.h"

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

bool IsDebuggerAttached()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, status))
    {
        if (std::strncmp(line, "TracerPid:", 10) == 0)
        {
            attached = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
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
