#include "object/ManagerTable.h"
#include "registration/RegisterAllTypes.h"
#include "support/TempDir.h"
#include "tools/sample/SampleProject.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace
{

namespace fs = std::filesystem;

// A copy of the player in a folder of its own, with a sample project written
// where it looks first.
class SampleRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitObjectSystem();
        RegisterAllTypes();
        RegisterSampleModuleClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        player = dir.Path() / "gannet";
        fs::copy_file(GANNET_PLAYER_EXECUTABLE, player);
        log = (dir.Path() / "run.log").string();
    }
    void TearDown() override { ShutdownObjectSystem(); }

    void Write(SampleVariant variant)
    {
        std::string error;
        ASSERT_TRUE(WriteSampleProject(SampleDataFolderFor(player.string()), GANNET_SCRIPT_RUNTIME_LIBRARY, variant,
                                       error))
            << error;
    }
    // Starts the player window-less; once its log shows frames running (or it
    // has ended), SIGTERM closes its hidden window.
    int RunAndStop()
    {
        const std::string command = "'" + player.string() + "' -no-window -logFile '" + log + "' >'" +
                                    (dir.Path() / "out.txt").string() +
                                    "' 2>&1 & pid=$!; for i in $(seq 600); do grep -q 'SIGTERM or SIGINT' '" + log +
                                    "' 2>/dev/null && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done; "
                                    "sleep 0.3; kill -TERM $pid 2>/dev/null; wait $pid";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() { return ReadFileText(log) + ReadFileText(dir.Path() / "out.txt"); }
    // Starts the player window-less and waits until it ends by itself (at most
    // a minute, then SIGTERM); its exit code, -1 when it was stopped or died.
    int RunUntilItQuits()
    {
        const std::string command = "'" + player.string() + "' -no-window -logFile '" + log + "' >'" +
                                    (dir.Path() / "out.txt").string() +
                                    "' 2>&1 & pid=$!; for i in $(seq 1200); do kill -0 $pid 2>/dev/null || break; "
                                    "sleep 0.05; done; if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; "
                                    "exit 99; fi; wait $pid";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) != 99 ? WEXITSTATUS(status) : -1;
    }

    TempDir dir;
    fs::path player;
    std::string log;
};

TEST_F(SampleRunTest, TheSampleProjectRunsAndStopsCleanly)
{
    Write(SampleVariant::Complete);
    EXPECT_EQ(RunAndStop(), 0) << Log();
    const std::string text = Log();
    EXPECT_NE(text.find("Renderer: Null Device"), std::string::npos) << text;
    EXPECT_NE(text.find("SIGTERM or SIGINT"), std::string::npos) << text;
    EXPECT_EQ(text.find("cannot be read"), std::string::npos) << text;
    EXPECT_NE(text.find("Unloading the scene entities"), std::string::npos) << text;
}

// A clean run of the sample logs only what a run always says. The log file
// does not mark a line's kind, so every line must be one of these: a line
// that is not (an error or warning about the sample, say) fails the test.
// A new informational line of every run belongs in this list.
TEST_F(SampleRunTest, TheSampleRunLogsNoErrorLine)
{
    Write(SampleVariant::Complete);
    ASSERT_EQ(RunAndStop(), 0) << Log();
    const char* const informational[] = {
        "Initialize engine version: ", "Requested graphics device: ", "Renderer: ", "Vendor: ", "Version: ",
        "Driver: ", "Unloading the scene entities took ", "Running without a window; ", "The first frame ran.",
        "Script search folder ", "Script configuration folder: ", "The script runtime started in ",
    };
    std::istringstream lines(ReadFileText(log));
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        if (line.empty())
            continue;
        ++count;
        bool known = false;
        for (const char* prefix : informational)
            known = known || line.rfind(prefix, 0) == 0;
        EXPECT_TRUE(known) << "unexpected line in the sample run's log: " << line;
    }
    EXPECT_GT(count, 0);
}

// The bundled sample's batch run on the null device: Mono, the engine
// assembly and the sample's scripts; the first scene opens the sample scene,
// whose script counts its frames and quits; the player shuts down on its own
// and exits 0.
TEST_F(SampleRunTest, TheSampleScriptCountsItsFramesAndQuitsThePlayer)
{
    std::string error;
    ASSERT_TRUE(WriteSampleProject(SampleDataFolderFor(player.string()), GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                   SampleVariant::Complete, error, GANNET_ENGINE_ASSEMBLY,
                                   GANNET_SAMPLE_SCRIPTS_ASSEMBLY))
        << error;
    ASSERT_EQ(RunUntilItQuits(), 0) << Log();
    const std::string text = ReadFileText(log);
    EXPECT_NE(text.find("OpenSampleScene: opening scene 1 of 2"), std::string::npos) << text;
    int frames = 0;
    for (size_t at = text.find("TurnCubes: frame "); at != std::string::npos; at = text.find("TurnCubes: frame ", at + 1))
        ++frames;
    EXPECT_EQ(frames, kSampleEndFrame) << text;
    const size_t quitting = text.find("frames, quitting");
    const size_t unloading = text.rfind("Unloading the scene entities");
    ASSERT_NE(quitting, std::string::npos) << text;
    EXPECT_NE(unloading, std::string::npos) << text;
    EXPECT_LT(quitting, unloading) << "the quit request comes before the shutdown\n" << text;
}

TEST_F(SampleRunTest, AMissingRequiredPieceIsFatal)
{
    const struct
    {
        SampleVariant variant;
        const char* what;
    } cases[] = {
        {SampleVariant::NoPreloadList, "no preload list"},
        {SampleVariant::NoScriptLoadMethodTable, "no script load-method table"},
        {SampleVariant::BrokenScriptRuntime, "a script runtime that does not load"},
    };
    for (const auto& c : cases)
    {
        Write(c.variant);
        EXPECT_EQ(RunAndStop(), 1) << c.what << "\n" << Log();
        Write(SampleVariant::Complete);
    }
}

} // namespace
