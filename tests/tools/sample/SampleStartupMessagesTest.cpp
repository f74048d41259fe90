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

    // Runs the player at the path window-less, logging into LogPath(), with
    // its standard output and error apart (StandardOutput(), StandardError()).
    // With a text to wait for, the run is stopped (SIGTERM) once standard
    // error holds it, or after half a minute: a run that nothing ends. The
    // exit code; 98 when the run ended before the text came.
    int RunApart(const fs::path& program, const std::string& arguments, const std::string& waitFor = std::string())
    {
        std::string command = "'" + program.string() + "' -no-window " + arguments + " -logFile '" +
                              LogPath().string() + "' >'" + OutPath().string() + "' 2>'" + ErrPath().string() + "'";
        if (waitFor.empty())
            command += "; exit $?";
        else
        {
            // Stopped only once it takes the signal to close its window:
            // before that, a SIGTERM ends the process the system's way. The
            // log of an earlier run is gone first, so that its line counts not.
            command = "rm -f '" + LogPath().string() + "'; " + command;
            command += " & pid=$!; for i in $(seq 600); do grep -qF '" + waitFor + "' '" + ErrPath().string() +
                       "' && grep -qF 'SIGTERM or SIGINT ends the run.' '" + LogPath().string() +
                       "' && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done; "
                       "kill -0 $pid 2>/dev/null || exit 98; kill -TERM $pid; wait $pid";
        }
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string StandardOutput() { return ReadFileText(OutPath()); }
    std::string StandardError() { return ReadFileText(ErrPath()); }

private:
    fs::path OutPath() const { return dir.Path() / "apart.out"; }
    fs::path ErrPath() const { return dir.Path() / "apart.err"; }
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
        // A size below the smallest one is not taken either.
        {"-screen-width 100 -quit-after-frames 3",
         "-screen-width 100 is below the smallest width, 300: the saved or the project's width is used.\n"},
        {"-screen-height 50 -quit-after-frames 3",
         "-screen-height 50 is below the smallest height, 200: the saved or the project's height is used.\n"},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(Run(std::string("-no-window ") + c.arguments), 0) << c.arguments << Log();
        const std::string terminal = Terminal();
        EXPECT_EQ(CountOf(terminal, c.line), 1u) << c.arguments << ": " << terminal;
        EXPECT_EQ(CountOf(Log(), c.line), 1u) << c.arguments;
    }
    // A log file switch without its path: the log goes to the data folder's.
    ASSERT_EQ(RunApart(player, "-logfile -quit-after-frames 3"), 0) << StandardError();
    const std::string defaultLog = SampleDataFolderFor(player.string()) + "/player.log";
    const std::string logLine = "-logfile has no value: the log goes to " + defaultLog + ".\n";
    EXPECT_EQ(CountOf(StandardError(), logLine), 1u) << StandardError();
    EXPECT_EQ(CountOf(ReadFileText(defaultLog), logLine), 1u) << ReadFileText(defaultLog);
    // What the engine does not know it leaves alone, and good values say
    // nothing: the terminal has only the null device's one error line.
    ASSERT_EQ(Run("-no-window -no-such-switch abc -gpu 0 -monitor 1 -quit-after-frames 3"), 0) << Log();
    EXPECT_EQ(Terminal(), std::string(integration_texts::kCaptureNeedsDevice) +
                              "\nThe run logged 1 error line; its log is " + LogPath().string() + ".\n");
}

