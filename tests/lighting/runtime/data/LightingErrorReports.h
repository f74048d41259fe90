/*
 * Collects the text of each report that reaches the handler while a test runs. The list is a
 * static shared by all tests, so SetUp empties it before registering, and TearDown unregisters
 * with the same handler and mask.
 */
#pragma once

#include "lighting/runtime/base/LightingReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DataBlockFixtures
{

// The texts of the runtime's error reports during a test.
struct ErrorReports : ::testing::Test
{
    static std::vector<std::string>& Texts()
    {
        static std::vector<std::string> texts;
        return texts;
    }
    static bool Record(int32_t, int32_t, const char* text)
    {
        Texts().emplace_back(text);
        return true;
    }
    void SetUp() override
    {
        Texts().clear();
        RegisterReportHandler(Record, 16);
    }
    void TearDown() override { UnregisterReportHandler(Record, 16); }
};

} // namespace DataBlockFixtures
