#pragma once

#include "core/containers/String.h"

// Sends exception log entries to the project's error-report endpoint; made by
// the analytics settings when a session starts, flushed on pause and shut
// down when the session ends.
class ErrorReportForwarder
{
public:
    ErrorReportForwarder(const String& reportUrl, const String& projectId);
    ErrorReportForwarder(const ErrorReportForwarder&) = delete;
    ErrorReportForwarder& operator=(const ErrorReportForwarder&) = delete;

    void Flush();
    void Shutdown();

    const String& GetReportUrl() const { return m_ReportUrl; }
    const String& GetProjectId() const { return m_ProjectId; }
    int32_t GetFlushCount() const { return m_FlushCount; }
    bool IsShutDown() const { return m_ShutDown; }

private:
    String m_ReportUrl;
    String m_ProjectId;
    int32_t m_FlushCount = 0;
    bool m_ShutDown = false;
};
