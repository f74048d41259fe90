/*
 * Checks how the text of a fatal error is collected, shown and followed by exit code 1, and how
 * repeated log messages are dropped. Most tests replace the exit function with one that throws and
 * the dialog presenter with one that records, so control comes back to the test. Two tests let the
 * process really end inside EXPECT_EXIT, which uses a child process, and then read the files it
 * wrote. The collected text, the presenter and the start-up options are global, so the fixture
 * resets them.
 */
#include "app/CommandLineOptions.h"
#include "app/FatalError.h"
#include "app/LogOutput.h"
#include "core/text/UnicodeConversion.h"
#include "platform/display/DisplayConfig.h"
#include "platform/windows/DialogPresenter.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "platform/windows/StandardStreams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Thrown in place of ending the process; it carries the exit code back to the test.
struct ExitCalled
{
    int code;
};

class RecordingSurface : public DialogSurface
{
public:
    void SetItemText(int controlId, const uint16_t* text, size_t length) override
    {
        // The text comes with a length, and the cast to char16_t lets tests compare it with u""
        // literals.
        texts[controlId] = std::u16string(reinterpret_cast<const char16_t*>(text), length);
    }
    void SetItemIcon(int controlId, int icon) override { icons[controlId] = icon; }
    // The odd width makes the centring leave a remainder: 300 - 101 is 199, and half of that is
    // cut to 99.
    DialogRect GetRect() override { return {0, 0, 101, 50}; }
    DialogRect GetOwnerOrDesktopRect() override { return {10, 20, 300, 200}; }
    void MoveTo(int left, int top) override
    {
        movedLeft = left;
        movedTop = top;
    }
    void End(int result) override { ended = result; }

    std::map<int, std::u16string> texts;
    std::map<int, int> icons;
    int movedLeft = -1, movedTop = -1, ended = 0;
};

class RecordingPresenter : public DialogPresenter
{
public:
    int ShowMessageBox(const char* caption, const char* text, uint32_t style) override
    {
        boxes.push_back({caption, text, style});
        return kDialogResultOk;
    }
    int RunModalDialog(int templateId, DialogProcedure procedure) override
    {
        dialogTemplate = templateId;
        procedure(surface, kDialogMessageInit, 0, 0);
        // The procedure must report command 7 as not handled; only the configured button that
        // follows ends the dialog.
        EXPECT_FALSE(procedure(surface, kDialogMessageCommand, 7, 0));
        procedure(surface, kDialogMessageCommand, button, 0);
        // Holds the value passed to End, or 0 if the procedure did not end the dialog.
        return surface.ended;
    }
    void ShowPausePrompt(const char*, const char*) override {}

    struct Box
    {
        std::string caption, text;
        uint32_t style;
    };
    std::vector<Box> boxes;
    // Stays 0 until a dialog is opened, so tests can tell that none was.
    int dialogTemplate = 0;
    int button = kDialogResultCancel;
    RecordingSurface surface;
};

class FatalErrorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Text left by an earlier test would turn a plain message box into the error list dialog.
        FreeFatalErrorText();
        SetDialogPresenter(&presenter);
        SetFatalExitFunctionForTesting([](int code) { throw ExitCalled{code}; });
    }
    void TearDown() override
    {
        SetFatalExitFunctionForTesting(nullptr);
        SetDialogPresenter(nullptr);
        FreeFatalErrorText();
        // Otherwise suppressDialogs set by one test would silence the dialogs of the next.
        GetCommandLineStartupOptions() = CommandLineStartupOptions();
    }
    int Exit(const char* message)
    {
        try
        {
            ShowFatalErrorAndExit(message);
        }
        catch (const ExitCalled& exit)
        {
            return exit.code;
        }
        // Reached only if ShowFatalErrorAndExit returns without calling the exit function; -1 then
        // fails the comparison with 1.
        return -1;
    }
    RecordingPresenter presenter;
};