// A load failure leaves the run without the script that would end it: the
// terminal's standard error gets the failure's line and that the run keeps
// going, though the log goes to a file; the count comes when it is stopped.
TEST_F(SampleStartupMessagesTest, ALoadFailureOfAWindowlessRunIsSaidOnStandardErrorWithThatTheRunGoesOn)
{
    const std::string keepsRunning = " could not be loaded: this window-less run keeps running until it is closed "
                                     "(SIGTERM or Ctrl+C) or a script that reads -quit-after-frames ends it.\n";
    const struct
    {
        const char* name;
        const char* file;     // in the data folder
        size_t keptBytes;     // what is left of it; 0 removes it
        const char* error;    // the error line
        const char* what;     // what the keeps-running line names
    } cases[] = {
        {"the first scene cut short", "level0", 300, "The file 'level0' is damaged or not a serialized file\n",
         "The scene level0"},
        {"the cube scene cut short", "level1", 300, "The file 'level1' is damaged or not a serialized file\n",
         "The scene level1"},
        {"the scripts removed", "Scripts/SampleScripts.dll", 0,
         "Loading the script assembly Scripts/SampleScripts.dll (failed): the file is missing.\n",
         "The script assembly Scripts/SampleScripts.dll"},
        {"the scripts cut short", "Scripts/SampleScripts.dll", 500,
         "Loading the script assembly Scripts/SampleScripts.dll (failed): it is not an assembly the runtime can "
         "open.\n",
         "The script assembly Scripts/SampleScripts.dll"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(WriteSample());
        const fs::path file = fs::path(SampleDataFolderFor(player.string())) / c.file;
        if (c.keptBytes == 0)
            ASSERT_TRUE(fs::remove(file)) << file;
        else
            fs::resize_file(file, c.keptBytes);
        // The sample's switch ends nothing here: no script that reads it runs.
        EXPECT_EQ(RunApart(player, "-quit-after-frames 3", "keeps running"), 0) << StandardError() << Log();
        const std::string terminal = StandardError();
        EXPECT_EQ(CountOf(terminal, c.error), 1u) << terminal;
        EXPECT_EQ(CountOf(terminal, std::string(c.what) + keepsRunning), 1u) << terminal;
        EXPECT_LT(terminal.find(c.error), terminal.find(keepsRunning)) << terminal;
        EXPECT_EQ(CountOf(terminal, "The run logged 1 error line; its log is " + LogPath().string() + ".\n"), 1u)
            << terminal;
        EXPECT_EQ(StandardOutput(), "");
        EXPECT_EQ(CountOf(Log(), c.error), 1u) << Log();
    }
}

// The generator library is found beside the player, else through the
// player's own run path (the build folder); a copy with neither says so.
TEST_F(SampleStartupMessagesTest, ACopiedPlayerFindsTheGeneratorLibraryThroughItsRunPathOrSaysWhereItLooked)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    ASSERT_TRUE(fs::remove(dir.Path() / "libgannet_generator.so"));
    const std::string missing = "The procedural material generator library libgannet_generator.so was found "
                                "neither beside the player nor in its run path";
    EXPECT_EQ(RunApart(player, "-quit-after-frames 3"), 0) << StandardError();
    EXPECT_EQ(StandardError().find(missing), std::string::npos) << StandardError();
    EXPECT_EQ(Log().find("procedural material generator"), std::string::npos) << Log();

    // The copy's run path names a folder that is not there.
    const std::string buildFolder = fs::path(GANNET_GENERATOR_LIBRARY).parent_path().string();
    std::string bytes = ReadFileText(player);
    // The folder is one entry of the run path: alone, or among others (a
    // build of shared libraries names each library's folder too).
    size_t at = std::string::npos;
    for (size_t found = bytes.find(buildFolder); found != std::string::npos; found = bytes.find(buildFolder, found + 1))
    {
        const char after = found + buildFolder.size() < bytes.size() ? bytes[found + buildFolder.size()] : '\0';
        const char before = found > 0 ? bytes[found - 1] : '\0';
        if ((after == '\0' || after == ':') && (before == '\0' || before == ':'))
        {
            at = found;
            break;
        }
    }
    ASSERT_NE(at, std::string::npos) << "the player's run path does not name " << buildFolder;
    const std::string elsewhere = "/" + std::string(buildFolder.size() - 1, 'x');
    bytes.replace(at, elsewhere.size(), elsewhere);
    const fs::path copy = dir.Path() / "gannet-copy";
    std::ofstream(copy, std::ios::binary) << bytes;
    fs::permissions(copy, fs::perms::owner_all);
    // The copy's data folder is named after it.
    fs::create_directory_symlink(SampleDataFolderFor(player.string()), SampleDataFolderFor(copy.string()));
    EXPECT_EQ(RunApart(copy, "-quit-after-frames 3"), 0) << StandardError();
    // Beside the copy first, then each folder of its run path, the one that is not there among them.
    const std::string start = missing + " (searched: " + dir.Path().string() + ", ";
    const std::string end = "): generated materials show their stored images\n";
    for (const std::string& text : {StandardError(), Log()})
    {
        EXPECT_EQ(CountOf(text, start), 1u) << text;
        const size_t from = text.find(start);
        const size_t to = from == std::string::npos ? std::string::npos : text.find(end, from);
        ASSERT_NE(to, std::string::npos) << text;
        const std::string searched = ", " + text.substr(from + start.size(), to - from - start.size()) + ", ";
        EXPECT_NE(searched.find(", " + elsewhere + ", "), std::string::npos) << searched;
    }
}

TEST_F(SampleStartupMessagesTest, AGlobalSettingsFileCutShortIsReportedOnceAsDamaged)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    const fs::path settings = fs::path(SampleDataFolderFor(player.string())) / kGlobalSettingsFileName;
    fs::resize_file(settings, 10);
    EXPECT_EQ(RunApart(player, "-quit-after-frames 3"), 1);
    // The cause on standard error, whole; the log in the file asked for, as
    // for any run, though the start ended before the settings were read.
    const std::string cause = "The file '" + settings.string() +
                              "' is damaged or not a serialized file: 10 bytes were read.\n";
    const std::string terminal = StandardError();
    EXPECT_EQ(CountOf(terminal, cause), 1u) << terminal;
    EXPECT_EQ(terminal.find("holds no"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("(file: ,"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("(line: "), std::string::npos) << terminal;
    EXPECT_EQ(StandardOutput(), "");
    EXPECT_EQ(CountOf(Log(), cause), 1u) << Log();
}

TEST_F(SampleStartupMessagesTest, ARefusedDeviceNamesItsCauseWithTheFatalLine)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    // The sample's build settings allow OpenGL Core, Vulkan and Direct3D 12
    // only. The any-type switch lets no device through that the built-in
    // shaders have no programs for: it would draw only the clear colour.
    const struct
    {
        const char* options;
        const char* cause;
    } cases[] = {
        {"-force-opengl", "The graphics device OpenGL 2 is not allowed by the build's settings."},
        {"-force-gles30 -force-any-device-type",
         "The graphics device OpenGL ES is refused even with -force-any-device-type: the built-in shaders have no "
         "programs for it, so it would draw only the clear colour."},
        {"-force-opengl -force-any-device-type",
         "The graphics device OpenGL 2 is refused even with -force-any-device-type: the built-in shaders have no "
         "programs for it, so it would draw only the clear colour."},
    };
    for (const auto& [options, cause] : cases)
    {
        SCOPED_TRACE(options);
        EXPECT_EQ(Run(std::string("-no-window ") + options + " -quit-after-frames 3"), 1) << Log();
        const std::string terminal = Terminal();
        EXPECT_NE(terminal.find("The graphics device could not be created."), std::string::npos) << terminal;
        EXPECT_NE(terminal.find(cause), std::string::npos) << terminal;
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
