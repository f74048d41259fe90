/*
 * Checks that a callback pair in the startup table has its init run once over two
 * StartCoreServices calls, and its cleanup run once by ShutdownCoreServices, both while the memory
 * manager is active. The callbacks write what they see into one shared record. Each test runs the
 * services in a child process and turns that record into the exit code.
 */
#include "shell/ProgramEntry.h"
#include "shell/QuitSequence.h"

#include "core/memory/Allocation.h"
#include "core/memory/MemoryManager.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/StartupCallbackTable.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// What the services looked like when the registered init ran.
struct SeenAtInit
{
    int calls = 0;
    bool mainThreadKnown = false;
    bool memoryActive = false;
    int cleanups = 0;
    bool memoryActiveAtCleanup = false;
};
SeenAtInit g_Seen;

// A namespace-scope object, so the pair is registered during static initialisation, before a test
// body can start the services.
const StartupCallbackRegistrar g_Registrar(
    +[](void* argument)
    {
        SeenAtInit& seen = *static_cast<SeenAtInit*>(argument);
        ++seen.calls;
        seen.mainThreadKnown = MainThreadId() == CurrentThreadId();
        seen.memoryActive = GetMemoryManager()->IsActive();
    },
    +[](void* argument)
    {
        SeenAtInit& seen = *static_cast<SeenAtInit*>(argument);
        ++seen.cleanups;
        seen.memoryActiveAtCleanup = GetMemoryManager()->IsActive();
    },
    0, &g_Seen);

TEST(StartCoreServices, RunsTheStartupTableOnceWithMemoryActive)
{
    // The threadsafe style runs the test program afresh for the child, so the record starts from
    // zero there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StartCoreServices();
            StartCoreServices();
            bool ok = g_Seen.calls == 1 && g_Seen.mainThreadKnown &&
                      (kAllocationBypassesManager || g_Seen.memoryActive);
            // The services' threads are joined before the exit runs the static
            // destructors, as the player's own exits do.
            ShutdownCoreServices();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ShutdownCoreServices, RunsTheStartupCleanupsFirstWhileMemoryIsStillActive)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StartCoreServices();
            ShutdownCoreServices();
            bool ok = g_Seen.cleanups == 1 && (kAllocationBypassesManager || g_Seen.memoryActiveAtCleanup);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
