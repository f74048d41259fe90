/*
 * Runs the startup configuration dialog against recorded and virtual surfaces and checks what it
 * lists, what it stores in the preferences and what it returns. The fixture installs settings,
 * input, quality levels, a null graphics device and a made-up monitor layout in the process-wide
 * slots the dialog reads, with the preferences under a temporary directory. A test adds its
 * monitors and axes first, then opens the dialog, because opening is what enumerates the monitors
 * and starts the dialog procedure. The recorded dialog outlives the run, so most tests go on
 * clicking it afterwards and compare controls, preferences and input axes. One test instead drives
 * a real window on a virtual X server through a driver callback.
 */
#include "shell/screen/StartupConfigDialog.h"

#include "app/CommandLineOptions.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "gfx/textures/DisplayManager.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "app/quality/QualityLevels.h"
#include "input/InputManager.h"
#include "input/backend/PlatformInput.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "platform/dialogs/RecordingConfigDialog.h"
#include "platform/display/DisplayConfig.h"
#include "platform/windows/FakeInputWindowSystem.h"
#include "platform/windows/RegistryStore.h"
#include "platform/windows/WindowMessages.h"
#include "shell/ProgramEntry.h"
#include "shell/screen/Monitors.h"
#include "shell/screen/WindowedStartup.h"
#include "shell/screen/WindowsScreenManager.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{

// The mask names the four fields given here as the valid ones; the colour depth and rate are the
// same for all test modes, so the modes of a monitor differ in size alone.
DisplaySettings Mode(int32_t w, int32_t h)
{
    return {kDisplayFieldBitsPerPixel | kDisplayFieldWidth | kDisplayFieldHeight | kDisplayFieldFrequency, 32, w, h,
            60};
}

// Runs the dialog on a recording surface: the test acts on it after the init
// message, then the dialog's result is whatever the actions ended it with.
class ScriptedFrontEnd : public ConfigDialogFrontEnd
{
public:
    // Control passes in a fixed order: a new recording, beforeRun, the dialog's own start with its
    // init message, then act. Emplacing destroys the recording of the run before, so a reference
    // to that one must not be used after another run.
    int Run(int templateId, ConfigDialogProcedure procedure) override
    {
        ++runs;
        shownTemplate = templateId;
        dialog.emplace();
        // The control needs its rectangle before Start, since the banner is fitted to it during
        // start-up.
        dialog->controlRects[kConfigBannerControl] = {10, 10, 300, 50};
        if (beforeRun)
            beforeRun();
        dialog->Start(procedure);
        if (act)
            act(*dialog);
        // A dialog that no action has ended counts as result 0, which is what Open expects when it
        // leaves act unset.
        return dialog->ended ? dialog->result : 0;
    }
    int runs = 0;
    int shownTemplate = 0;
    std::optional<RecordingConfigDialog> dialog;
    // Called before Start, so it sees the preferences as they are just before the dialog gets its
    // init message.
    std::function<void()> beforeRun;
    std::function<void(RecordingConfigDialog&)> act;
};

