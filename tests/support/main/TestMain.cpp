// The test programs' main. Run as usual it is GoogleTest's own main. Given
// --gannet_each_in_a_child=Suite.Name:Suite.Other... it starts once, then runs
// each named test alone in a child forked from that start, one after the
// other, and fails when any child fails. Each test still begins in a process
// that nothing but the start-up has touched, as when it runs by itself, but
// the start-up is paid once for the list: in the address-sanitizer build,
// loading and relocating the engine's shared libraries costs more than most
// tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::string_view kEachInAChild = "--gannet_each_in_a_child=";

std::vector<std::string> SplitNames(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const size_t end = list.find(':');
        const std::string_view name = list.substr(0, end);
        if (!name.empty())
            names.emplace_back(name);
        if (end == std::string_view::npos)
            break;
        list.remove_prefix(end + 1);
    }
    return names;
}

// The child's own outcome, or how it ended when it did not return one.
std::string Outcome(int status) {
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "status " + std::to_string(status);
}

#if defined(__SANITIZE_THREAD__)
// The threads this process runs now, by its entries in /proc.
size_t ThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}
#endif

// The test that is running, empty between tests; a fixed buffer, so that it
// outlives every static destructor an exit runs.
char g_RunningTest[512];

class RunningTestRecord : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& info) override {
        std::snprintf(g_RunningTest, sizeof(g_RunningTest), "%s.%s", info.test_suite_name(), info.name());
    }
    void OnTestEnd(const testing::TestInfo&) override { g_RunningTest[0] = '\0'; }
};

// A program that exits in the middle of a test ends with the status it was
// given, and GoogleTest's verdict never comes: the script runtime's crash
// report exits with 0 when it fails on a thread the runtime does not know, so
// a crashed test passed. Such an exit fails the program instead. A death
// test's child exits from within its test by design.
void FailAnExitDuringATest() {
    if (g_RunningTest[0] == '\0' || testing::internal::InDeathTestChild())
        return;
    std::fprintf(stderr, "[  FAILED  ] %s: the program exited in the middle of the test\n", g_RunningTest);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
}

int RunEachInAChild(const std::vector<std::string>& names) {
#if defined(__SANITIZE_THREAD__)
    // A child forked from a process with several threads is no longer checked
    // by the thread sanitizer (and may not start threads of its own): its
    // tests would pass unchecked.
    if (const size_t threads = ThreadCount(); threads > 1) {
        std::fprintf(stderr,
                     "the start-up left %zu threads running: under the thread sanitizer its tests cannot run "
                     "in children of one start (build with GANNET_TEST_GROUP_SIZE=1)\n",
                     threads);
        return 1;
    }
#endif
    std::vector<std::string> failed;
    for (const std::string& name : names) {
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            // A test left running when ctest's time limit ends the list goes
            // with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            GTEST_FLAG_SET(filter, name);
            const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
            // The leak check the exit would make, then out without the start-up's
            // static destructors and library finalisers, which the parent runs once
            // for the list: at each child's exit the sanitizer's unregistering of
            // every library's globals took a sixth of its processor time.
            std::fflush(stdout);
            std::fflush(stderr);
            __lsan_do_leak_check();
            _exit(result);
#else
            std::exit(result);
#endif
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                std::perror("waitpid");
                return 1;
            }
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed.push_back(name + ": " + Outcome(status));
    }
    std::printf("[==========] %zu tests, each in a child process; %zu failed\n", names.size(), failed.size());
    for (const std::string& line : failed)
        std::printf("[  FAILED  ] %s\n", line.c_str());
    return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A crash of the script runtime fails its test by the signal, with the
    // runtime's report on the standard error; its dump files would be left in
    // the test's working folder, which is a folder of the source tree.
    setenv("MONO_CRASH_NOFILE", "1", 0);
    std::vector<std::string> names;
    bool each = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.substr(0, kEachInAChild.size()) == kEachInAChild) {
            each = true;
            for (std::string& name : SplitNames(argument.substr(kEachInAChild.size())))
                names.push_back(std::move(name));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new RunningTestRecord);
    std::atexit(&FailAnExitDuringATest);
    if (!each)
        return RUN_ALL_TESTS();
    return RunEachInAChild(names);
}
