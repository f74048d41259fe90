#include "app/settings/ProcessIntegrity.h"

#include "platform/windows/ProcessIntegrity.h"

#include <atomic>

namespace {

// -1 while unknown; only ever moves from -1 to a level or back.
std::atomic<int32_t> s_Level{-1};

} // namespace

uint32_t QueryProcessIntegrityLevel(uint32_t& level)
{
    return QueryTokenIntegrityLevel(level);
}

bool IsLowIntegrityProcess()
{
    int32_t cached = s_Level.load(std::memory_order_relaxed);
    if (cached == -1)
    {
        uint32_t level = 0;
        if (QueryProcessIntegrityLevel(level) != 0)
            return false;
        cached = int32_t(level);
        s_Level.store(cached, std::memory_order_relaxed);
    }
    return uint32_t(cached) == kIntegrityLevelLow;
}

void ResetProcessIntegrityCache()
{
    s_Level.store(-1, std::memory_order_relaxed);
}

void BuildPreferencesKeyPath(String& path, const String& name, const String& subName)
{
    path = IsLowIntegrityProcess() ? kLowIntegrityPreferencesRoot : kPreferencesRoot;
    path += name;
    if (!subName.empty())
    {
        path += kPreferencesKeySeparator;
        path += subName;
    }
}