// Holds everything the dialog reaches through global pointers. SetUp installs pointers to these
// members and TearDown takes them out again, because the members die with the fixture while the
// globals live on.
class StartupConfigDialogTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        BuildKeyNameMap();
        // Each stored preference goes below the test's own directory.
        SetRegistryStoreRoot(dir.Path().c_str());
        settings.emplace(MemoryCategory::Default, 0);
        settings->publisherName = "Maker";
        settings->titleName = "Game";
        settings->startWidth = 1024;
        settings->startHeight = 768;
        settings->startFullScreen = true;
        settings->configDialogMode = 1;
        SetManager(kApplicationSettingsSlot, &*settings);
        input.emplace(MemoryCategory::Default, 0);
        // Tests count list rows and index axes from 0, so the list may hold just the axes they add
        // themselves.
        input->GetAxes().clear();
        SetManager(kInputManagerSlot, &*input);
        quality.emplace(MemoryCategory::Default, 0);
        quality->Reset();
        SetManager(kQualityLevelsSlot, &*quality);
        SetDisplayConfig(&config);
        // The monitor table and the command-line options are process-wide; fresh values keep an
        // earlier test's layout or display choice out of this one.
        GetMonitorTable() = MonitorTable();
        GetCommandLineStartupOptions() = CommandLineStartupOptions();
        device = NewTagged<NullGraphicsDevice>(kGraphicsDeviceCategory);
        SetMainGraphicsDevice(device);
        // Stereo starts without capability and without a hook, so a test that wants it has to
        // provide both.
        GetGraphicsCaps().stereoMode1Support = 0;
        GetScreenManagerHooks().stereoOutputAvailable = nullptr;
        InstallWindowsScreenManager();
        ResetConfigurationDialog();
        SetConfigDialogFrontEnd(&frontEnd);
        OverrideDataFolderForTesting(String(dir.Path().c_str()));
        // A held key among these opens the dialog in mode 2, so all three start released.
        for (int key : {16, 17, 18})
            SetSystemKeyState(key, false);
    }
    // Undoes SetUp while the members still exist: the front end and the display manager go first,
    // then the device, then the display configuration and the manager slots.
    void TearDown() override
    {
        SetConfigDialogFrontEnd(nullptr);
        ResetConfigurationDialog();
        OverrideDataFolderForTesting(String());
        DestroyDisplayManager();
        // The global pointer is cleared before the delete, so it does not point at a freed device
        // in between.
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
        GetScreenManagerHooks().stereoOutputAvailable = nullptr;
        GetGraphicsCaps().stereoMode1Support = 0;
        GetMonitorTable() = MonitorTable();
        SetDisplayConfig(nullptr);
        // The slots point into the fixture's optionals, so they are emptied before the fixture is
        // destroyed.
        for (int slot : {kApplicationSettingsSlot, kInputManagerSlot, kQualityLevelsSlot})
            SetManager(slot, nullptr);
        SetRegistryStoreRoot("");
        FreeKeyNameMap();
        ObjectSystemTest::TearDown();
    }

    // The desktop is the monitor's largest mode.
    void AddMonitor(const char* name, int32_t left, int32_t width = 1920, int32_t height = 1080)
    {
        StaticDisplayConfig::Adapter& adapter = config.AddMonitor(name, left, 0, width, height);
        // The requested size comes last. With the default size, index 1 is 1024 x 768 and index 3
        // is the desktop's 1920 x 1080; tests pick combo items by these positions.
        adapter.settings = {Mode(800, 600), Mode(1024, 768), Mode(1280, 720), Mode(width, height)};
        for (const DisplaySettings& mode : adapter.settings)
            adapter.outputModes.push_back({mode.width, mode.height, uint32_t(mode.frequency), 1});
    }
    // Must follow the AddMonitor calls of a test: the monitors are enumerated from the
    // configuration here, and the display manager and desktop metrics are set up after that.
    void MakeScreen()
    {
        EnumerateMonitors();
        CreateDisplayManager();
        GetWindowsScreenManager()->RefreshDesktopMetrics();
    }
    // Leaves the dialog open, with result 0, for the test to act on. The reference is good until
    // the next run. A test that opens a second time first destroys the display manager and resets
    // the dialog, so that the new run starts from the stored preferences.
    RecordingConfigDialog& Open()
    {
        MakeScreen();
        EXPECT_EQ(RunConfigurationDialog(), 0);
        return *frontEnd.dialog;
    }
    // Fills the positive and negative buttons and leaves both alternatives at 0, meaning no key.
    // The returned reference points into the vector, so adding another axis can invalidate it; set
    // fields on it at once.
    InputAxis& AddAxis(const char* name, int32_t type, int32_t positive = 0, int32_t negative = 0)
    {
        InputAxis axis;
        axis.SetName(name);
        axis.type = type;
        axis.SetButtons(positive, negative, 0, 0);
        input->GetAxes().push_back(axis);
        return input->GetAxes().back();
    }
    static std::vector<std::string> Items(RecordingConfigDialog& dialog, int control)
    {
        return dialog.combos[control].items;
    }
    // A combo without a selection has a negative index and gives an empty string instead of an
    // out-of-range read.
    static std::string Selected(RecordingConfigDialog& dialog, int control)
    {
        const RecordingConfigDialog::Combo& combo = dialog.combos[control];
        return combo.selection < 0 ? "" : combo.items[size_t(combo.selection)];
    }

    TempDir dir;
    // Optional, so that construction waits for SetUp, after the base fixture has started the
    // object system.
    std::optional<ApplicationSettings> settings;
    std::optional<InputManager> input;
    std::optional<QualityLevels> quality;
    StaticDisplayConfig config;
    // Allocated in SetUp and freed in TearDown with the same memory category.
    NullGraphicsDevice* device = nullptr;
    ScriptedFrontEnd frontEnd;
};

} // namespace

