#include "shell/QuitSequence.h"

#include "app/DeferredRelease.h"
#include "app/FatalError.h"
#include "app/GlobalJobQueue.h"
#include "app/JobSystem.h"
#include "app/LogOutput.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "app/PluginInterfaceRegistry.h"
#include "app/ShellServices.h"
#include "resources/objects/ObjectDestruction.h"
#include "resources/objects/ObjectUnloading.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/containers/StaticStringTable.h"
#include "core/memory/MemoryManager.h"
#include "core/threads/EventQueue.h"
#include "core/threads/StartupCallbackTable.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "input/InputManager.h"
#include "multiplayer/NetworkManager.h"
#include "network/WebRequestHandle.h"
#include "object/ComponentUpdateList.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "input/backend/ControllerNameTable.h"
#include "input/backend/PlatformInput.h"
#include "resources/AsyncLoader.h"
#include "resources/BuiltinResources.h"
#include "object/managed/ScriptHelperService.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "object/serialize/ObjectStore.h"
#include "shell/ProgramEntry.h"
#include "object/types/TypeRegistry.h"

MessageDescriptor kApplicationQuitMessage = {"ApplicationQuit", 0, kNoMessageId, nullptr, kMessageDefaultHandled};

namespace {

struct QuitMessageAtStartup
{
    QuitMessageAtStartup() { AddMessageDescriptor(&kApplicationQuitMessage); }
} s_QuitMessageAtStartup;

void SetApplicationStateQuietly(int32_t state)
{
    if (GetShutdownHooks().setApplicationStateQuietly)
        GetShutdownHooks().setApplicationStateQuietly(state);
}

void Call(void (*hook)())
{
    if (hook)
        hook();
}

// The network managers of slots 13 and 14 are told of the quit; each closes
// its own connections.
void NotifyNetworkManagersOfQuit()
{
    if (NetworkManager* manager = GetNetworkManager())
        manager->OnQuit();
    if (SecondaryNetworkManager* registry = GetSecondaryNetworkManager())
        registry->OnQuit();
}

} // namespace

bool PrepareQuit(bool forced)
{
    // Start-up ended before the settings were loaded: nothing to ask or stop.
    if (!GetApplicationSettings())
        return true;
    InputManager* input = GetInputManager();
    if (input)
        input->SetQuitRequested(true);
    MessageData data;
    SendMessageToAllEntities(kApplicationQuitMessage, data);
    // Handlers run script code, which may have destroyed the input manager.
    input = GetInputManager();
    if (!forced && input && !input->IsQuitting() && !input->IsQuitRequested())
        return false;

    AudioModuleControl::Stop();
    NotifyNetworkManagersOfQuit();
    Call(GetShutdownHooks().releaseScreenForQuit);
    // A first scene still held back behind the splash is the shell's to let go.
    ShellState& shell = GetShellState();
    if (shell.firstSceneLoad)
    {
        auto* load = static_cast<AsyncOperation*>(shell.firstSceneLoad);
        load->SetCompletionAllowed(true);
        load->Release();
        shell.firstSceneLoad = nullptr;
    }
    StopAsyncLoader();
    DestroySceneEntities();
    return true;
}

bool RequestQuit(bool forced)
{
    SetApplicationStateQuietly(kQuittingApplicationState);
    if (!PrepareQuit(forced))
    {
        SetApplicationStateQuietly(0);
        return false;
    }
    GetEventCallbackLists().lists[kQuittingEventList].Invoke();
    // The package jobs hand their loads to the loader when they finish: they
    // stop (the running ones ending first) before the loader goes.
    if (JobSystem* jobs = FindJobSystem())
        jobs->Stop();
    DestroyAsyncLoader();
    ShutdownCoreModules();
    ShutdownScriptRuntime();
    ShutdownDefaultJobQueue();
    DestroyPlatformInput();
    // The registered controller names go with the back end that numbered them.
    DestroyControllerNameTable();
    DestroyObjectStore();
    // Every download is gone by now: the ring lets go of what it still holds.
    DestroyWebRequestList();
    return true;
}

void ShutdownCoreModules()
{
    // Nothing the device still holds may refer to an object destroyed below.
    Call(GetShutdownHooks().finishGraphicsDevice);
    DestroyAllObjects();
    DestroyComponentUpdateLists();
    GetMessageRegistry().Clear();
    if (TypeRegistry* registry = GetTypeRegistry())
        registry->CallCleanupHooks();
    ModuleCallbacks* modules = GetModuleCallbacks();
    modules->InitOnce();
    modules->destroyInterfaces.Invoke();
    Call(GetShutdownHooks().releaseRenderData);
    // What building the graphics and managers made: the shader tables, the
    // built-in resources, then the render settings (the global shader state),
    // which the resources' own release may still read.
    if (TakeGraphicsAndManagersDone())
    {
        Call(GetShutdownHooks().releaseGraphicsResources);
        if (BuiltinResourceTable* builtins = GetBuiltinResourceTable())
            builtins->DestroyResources();
        DestroyBuiltinResourceTable();
        Call(GetStartupHooks().destroyShaderGlobalState);
    }
    // Every object handed to the thread is deleted before it ends.
    StopDeferredReleaseThread();
    DestroyScriptHelperService();
    if (JobSystem* jobs = FindJobSystem())
        jobs->Stop();
    // The input back end keeps its per-frame state inside its own object,
    // which goes with the back end after the script runtime.
    Call(GetShutdownHooks().destroyScreenManager);
}

void ShutdownEngine()
{
    ShellState& shell = GetShellState();
    if (shell.engineShutDown)
        return;
    if (!shell.quitAccepted)
    {
        shell.running = false;
        if (RequestQuit(false))
            shell.quitAccepted = true;
        else
            shell.running = true;
    }
    // The process is ending: the device goes even when the quit was refused.
    Call(GetShutdownHooks().destroyGraphicsDevice);
    // Every mesh and renderer that held a vertex format is gone by now.
    VertexFormatCache::Destroy();
    shell.engineShutDown = true;
    shell.running = false;
}

void ShutdownCoreServices()
{
    ShellState& shell = GetShellState();
    if (!shell.coreServicesStarted)
        return;
    shell.coreServicesStarted = false;
    // Services registered through the start-up table go first, newest first,
    // while the memory manager and the queues they may use still exist.
    RunStartupCleanups();
    DestroyFileReadService();
    DestroyFileSystem();
    // Every thread that could post has been joined by now.
    DestroyEventQueue();
    DestroyLoggedOnceSet();
    DestroyStaticStringTable();
    DestroyPluginInterfaceRegistry();
    DestroyLogListeners();
    MemoryManager* memory = GetMemoryManager();
    memory->FrameEnd(true);
    // From here on every request is served by the initial heap again.
    memory->ThreadExit();
}
