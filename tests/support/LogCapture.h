#pragma once

#include "core/log/LogRecord.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// Collects the LogMessage records made while it lives (one at a time); the
// records of threads that log at once are taken one after another.
class LogCapture
{
public:
    struct Record
    {
        std::string message;
        int line;
        uint32_t mode;
        const SceneObject* context;
        int32_t instanceId;
        std::string stackTrace;
        std::string printedStackTrace;
        std::string sourceFile;
        int errorNumber;
    };

    LogCapture()
    {
        Records().clear();
        SetLogRecordOutput(
            [](const LogRecord& r) {
                const std::lock_guard<std::mutex> hold(RecordLock());
                Records().push_back({r.message, r.sourceLine, r.mode, r.context, r.instanceId, r.stackTrace,
                                     r.printedStackTrace, r.sourceFile, r.errorNumber});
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

private:
    static std::mutex& RecordLock()
    {
        static std::mutex lock;
        return lock;
    }
};

// Collects the lines LogFormat prints while it lives (one at a time), and
// keeps them off the log stream.
class PrintCapture
{
public:
    PrintCapture()
    {
        Lines().clear();
        SetLogHook(
            [](int level, const char* format, va_list args)
            {
                if (level == kLogFormatPrintLevel)
                {
                    char line[512];
                    std::vsnprintf(line, sizeof(line), format, args);
                    Lines().push_back(line);
                }
                return false;
            });
    }
    ~PrintCapture() { SetLogHook(nullptr); }
    PrintCapture(const PrintCapture&) = delete;
    PrintCapture& operator=(const PrintCapture&) = delete;

    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
};
