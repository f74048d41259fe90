#include "platform/windows/StandardStreams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

int SystemDuplicateDescriptor(int descriptor)
{
    return dup(descriptor);
}

bool SystemReplaceDescriptor(int source, int target)
{
    int result;
    do
        result = dup2(source, target);
    while (result < 0 && errno == EINTR);
    return result == target;
}

void SystemCloseDescriptor(int descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
}

bool SystemReplaceDescriptorWithFile(const char* path, const char* mode, int target)
{
    FILE* file = path && mode ? std::fopen(path, mode) : nullptr;
    if (!file)
        return false;
    const bool replaced = SystemReplaceDescriptor(fileno(file), target);
    std::fclose(file);
    return replaced;
}
