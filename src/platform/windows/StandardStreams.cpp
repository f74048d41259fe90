#include "platform/windows/StandardStreams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

bool SystemReplaceDescriptorWithFile(const char* path, const char* mode, int target, char* reason,
                                     size_t reasonSize)
{
    errno = 0;
    FILE* file = path && mode ? std::fopen(path, mode) : nullptr;
    if (!file)
    {
        if (reason && reasonSize)
            SystemLastErrorText(reason, reasonSize);
        return false;
    }
    const bool replaced = SystemReplaceDescriptor(fileno(file), target);
    if (!replaced && reason && reasonSize)
        SystemLastErrorText(reason, reasonSize);
    std::fclose(file);
    return replaced;
}

bool SystemWriteDescriptor(int descriptor, const char* text)
{
    size_t left = text ? std::strlen(text) : 0;
    while (left > 0)
    {
        const ssize_t written = write(descriptor, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text += written;
        left -= size_t(written);
    }
    return true;
}

void SystemLastErrorText(char* out, size_t size)
{
    if (!out || size == 0)
        return;
    const int error = errno;
    if (error == 0)
    {
        std::snprintf(out, size, "unknown reason");
        return;
    }
    // The GNU form answers a pointer that may or may not be the buffer.
    char buffer[128];
    const char* text = strerror_r(error, buffer, sizeof buffer);
    std::snprintf(out, size, "%s", text ? text : "unknown reason");
}
