/*
 * Checks the services that stand under the main loop: starting and stopping the core services, the
 * numbered frame hooks, and the text collected for a fatal error. Hooks and log outputs are plain
 * functions without captures, so they write into the global lists below, which the tests clear
 * before use. The hook table and the log outputs belong to the process, so a test that sets them
 * also resets them.
 */
#include "app/FatalError.h"
#include "app/FrameHooks.h"
#include "shell/ProgramEntry.h"
#include "shell/QuitSequence.h"

#include "core/containers/StaticStringTable.h"
#include "core/log/LogRecord.h"
#include "core/memory/HeapAllocator.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/ThreadSplitAllocator.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/EventQueue.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "shell/CoreLoopHooks.h"

#include <gtest/gtest.h>
#include "support/ActiveMemoryManager.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<int> g_Calls;
std::vector<std::pair<int, uint32_t>> g_Records;
std::vector<std::string> g_Lines;

// Listens at two places: the record output keeps the source line and mode of a record, and the log
// hook keeps the formatted text. Text beyond 4095 characters would be cut by the buffer.
void CaptureLog()
{
    g_Records.clear();
    g_Lines.clear();
    SetLogRecordOutput([](const LogRecord& r) { g_Records.push_back({r.sourceLine, r.mode}); });
    SetLogHook([](int, const char* format, va_list args) {
        char buffer[4096];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        g_Lines.push_back(buffer);
        return false;
    });
}

void ReleaseLog()
{
    SetLogRecordOutput(nullptr);
    SetLogHook(nullptr);
}

TEST(CoreServices, StartRecordsTheMainThreadAndActivatesMemoryThenShutdownTearsItDown)
{
    if (kAllocationBypassesManager)
        GTEST_SKIP() << "this build sends allocations to the C run time";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process because it stops services the other tests need. Its
    // separate checks are gathered in one flag, and the exit code carries the result. A block
    // allocated before the shutdown is freed after it, and an allocation made after the shutdown
    // must come from the initial heap.
    EXPECT_EXIT(
        {
            StartCoreServices();
            bool ok = MainThreadId() == CurrentThreadId() && GetMemoryManager()->IsActive();
            // A second start changes nothing.
            StartCoreServices();
            ok = ok && GetShellState().coreServicesStarted && GetMemoryManager()->GetGroupCount() == 7;
            ok = ok && GetShellState().mainThreadId == CurrentThreadId();
            // The services every later stage takes for granted.
            ok = ok && GetFileSystem() && GetFileReadService() && GetStaticStringTable() && GetEventQueue();
            void* block = AllocateTagged(64, MemoryCategory::String, 16, "", 0);
            ShutdownCoreServices();
            ok = ok && !GetMemoryManager()->IsActive() && GetMemoryManager()->GetGroupCount() == 0;
            ok = ok && !GetFileSystem() && !GetFileReadService() && !GetStaticStringTable() && !GetEventQueue();
            ShutdownCoreServices();
            void* after = AllocateTagged(64, MemoryCategory::String, 16, "", 0);
            ok = ok && GetMemoryManager()->GetInitialHeap()->Contains(after);
            FreeTagged(after, MemoryCategory::String);
            FreeTagged(block, MemoryCategory::String);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FrameHooks, RunInOrderSkipEmptySlotsAndTheFixedBlockWithoutSteps)
{
    g_Calls.clear();
    // Of the four hooks set here, 33 must not run because its block has no steps, which leaves 1,
    // 44 and 98 in ascending order.
    SetFrameHook(1, [] { g_Calls.push_back(1); });
    SetFrameHook(33, [] { g_Calls.push_back(33); });
    SetFrameHook(44, [] { g_Calls.push_back(44); });
    SetFrameHook(98, [] { g_Calls.push_back(98); });
    RunFrameHooks();
    EXPECT_EQ(g_Calls, (std::vector<int>{1, 44, 98}));
    // The table is shared by the process, so a hook left here would run in later tests' frames.
    for (int number : {1, 33, 44, 98})
        SetFrameHook(number, nullptr);
}

TEST(FrameHooks, NestedRunIsRefusedWithALoggedError)
{
    CaptureLog();
    g_Calls.clear();
    // The hook starts a frame inside the frame that called it. Were the inner run accepted, the
    // hook would call itself without end; refused, it leaves one call and one log record.
    SetFrameHook(10, [] {
        g_Calls.push_back(10);
        RunFrameHooks();
    });
    RunFrameHooks();
    SetFrameHook(10, nullptr);
    ReleaseLog();
    EXPECT_EQ(g_Calls, std::vector<int>{10});
    ASSERT_EQ(g_Records.size(), 1u);
    EXPECT_EQ(g_Records[0], (std::pair<int, uint32_t>{56, 1u}));
}

TEST(FrameHooks, SlotNinetySixEndsTheMemoryManagersFrame)
{
    GANNET_REQUIRE_ACTIVE_MEMORY_MANAGER();
    InstallCoreLoopHooks();
    ASSERT_NE(GetFrameHook(96), nullptr);
    auto* general = static_cast<ThreadSplitAllocator*>(GetMemoryManager()->GetGroup(0));
    void* block = AllocateTagged(300, MemoryCategory::String, 16, "", 0);
    // The block is freed on a thread that did not allocate it, so the allocator puts it on its
    // deferred list. The join makes sure that has happened before the count is read.
    std::thread([&] { FreeTagged(block, MemoryCategory::String); }).join();
    EXPECT_EQ(general->GetDeferredCount(), 1);
    // The hook alone, and the heap's count of allocated bytes rather than
    // Contains: Contains answers whether an address lies in one of the heap's
    // pools, and the pool given back with the block can come back at the same
    // address for the next allocation (the thread sanitizer's allocator
    // reuses such blocks at once), which the other hooks of a whole frame make.
    const uint32_t held = general->GetAllocatedMemorySize();
    GetFrameHook(96)();
    EXPECT_EQ(general->GetDeferredCount(), 0);
    // Written as a sum rather than a difference, so that the unsigned sizes cannot wrap below
    // zero.
    EXPECT_LE(general->GetAllocatedMemorySize() + 300, held);
}

TEST(FatalErrorText, CollectsCutAndSeparatedMessages)
{
    CaptureLog();
    // The text gathers over the whole process, so it is emptied before and after the test.
    FreeFatalErrorText();
    EXPECT_STREQ(GetFatalErrorText(), "");
    AppendFatalErrorText("first %d", 1);
    EXPECT_STREQ(GetFatalErrorText(), "first 1");
    const std::string longText(3000, 'y');
    AppendFatalErrorText("%s", longText.c_str());
    const std::string collected = GetFatalErrorText();
    // The second message has 3000 characters and is cut to 2047. The separator stands between the
    // two messages and does not count towards that limit.
    EXPECT_EQ(collected, "first 1" + std::string(kFatalErrorSeparator) + std::string(2047, 'y'));
    ReleaseLog();
    ASSERT_EQ(g_Lines.size(), 2u);
    EXPECT_EQ(g_Lines[0], "first 1\n");
    FreeFatalErrorText();
}

} // namespace
