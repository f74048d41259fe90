#pragma once

// How the transport manager's entries refuse a call: one log line that
// carries the refusing call's own place, and the caller's optional error byte.
#include "core/log/LogMessage.h"

#include <cstdint>
#include <cstdio>
#include <source_location>

namespace transport_refusal
{
constexpr uint32_t kErrorMode = 1;
constexpr uint32_t kWarningMode = 2;

inline void LogRefusal(const char* what, uint32_t mode = kErrorMode,
                       const std::source_location where = std::source_location::current())
{
    char line[200];
    std::snprintf(line, sizeof(line), "Transport: %s", what);
    LogMessage(line, 0, where.file_name(), int(where.line()), mode);
}

inline void SetError(uint8_t* error, uint8_t value)
{
    if (error)
        *error = value;
}
} // namespace transport_refusal
