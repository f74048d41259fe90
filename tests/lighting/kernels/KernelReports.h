/*
 * Captures runtime reports for the tests by registering a handler around each one. The handler is
 * a plain function without a fixture pointer, so the kinds live in one static list, which SetUp
 * empties before each test.
 */
#pragma once

#include "lighting/runtime/base/LightingReport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Records the kinds of the runtime reports a test causes.
struct KernelReports : ::testing::Test
{
    static std::vector<int32_t>& Kinds()
    {
        static std::vector<int32_t> kinds;
        return kinds;
    }
    static bool Record(int32_t severity, int32_t, const char*)
    {
        Kinds().push_back(severity);
        return true;
    }
    void SetUp() override
    {
        Kinds().clear();
        RegisterReportHandler(Record, 0xFF);
    }
    void TearDown() override { UnregisterReportHandler(Record, 0xFF); }
    static int ErrorCount()
    {
        int n = 0;
        for (int32_t k : Kinds())
            n += k == 16;
        return n;
    }
};
