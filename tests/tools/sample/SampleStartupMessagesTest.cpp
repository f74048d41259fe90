// What the player says at start-up, where the user looks: the terminal's
// standard error while the log goes to a file.
#include "app/ShellServices.h"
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

// Occurrences of a text in another.
// Lines that start with part: the log's closing list of error texts
// ("Error line, 1 time: ...") repeats a line without being another one.
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        count += at == 0 || text[at - 1] == '\n';
    return count;
}

TEST_F(SampleStartupMessagesTest, ASwitchTheRunCannotTakeAsGivenSaysOnceOnTheTerminalWhatIsUsedInstead)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    const struct
    {
        const char* arguments;
        const char* line;
    } cases[] = {
        // Only the adapter of a device no switch asks for.
        {"-force-d3d12-warp -quit-after-frames 3",
         "-force-d3d12-warp only picks the software adapter of Direct3D 12, which -force-d3d12 asks for: this run "
         "uses the Null device (nothing is drawn).\n"},
        // The sample's build settings turn frame synchronisation off.
        {"-leader 1 127.0.0.1:0 -quit-after-frames 3",
         "-leader is ignored: the project's build settings turn frame synchronisation off, so this player runs "
         "alone.\n"},
        {"-follow 1 127.0.0.1:7000 127.0.0.1:0 -quit-after-frames 3", "-follow is ignored: "},
        // The sample's own switch, read by its scripts.
        {"-quit-after-frames abc", "-quit-after-frames abc is not a whole number above 0: the run ends at frame 60.\n"},
        // The player's numeric switches.
        {"-gpu abc -quit-after-frames 3", "-gpu abc is not a number: adapter 0 is used.\n"},
        {"-screen-quality 2x -quit-after-frames 3", "-screen-quality 2x is not a number: it reads as 2.\n"},
        {"-monitor -quit-after-frames 3", "-monitor has no value: monitor 0 is used.\n"},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(Run(std::string("-no-window ") + c.arguments), 0) << c.arguments << Log();
        const std::string terminal = Terminal();
        EXPECT_EQ(CountOf(terminal, c.line), 1u) << c.arguments << ": " << terminal;
        EXPECT_EQ(CountOf(Log(), c.line), 1u) << c.arguments;
    }
    // What the engine does not know it leaves alone, and good values say nothing.
    ASSERT_EQ(Run("-no-window -no-such-switch abc -gpu 0 -monitor 1 -quit-after-frames 3"), 0) << Log();
    EXPECT_EQ(Terminal(), "");
}

TEST_F(SampleStartupMessagesTest, AMissingProjectAssemblyIsSaidOnTheTerminalAndTheRunGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    const fs::path scripts = fs::path(SampleDataFolderFor(player.string())) / "Scripts" / kSampleScriptsAssemblyName;
    ASSERT_TRUE(fs::remove(scripts)) << scripts;
    // Without the sample's scripts nothing ends the run: it is stopped once
    // the terminal has the line, or after half a minute.
    const std::string line = "Loading the script assembly Scripts/SampleScripts.dll (failed): the file is missing.\n";
    const fs::path out = dir.Path() / "run.out";
    const std::string command = "'" + player.string() + "' -no-window -logFile '" + LogPath().string() + "' >'" +
                                out.string() + "' 2>&1 & pid=$!; for i in $(seq 600); do grep -q 'SampleScripts' '" +
                                out.string() + "' && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done; "
                                "sleep 0.5; kill -0 $pid 2>/dev/null || exit 98; kill -TERM $pid; wait $pid";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // Still running when the line came: it goes on as the engine has it.
    EXPECT_NE(WEXITSTATUS(status), 98) << Log();
    const std::string terminal = ReadFileText(out);
    EXPECT_EQ(CountOf(terminal, line), 1u) << terminal;
    EXPECT_EQ(CountOf(Log(), line), 1u) << Log();
}

TEST_F(SampleStartupMessagesTest, AGlobalSettingsFileCutShortIsReportedOnceAsDamaged)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    const fs::path settings = fs::path(SampleDataFolderFor(player.string())) / kGlobalSettingsFileName;
    fs::resize_file(settings, 10);
    EXPECT_EQ(Run("-no-window -quit-after-frames 3"), 1);
    const std::string terminal = Terminal();
    EXPECT_EQ(CountOf(terminal, "The file '" + settings.string() +
                                    "' is damaged or not a serialized file: 10 bytes were read."),
              1u)
        << terminal;
    EXPECT_EQ(terminal.find("holds no"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("(file: ,"), std::string::npos) << terminal;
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
