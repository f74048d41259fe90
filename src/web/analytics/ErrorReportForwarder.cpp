#include "web/analytics/ErrorReportForwarder.h"

#include "core/containers/EventCallbackLists.h"
#include "core/hash/SpookyHash.h"
#include "core/text/TextUtilities.h"
#include "network/WebRequest.h"
#include "web/analytics/AnalyticsSession.h"
#include "web/analytics/BatchSender.h"
#include "web/analytics/DeviceFacts.h"
#include "web/json/JsonWriter.h"

#include <algorithm>
#include <cstring>

namespace forwarder_detail
{
constexpr const char* kReportKeys[8] = {"projectId", "message",  "stackTrace",     "applicationVersion",
                                        "os",        "processor", "graphicsDevice", "count"};

uint64_t FirstHalfOf(const char* text, size_t limit)
{
    const size_t length = text ? std::min(std::strlen(text), limit) : 0;
    uint64_t h1 = 0;
    uint64_t h2 = 0;
    SpookyHash128(text ? text : "", length, &h1, &h2);
    return h1;
}

String Cut(const char* text, size_t limit)
{
    return text ? String(text, std::min(std::strlen(text), limit)) : String();
}
} // namespace forwarder_detail

void ErrorReport::ToJsonText(String& out) const
{
    JsonWriter writer(0);
    const String* texts[7] = {&projectId,       &message,   &stackTrace,    &applicationVersion,
                              &operatingSystem, &processor, &graphicsDevice};
    for (int i = 0; i < 7; ++i)
        writer.WriteField(texts[i], forwarder_detail::kReportKeys[i], 0);
    writer.WriteField(&count, forwarder_detail::kReportKeys[7], 0);
    writer.ToText(out, false);
}

ErrorReportForwarder::ErrorReportForwarder(const String& reportUrl, const String& id)
    : projectId(id), m_ReportUrl(reportUrl)
{
    // The id goes into the query form-encoded: it cannot change the address.
    endpoint = FormatString(kReportEndpointFormat, reportUrl.c_str(), FormEncode(id).c_str());
    RegisterCallbacks();
}

ErrorReportForwarder::~ErrorReportForwarder()
{
    Shutdown();
}

void ErrorReportForwarder::RegisterCallbacks()
{
    EventCallbackLists& lists = GetEventCallbackLists();
    lists.lists[kQuittingEventList].RegisterChecked(nullptr, &ErrorReportForwarder::FlushCallback, this);
    lists.lists[kProgramStopEventList].RegisterChecked(nullptr, &ErrorReportForwarder::FlushCallback, this);
    lists.lists[kLogMessageEventList].RegisterChecked(nullptr, &ErrorReportForwarder::LogCallback, this);
    lists.lists[kScriptDomainReloadEventList].RegisterChecked(nullptr, &ErrorReportForwarder::DomainReloadCallback,
                                                              this);
    m_CallbacksRegistered = true;
}

void ErrorReportForwarder::RemoveCallbacks()
{
    if (!m_CallbacksRegistered)
        return;
    EventCallbackLists& lists = GetEventCallbackLists();
    lists.lists[kQuittingEventList].Unregister(&ErrorReportForwarder::FlushCallback, this);
    lists.lists[kProgramStopEventList].Unregister(&ErrorReportForwarder::FlushCallback, this);
    lists.lists[kLogMessageEventList].Unregister(&ErrorReportForwarder::LogCallback, this);
    lists.lists[kScriptDomainReloadEventList].Unregister(&ErrorReportForwarder::DomainReloadCallback, this);
    m_CallbacksRegistered = false;
}

void ErrorReportForwarder::FlushCallback(void* self)
{
    static_cast<ErrorReportForwarder*>(self)->Flush();
}

void ErrorReportForwarder::LogCallback(void* self, const char* message, const char* stackTrace, int logKind, bool)
{
    static_cast<ErrorReportForwarder*>(self)->OnLogMessage(message, stackTrace, logKind);
}

