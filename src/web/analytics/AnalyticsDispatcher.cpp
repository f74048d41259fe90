#include "web/analytics/AnalyticsDispatcher.h"

#include "core/memory/NewTagged.h"
#include "web/analytics/AnalyticsMemory.h"

namespace
{
AnalyticsDispatcher* s_AnalyticsDispatcher = nullptr;
}

AnalyticsDispatcher* GetAnalyticsDispatcher()
{
    if (!s_AnalyticsDispatcher)
        s_AnalyticsDispatcher = NewTagged<AnalyticsDispatcher>(kAnalyticsMemory);
    return s_AnalyticsDispatcher;
}

AnalyticsDispatcher* FindAnalyticsDispatcher()
{
    return s_AnalyticsDispatcher;
}

void DestroyAnalyticsDispatcher()
{
    DeleteTagged(s_AnalyticsDispatcher, kAnalyticsMemory);
    s_AnalyticsDispatcher = nullptr;
}
