/*
 * Redirects the logger's record output and line hook into two static lists for as long as a
 * LogCapture object lives. Tests read those lists through the static accessors, and building a new
 * object empties them first.
 */
#pragma once

#include "core/log/LogRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Collects every LogMessage record and LogFormat line while a test runs.
class LogCapture
{
public:
    struct Record
    {
        std::string message;
        std::string file;
        int line;
        uint32_t mode;
    };

    LogCapture()
    {
        Records().clear();
        Lines().clear();
        SetLogRecordOutput([](const LogRecord& r) { Records().push_back({r.message, r.sourceFile, r.sourceLine, r.mode}); });
        // The lambdas capture nothing, so they can reach the lists only through the static
        // accessors. A line longer than 1023 characters is cut to fit the buffer with its
        // terminator.
        SetLogHook([](int, const char* format, va_list args) {
            char buffer[1024];
            std::vsnprintf(buffer, sizeof buffer, format, args);
            Lines().push_back(buffer);
            return false;
        });
    }
    ~LogCapture()
    {
        // Both outputs go back to null, not to whatever was set before, so an inner capture would
        // also end an outer one.
        SetLogRecordOutput(nullptr);
        SetLogHook(nullptr);
    }

    static std::vector<Record>& Records()
    {
        static std::vector<Record> records;
        return records;
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static int CountMode(uint32_t mode)
    {
        int count = 0;
        for (const Record& record : Records())
            count += record.mode == mode;
        return count;
    }
};