void ErrorReportForwarder::DomainReloadCallback(void* self)
{
    // Registered again, never twice: a second entry would count every
    // exception twice and stay behind the forwarder after its shutdown.
    CallbackList& list = GetEventCallbackLists().lists[kLogMessageEventList];
    list.Unregister(&ErrorReportForwarder::LogCallback, self);
    list.RegisterChecked(nullptr, &ErrorReportForwarder::LogCallback, self);
}

ErrorReportKey ErrorReportForwarder::KeyOf(const char* message, const char* stackTrace)
{
    ErrorReportKey key;
    key.messageHash = forwarder_detail::FirstHalfOf(message, kReportMessageKeyBytes);
    key.stackHash = forwarder_detail::FirstHalfOf(stackTrace, kReportStackKeyBytes);
    return key;
}

size_t ErrorReportForwarder::GetReportCount()
{
    ScopedLock lock(m_Lock);
    return m_Reports.size();
}

void ErrorReportForwarder::OnLogMessage(const char* message, const char* stackTrace, int logKind)
{
    if (logKind != kForwardedLogKind || !enabled || !captureEnabled)
        return;
    const ErrorReportKey key = KeyOf(message, stackTrace);
    ScopedLock lock(m_Lock);
    const auto found = m_Reports.find(key);
    if (found != m_Reports.end())
    {
        if (++found->second.count <= kMaxReportRepeats && m_Reports.size() <= kMaxDistinctReports)
            return;
    }
    else
    {
        ErrorReport report;
        report.projectId = projectId;
        report.message = forwarder_detail::Cut(message, kReportMessageBytes);
        report.stackTrace = forwarder_detail::Cut(stackTrace, kReportStackBytes);
        report.applicationVersion = GetApplicationVersion();
        report.operatingSystem = GetOperatingSystemText();
        report.processor = GetProcessorNameText();
        report.graphicsDevice = GetGraphicsDeviceName();
        if (PostReport(report))
            report.count = 0;
        m_Reports.emplace(key, std::move(report));
        if (m_Reports.size() <= kMaxDistinctReports)
            return;
    }
    SwitchOff();
}

void ErrorReportForwarder::SwitchOff()
{
    if (!enabled)
        return;
    enabled = false;
    RemoveCallbacks();
    Flush();
}

uint32_t ErrorReportForwarder::Flush()
{
    ScopedLock lock(m_Lock);
    ++m_FlushCount;
    uint32_t posted = 0;
    for (auto& [key, report] : m_Reports)
    {
        if (report.count == 0)
            continue;
        PostReport(report);
        report.count = 0;
        ++posted;
    }
    m_Reports.clear();
    return posted;
}

void ErrorReportForwarder::ReleaseFinishedRequests(bool all)
{
    size_t kept = 0;
    for (WebRequestOperation* request : m_InFlight)
    {
        if (all || request->IsDone())
            WebRequestOperation::ReleaseRequest(request);
        else
            m_InFlight[kept++] = request;
    }
    m_InFlight.resize(kept);
}

bool ErrorReportForwarder::PostReport(const ErrorReport& report)
{
    ReleaseFinishedRequests(false);
    String body;
    report.ToJsonText(body);
    WebHeaderMap headers;
    headers[String(kContentTypeHeader)] = kJsonContentType;
    WebRequestOperation* request =
        StartAnalyticsWebRequest(endpoint.c_str(), body.data(), uint32_t(body.size()), headers);
    if (!request)
        return false;
    // The response is not read; the request is kept only until it ends.
    m_InFlight.push_back(request);
    return true;
}

void ErrorReportForwarder::Shutdown()
{
    if (enabled)
    {
        enabled = false;
        RemoveCallbacks();
        Flush();
    }
    m_ShutDown = true;
    ScopedLock lock(m_Lock);
    // The last posts go on after the forwarder: the web requests' own
    // completion list lets them go once they end.
    for (WebRequestOperation* request : m_InFlight)
    {
        if (!request->IsDone())
            request->SetCompletionCallback(nullptr, nullptr, nullptr, nullptr);
        WebRequestOperation::ReleaseRequest(request);
    }
    m_InFlight.clear();
    m_Reports.clear();
}
