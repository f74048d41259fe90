#include "app/QuitSequence.h"

#include "app/FatalError.h"
#include "app/LogOutput.h"
#include "app/PluginInterfaceRegistry.h"
#include "app/ProgramEntry.h"
#include "core/containers/StaticStringTable.h"
#include "core/memory/MemoryManager.h"
#include "core/threads/EventQueue.h"
#include "core/threads/StartupCallbackTable.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"

bool RequestQuit(bool)
{
    // Nothing asks the project's entities yet, so every request is accepted;
    // the teardown itself still happens at the end of the player's run.
    return true;
}

void ShutdownEngine()
{
    ShellState& shell = GetShellState();
    if (shell.engineShutDown)
        return;
    shell.engineShutDown = true;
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
    // Every thread that could post has been joined by now.
    DestroyEventQueue();
    DestroyLoggedOnceSet();
    DestroyStaticStringTable();
    DestroyFileReadService();
    DestroyFileSystem();
    DestroyPluginInterfaceRegistry();
    DestroyLogListeners();
    MemoryManager* memory = GetMemoryManager();
    memory->FrameEnd(true);
    // From here on every request is served by the initial heap again.
    memory->ThreadExit();
}
