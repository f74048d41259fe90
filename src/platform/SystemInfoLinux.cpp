#include "core/system/SystemInfo.h"

#include <unistd.h>

int32_t GetProcessorCount()
{
    // Asked once: the answer does not change while the program runs.
    static const int32_t count = [] {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? int32_t(online) : 1;
    }();
    return count;
}
