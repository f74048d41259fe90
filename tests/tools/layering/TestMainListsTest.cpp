// The test main's lists (--gannet_each_in_a_child=): every test runs in a
// child forked from one start, and a child that leaks fails the list as the
// test run alone fails, naming it. Only the address-sanitizer builds, which
// run their tests in such lists, check leaks. A program that exits in the
// middle of a test fails, alone or in a list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Bodies that only the tests below run; named Child, they are left out of
// the registered tests.
TEST(TestMainExitingBody, Child)
{
    // As the script runtime's crash report does when it fails.
    std::exit(0);
}

struct ProgramRun
{
    int status = -1;
    std::string output;
};

// This program again with the arguments, its output and status.
ProgramRun RunThisProgram(const std::string& arguments)
{
    ProgramRun run;
    // This program's own path: the shell that runs the command is another.
    char program[4096] = {};
    if (readlink("/proc/self/exe", program, sizeof(program) - 1) <= 0)
        return run;
    const std::string command = std::string("'") + program + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.output.append(buffer, read);
    run.status = pclose(pipe);
    return run;
}

TEST(TestMainExit, AnExitInTheMiddleOfATestFailsTheProgramAloneAndInAList)
{
    for (const char* arguments :
         {"--gtest_filter=TestMainExitingBody.Child", "--gannet_each_in_a_child=TestMainExitingBody.Child"})
    {
        const ProgramRun run = RunThisProgram(arguments);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("TestMainExitingBody.Child: the program exited in the middle of the test"),
                  std::string::npos)
            << arguments << "\n" << run.output;
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)

namespace
{

// Bodies that only the test below runs, each in a list of its own; named
// Child, they are left out of the registered tests.
TEST(TestMainLeakingBody, Child)
{
    // Dropped at once: a stale copy of the last pointer may still lie on the
    // stack that the leak check scans, but the others are surely lost.
    for (int i = 0; i < 16; ++i)
        (void)new char[48];
}

TEST(TestMainPassingBody, Child)
{
    SUCCEED();
}

ProgramRun RunChildList(const std::string& names)
{
    return RunThisProgram("--gannet_each_in_a_child=" + names);
}

TEST(TestMainLists, ALeakInAChildFailsTheListAndNamesItsTest)
{
    const ProgramRun passing = RunChildList("TestMainPassingBody.Child");
    EXPECT_TRUE(WIFEXITED(passing.status) && WEXITSTATUS(passing.status) == 0) << passing.output;
    EXPECT_NE(passing.output.find("1 tests, each in a child process; 0 failed"), std::string::npos) << passing.output;

    const ProgramRun leaking = RunChildList("TestMainPassingBody.Child:TestMainLeakingBody.Child");
    EXPECT_TRUE(WIFEXITED(leaking.status) && WEXITSTATUS(leaking.status) != 0) << leaking.output;
    EXPECT_NE(leaking.output.find("LeakSanitizer: detected memory leaks"), std::string::npos) << leaking.output;
    EXPECT_NE(leaking.output.find("2 tests, each in a child process; 1 failed"), std::string::npos)
        << leaking.output;
    EXPECT_NE(leaking.output.find("[  FAILED  ] TestMainLeakingBody.Child: exit code"), std::string::npos)
        << leaking.output;
}

} // namespace

#endif