TEST_F(StartupConfigDialogTest, ShownForModeOneOrModeTwoWithAModifierOrTheOption)
{
    MakeScreen();
    struct Case
    {
        int32_t mode;
        int heldKey;
        bool option;
        bool shown;
    };
    // Mode 1 shows the dialog unconditionally, mode 2 needs one held key or the option, and mode 0
    // shows nothing even with both, as the last row checks.
    const Case cases[] = {
        {1, 0, false, true},  {2, 0, false, false}, {2, 16, false, true}, {2, 17, false, true},
        {2, 18, false, true}, {2, 0, true, true},   {0, 16, true, false},
    };
    for (const Case& c : cases)
    {
        settings->configDialogMode = c.mode;
        if (c.heldKey)
            SetSystemKeyState(c.heldKey, true);
        const char* argv[] = {"/bin/player", "-show-config-dialog"};
        // The count decides whether the option is there: with 1 the second array entry is not part
        // of the command line.
        StoreProgramArguments(c.option ? 2 : 1, argv);
        frontEnd.runs = 0;
        // A run that skips the dialog and a run that ends without cancel both let the start go on,
        // so true is expected in every row.
        EXPECT_TRUE(RunStartupConfigDialog());
        EXPECT_EQ(frontEnd.runs, c.shown ? 1 : 0) << c.mode << " " << c.heldKey << " " << c.option;
        if (c.heldKey)
            SetSystemKeyState(c.heldKey, false);
    }
    // The last case stored the option, and the stored arguments outlive this test, so a plain
    // command line replaces them.
    const char* argv[] = {"/bin/player"};
    StoreProgramArguments(1, argv);
    EXPECT_EQ(frontEnd.shownTemplate, kConfigDialogTemplate);
}

TEST_F(StartupConfigDialogTest, MissingPreferencesAreSeededBeforeTheDialogAndCancelEndsTheStart)
{
    AddMonitor("DP-1", 0);
    MakeScreen();
    quality->SetCurrentLevel(2, false);
    // The missing width is the settings' own, or the desktop's when they ask for it.
    for (const bool desktopSize : {false, true})
    {
        settings->startAtDesktopSize = desktopSize;
        // Just the width is removed in each round; the height is set to 600, which matches neither
        // the settings' 768 nor the desktop's 1080, so an overwritten height would show.
        RegistryPreferences::DeleteKey(kScreenWidthPreference);
        RegistryPreferences::SetInt(kScreenHeightPreference, 600);
        std::vector<int32_t> seen;
        frontEnd.beforeRun = [&]
        {
            // The fallback -7 is none of the expected values, so a preference that was not seeded
            // shows up in the comparison.
            for (const char* name : {kScreenWidthPreference, kScreenHeightPreference, kFullScreenPreference,
                                     kQualityPreference, kMonitorPreference})
                seen.push_back(RegistryPreferences::GetInt(name, -7));
        };
        frontEnd.act = [](RecordingConfigDialog& dialog) { dialog.Click(kDialogResultCancel); };
        // Cancel is the result that turns into false here and tells the caller to stop starting
        // up.
        EXPECT_FALSE(RunStartupConfigDialog());
        // Each only where missing: the stored height stays.
        EXPECT_EQ(seen, (std::vector<int32_t>{desktopSize ? 1920 : 1024, 600, 1, 2, 0})) << desktopSize;
    }
}

TEST_F(StartupConfigDialogTest, AFullScreenStartWithoutStoredSizesTakesTheDesktopsWhenTheSettingsAskForIt)
{
    AddMonitor("DP-1", 0);
    MakeScreen();
    // The third row shows the precedence: a stored 1280 x 720 wins although the settings ask for
    // the desktop's size.
    const struct
    {
        bool desktopSize;
        bool widthStored;
        int32_t width, height;
    } cases[] = {{true, false, 1920, 1080}, {false, false, 1024, 768}, {true, true, 1280, 720}};
    for (const auto& c : cases)
    {
        settings->startAtDesktopSize = c.desktopSize;
        RegistryPreferences::DeleteKey(kScreenWidthPreference);
        // Both sizes are deleted in every round, so that nothing left from the round before passes
        // for a stored size.
        RegistryPreferences::DeleteKey(kScreenHeightPreference);
        if (c.widthStored)
        {
            RegistryPreferences::SetInt(kScreenWidthPreference, 1280);
            RegistryPreferences::SetInt(kScreenHeightPreference, 720);
        }
        ASSERT_TRUE(InitScreenFromPreferences()) << c.desktopSize << c.widthStored;
        const Resolution current = GetDisplayManager()->GetCurrentResolution();
        EXPECT_EQ(current.width, c.width) << c.desktopSize << c.widthStored;
        EXPECT_EQ(current.height, c.height) << c.desktopSize << c.widthStored;
    }
}