TEST_F(FatalErrorTest, LongTextIsCutAtACharacterBoundary)
{
    // 2046 ASCII bytes, then a 3-byte character that would be split by the cut.
    std::string text(2046, 'a');
    // At most 2047 bytes are kept. The character fills bytes 2047 to 2049, so a plain cut would
    // keep only its first byte; the whole character is dropped and 2046 bytes remain.
    text += "\xE2\x82\xAC tail";
    AppendFatalErrorText("%s", text.c_str());
    const std::string stored = GetFatalErrorText();
    EXPECT_EQ(stored, std::string(2046, 'a'));
    Utf16Array units(MemoryCategory::Temporary);
    // The conversion succeeds only for well-formed UTF-8, so it confirms that no partial character
    // was stored.
    EXPECT_TRUE(Utf8ToUtf16Array(stored.c_str(), uint32_t(stored.size()), units));
    units.Free();

    // A whole character before the cut stays.
    FreeFatalErrorText();
    // 2044 + 3 is exactly 2047, so the character just fits and only the letters after it are lost.
    text = std::string(2044, 'a') + "\xE2\x82\xAC" + "bbbb";
    AppendFatalErrorText("%s", text.c_str());
    EXPECT_EQ(std::string(GetFatalErrorText()), std::string(2044, 'a') + "\xE2\x82\xAC");
}

TEST_F(FatalErrorTest, CollectedTextGoesToTheErrorListDialog)
{
    // The two bytes C3 A9 are one character and must arrive in the dialog as the single unit 00e9.
    AppendFatalErrorText("no data \xC3\xA9");
    AppendFatalErrorText("second");
    EXPECT_EQ(Exit("Start-up failed"), 1);
    EXPECT_TRUE(presenter.boxes.empty());
    EXPECT_EQ(presenter.dialogTemplate, kFatalErrorDialogTemplate);
    RecordingSurface& dialog = presenter.surface;
    EXPECT_EQ(dialog.texts[kFatalErrorMessageControl], u"Start-up failed");
    // Collected entries are joined with an empty line between them, while the message passed to
    // the exit call goes to its own control.
    EXPECT_EQ(dialog.texts[kFatalErrorTextControl], u"no data \u00e9\n\nsecond");
    EXPECT_EQ(dialog.icons[kFatalErrorIconControl], kSystemErrorIcon);
    // Centred over the owner, halves rounded toward zero.
    EXPECT_EQ(dialog.movedLeft, 10 + (300 - 101) / 2);
    EXPECT_EQ(dialog.movedTop, 20 + (200 - 50) / 2);
    EXPECT_EQ(dialog.ended, kDialogResultCancel);
}

TEST_F(FatalErrorTest, WithoutCollectedTextAMessageBoxAndWithSuppressionNothing)
{
    EXPECT_EQ(Exit("plain"), 1);
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, "plain");
    EXPECT_EQ(presenter.boxes[0].style, kMessageBoxErrorStyle);

    // This call shows a box but does not exit, so it needs no catch.
    ShowErrorMessage("another instance");
    EXPECT_EQ(presenter.boxes.size(), 2u);

    GetCommandLineStartupOptions().suppressDialogs = true;
    AppendFatalErrorText("collected");
    // Text has been collected, yet neither a box nor the dialog appears. Suppression changes only
    // what is shown; the exit code stays 1.
    EXPECT_EQ(Exit("quiet"), 1);
    EXPECT_EQ(presenter.boxes.size(), 2u);
    EXPECT_EQ(presenter.dialogTemplate, 0);
}

// A fatal error ends the run without the quit: a display switched for full
// screen gets its desktop mode back before the report is shown on it.
TEST_F(FatalErrorTest, ASwitchedDisplayIsRestoredBeforeTheReport)
{
    StaticDisplayConfig config;
    StaticDisplayConfig::Adapter& adapter = config.AddMonitor("DP-1", 0, 0, 1920, 1080);
    DisplaySettings small;
    small.fields = kDisplayFieldWidth | kDisplayFieldHeight;
    small.width = 800;
    small.height = 600;
    adapter.settings = {small};
    SetDisplayConfig(&config);
    // Without a real switch the later checks would pass for no reason, so the test stops here if
    // it fails.
    ASSERT_TRUE(config.ChangeSettings("DP-1", small));

    struct Watching : RecordingPresenter
    {
        int ShowMessageBox(const char* caption, const char* text, uint32_t style) override
        {
            // Sampled while the box is up, because a check after the exit could not tell whether
            // the display was restored before or after the report.
            changedWhileShown = config->HasChangedSettings();
            return RecordingPresenter::ShowMessageBox(caption, text, style);
        }
        StaticDisplayConfig* config = nullptr;
        // Starts as true, so the test also fails if no box is shown at all.
        bool changedWhileShown = true;
    } watching;
    watching.config = &config;
    SetDialogPresenter(&watching);
    EXPECT_EQ(Exit("device lost"), 1);
    // The configuration is a local object, so the global pointer to it is dropped before it goes
    // out of scope.
    SetDisplayConfig(nullptr);
    EXPECT_EQ(watching.boxes.size(), 1u);
    EXPECT_FALSE(watching.changedWhileShown);
    DisplaySettings current;
    ASSERT_TRUE(config.GetSettings("DP-1", kCurrentDisplaySettings, current));
    EXPECT_EQ(current.width, 1920);
}

