/*
 * Formats a report once and passes the text to the handlers listed for its severity, one
 * fixed-size list per severity table entry. Both LightingReport overloads end in DeliverReport,
 * which turns the severity into a table index, stops there if that entry is disabled, and
 * otherwise calls the list's handlers. Registration edits the same lists and sends its own
 * warnings through them, so handlers can be called in the middle of a registration.
 */
#include "lighting/runtime/base/LightingReport.h"

#include <cstdarg>
#include <cstdio>

namespace
{

struct ReportSeverityEntry
{
    int32_t value;
    int32_t enabled;
    const char* name;
};

// Debug reports are built out of this runtime.
constexpr ReportSeverityEntry kReportSeverities[kReportSeverityCount] = {
    {1, 1, "trace"}, {2, 0, "debug"}, {4, 1, "info"}, {8, 1, "warning"}, {16, 1, "error"}, {32, 1, "fatal"},
};

struct ReportHandlerList
{
    ReportHandler handlers[kReportHandlersPerSeverity];
    int32_t count;
};

// Changed only while no runtime work runs, so without a lock.
ReportHandlerList s_ReportHandlers[kReportSeverityCount];

// A value with none of the six bits is handled as index 0, trace. The warning sent first carries a
// valid severity, so the recursion stops after one level.
int32_t ResolveReportIndex(int32_t severity)
{
    int32_t index = ReportSeverityIndex(severity);
    if (index >= 0)
        return index;
    LightingReport(ReportSeverity::Warning, "Lighting report with invalid severity %d", severity);
    return 0;
}

bool RemoveReportHandler(ReportHandlerList& list, ReportHandler handler)
{
    bool removed = false;
    // The last entry fills the gap, so order is not kept: removing A from A B C leaves C B. Going
    // backwards, the entry moved in has already been checked.
    for (int32_t i = list.count - 1; i >= 0; --i)
    {
        if (list.handlers[i] == handler)
        {
            list.handlers[i] = list.handlers[list.count - 1];
            --list.count;
            removed = true;
        }
    }
    return removed;
}

bool DeliverReport(int32_t severity, const char* format, va_list arguments)
{
    const int32_t index = ResolveReportIndex(severity);
    if (!kReportSeverities[index].enabled)
        return true;
    char text[kReportMessageLimit + 1];
    // Longer text is cut and still terminated; after a formatting error the handlers are called
    // with an empty text.
    if (std::vsnprintf(text, sizeof(text), format, arguments) < 0)
        text[0] = '\0';
    const ReportHandlerList& list = s_ReportHandlers[index];
    bool result = true;
    // A failing handler does not stop the others; it only turns the result false.
    for (int32_t i = list.count - 1; i >= 0; --i)
    {
        if (!list.handlers[i](severity, 0, text))
            result = false;
    }
    return result;
}

} // namespace

int32_t ReportSeverityIndex(int32_t severity)
{
    for (int32_t i = 0; i < kReportSeverityCount; ++i)
    {
        // With several bits set the lowest wins: 24 (8 and 16) gives index 3, warning.
        if (severity & kReportSeverities[i].value)
            return i;
    }
    return -1;
}

bool IsReportSeverityEnabled(int32_t severity)
{
    const int32_t index = ReportSeverityIndex(severity);
    // Unknown severities answer as trace does, matching how DeliverReport treats them.
    return kReportSeverities[index < 0 ? 0 : index].enabled != 0;
}

bool LightingReport(int32_t severity, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool result = DeliverReport(severity, format, arguments);
    va_end(arguments);
    return result;
}

bool LightingReport(ReportSeverity severity, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool result = DeliverReport(static_cast<int32_t>(severity), format, arguments);
    va_end(arguments);
    return result;
}

bool RegisterReportHandler(ReportHandler handler, uint32_t mask)
{
    bool result = true;
    for (int32_t i = 0; i < kReportSeverityCount; ++i)
    {
        if (!(mask & 0xFFu & uint32_t(kReportSeverities[i].value)))
            continue;
        ReportHandlerList& list = s_ReportHandlers[i];
        // Removing first frees a slot, so registering again is not refused because the list was
        // full.
        if (RemoveReportHandler(list, handler))
            LightingReport(ReportSeverity::Warning, "Report handler %p was already registered for %s",
                           reinterpret_cast<void*>(handler), kReportSeverities[i].name);
        if (list.count >= kReportHandlersPerSeverity)
        {
            LightingReport(ReportSeverity::Warning, "Report handler %p refused: the %s list is full",
                           reinterpret_cast<void*>(handler), kReportSeverities[i].name);
            result = false;
            continue;
        }
        list.handlers[list.count++] = handler;
    }
    return result;
}

bool UnregisterReportHandler(ReportHandler handler, uint32_t mask)
{
    bool removed = false;
    for (int32_t i = 0; i < kReportSeverityCount; ++i)
    {
        // The removal stands left of the || so that it runs for each selected severity, even after
        // an earlier one succeeded.
        if (mask & 0xFFu & uint32_t(kReportSeverities[i].value))
            removed = RemoveReportHandler(s_ReportHandlers[i], handler) || removed;
    }
    return removed;
}
