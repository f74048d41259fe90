/*
 * Exercises a thread wrapper by running small entry functions on real threads and comparing what
 * they saw with what the owner sees. A Probe on the test's stack carries data both ways: the entry
 * fills it and raises started, and the test raises release or asks for a quit. Every test must
 * therefore let its entry finish before it joins, or the join never returns. One test runs in a
 * child process, because it drops privileges and counts log lines for a whole run.
 */
#include "core/threads/Thread.h"
#include "core/log/LogRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// What an entry function saw of itself on its own thread.
struct Probe
{
    // Set before Start, because the entry functions dereference it without a check.
    Thread* thread = nullptr;
    // Raised after the plain fields are written, so a test that has seen it true may read them
    // while the thread still runs.
    std::atomic<bool> started{false};
    // RecordSelf spins until this is true. Tests that join straight away set it before Start; the
    // others use it to keep the thread alive meanwhile.
    std::atomic<bool> release{false};
    // Starts at a value no test expects, so an entry that never recorded its priority fails the
    // comparison.
    int systemPriority = 99;
    uint32_t id = 0;
    bool runningInside = false;
    // Larger than the 15 characters and terminator a thread name can have on Linux, so any cut
    // seen in a test comes from the name itself and not from this buffer.
    char name[32] = {};
};

void* RecordSelf(void* data)
{
    auto* probe = static_cast<Probe*>(data);
    probe->id = CurrentThreadId();
    probe->systemPriority = SystemThreadPriority(probe->id);
    probe->runningInside = probe->thread->IsRunning();
    SystemCurrentThreadName(probe->name, sizeof(probe->name));
    probe->started = true;
    // Holds the thread alive so that the owner can change its priority and read the effect from
    // the system.
    while (!probe->release)
        SleepSeconds(0.0001);
    return nullptr;
}

void* LoopUntilQuit(void* data)
{
    auto* probe = static_cast<Probe*>(data);
    probe->started = true;
    // Ends only through the quit flag, so a test that uses this entry hangs if the request is
    // never made.
    while (!probe->thread->IsQuitRequested())
        SleepSeconds(0.001);
    return nullptr;
}

void WaitUntilStarted(Probe& probe)
{
    while (!probe.started)
        SleepSeconds(0.0001);
}

TEST(Thread, StartsWithTheDefaults)
{
    Thread thread;
    EXPECT_EQ(thread.GetId(), 0u);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitRequested());
    EXPECT_EQ(thread.GetPriority(), 2);
    EXPECT_EQ(thread.GetTempAllocatorSize(), 65536u);
    EXPECT_EQ(thread.GetName(), nullptr);
}

TEST(Thread, RunsTheEntryWithItsIdAndNameAndTheDefaultPriorityUntouched)
{
    Thread thread;
    thread.SetName("a rather long worker name");
    Probe probe;
    probe.thread = &thread;
    probe.release = true;
    // A new Linux thread inherits its creator's nice value, so the creator's own value is what an
    // untouched priority must show.
    int before = SystemThreadPriority(CurrentThreadId());
    thread.Start(RecordSelf, &probe, 128 * 1024, 0xFFFFFFFFu);
    thread.WaitForExit(false);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(probe.id, thread.GetId());
    EXPECT_NE(probe.id, CurrentThreadId());
    EXPECT_TRUE(probe.runningInside);
    EXPECT_EQ(probe.systemPriority, before) << "priority 2 is never applied";
    EXPECT_STREQ(probe.name, "a rather long w") << "names are cut to 15 characters";
}

TEST(Thread, PriorityChangedBeforeStartIsAppliedByTheBodyAndLaterChangesAtOnce)
{
    Thread thread;
    thread.ChangePriority(Thread::kPriorityBelowNormal);
    EXPECT_EQ(thread.GetPriority(), 1);
    Probe probe;
    probe.thread = &thread;
    thread.Start(RecordSelf, &probe, 0, 1);
    WaitUntilStarted(probe);
    // The level set before Start was 1 and the system reports -1. The probe was filled inside the
    // entry, so the priority was in place before the entry began.
    EXPECT_EQ(probe.systemPriority, -1);

    thread.ChangePriority(Thread::kPriorityLowest);
    EXPECT_EQ(SystemThreadPriority(thread.GetId()), -2) << "applied while running";
    // The level stays at 0, the one just set as the lowest, because 3 is rejected and does not
    // replace it.
    thread.ChangePriority(3);
    EXPECT_EQ(thread.GetPriority(), 0) << "unknown priorities are refused";
    probe.release = true;
    thread.WaitForExit(false);
}

TEST(Thread, RaisingThePriorityWithoutPrivilegesKeepsGoing)
{
    Thread thread;
    thread.ChangePriority(Thread::kPriorityHighest);
    Probe probe;
    probe.thread = &thread;
    probe.release = true;
    thread.Start(RecordSelf, &probe, 0, 1);
    thread.WaitForExit(false);
    EXPECT_TRUE(probe.started);
    // Either outcome is valid: 2 where the user may raise priorities, 0 where the system refuses
    // and the thread goes on at the ordinary level.
    EXPECT_TRUE(probe.systemPriority == 2 || probe.systemPriority == 0) << probe.systemPriority;
}

