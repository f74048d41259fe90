#pragma once

// The test script runtime for GoogleTest programs: a failure to open or bind
// the library fails the test that made it.

#include "support/TestRuntimeLibrary.h"

#include <gtest/gtest.h>

class ScriptTestRuntime : public TestRuntimeLibrary
{
public:
    explicit ScriptTestRuntime(const char* path) : TestRuntimeLibrary(path)
    {
        EXPECT_TRUE(LoadFailure().empty()) << LoadFailure();
    }
};

#ifdef GANNET_SCRIPT_RUNTIME_LIBRARY
// A test with the test script runtime loaded and started.
class ScriptRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(runtime.Start()); }

    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
};
#endif