TEST_F(StartupConfigDialogTest, BannerIsScaledToTheControlsHeightAndTheControlShrinksAroundIt)
{
    // A 4 x 2 bitmap, 24 bits, rows padded to 4 bytes.
    std::vector<uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1,
                                 0, 24, 0};
    file.resize(54, 0);
    // Four pixels of 3 bytes make 12 bytes a row, already a multiple of 4, so two rows add 24
    // bytes and the file is 78 bytes long.
    file.resize(54 + 2 * 12, 0x80);
    // The size of 78 fits in this one byte, so the bytes after it can stay zero.
    file[2] = uint8_t(file.size());
    std::ofstream(dir.Path() / kConfigBannerFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    RecordingConfigDialog& dialog = Open();
    ASSERT_EQ(dialog.pictures.count(kConfigBannerControl), 1u);
    // The height goes from 2 to 50, a factor of 25, and the width follows it from 4 to 100,
    // keeping the proportions.
    EXPECT_EQ(dialog.pictures[kConfigBannerControl].width, 100);
    EXPECT_EQ(dialog.pictures[kConfigBannerControl].height, 50);
    const DialogRect rect = dialog.controlRects[kConfigBannerControl];
    // The 200 units the control loses are split evenly on both sides, so its left edge moves from
    // 10 to 110.
    EXPECT_EQ(rect.left, 10 + (300 - 100) / 2);
    EXPECT_EQ(rect.top, 10);
    EXPECT_EQ(rect.width, 100);
    EXPECT_EQ(rect.height, 50);
    EXPECT_EQ(dialog.title, "Game Configuration");
    // Centred on the desktop, two pages with the first shown.
    EXPECT_EQ(dialog.rect.left, (1920 - 400) / 2);
    ASSERT_EQ(dialog.pages.size(), 2u);
    EXPECT_TRUE(dialog.pages[0].shown);
    EXPECT_FALSE(dialog.pages[1].shown);
    dialog.ChooseTab(1);
    EXPECT_FALSE(dialog.pages[0].shown);
    EXPECT_TRUE(dialog.pages[1].shown);
}

TEST_F(StartupConfigDialogTest, NoBannerLeavesThePictureEmpty)
{
    std::ofstream(dir.Path() / kConfigBannerFileName) << "not a bitmap";
    RecordingConfigDialog& dialog = Open();
    EXPECT_EQ(dialog.pictures.count(kConfigBannerControl), 0u);
    // This is the width ScriptedFrontEnd gave the control, so a file that cannot be read as a
    // bitmap does not resize it.
    EXPECT_EQ(dialog.controlRects[kConfigBannerControl].width, 300);
}

