#include "app/SingleInstanceGuard.h"

#include "app/settings/ApplicationSettings.h"
#include "files/FileConveniences.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "platform/windows/DialogPresenter.h"
#include "platform/windows/InstanceChannel.h"
#include "shell/ProgramEntry.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

class SingleInstanceGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetInstanceRuntimeFolder(runtime.Path().c_str());
        const char* display = std::getenv("DISPLAY");
        savedDisplay = display ? display : "";
        hadDisplay = display != nullptr;
        // The probe channel is named after the desktop: one of this process's
        // own, so that tests running in other processes cannot answer.
        setenv("DISPLAY", Desktop(7).c_str(), 1);
        Calls().clear();
    }
    void TearDown() override
    {
        GetInstanceWindowOperations() = InstanceWindowOperations();
        SetInstanceRuntimeFolder("");
        if (hadDisplay)
            setenv("DISPLAY", savedDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    static std::string Desktop(int number) { return ":" + std::to_string(number) + "-" + std::to_string(getpid()); }
    static void FakeWindowSystem(bool minimised)
    {
        InstanceWindowOperations& windows = GetInstanceWindowOperations();
        windows.currentWindow = [] { return uint64_t(0x5a11); };
        windows.isMinimised = minimised ? +[](uint64_t) { return true; } : +[](uint64_t) { return false; };
        windows.showWindow = [](uint64_t window, int mode) {
            Calls().push_back("show " + std::to_string(window) + " " + std::to_string(mode));
            return true;
        };
        windows.setForegroundWindow = [](uint64_t window) {
            Calls().push_back("front " + std::to_string(window));
            return true;
        };
    }

    TempDir runtime;
    std::string savedDisplay;
    bool hadDisplay = false;
};

const char* const kLongPath = "/opt/games/studio/builds/2026/release/Player.x86_64";

TEST(SingleInstanceName, LastThirtyCharactersWithOnlyLettersAndDigits)
{
    const std::pair<const char*, const char*> cases[] = {
        {kLongPath, "lds-2026-release-Player-x86-64"},
        {"/a/b.x", "-a-b-x"},
        {"", ""},
        {"/\xC3\xA9t\xC3\xA9/p", "---t---p"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_STREQ(SingleInstanceGuard::MakeInstanceName(path).c_str(), name) << path;
    // Copies in folders that differ only before the last 30 characters are one program.
    EXPECT_STREQ(SingleInstanceGuard::MakeInstanceName("/home/ann/elsewhere/builds/2026/release/Player.x86_64").c_str(),
                 SingleInstanceGuard::MakeInstanceName(kLongPath).c_str());
}

TEST_F(SingleInstanceGuardTest, ASecondInstanceFindsTheFirstAndRaisesItsWindow)
{
    FakeWindowSystem(true);
    SingleInstanceGuard first(kLongPath);
    EXPECT_NE(first.GetMessage(), 0u);
    EXPECT_EQ(first.AnswerMessage(first.GetMessage(), 0, 0), intptr_t(first.GetMessage()));
    EXPECT_EQ(first.AnswerMessage(first.GetMessage() + 1, 0, 0), 0);
    ASSERT_FALSE(first.FindOtherInstance());
    EXPECT_FALSE(first.BringOtherToFront());

    SingleInstanceGuard second("/elsewhere/studio/builds/2026/release/Player.x86_64");
    EXPECT_EQ(second.GetMessage(), first.GetMessage());
    ASSERT_TRUE(second.FindOtherInstance());
    EXPECT_EQ(second.GetObjectName(), first.GetObjectName());
    EXPECT_EQ(second.GetOtherWindow(), 0x5a11u);
    EXPECT_TRUE(second.BringOtherToFront());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"show 23057 9", "front 23057"}));

    // Without a window system nothing can be raised.
    GetInstanceWindowOperations() = InstanceWindowOperations();
    EXPECT_FALSE(second.BringOtherToFront());
    // Another program is not the same program.
    SingleInstanceGuard other("/opt/games/studio/builds/2026/release/Other.x86_64");
    EXPECT_FALSE(other.FindOtherInstance());
}

TEST_F(SingleInstanceGuardTest, AnInstanceOnAnotherDesktopIsNotFound)
{
    SingleInstanceGuard first(kLongPath);
    ASSERT_FALSE(first.FindOtherInstance());
    setenv("DISPLAY", Desktop(8).c_str(), 1);
    SingleInstanceGuard second(kLongPath);
    EXPECT_FALSE(second.FindOtherInstance());
    unsetenv("DISPLAY");
    SingleInstanceGuard third(kLongPath);
    EXPECT_FALSE(third.FindOtherInstance());
    EXPECT_NE(third.GetObjectName().find("headless"), String::npos) << third.GetObjectName().c_str();
}

TEST_F(SingleInstanceGuardTest, AHungInstanceIsNotFoundAndAnEndedOneLeavesNoLock)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        SingleInstanceGuard running(kLongPath);
        const char found = running.FindOtherInstance() ? 'y' : 'n';
        if (write(ready[1], &found, 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    char found = 0;
    ASSERT_EQ(read(ready[0], &found, 1), 1);
    EXPECT_EQ(found, 'n');

    // Stopped, the running instance takes the probe but never answers. The stop
    // is asynchronous: until every thread of the child has stopped, its answering
    // thread may still reply (it did under the thread sanitizer), so wait for it.
    kill(child, SIGSTOP);
    int stopped = 0;
    ASSERT_EQ(waitpid(child, &stopped, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(stopped));
    SingleInstanceGuard second(kLongPath);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.FindOtherInstance());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(5));

    // The lock goes with the process that held it.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
    SingleInstanceGuard third(kLongPath);
    EXPECT_FALSE(third.FindOtherInstance());
    intptr_t handle = -1;
    EXPECT_EQ(CreateInstanceLock(third.GetObjectName().c_str(), handle), kInstanceLockAlreadyExists);
}

class MessageRecorder : public DialogPresenter
{
public:
    int ShowMessageBox(const char*, const char* text, uint32_t) override
    {
        Calls().push_back(std::string("message ") + text);
        return 1;
    }
    int RunModalDialog(int, DialogProcedure) override { return 0; }
    void ShowPausePrompt(const char*, const char*) override {}
};

TEST_F(SingleInstanceGuardTest, SettingsForOneInstanceEndASecondStartWithTheMessage)
{
    ShutdownObjectSystem();
    InitObjectSystem();
    {
        MessageRecorder presenter;
        SetDialogPresenter(&presenter);
        FakeWindowSystem(false);
        ApplicationSettings settings(MemoryCategory::Default, 0);
        SetManager(kApplicationSettingsSlot, &settings);
        SingleInstanceGuard running(GetExecutablePath());
        ASSERT_FALSE(running.FindOtherInstance());

        EXPECT_FALSE(RefuseSecondInstance()) << "the settings allow more than one";
        EXPECT_EQ(GetShellState().singleInstanceGuard, nullptr);
        settings.singleInstanceOnly = true;
        EXPECT_TRUE(RefuseSecondInstance());
        EXPECT_EQ(Calls(), (std::vector<std::string>{std::string("message ") + kAlreadyRunningMessage,
                                                     "front 23057"}));
        DeleteSingleInstanceGuard();
        SetManager(kApplicationSettingsSlot, nullptr);
        SetDialogPresenter(nullptr);
    }
    ShutdownObjectSystem();
}

} // namespace
