#include "web/analytics/AnalyticsClient.h"

#include "core/memory/NewTagged.h"
#include "web/analytics/AnalyticsMemory.h"

void AnalyticsClient::Start()
{
    m_Started = true;
}

void AnalyticsClient::Release()
{
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kAnalyticsMemory);
}
