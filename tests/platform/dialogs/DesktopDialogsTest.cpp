/*
 * Runs the desktop dialogs on a virtual X server with a driver in the user's place. The fixture
 * installs the dialogs and registers DriveDialog, which is handed each shown dialog, records its
 * title and text, lets the test act on it and then presses a button, so the modal calls return by
 * themselves. Dialog procedures in the tests fill the controls and record what comes back through
 * s_Seen. One test runs outside the fixture, without the driver, and covers the fallback when
 * nothing is installed.
 */
#include "platform/dialogs/DesktopDialogs.h"

#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

std::u16string Units(const char* ascii)
{
    // Widens one char to one unit, which is right for ASCII only.
    return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

void SetText(DialogSurface& dialog, int control, const char* ascii)
{
    const std::u16string units = Units(ascii);
    // The length counts 16-bit units, not bytes.
    dialog.SetItemText(control, reinterpret_cast<const uint16_t*>(units.data()), units.size());
}

// What the driver saw of the mapped dialog, and what it does to it.
struct Drive
{
    std::vector<std::string> titles;
    std::vector<std::string> texts;
    bool mapped = false;
    int press = kDialogResultOk;
    // Run on the configuration dialog before the press.
    void (*act)(DesktopDialog& dialog, Drive& drive) = nullptr;
};

void DriveDialog(DesktopDialog& dialog, void* context)
{
    // The context is the fixture's drive member, registered in SetUp.
    Drive& drive = *static_cast<Drive*>(context);
    drive.mapped = dialog.IsMapped();
    // Title and text are taken before act and before the press, so they show the dialog as its
    // procedure filled it, not as the driver changed it.
    drive.titles.push_back(dialog.GetTitle());
    drive.texts.push_back(dialog.GetText());
    if (drive.act)
        drive.act(dialog, drive);
    // Pressing ends the modal call that is waiting underneath; without it the test would hang.
    EXPECT_TRUE(dialog.Press(drive.press));
}

// One virtual X server for the suite: GTK keeps its display for the life of
// the process, so it is opened once and let go before the server ends.
class DesktopDialogsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const char* previous = std::getenv("DISPLAY");
        // Copied at once, because the setenv below may invalidate the pointer from getenv. The
        // separate flag tells an unset variable from an empty one.
        s_SavedDisplay = previous ? previous : "";
        s_HadDisplay = previous != nullptr;
        s_Server = new VirtualDisplay;
        // If the server does not start, DISPLAY is left alone and the tests skip themselves in
        // SetUp.
        if (s_Server->Start("1024x768x24"))
            setenv("DISPLAY", s_Server->GetName().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        CloseDesktopDialogDisplay();
        delete s_Server;
        s_Server = nullptr;
        if (s_HadDisplay)
            setenv("DISPLAY", s_SavedDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    void SetUp() override
    {
        if (!HasDesktopDialogs())
            GTEST_SKIP() << "built without GTK";
        if (s_Server->GetName().empty())
            GTEST_SKIP() << "the virtual X server did not start";
        ASSERT_TRUE(InstallDesktopDialogs(false));
        SetDesktopDialogDriverForTesting(DriveDialog, &drive);
    }
    void TearDown() override
    {
        // The driver goes first, since it holds a pointer to drive, which dies with this fixture.
        SetDesktopDialogDriverForTesting(nullptr, nullptr);
        UninstallDesktopDialogs();
    }

    // GoogleTest builds a new fixture for each test, so titles, texts and the chosen button start
    // fresh.
    Drive drive;
    static VirtualDisplay* s_Server;
    static std::string s_SavedDisplay;
    static bool s_HadDisplay;
};

VirtualDisplay* DesktopDialogsTest::s_Server = nullptr;
std::string DesktopDialogsTest::s_SavedDisplay;
bool DesktopDialogsTest::s_HadDisplay = false;

TEST_F(DesktopDialogsTest, MessageBoxesAndPausePromptsAreWindowsClosedByTheirButton)
{
    EXPECT_EQ(GetDialogPresenter().ShowMessageBox("Player", "The data folder is missing.", kMessageBoxErrorStyle),
              kDialogResultOk);
    EXPECT_TRUE(drive.mapped);
    GetDialogPresenter().ShowPausePrompt("Paused", "Press OK to go on.");
    // Two windows were shown, so exactly two entries prove that neither was skipped or driven
    // twice.
    ASSERT_EQ(drive.titles.size(), 2u) << "each window was mapped and driven once";
    EXPECT_EQ(drive.titles[0], "Player");
    EXPECT_NE(drive.texts[0].find("The data folder is missing."), std::string::npos);
    EXPECT_EQ(drive.titles[1], "Paused");
    EXPECT_NE(drive.texts[1].find("Press OK to go on."), std::string::npos);
}

// The fatal-error report's kind of dialog: its procedure fills the texts and
// ends it on the button.
bool ReportProcedure(DialogSurface& dialog, uint32_t message, uintptr_t wParam, intptr_t)
{
    if (message == kDialogMessageInit)
    {
        CenterDialogOnOwner(dialog);
        dialog.SetItemIcon(1, kSystemErrorIcon);
        SetText(dialog, 2, "The engine could not be started.");
        SetText(dialog, 3, "No data file");
        return true;
    }
    // Only the low 16 bits name the control; the high part holds the notification code.
    if (message == kDialogMessageCommand && (wParam & 0xFFFF) == kDialogResultOk)
    {
        dialog.End(kDialogResultOk);
        return true;
    }
    return false;
}

TEST_F(DesktopDialogsTest, ProcedureDialogShowsItsTextsAndEndsWithTheProceduresResult)
{
    EXPECT_EQ(GetDialogPresenter().RunModalDialog(7, ReportProcedure), kDialogResultOk);
    EXPECT_TRUE(drive.mapped);
    ASSERT_EQ(drive.texts.size(), 1u);
    // Each text control adds its text and a line break, in order; the icon adds nothing.
    EXPECT_EQ(drive.texts[0], "The engine could not be started.\nNo data file\n");
}

// A configuration procedure that records what reaches it as a user's choice.
struct Seen
{
    std::vector<std::string> events;
};
// Dialog procedures get no context argument, so the recorder is reached through this global. Tests
// point it at a local Seen before Run and clear it afterwards.
Seen* s_Seen = nullptr;

bool ConfigProcedure(ConfigDialogSurface& dialog, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == kDialogMessageInit)
    {
        // Everything filled in here goes through the same controls a user would change, yet none
        // of it may come back as an event.
        dialog.CreatePage(0, 110, "Graphics");
        dialog.CreatePage(1, 111, "Input");
        dialog.SelectTab(0);
        const std::u16string title = Units("Game Configuration");
        dialog.SetTitle(reinterpret_cast<const uint16_t*>(title.data()), title.size());
        for (const char* item : {"800 x 600", "1024 x 768"})
            dialog.AddComboItem(1010, item);
        dialog.SelectComboItem(1010, 1);
        dialog.AddComboItem(1011, "Fast");
        dialog.AddComboItem(1011, "Good");
        dialog.SelectComboItem(1011, 0);
        dialog.SetChecked(1009, true);
        // Control 1012 carries the "Stereo 3D" text, which the test expects to be absent.
        dialog.ShowControl(1012, false);
        dialog.AddListColumn(1017, "Input", 100);
        dialog.AddListColumn(1017, "Primary", 100);
        dialog.SetListRowCount(1017, 2);
        const std::u16string jump = Units("Jump");
        dialog.SetListCell(1017, 1, 0, reinterpret_cast<const uint16_t*>(jump.data()), jump.size());
        return true;
    }
    if (message == kDialogMessageCommand)
    {
        // wParam packs two numbers: control 1011 with notification 1 is recorded as "command
        // 1011/1".
        const int control = int(wParam & 0xFFFF), notification = int(wParam >> 16);
        s_Seen->events.push_back("command " + std::to_string(control) + "/" + std::to_string(notification));
        // The OK and Cancel results double as the control ids of their buttons, so the id can be
        // passed on as the result.
        if (control == kDialogResultOk || control == kDialogResultCancel)
            dialog.End(control);
        return true;
    }
    if (message == 78)
    {
        // For this message lParam is the address of a DialogNotification, not a number.
        const DialogNotification& n = *reinterpret_cast<const DialogNotification*>(lParam);
        s_Seen->events.push_back("notify " + std::to_string(n.controlId) + "/" + std::to_string(n.code) + " " +
                                 std::to_string(n.row) + "," + std::to_string(n.column));
        return true;
    }
    return false;
}

TEST_F(DesktopDialogsTest, ConfigurationDialogTellsItsProcedureOnlyTheUsersChoices)
{
    Seen seen;
    s_Seen = &seen;
    struct Readback
    {
        int resolution = -2, quality = -2, tab = -2;
        bool windowed = false, stereoShown = true;
    };
    // Static, because the lambda given to act cannot capture locals; it is reset on the next line
    // since it would keep its values if the test were repeated.
    static Readback readback;
    readback = Readback();
    drive.act = [](DesktopDialog& dialog, Drive&) {
        ConfigDialogSurface* surface = dialog.GetConfigSurface();
        ASSERT_NE(surface, nullptr);
        EXPECT_TRUE(dialog.ChooseComboItem(1011, 1));
        EXPECT_TRUE(dialog.ToggleCheck(1009));
        EXPECT_TRUE(dialog.ChooseTab(1));
        EXPECT_TRUE(dialog.DoubleClickCell(1017, 1, 1));
        // An unknown control is refused and must leave no trace in the event list either.
        EXPECT_FALSE(dialog.ChooseComboItem(4242, 0)) << "no such control";
        readback.resolution = surface->GetComboSelection(1010);
        readback.quality = surface->GetComboSelection(1011);
        readback.windowed = surface->IsChecked(1009);
        readback.tab = surface->GetSelectedTab();
    };
    EXPECT_EQ(GetConfigDialogFrontEnd().Run(9, ConfigProcedure), kDialogResultOk);
    s_Seen = nullptr;

    ASSERT_EQ(drive.titles.size(), 1u);
    EXPECT_EQ(drive.titles[0], "Game Configuration");
    EXPECT_NE(drive.texts[0].find("Screen resolution"), std::string::npos);
    EXPECT_EQ(drive.texts[0].find("Stereo 3D"), std::string::npos) << "hidden by the procedure";
    // One entry per accepted choice, in the order made, with the OK press last. The tab change
    // concerns no list cell, so its row and column are both -1.
    const std::vector<std::string> expected = {"command 1011/1", "command 1009/0", "notify 1016/-551 -1,-1",
                                               "notify 1017/-3 1,1", "command 1/0"};
    EXPECT_EQ(seen.events, expected) << "the procedure's own filling sends nothing";
    // The resolution was not touched by the driver, so it still has the entry 1 chosen while
    // filling.
    EXPECT_EQ(readback.resolution, 1);
    EXPECT_EQ(readback.quality, 1);
    // The procedure had checked this box, and the driver's single toggle cleared it.
    EXPECT_FALSE(readback.windowed);
    EXPECT_EQ(readback.tab, 1);
}

TEST_F(DesktopDialogsTest, ConfigurationDialogCancelEndsItWithCancel)
{
    Seen seen;
    s_Seen = &seen;
    drive.press = kDialogResultCancel;
    EXPECT_EQ(GetConfigDialogFrontEnd().Run(9, ConfigProcedure), kDialogResultCancel);
    s_Seen = nullptr;
    // Nothing was changed before the press, so the Cancel command is the only event.
    EXPECT_EQ(seen.events, std::vector<std::string>{"command 2/0"});
}

// Without a display (or in a window-less run) nothing is installed: the boxes
// stay on standard error and the dialog is confirmed headless.
TEST(DesktopDialogs, WithoutADisplayTheStandardErrorPathStays)
{
    const char* previous = std::getenv("DISPLAY");
    // Copied before unsetenv, after which the pointer may no longer be valid.
    const std::string saved = previous ? previous : "";
    unsetenv("DISPLAY");
    EXPECT_FALSE(InstallDesktopDialogs(false));
    if (previous)
        setenv("DISPLAY", saved.c_str(), 1);
    // The argument alone is enough to refuse, even where DISPLAY has just been put back.
    EXPECT_FALSE(InstallDesktopDialogs(true));
    // Compared by address: the presenter in use must be the standard error object itself.
    EXPECT_EQ(&GetDialogPresenter(), &GetStandardErrorDialogPresenter());
    Seen seen;
    s_Seen = &seen;
    EXPECT_EQ(GetConfigDialogFrontEnd().Run(9, ConfigProcedure), kDialogResultOk);
    s_Seen = nullptr;
    // The same procedure now runs on the headless front end, which fills it and sends just the OK
    // command.
    EXPECT_EQ(seen.events, std::vector<std::string>{"command 1/0"});
}

} // namespace
