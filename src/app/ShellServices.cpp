/*
 * Holds the state that the shell shares with lower layers and finds the folder with the program's
 * data. The function tables start out empty and are returned by reference for their layers to
 * fill. The data folder is searched for on first use and then kept in ShellState, where the script
 * folder lookup also gets it.
 */
#include "app/ShellServices.h"

#include "app/LogOutput.h"
#include "core/memory/NewTagged.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/FileConveniences.h"
#include "files/FileSystem.h"

namespace {

constexpr MemoryCategory kShellCategory = MemoryCategory(66);

int32_t s_RequestedDeviceType = -1;
StartupHooks s_StartupHooks;
ShutdownHooks s_ShutdownHooks;
SceneSwitchServices s_SceneSwitchServices;

void KeepDataFolder(const String& folder)
{
    // The first call allocates the string and later calls overwrite it in place, so the pointer in
    // ShellState stays the same until the override is cleared.
    ShellState& shell = GetShellState();
    if (!shell.dataFolder)
        shell.dataFolder = NewTagged<String>(kShellCategory);
    *shell.dataFolder = folder;
}

} // namespace

ShellState& GetShellState()
{
    // Built on the first call, so static initialisers in other modules can already use it.
    static ShellState state;
    return state;
}

void TellWindowlessRunGoesOnWithout(const char* what)
{
    ShellState& shell = GetShellState();
    if (!shell.windowless || shell.loadFailureTold)
        return;
    shell.loadFailureTold = true;
    TellUser(FormatString("%s could not be loaded: this window-less run keeps running until it is closed (SIGTERM "
                          "or Ctrl+C) or a script that reads -quit-after-frames ends it.",
                          what)
                 .c_str());
}

StartupHooks& GetStartupHooks()
{
    return s_StartupHooks;
}

int32_t GetRequestedGraphicsDeviceType()
{
    return s_RequestedDeviceType;
}

void SetRequestedGraphicsDeviceType(int32_t type)
{
    s_RequestedDeviceType = type;
}

String FindDataFolder()
{
    return FindDataFolderFrom(GetExecutablePath(), GetApplicationFolder());
}

String FindDataFolderFrom(const String& executable, const String& applicationFolder)
{
    // For "/opt/game/player.x64" in "/opt/game" the order is "/opt/game/player_Data",
    // "/opt/game/GannetData", "/opt/game/Data".
    const String candidates[3] = {
        PathWithoutExtension(executable) + kDataFolderSuffix,
        JoinPath(applicationFolder, String(kFirstDataFolderName)),
        JoinPath(applicationFolder, String(kSecondDataFolderName)),
    };
    for (const String& candidate : candidates)
    {
        if (DataFolderHasContent(candidate))
            return candidate;
    }
    return String();
}

bool DataFolderHasContent(const String& folder)
{
    // Either file is enough, so a folder with only the archive also qualifies.
    return FileExists(JoinPath(folder, String(kGlobalSettingsFileName)).c_str()) ||
           FileExists(JoinPath(folder, String(kDataSubfolderName)).c_str());
}

String GetDataFolder()
{
    ShellState& shell = GetShellState();
    // An empty result is kept too: after a failed search the pointer is set, and the disk is not
    // searched again.
    if (!shell.dataFolder)
        KeepDataFolder(FindDataFolder());
    return *shell.dataFolder;
}

void OverrideDataFolderForTesting(const String& folder)
{
    ShellState& shell = GetShellState();
    if (folder.empty())
    {
        // Clearing the pointer as well makes the next GetDataFolder search again.
        DeleteTagged(shell.dataFolder, kShellCategory);
        shell.dataFolder = nullptr;
        return;
    }
    KeepDataFolder(folder);
}

String GetScriptRuntimeFolder()
{
    const String folder = JoinPath(GetDataFolder(), String(kScriptCodeFolderName));
    const String nested = JoinPath(folder, String(kScriptCodeNestedFolderName));
    // Only the nested folder is checked; the outer one is returned even when it does not exist.
    return DirectoryExists(nested.c_str()) ? nested : folder;
}

ShutdownHooks& GetShutdownHooks()
{
    return s_ShutdownHooks;
}

ApplicationStateControl& GetApplicationStateControl()
{
    static ApplicationStateControl services;
    return services;
}

SceneSwitchServices& GetSceneSwitchServices()
{
    return s_SceneSwitchServices;
}