// Atomic because the log callback may run on the started threads, and at namespace scope because a
// plain function has nowhere else to keep a count.
std::atomic<int> g_RefusalLines{0};
std::atomic<bool> g_RefusalLineIsPlain{true};

void CountRefusalLines(const LogRecord& record)
{
    if (std::strstr(record.message, "refused priority") == nullptr)
        return;
    ++g_RefusalLines;
    if (record.mode != 4 || record.sourceFile[0] != '\0' || record.sourceLine != -1)
        g_RefusalLineIsPlain = false;
}

TEST(Thread, ARefusedPriorityIsOnePlainLineForTheWholeRun)
{
    // Refused for a user without the right to raise priorities: the child
    // drops root first where the tests run as root.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary afresh for the child, so counters and once-per-run
    // state start clean there. The verdict comes back as the exit code: 0 for exactly one plain
    // line, 1 otherwise, 3 if root could not be dropped.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && setuid(65534) != 0)
                std::_Exit(3);
            SetLogRecordOutput(CountRefusalLines);
            for (int i = 0; i < 3; ++i)
            {
                // A new object in each round shows that the single line is counted for the process
                // and not for one thread object.
                Thread thread;
                thread.ChangePriority(Thread::kPriorityHighest);
                Probe probe;
                probe.thread = &thread;
                probe.release = true;
                thread.Start(RecordSelf, &probe, 0, 1);
                thread.WaitForExit(false);
            }
            std::_Exit(g_RefusalLines == 1 && g_RefusalLineIsPlain ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Thread, WaitForExitWithQuitRequestEndsAPollingLoopAndTheThreadCanStartAgain)
{
    Thread thread;
    Probe probe;
    probe.thread = &thread;
    for (int run = 0; run < 2; ++run)
    {
        // Without this reset the second round would see the first round's flag and not wait for
        // the new thread at all.
        probe.started = false;
        thread.Start(LoopUntilQuit, &probe, 0, 1);
        // Holds as soon as Start returns, before the entry has reported in; the entry cannot have
        // ended, as nobody has asked it to quit.
        EXPECT_TRUE(thread.IsRunning());
        EXPECT_FALSE(thread.IsQuitRequested()) << "Start clears an earlier quit request";
        WaitUntilStarted(probe);
        thread.WaitForExit(true);
        EXPECT_TRUE(thread.IsQuitRequested());
        EXPECT_FALSE(thread.IsRunning());
    }
}

TEST(Thread, WaitForExitOnANeverStartedThreadIsHarmless)
{
    Thread thread;
    thread.WaitForExit(false);
    thread.WaitForExit(true);
    EXPECT_FALSE(thread.IsRunning());
    // The quit request made just above does not stick when there is no thread to receive it.
    EXPECT_FALSE(thread.IsQuitRequested());
}

// The entry returns long before the owner joins; the join still waits for the
// thread itself, so the record may be reused or destroyed right after.
TEST(Thread, JoinsAThreadWhoseEntryHasAlreadyReturned)
{
    Thread thread;
    Probe probe;
    probe.thread = &thread;
    probe.release = true;
    thread.Start(RecordSelf, &probe, 0, 1);
    // Polls until the entry has returned, which shows that IsRunning drops to false without any
    // join.
    while (thread.IsRunning())
        SleepSeconds(0.0001);
    thread.WaitForExit(false);
    thread.Start(RecordSelf, &probe, 0, 1);
    thread.WaitForExit(false);
    EXPECT_FALSE(thread.IsRunning());
}

void* JoinSelf(void* data)
{
    auto* probe = static_cast<Probe*>(data);
    // Runs on the very thread it names, where a real join could never complete, so the call has to
    // notice this and return.
    probe->thread->WaitForExit(false);
    // Returning early leaves the record alone: the entry is still running.
    probe->runningInside = probe->thread->IsRunning();
    return nullptr;
}

TEST(Thread, WaitingForItselfReturnsWithoutWaiting)
{
    Thread thread;
    thread.SetName("self joiner");
    Probe probe;
    probe.thread = &thread;
    thread.Start(JoinSelf, &probe, 0, 1);
    // This wait comes from the owner and is the real join; the probe may be read after it.
    thread.WaitForExit(false);
    EXPECT_TRUE(probe.runningInside);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, DestroyingARunningThreadAsksItToQuitAndJoinsIt)
{
    // Declared outside the inner block so that it outlives the thread, whose loop reads it until
    // the destructor has joined.
    Probe probe;
    {
        Thread thread;
        probe.thread = &thread;
        thread.Start(LoopUntilQuit, &probe, 0, 1);
        WaitUntilStarted(probe);
    }
    // Getting here is the check: without the quit request the destructor's join would never
    // return.
    SUCCEED();
}

TEST(Thread, SleepSecondsTruncatesToWholeMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    SleepSeconds(0.0015);
    // 1.5 ms is cut to 1 ms. Just the lower bound is tested, since the scheduler may wake a
    // sleeper late.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1));
    // Below a millisecond, negative or not a number: no sleep at all (only a yield).
    SleepSeconds(0.0009);
    SleepSeconds(-1.0);
    SleepSeconds(std::nan(""));
}

} // namespace
