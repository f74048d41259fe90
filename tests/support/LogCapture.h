#pragma once

#include "core/log/LogRecord.h"

#include <cstdint>
#include <string>
#include <vector>

// Collects the LogMessage records made while it lives (one at a time).
class LogCapture
{
public:
    struct Record
    {
        std::string message;
        int line;
        uint32_t mode;
        const SceneObject* context;
    };

    LogCapture()
    {
        Records().clear();
        SetLogRecordOutput(
            [](const LogRecord& r) {
                Records().push_back({r.message, r.sourceLine, r.mode, r.context});
            });
    }
    ~LogCapture() { SetLogRecordOutput(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::vector<Record>& Records()
    {
        static std::vector<Record> records;
        return records;
    }
};
