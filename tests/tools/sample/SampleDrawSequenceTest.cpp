// The bundled sample run once through OpenGL and once on the null device with
// the frame stage record on: both runs draw the same frames and the same
// stages (cameras, shadow maps, opaque passes) in the same order, so the two
// back ends cannot drift apart unnoticed.
#include "object/ManagerTable.h"
#include "platform/gl/GLWindowSystem.h"
#include "registration/RegisterAllTypes.h"
#include "support/TempDir.h"
#include "tools/sample/SampleProject.h"
#include "types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

class SampleDrawSequenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* reason = nullptr;
        if (!IsEglAvailable(&reason))
            GTEST_SKIP() << "no EGL driver can be reached here: " << (reason ? reason : "unknown");
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        started = true;
        player = dir.Path() / "gannet";
        fs::copy_file(GANNET_PLAYER_EXECUTABLE, player);
        std::string error;
        ASSERT_TRUE(WriteSampleProject(SampleDataFolderFor(player.string()), GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                       SampleVariant::Complete, error, GANNET_ENGINE_ASSEMBLY,
                                       GANNET_SAMPLE_SCRIPTS_ASSEMBLY, SampleSceneOptions()))
            << error;
    }
    void TearDown() override
    {
        if (started)
            ShutdownObjectSystem();
    }

    // Runs the player window-less at 320 x 240 until it ends by itself (at
    // most two minutes); its exit code, -1 when it was stopped.
    int Run(const std::string& name, const std::string& mode)
    {
        const std::string command = "'" + player.string() + "' -no-window " + mode +
                                    " -force-gfx-direct -screen-width 320 -screen-height 240 -record-frame-stages '" +
                                    Record(name).string() + "' -logFile '" + Log(name).string() + "' >/dev/null 2>&1 & "
                                    "pid=$!; for i in $(seq 2400); do kill -0 $pid 2>/dev/null || break; sleep 0.05; "
                                    "done; if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; exit 99; fi; "
                                    "wait $pid";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) != 99 ? WEXITSTATUS(status) : -1;
    }
    fs::path Record(const std::string& name) { return dir.Path() / (name + "-stages.txt"); }
    fs::path Log(const std::string& name) { return dir.Path() / (name + ".log"); }
    std::string LogText(const std::string& name) { return ReadFileText(Log(name).string()); }
    std::vector<std::string> Lines(const std::string& name)
    {
        std::vector<std::string> lines;
        std::ifstream in(Record(name));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TempDir dir;
    fs::path player;
    bool started = false;
};

size_t Count(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

TEST_F(SampleDrawSequenceTest, TheNullDeviceDrawsTheSameStagesAsOpenGL)
{
    ASSERT_EQ(Run("gl", "-force-glcore"), 0) << LogText("gl");
    ASSERT_EQ(Run("null", ""), 0) << LogText("null");
    EXPECT_NE(LogText("gl").find("Renderer: llvmpipe"), std::string::npos) << LogText("gl");
    const std::string ended = "TurnCubes: " + std::to_string(kSampleEndFrame) + " frames, quitting";
    EXPECT_NE(LogText("null").find(ended), std::string::npos) << LogText("null");

    const std::vector<std::string> gl = Lines("gl");
    const std::vector<std::string> null = Lines("null");
    // Both records hold real drawing, not two empty files that agree.
    EXPECT_GE(Count(gl, "frame "), size_t(kSampleEndFrame));
    EXPECT_GT(Count(gl, "camera"), 0u);
    EXPECT_GT(Count(gl, "shadow map"), 0u);
    EXPECT_GT(Count(gl, "opaque pass"), 0u);
    EXPECT_EQ(Count(null, "frame "), Count(gl, "frame "));
    ASSERT_EQ(null.size(), gl.size());
    for (size_t i = 0; i < gl.size(); ++i)
        ASSERT_EQ(null[i], gl[i]) << "the records part at line " << i + 1;
}

} // namespace
