#include "app/QuitSequence.h"

#include "app/PluginInterfaceRegistry.h"
#include "app/ProgramEntry.h"
#include "core/memory/MemoryManager.h"
#include "core/threads/EventQueue.h"

void ShutdownCoreServices()
{
    ShellState& shell = GetShellState();
    if (!shell.coreServicesStarted)
        return;
    shell.coreServicesStarted = false;
    // Every thread that could post has been joined by now.
    DestroyEventQueue();
    DestroyPluginInterfaceRegistry();
    MemoryManager* memory = GetMemoryManager();
    memory->FrameEnd(true);
    // From here on every request is served by the initial heap again.
    memory->ThreadExit();
}
