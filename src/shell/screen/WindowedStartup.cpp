#include "shell/screen/WindowedStartup.h"

#include "shell/screen/StartupConfigDialog.h"

#include "app/CommandLineOptions.h"
#include "app/FatalError.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "bindings/CursorLogDisplayBindings.h"
#include "core/containers/String.h"
#include "app/quality/QualityLevels.h"
#include "gfx/textures/DisplayManager.h"
#include "input/backend/PlatformInput.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/MonitorTable.h"
#include "platform/windows/WindowMessages.h"
#include "shell/MainLoop.h"
#include "shell/MainWindow.h"
#include "shell/ProgramEntry.h"
#include "shell/screen/Monitors.h"
#include "shell/screen/WindowsScreenManager.h"

namespace
{

constexpr int32_t kShiftKey = 16;
constexpr int32_t kControlKey = 17;
constexpr int32_t kAltKey = 18;
constexpr int32_t kDialogCancel = 2;

int32_t CurrentQualityLevel()
{
    const QualityLevels* levels = GetQualityLevels();
    return levels ? levels->GetCurrentLevelIndex() : 0;
}

void SetPreferenceWhereMissing(const char* name, int32_t value)
{
    if (!RegistryPreferences::HasKey(name))
        RegistryPreferences::SetInt(name, value);
}

bool IsKeyHeld(int32_t key)
{
    return (GetSystemKeyState(key) & 0x8000) != 0;
}

// The settings' start size; or, for desktopSize, the desktop's size when the
// settings ask for it and the screen manager knows it (the sizes given stay
// otherwise).
void StartSize(const ApplicationSettings* settings, bool desktopSize, int32_t& width, int32_t& height)
{
    if (!desktopSize)
    {
        width = settings ? settings->startWidth : 1024;
        height = settings ? settings->startHeight : 768;
    }
    const DisplayManager* screen = GetDisplayManager();
    if (!desktopSize || !settings || !settings->startAtDesktopSize || !screen)
        return;
    Resolution current;
    screen->QueryCurrentResolution(current);
    if (current.width > 0 && current.height > 0)
    {
        width = current.width;
        height = current.height;
    }
}

} // namespace

void CreatePlayerMainWindow()
{
    // A windowed run without a display would have an invisible window that
    // nothing can close (or fail on its first display mode): the start-up
    // stops and says why.
    if (!GetShellState().windowless && !OpenWindowDisplay())
    {
        AppendFatalErrorText("No window can be opened: %s. The -no-window option runs the player without a display.",
                             DescribeMissingWindowDisplay());
        ShowFatalErrorAndExit("The player's window could not be opened.");
    }
    RegisterMainWindowClass(kMainWindowClassName, MainWindowProc, kMainWindowClassStyle);
    CreateMainWindow();
}

bool RunStartupConfigDialog()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    const int32_t mode = settings ? settings->configDialogMode : 0;
    const bool asked = IsKeyHeld(kShiftKey) || IsKeyHeld(kControlKey) || IsKeyHeld(kAltKey) ||
                       HasCommandLineOption(kOptionShowConfigDialog);
    if (mode != 1 && !(mode == 2 && asked))
        return true;
    // The dialog starts from the stored choices: what is missing is seeded.
    if (!RegistryPreferences::HasKey(kScreenWidthPreference) || !RegistryPreferences::HasKey(kScreenHeightPreference))
    {
        int32_t width = 0, height = 0;
        StartSize(settings, false, width, height);
        StartSize(settings, true, width, height);
        SetPreferenceWhereMissing(kScreenWidthPreference, width);
        SetPreferenceWhereMissing(kScreenHeightPreference, height);
    }
    SetPreferenceWhereMissing(kFullScreenPreference, settings->startFullScreen ? 1 : 0);
    SetPreferenceWhereMissing(kQualityPreference, CurrentQualityLevel());
    SetPreferenceWhereMissing(kMonitorPreference, GetPrimaryMonitorIndex());
    return RunConfigurationDialog() != kDialogCancel;
}

bool InitScreenFromPreferences()
{
    // The stored quality level becomes the current one before the screen is set up.
    if (QualityLevels* levels = GetQualityLevels())
        levels->WakeAfterLoad(0);
    const ApplicationSettings* settings = GetApplicationSettings();
    const bool fullScreen =
        RegistryPreferences::GetInt(kFullScreenPreference, settings && settings->startFullScreen ? 1 : 0) != 0;
    int32_t width = 0, height = 0;
    StartSize(settings, false, width, height);
    width = RegistryPreferences::GetInt(kScreenWidthPreference, width);
    height = RegistryPreferences::GetInt(kScreenHeightPreference, height);
    // A full-screen start whose sizes were not both stored takes the desktop's.
    if (fullScreen &&
        !(RegistryPreferences::HasKey(kScreenWidthPreference) && RegistryPreferences::HasKey(kScreenHeightPreference)))
        StartSize(settings, true, width, height);
    DisplayManager* screen = GetDisplayManager();
    if (!screen)
        return false;
    const bool ok = screen->SetResolution(width, height, fullScreen, 0);
    screen->SetCursorLockMode(screen->GetCursorLockMode());
    return ok;
}

bool PrepareWindowedRun()
{
    ShellState& shell = GetShellState();
    if (!RunStartupConfigDialog())
        return false;

    const CommandLineStartupOptions& options = GetCommandLineStartupOptions();
    const int32_t monitor = RegistryPreferences::GetInt(kMonitorPreference, options.monitor);
    if (const MonitorRecord* record = GetMonitorInfo(monitor))
        PlaceWindow(shell.mainWindow, record->left, record->top, 0, 0, kMonitorPlacementFlags);

    // The command line wins over the stored choices by replacing them.
    if (options.screenWidth > 0)
        RegistryPreferences::SetInt(kScreenWidthPreference, options.screenWidth);
    if (options.screenHeight > 0)
        RegistryPreferences::SetInt(kScreenHeightPreference, options.screenHeight);
    if (options.qualityLevel >= 0)
        RegistryPreferences::SetInt(kQualityPreference, options.qualityLevel);
    if (options.fullScreen >= 0)
        RegistryPreferences::SetInt(kFullScreenPreference, options.fullScreen);

    if (HasPlatformInput())
        RebindInputWindow(shell.mainWindow);
    else
        CreatePlatformInput(shell.mainWindow);
    PublishDisplayList();

    if (!InitScreenFromPreferences())
    {
        AppendFatalErrorText("The screen could not be set up from the stored preferences.");
        ShowFatalErrorAndExit("The screen could not be set up.");
    }
    const DisplayManager* screen = GetDisplayManager();
    SetInputWindow(shell.mainWindow, screen && screen->IsFullScreen());
    RegisterTouchWindow(shell.mainWindow);
    return true;
}
