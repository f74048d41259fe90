#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/sync/CriticalSection.h"
#include "web/analytics/AnalyticsMemory.h"

#include <cstdint>
#include <map>
#include <vector>

class WebRequestOperation;

// Only this log kind is forwarded: entries with mode bits 0x20000 (exceptions).
constexpr int kForwardedLogKind = 4;
constexpr size_t kReportMessageKeyBytes = 255;
constexpr size_t kReportStackKeyBytes = 4096;
constexpr size_t kReportMessageBytes = 255;
constexpr size_t kReportStackBytes = 65535;
constexpr uint32_t kMaxDistinctReports = 100;
constexpr uint32_t kMaxReportRepeats = 10000;
// The endpoint: the report address with the project id in its query.
constexpr const char* kReportEndpointFormat = "%s?project=%s";
// The event lists the forwarder listens on.
constexpr int kQuittingEventList = 26;
constexpr int kProgramStopEventList = 31;
constexpr int kLogMessageEventList = 46;

struct ErrorReportKey
{
    uint64_t messageHash = 0;
    uint64_t stackHash = 0;
    bool operator<(const ErrorReportKey& other) const
    {
        return messageHash != other.messageHash ? messageHash < other.messageHash : stackHash < other.stackHash;
    }
};

struct ErrorReport
{
    String projectId;
    String message;
    String stackTrace;
    String applicationVersion;
    String operatingSystem;
    String processor;
    String graphicsDevice;
    uint32_t count = 1;

    void ToJsonText(String& out) const;
};

// Sends exception log entries to the project's error-report endpoint; made by
// the analytics settings when a session starts, flushed on pause and shut
// down when the session ends. The texts it sends are the program's own
// exception messages and stack texts, unfiltered.
class ErrorReportForwarder
{
public:
    ErrorReportForwarder(const String& reportUrl, const String& projectId);
    ~ErrorReportForwarder();
    ErrorReportForwarder(const ErrorReportForwarder&) = delete;
    ErrorReportForwarder& operator=(const ErrorReportForwarder&) = delete;

    // The number of reports posted.
    uint32_t Flush();
    void Shutdown();
    void OnLogMessage(const char* message, const char* stackTrace, int logKind);

    static ErrorReportKey KeyOf(const char* message, const char* stackTrace);

    bool GetCaptureEnabled() const { return captureEnabled; }
    void SetCaptureEnabled(bool value) { captureEnabled = value; }
    const String& GetReportUrl() const { return m_ReportUrl; }
    const String& GetProjectId() const { return projectId; }
    const String& GetEndpoint() const { return endpoint; }
    int32_t GetFlushCount() const { return m_FlushCount; }
    bool IsShutDown() const { return m_ShutDown; }
    bool IsEnabled() const { return enabled; }
    size_t GetReportCount();

    bool enabled = true;
    bool captureEnabled = true;
    String endpoint;
    String projectId;

private:
    bool PostReport(const ErrorReport& report);
    void SwitchOff();
    void RegisterCallbacks();
    void RemoveCallbacks();
    void ReleaseFinishedRequests(bool all);
    static void FlushCallback(void* self);
    static void LogCallback(void* self, const char* message, const char* stackTrace, int logKind, bool mainThread);
    static void DomainReloadCallback(void* self);

    CriticalSection m_Lock;
    std::map<ErrorReportKey, ErrorReport, std::less<ErrorReportKey>,
             StandardAllocator<std::pair<const ErrorReportKey, ErrorReport>, kAnalyticsRecordMemory>>
        m_Reports;
    // Posts still under way: a request released while it runs would be aborted.
    std::vector<WebRequestOperation*, StandardAllocator<WebRequestOperation*, kAnalyticsRecordMemory>> m_InFlight;
    String m_ReportUrl;
    int32_t m_FlushCount = 0;
    bool m_ShutDown = false;
    bool m_CallbacksRegistered = false;
};
