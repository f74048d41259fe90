#include "web/analytics/ErrorReportForwarder.h"

ErrorReportForwarder::ErrorReportForwarder(const String& reportUrl, const String& projectId)
    : m_ReportUrl(reportUrl), m_ProjectId(projectId)
{
}

void ErrorReportForwarder::Flush()
{
    ++m_FlushCount;
}

void ErrorReportForwarder::Shutdown()
{
    m_ShutDown = true;
}
