// What the player says at start-up, where the user looks: the terminal's
// standard error while the log goes to a file.
#include "object/managed/ScriptManagerImages.h"
#include "tools/sample/SamplePlayerRun.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

using namespace sample_run;

class SampleStartupMessagesTest : public SamplePlayerTest
{
protected:
    int Run(const std::string& arguments) { return RunPlayer(arguments, LogPath()); }
    fs::path LogPath() const { return dir.Path() / "run.log"; }
    std::string Log() { return ReadFileText(LogPath()); }
    std::string Terminal() { return Output(LogPath()); }
};

TEST_F(SampleStartupMessagesTest, AWindowlessSwitchThatCannotBeHonouredSaysSoOnTheTerminal)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    // Linux has no Direct3D 11 or 9 runtime: the run goes on, on the null device.
    for (const char* option : {"-force-d3d11", "-force-d3d9"})
    {
        ASSERT_EQ(Run(std::string("-no-window ") + option + " -quit-after-frames 3"), 0) << option << Log();
        const std::string terminal = Terminal();
        EXPECT_NE(terminal.find("running on the null device."), std::string::npos) << option << ": " << terminal;
        EXPECT_NE(Log().find("running on the null device."), std::string::npos) << option;
    }
}

TEST_F(SampleStartupMessagesTest, ARefusedDeviceNamesItsCauseWithTheFatalLine)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    // The sample's build settings allow OpenGL Core, Vulkan and Direct3D 12
    // only. The any-type switch lets no device through that the built-in
    // shaders have no programs for: it would draw only the clear colour.
    for (const char* options : {"-force-opengl", "-force-gles30 -force-any-device-type",
                                "-force-opengl -force-any-device-type"})
    {
        SCOPED_TRACE(options);
        EXPECT_EQ(Run(std::string("-no-window ") + options + " -quit-after-frames 3"), 1) << Log();
        const std::string terminal = Terminal();
        EXPECT_NE(terminal.find("The graphics device could not be created."), std::string::npos) << terminal;
        EXPECT_NE(terminal.find("is not allowed by the build's settings."), std::string::npos) << terminal;
        const std::string log = Log();
        EXPECT_EQ(log.find("Renderer: "), std::string::npos) << "no device was made\n" << log;
        EXPECT_EQ(log.find("no programs for platform"), std::string::npos) << log;
        EXPECT_NE(log.find("The run logged 1 error line."), std::string::npos) << log;
    }
}

TEST_F(SampleStartupMessagesTest, AMissingEngineAssemblyStopsTheStartWithOneClearLine)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    const fs::path engine = fs::path(SampleDataFolderFor(player.string())) / "Scripts" / kEngineAssemblyFileName;
    ASSERT_TRUE(fs::remove(engine)) << engine;
    EXPECT_EQ(Run("-no-window -quit-after-frames 3"), 1);
    const std::string terminal = Terminal();
    EXPECT_NE(terminal.find("The engine's script assembly Scripts/GannetEngine.dll could not be loaded: no script "
                            "can run."),
              std::string::npos)
        << terminal;
    // The start stops before any scene: the missing classes are not listed one by one.
    EXPECT_NE(Log().find("The run logged 1 error line."), std::string::npos) << Log();
}

TEST_F(SampleStartupMessagesTest, DamagedNavigationDataNamesItsSceneFile)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    // The first navigation tile of the sample scene gets a version no reader knows.
    const fs::path level1 = fs::path(SampleDataFolderFor(player.string())) / "level1";
    std::string bytes;
    {
        std::ifstream in(level1, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t tile = bytes.find("VAND");
    ASSERT_NE(tile, std::string::npos) << "no navigation tile in level1";
    bytes[tile + 4] = char(0x7F);
    std::ofstream(level1, std::ios::binary | std::ios::trunc) << bytes;

    EXPECT_EQ(Run("-no-window -quit-after-frames 40"), 0) << Log();
    const std::string log = Log();
    const size_t line = log.find("has a wrong format or version");
    ASSERT_NE(line, std::string::npos) << log;
    const std::string text = log.substr(log.rfind('\n', line) + 1, log.find('\n', line) - log.rfind('\n', line));
    EXPECT_NE(text.find("level1"), std::string::npos) << text;
    // The agents' requests fail every frame: one line, and a count when the log closes.
    EXPECT_NE(log.find(" more times."), std::string::npos) << log;
}

} // namespace