TEST_F(StartupConfigDialogTest, WindowedListsTheFirstAndSmallerModesAndTogglingRestoresEachModesChoice)
{
    AddMonitor("DP-1", 0);
    RegistryPreferences::SetInt(kScreenWidthPreference, 1920);
    RegistryPreferences::SetInt(kScreenHeightPreference, 1080);
    RegistryPreferences::SetInt(kFullScreenPreference, 1);
    RecordingConfigDialog& dialog = Open();
    EXPECT_FALSE(dialog.IsChecked(kConfigWindowedControl));
    EXPECT_EQ(Items(dialog, kConfigResolutionControl),
              (std::vector<std::string>{"800 x 600", "1024 x 768", "1280 x 720", "1920 x 1080"}));
    EXPECT_EQ(Selected(dialog, kConfigResolutionControl), "1920 x 1080");

    // Each click flips the check box. Going windowed drops the desktop-sized mode, and as 1920 x
    // 1080 is no longer listed, the largest remaining size gets selected.
    dialog.Click(kConfigWindowedControl);
    EXPECT_EQ(Items(dialog, kConfigResolutionControl),
              (std::vector<std::string>{"800 x 600", "1024 x 768", "1280 x 720"}));
    EXPECT_EQ(Selected(dialog, kConfigResolutionControl), "1280 x 720");
    // Back in full screen the earlier choice returns: the 1280 x 720 was picked by the dialog for
    // windowed mode and did not replace it.
    dialog.Click(kConfigWindowedControl);
    EXPECT_EQ(Selected(dialog, kConfigResolutionControl), "1920 x 1080");
    dialog.Click(kConfigWindowedControl);
    EXPECT_EQ(Selected(dialog, kConfigResolutionControl), "1280 x 720");

    // A chosen size becomes the choice of both modes.
    dialog.ChooseComboItem(kConfigResolutionControl, 0);
    dialog.Click(kConfigWindowedControl);
    EXPECT_EQ(Selected(dialog, kConfigResolutionControl), "800 x 600");
    int32_t count = 0;
    // The dialog is in full screen again after four clicks, so no mode is left out and list row 3
    // maps to resolution 3.
    const int32_t* map = GetResolutionIndexMap(count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(map[3], 3);
}

TEST_F(StartupConfigDialogTest, MonitorTagsOnlyWithTwoOrMoreAndAChangeIsStoredAtOnce)
{
    // Opens the dialog, copies the monitor names, then discards the display manager and dialog
    // state, so the next call enumerates a layout that has grown by a monitor.
    const auto monitors = [&]
    {
        std::vector<std::string> items = Items(Open(), kConfigMonitorControl);
        DestroyDisplayManager();
        ResetConfigurationDialog();
        return items;
    };
    AddMonitor("DP-1", 0);
    EXPECT_EQ(monitors(), std::vector<std::string>{"Display 1"});
    AddMonitor("DP-2", -1600, 1600, 900);
    EXPECT_EQ(monitors(), (std::vector<std::string>{"Display 1 (right)", "Display 2 (left)"}));
    AddMonitor("DP-3", 1920, 1280, 1024);
    // Record 0 is the monitor at the origin; only the first and last are tagged.
    EXPECT_EQ(monitors(), (std::vector<std::string>{"Display 1 (right)", "Display 2", "Display 3 (right)"}));

    RecordingConfigDialog& dialog = Open();
    EXPECT_EQ(dialog.combos[kConfigMonitorControl].selection, 0);
    dialog.ChooseComboItem(kConfigMonitorControl, 1);
    // The preference is already written although the dialog is still open; the cancel below does
    // not take it back.
    EXPECT_EQ(RegistryPreferences::GetInt(kMonitorPreference, -1), 1);
    // The mode list follows the monitor: the second one's desktop is 1600 x 900.
    EXPECT_EQ(Items(dialog, kConfigResolutionControl).back(), "1600 x 900");
    dialog.Click(kDialogResultCancel);
    EXPECT_EQ(dialog.result, kDialogResultCancel);
    EXPECT_EQ(RegistryPreferences::GetInt(kMonitorPreference, -1), 1);
    // Open skips the seeding that RunStartupConfigDialog does, so a quality value here could have
    // come just from the cancelled dialog.
    EXPECT_FALSE(RegistryPreferences::HasKey(kQualityPreference));
}

TEST_F(StartupConfigDialogTest, TheCommandLineDisplayIsUsedOnce)
{
    AddMonitor("DP-1", 0);
    AddMonitor("DP-2", 1920);
    // Index 5 is beyond the two monitors and ends up on the last one, index 1. The option is then
    // set back to -1, so a later opening does not apply it again.
    GetCommandLineStartupOptions().displayIndex = 5;
    RecordingConfigDialog& dialog = Open();
    EXPECT_EQ(dialog.combos[kConfigMonitorControl].selection, 1);
    EXPECT_EQ(GetCommandLineStartupOptions().displayIndex, -1);
}

TEST_F(StartupConfigDialogTest, OkStoresTheChoicesAndStereoOnlyWithTheCapability)
{
    AddMonitor("DP-1", 0);
    AddMonitor("DP-2", 1920);
    for (bool stereo : {false, true})
    {
        GetGraphicsCaps().stereoMode1Support = stereo ? 1 : 0;
        // The hook reports an output in both rounds, which leaves the capability as the one thing
        // that differs between them.
        GetScreenManagerHooks().stereoOutputAvailable = [] { return true; };
        RegistryPreferences::DeleteAll();
        // Starting from a stored 0 makes the click below visible: it ends as 1 with the capability
        // and stays 0 when the control is hidden.
        RegistryPreferences::SetInt(kStereoPreference, 0);
        RecordingConfigDialog& dialog = Open();
        EXPECT_EQ(dialog.hidden[kConfigStereoControl], !stereo);
        EXPECT_EQ(Items(dialog, kConfigQualityControl).size(), quality->GetLevelNames().size());
        // The settings start in full screen, so one click makes it windowed and the stored
        // full-screen value has to be 0.
        dialog.Click(kConfigWindowedControl);
        dialog.ChooseComboItem(kConfigResolutionControl, 1);
        dialog.ChooseComboItem(kConfigQualityControl, 3);
        // Both monitors offer the same modes, so the 1024 x 768 chosen before this change is still
        // the size stored by OK.
        dialog.ChooseComboItem(kConfigMonitorControl, 1);
        dialog.Click(kConfigStereoControl);
        dialog.Click(kDialogResultOk);
        EXPECT_EQ(dialog.result, kDialogResultOk);
        EXPECT_EQ(RegistryPreferences::GetInt(kScreenWidthPreference, 0), 1024);
        EXPECT_EQ(RegistryPreferences::GetInt(kScreenHeightPreference, 0), 768);
        EXPECT_EQ(RegistryPreferences::GetInt(kQualityPreference, -1), 3);
        EXPECT_EQ(RegistryPreferences::GetInt(kFullScreenPreference, -1), 0);
        EXPECT_EQ(RegistryPreferences::GetInt(kMonitorPreference, -1), 1);
        EXPECT_EQ(RegistryPreferences::GetInt(kStereoPreference, -1), stereo ? 1 : 0);
        DestroyDisplayManager();
        ResetConfigurationDialog();
    }
}

// The dialog as a window of a real X server, driven the way a user would once
// it is on the screen: the choices reach the preferences as on any surface.
TEST_F(StartupConfigDialogTest, OnADesktopTheDialogIsAWindowWhoseChoicesAreStored)
{
    if (!HasDesktopDialogs())
        GTEST_SKIP() << "built without GTK";
    VirtualDisplay server;
    if (!server.Start("1280x1024x24"))
        GTEST_SKIP() << "the virtual X server did not start";
    const char* previous = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the string getenv returned; afterwards the old pointer
    // serves just to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    setenv("DISPLAY", server.GetName().c_str(), 1);
    // Takes the place of the recording front end from SetUp, whose run count must therefore stay
    // 0.
    ASSERT_TRUE(InstallDesktopDialogs(false));
    AddMonitor("DP-1", 0);
    AddAxis("Horizontal", kAxisKeyOrButton, 'd', 'a');
    FakeInputWindowSystem windowSystem;
    CreatePlatformInput(windowSystem.window);
    ASSERT_TRUE(HasPlatformInput());
    SetInputFocus(true);
    struct Seen
    {
        int calls = 0;
        bool mapped = false;
        std::string title, text;
    } seen;
    // The driver captures nothing and reaches the results through the context pointer. It is
    // called twice: for the dialog itself, and for the key prompt that its double click opens.
    SetDesktopDialogDriverForTesting(
        [](DesktopDialog& dialog, void* context) {
            Seen& seen = *static_cast<Seen*>(context);
            if (++seen.calls == 2)
            {
                // The key-capture prompt is up: a key typed on it is captured.
                EXPECT_TRUE(dialog.TypeOnCapturePrompt('x'));
                return;
            }
            // Copied into plain values, because they are compared after the window and its display
            // connection are closed.
            seen.mapped = dialog.IsMapped();
            seen.title = dialog.GetTitle();
            seen.text = dialog.GetText();
            EXPECT_FALSE(dialog.TypeOnCapturePrompt('x')) << "no prompt yet";
            EXPECT_TRUE(dialog.ToggleCheck(kConfigWindowedControl));
            EXPECT_TRUE(dialog.ChooseComboItem(kConfigResolutionControl, 1));
            EXPECT_TRUE(dialog.ChooseComboItem(kConfigQualityControl, 2));
            EXPECT_TRUE(dialog.ChooseTab(1));
            // Row 0, column 1 is the main positive button of Horizontal, so the captured key
            // replaces 'd' in button 0.
            EXPECT_TRUE(dialog.DoubleClickCell(kConfigInputListControl, 0, 1));
            EXPECT_TRUE(dialog.Press(kDialogResultOk));
        },
        &seen);
    MakeScreen();
    // Open cannot be used here: it expects result 0 and returns the recording, which does not
    // exist when the desktop's front end runs the dialog.
    const int32_t result = RunConfigurationDialog();
    // The driver is removed before the results it points to go out of scope.
    SetDesktopDialogDriverForTesting(nullptr, nullptr);
    CloseDesktopDialogDisplay();
    DestroyPlatformInput();
    if (previous)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");

    EXPECT_EQ(result, kDialogResultOk);
    EXPECT_TRUE(seen.mapped);
    EXPECT_EQ(seen.title, "Game Configuration");
    EXPECT_EQ(seen.text.find("Stereo"), std::string::npos) << "no stereo capability";
    EXPECT_EQ(frontEnd.runs, 0) << "the desktop's front end ran it";
    EXPECT_EQ(RegistryPreferences::GetInt(kFullScreenPreference, -1), 0);
    EXPECT_EQ(RegistryPreferences::GetInt(kScreenWidthPreference, 0), 1024);
    EXPECT_EQ(RegistryPreferences::GetInt(kScreenHeightPreference, 0), 768);
    EXPECT_EQ(RegistryPreferences::GetInt(kQualityPreference, -1), 2);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(input->GetAxes()[0].GetButton(0), 'x');
    EXPECT_EQ(RegistryPreferences::GetString(InputBindingPreferenceName("Horizontal", 0), "?").c_str(),
              std::string("x"));
}

TEST_F(StartupConfigDialogTest, InputListHasARowPerAxisAndASecondForANegativeButton)
{
    AddAxis("Horizontal", kAxisKeyOrButton, 'd', 'a');
    AddAxis("Fire", kAxisKeyOrButton, kFirstMouseButtonKeyCode);
    // A mouse movement axis has no button or joystick axis to rebind and gets no row: Horizontal
    // gives two rows, Fire and Steer one each, four in all.
    AddAxis("Mouse X", kAxisMouseMovement);
    // Axis numbers are stored from 0 and shown from 1, so this 2 reads as "Axis 3" in the list.
    AddAxis("Steer", kAxisController).axis = 2;
    RecordingConfigDialog& dialog = Open();
    RecordingConfigDialog::ListView& list = dialog.lists[kConfigInputListControl];
    EXPECT_EQ(list.extendedStyle, 0x8020u);
    ASSERT_EQ(list.columns.size(), 3u);
    EXPECT_EQ(list.columns[0].second, (320 - 20) / 3);
    EXPECT_EQ(list.rows, 4);
    EXPECT_EQ(CountInputRows(), 4);
    const std::vector<std::vector<std::string>> expected = {
        {"Horizontal (positive)", "d", ""},
        {"Horizontal (negative)", "a", ""},
        {"Fire", "Left Button", ""},
        {"Steer", "Axis 3, joystick 0", ""},
    };
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(list.cells[std::make_pair(row, column)], expected[size_t(row)][size_t(column)]) << row << "," << column;
    int32_t axis = 0;
    bool negative = false;
    // Rows and axis indices differ in general: the second Horizontal row shifts the count by one
    // and the skipped mouse axis shifts it back, so row 3 meets axis 3. Row 4 is past the end and
    // is refused.
    ASSERT_TRUE(InputRowToAxis(3, axis, negative));
    EXPECT_EQ(axis, 3);
    EXPECT_FALSE(negative);
    EXPECT_FALSE(InputRowToAxis(4, axis, negative));
    EXPECT_EQ(KeyCodeName(kFirstMouseButtonKeyCode + 1), "Right Button");
    EXPECT_EQ(KeyCodeName(kFirstMouseButtonKeyCode + 2), "Middle Button");
    // From the fourth mouse button on, the name comes from the general key table instead of a
    // special text.
    EXPECT_EQ(KeyCodeName(kFirstMouseButtonKeyCode + 3), GetKeyName(kFirstMouseButtonKeyCode + 3));
}

TEST_F(StartupConfigDialogTest, DoubleClickCapturesAKeyAndStoresAllFourButtons)
{
    AddAxis("Horizontal", kAxisKeyOrButton, 'd', 'a');
    AddAxis("Steer", kAxisController);
    RecordingConfigDialog& dialog = Open();
    int passes = 0;
    // Called once on each polling pass of a capture, which lets the test supply input while the
    // modal capture is running.
    dialog.onCapturePass = [&]
    {
        // The key comes on the third pass; until then the capture waits.
        if (++passes == 3)
            input->SetKeyState('x', true);
    };
    // Column 0, and the secondary column of a joystick axis, capture nothing.
    dialog.DoubleClickCell(kConfigInputListControl, 0, 0);
    dialog.DoubleClickCell(kConfigInputListControl, 2, 2);
    EXPECT_TRUE(dialog.prompts.empty());

    // Row 1 is the negative half and column 2 the alternative key, which together address button
    // 3. The main keys are buttons 0 and 1, and the positive alternative is button 2.
    dialog.DoubleClickCell(kConfigInputListControl, 1, 2);
    ASSERT_EQ(dialog.prompts.size(), 1u);
    EXPECT_NE(dialog.prompts[0].find("Horizontal (negative)"), std::string::npos) << dialog.prompts[0];
    EXPECT_FALSE(dialog.promptOpen);
    EXPECT_TRUE(dialog.dialogEnabled);
    // Passes one and two find no key and wait; the third finds it and returns without waiting.
    EXPECT_EQ(dialog.waits, (std::vector<int>{20, 20}));
    const InputAxis& axis = input->GetAxes()[0];
    EXPECT_EQ(axis.GetButton(3), 'x');
    EXPECT_EQ(dialog.lists[kConfigInputListControl].cells[std::make_pair(1, 2)], "x");
    // All four buttons are written, not just the changed one. The unused button 2 is stored as an
    // empty name, which the "?" fallback tells apart from a missing preference.
    const std::vector<std::string> stored = {"d", "a", "", "x"};
    for (int32_t b = 0; b < 4; ++b)
        EXPECT_EQ(RegistryPreferences::GetString(InputBindingPreferenceName("Horizontal", b), "?").c_str(),
                  stored[size_t(b)]);
}

TEST_F(StartupConfigDialogTest, JoystickCapturePollsUntilAnAxisMovesOrEscape)
{
    AddAxis("Steer", kAxisController);
    RecordingConfigDialog& dialog = Open();
    int passes = 0;
    // On pass two the axis is at 0.3, too little to count as moved. On pass four it is at -0.9,
    // which is accepted, so the direction does not matter. Three waits precede the fourth pass.
    dialog.onCapturePass = [&]
    {
        ++passes;
        if (passes == 2)
            input->SetJoystickAxis(3, 5, 0.3f);
        if (passes == 4)
            input->SetJoystickAxis(3, 5, -0.9f);
    };
    dialog.DoubleClickCell(kConfigInputListControl, 0, 1);
    EXPECT_EQ(dialog.waits, (std::vector<int>{20, 20, 20}));
    const InputAxis& axis = input->GetAxes()[0];
    EXPECT_EQ(axis.axis, 5);
    EXPECT_EQ(axis.joystickNumber, 3);
    EXPECT_EQ(RegistryPreferences::GetString(InputBindingPreferenceName("Steer", kBindingJoystickAxis), "").c_str(),
              std::string("5"));
    EXPECT_EQ(RegistryPreferences::GetString(InputBindingPreferenceName("Steer", kBindingJoystickNumber), "").c_str(),
              std::string("3"));

    // Escape ends a capture without a result: nothing changes.
    input->SetJoystickAxis(3, 5, 0.0f);
    passes = 0;
    dialog.waits.clear();
    dialog.onCapturePass = [&]
    {
        if (++passes == 2)
            input->SetKeyState(27, true);
    };
    int32_t key = 0, axisNumber = 0, joystick = 0;
    // Calls the capture directly for row 0. The outputs start at 0, so the -1 values below show
    // that a cancelled capture writes them itself.
    EXPECT_FALSE(CaptureInputBinding(dialog, 0, key, axisNumber, joystick));
    EXPECT_EQ(axisNumber, -1);
    EXPECT_EQ(joystick, -1);
    EXPECT_EQ(dialog.waits, (std::vector<int>{20}));
}

TEST_F(StartupConfigDialogTest, StoredBindingsAreLoadedByKeyNameAndDecimalNumber)
{
    InputAxis& jump = AddAxis("Jump", kAxisKeyOrButton, 'j', 0);
    (void)jump;
    AddAxis("Steer", kAxisController).axis = 1;
    RegistryPreferences::SetString(InputBindingPreferenceName("Jump", kBindingPositive), "space");
    // A name that matches no key results in code 0, no key, and does not disturb the positive
    // button loaded beside it.
    RegistryPreferences::SetString(InputBindingPreferenceName("Jump", kBindingAltPositive), "no such key");
    // Text with anything after the digits is rejected as a whole and not read as 4, so the axis
    // keeps its 1. The joystick number is judged separately and still loads.
    RegistryPreferences::SetString(InputBindingPreferenceName("Steer", kBindingJoystickAxis), "4x");
    RegistryPreferences::SetString(InputBindingPreferenceName("Steer", kBindingJoystickNumber), "2");
    LoadInputBindingPreferences();
    // Fetched again from the manager, since adding the second axis may have moved the vector's
    // storage.
    const InputAxis& loadedJump = input->GetAxes()[0];
    EXPECT_EQ(loadedJump.GetButton(0), GetKeyCodeFromName("space"));
    EXPECT_EQ(loadedJump.GetButton(2), 0);
    const InputAxis& steer = input->GetAxes()[1];
    EXPECT_EQ(steer.axis, 1);
    EXPECT_EQ(steer.joystickNumber, 2);
}