TEST_F(FatalErrorTest, TheProcessEndsWithCodeOneAndTheFatalLineInTheLog)
{
    TempDir dir;
    const std::string path = dir / "fatal.log";
    // The child process first puts back the real exit function, since the fixture installed the
    // throwing one. Its changes to options and log output do not reach the parent; only the log
    // file does. The empty pattern accepts any error output.
    EXPECT_EXIT(
        {
            SetFatalExitFunctionForTesting(nullptr);
            GetCommandLineStartupOptions().suppressDialogs = true;
            InstallLogOutput();
            SetLogFilePath(path.c_str());
            RedirectStandardOutputToLogFile();
            AppendFatalErrorText("the fatal line");
            ShowFatalErrorAndExit("bye");
        },
        ::testing::ExitedWithCode(1), "");
    std::ifstream log(path);
    std::stringstream content;
    content << log.rdbuf();
    EXPECT_NE(content.str().find("the fatal line"), std::string::npos) << content.str();
}

TEST_F(FatalErrorTest, TheReportReachesTheTerminalWhileTheLogGoesToItsFile)
{
    // The log file takes over both standard streams; the report of a fatal
    // start-up error still has to reach the terminal's standard error.
    TempDir dir;
    const std::string path = dir / "fatal.log";
    const std::string terminal = dir / "terminal.txt";
    // Standard error is flushed and then pointed at a file that plays the terminal. This has to
    // happen before the log takes over the streams, so that the file is what the process knows as
    // its original standard error. No recording presenter is set, so the report takes its normal
    // route.
    EXPECT_EXIT(
        {
            SetFatalExitFunctionForTesting(nullptr);
            SetDialogPresenter(nullptr);
            std::fflush(stderr);
            SystemReplaceDescriptorWithFile(terminal.c_str(), "w", kStandardErrorDescriptor);
            InstallLogOutput();
            SetLogFilePath(path.c_str());
            RedirectStandardOutputToLogFile();
            AppendFatalErrorText("the cause");
            ShowFatalErrorAndExit("bye");
        },
        ::testing::ExitedWithCode(1), "");
    std::ifstream file(terminal);
    std::stringstream said;
    said << file.rdbuf();
    EXPECT_NE(said.str().find("the cause"), std::string::npos) << said.str();
    EXPECT_NE(said.str().find("bye"), std::string::npos) << said.str();
    // The cause must be in both places: reporting it to the terminal does not replace the line in
    // the log.
    std::ifstream log(path);
    std::stringstream content;
    content << log.rdbuf();
    EXPECT_NE(content.str().find("the cause"), std::string::npos) << content.str();
}

TEST(LogMessageOnce, RepeatsAreDroppedWhileTheSetExists)
{
    LogCapture log;
    // No set exists yet, so nothing is filtered and both messages are logged.
    LogMessageOnce(String("x"), 4, nullptr);
    LogMessageOnce(String("x"), 4, nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
    CreateLoggedOnceSet();
    LogMessageOnce(String("y"), 512, nullptr);
    LogMessageOnce(String("y"), 512, nullptr);
    LogMessageOnce(String("z"), 1, nullptr);
    // Two records from before the set, then one for "y" and one for "z". Index 2 is therefore the
    // first "y".
    ASSERT_EQ(LogCapture::Records().size(), 4u);
    EXPECT_EQ(LogCapture::Records()[2].message, "y");
    EXPECT_EQ(LogCapture::Records()[2].mode, 512u);
    // Clearing forgets the known messages but keeps the set, so "y" is logged once more as the
    // fifth record.
    ClearLoggedOnceSet();
    LogMessageOnce(String("y"), 512, nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 5u);
    // The set is global; destroying it returns later tests to unfiltered logging.
    DestroyLoggedOnceSet();
}

} // namespace
