/*
 * Carries the shell through start-up and shutdown: core services, class registration, global
 * settings, global managers, post-init hooks and finally teardown. The steps share state through
 * process-wide objects rather than through arguments. StartEngine and InitEngineAfterWindow both
 * read the global settings file from the data folder, and each invokes its event list only when
 * its load succeeds.
 */
#include "app/ProgramEntry.h"

#include "app/ComponentCreation.h"
#include "app/FatalError.h"
#include "app/LogOutput.h"
#include "app/ModuleCallbacks.h"
#include "app/ObjectUnloading.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "core/threads/StartupCallbackTable.h"
#include "core/threads/ThreadIdentity.h"
#include "files/FileSystem.h"
#include "object/ManagerLoading.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/RegisterAllTypes.h"
#include "object/TypeRegistry.h"
#include "serialize/ObjectStore.h"

// Event lists of start-up.
constexpr int kGlobalSettingsLoadedList = 10;
constexpr int kGlobalManagersReadyList = 13;
// Source line of the message about a missing global settings file.
constexpr int kMissingGlobalSettingsLine = 410;

ShellState& GetShellState()
{
    static ShellState state;
    return state;
}

void StartCoreServices()
{
    ShellState& shell = GetShellState();
    // The flag is set before the remaining steps run, so a nested call from a start-up callback
    // returns here.
    if (shell.coreServicesStarted)
        return;
    SetMainThreadId(CurrentThreadId());
    shell.coreServicesStarted = true;
    InitMemoryManager();
    InstallLogOutput();
    RunStartupCallbacks();
}

bool InitCoreModules()
{
    SetMainThreadId(CurrentThreadId());
    // Classes must all be registered before numbering; the init hooks may rely
    // on class indices.
    RegisterAllTypes();
    TypeRegistry* registry = GetTypeRegistry();
    if (registry)
        registry->BuildIdTables();
    // Message ids before the init hooks, which register handlers.
    GetMessageRegistry().Init(registry, SceneObject::GetClassTypeInfo());
    InitManagerSlotTypes();
    InstallComponentCreation();
    if (registry)
        registry->CallInitHooks();
    // The modules' interfaces, once every class is registered and initialised.
    GetModuleCallbacks()->createInterfaces.Invoke();
    return true;
}

bool StartEngine(const String& dataFolder)
{
    // A store that already exists is kept, so a repeated call does not replace it.
    if (!GetObjectStore())
        CreateObjectStore();
    const String path = JoinPath(dataFolder, String(kGlobalSettingsFileName));
    // Tested apart from the load so that a missing file gets its own message; this path adds no
    // fatal error text, unlike a failed load.
    if (!FileExists(path.c_str()))
    {
        LogMessage(FormatString("The global settings file %s does not exist.", path.c_str()).c_str(), 0, "",
                   kMissingGlobalSettingsLine, 1);
        return false;
    }
    // The returned text doubles as the status: empty means success.
    const String error = LoadGlobalSettingsFile(path.c_str());
    if (!error.empty())
    {
        // Passing the text through "%s" keeps a percent sign in it, such as one from a path, from
        // being read as a format directive.
        AppendFatalErrorText("%s", error.c_str());
        LogFormat("%s\n", error.c_str());
        return false;
    }
    GetEventCallbackLists().lists[kGlobalSettingsLoadedList].Invoke();
    return true;
}

bool InitEngineAfterWindow(const String& dataFolder)
{
    const String globals = JoinPath(dataFolder, String(kGlobalSettingsFileName));
    const String list = JoinPath(dataFolder, String(kPreloadListFileName));
    // Takes the same settings file as StartEngine, now together with the preload list. An error
    // here is logged but not added to the fatal text.
    const String error = LoadGlobalManagers(globals.c_str(), list.c_str(), 0xFFFFFFFFu);
    if (!error.empty())
    {
        LogFormat("%s\n", error.c_str());
        return false;
    }
    GetEventCallbackLists().lists[kGlobalManagersReadyList].Invoke();
    return true;
}

void InitGraphicsAndManagers()
{
    if (TypeRegistry* registry = GetTypeRegistry())
        registry->CallPostInitHooks();
    // Built after the post-init hooks, so a handler that one of them registers is already present.
    GetMessageRegistry().BuildHandlerBits();
}

void ShutdownCoreModules()
{
    // Objects go first, while the interfaces and classes they may use still exist. The rest
    // reverses InitCoreModules, which runs the init hooks and then creates the interfaces: here
    // the interfaces are destroyed before the cleanup hooks run.
    DestroyAllObjects();
    ModuleCallbacks* modules = GetModuleCallbacks();
    modules->InitOnce();
    modules->destroyInterfaces.Invoke();
    if (TypeRegistry* registry = GetTypeRegistry())
        registry->CallCleanupHooks();
}
