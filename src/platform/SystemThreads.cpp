#include "platform/SystemThreads.h"

#include <sys/syscall.h>
#include <unistd.h>

uint32_t SystemCurrentThreadId()
{
    thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}
