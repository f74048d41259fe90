#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/MemoryManager.h"
#include "core/sync/ThreadIdentity.h"

#include <gtest/gtest.h>

// For tests of the manager's routing: skipped in builds that send every request
// to the C run time; otherwise the calling thread becomes the main thread and
// activates the manager (a no-op after the first time in a process).
#define GANNET_REQUIRE_ACTIVE_MEMORY_MANAGER()                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if (kAllocationBypassesManager)                                                                      \
            GTEST_SKIP() << "this build sends allocations to the C run time";                                \
        SetMainThreadId(CurrentThreadId());                                                                  \
        InitMemoryManager();                                                                                 \
    } while (0)

class ActiveMemoryManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { GANNET_REQUIRE_ACTIVE_MEMORY_MANAGER(); }
};
