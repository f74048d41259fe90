#pragma once

#include <cstdint>

// The runtime's report channel: a severity (one bit) and a printf-style text,
// handed to the handlers that the host registers per severity.
enum class ReportSeverity : int32_t
{
    Trace = 1,
    Debug = 2,
    Info = 4,
    Warning = 8,
    Error = 16,
    Fatal = 32,
};

constexpr int32_t kReportSeverityCount = 6;
// Handlers one severity holds at most.
constexpr int32_t kReportHandlersPerSeverity = 4;
// Characters of a message that reach the handlers; longer texts are cut.
constexpr int32_t kReportMessageLimit = 8191;

// (severity as passed to the report, always 0, text) -> false when the handler failed.
using ReportHandler = bool (*)(int32_t severity, int32_t reserved, const char* text);

// True when every handler of the severity returned true (also with none).
bool LightingReport(int32_t severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool LightingReport(ReportSeverity severity, const char* format, ...) __attribute__((format(printf, 2, 3)));

// For every severity whose bit is in the low 8 bits of the mask. Registering a
// handler again moves it to the end of the list (it is called first).
bool RegisterReportHandler(ReportHandler handler, uint32_t mask);
// True when at least one entry was removed.
bool UnregisterReportHandler(ReportHandler handler, uint32_t mask);

// The table index of the first of the six severities present in the value;
// -1 when it carries none of them.
int32_t ReportSeverityIndex(int32_t severity);
bool IsReportSeverityEnabled(int32_t severity);
