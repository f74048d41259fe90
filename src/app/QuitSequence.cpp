#include "app/QuitSequence.h"

#include "app/LogOutput.h"
#include "app/ProgramEntry.h"
#include "core/memory/MemoryManager.h"

void ShutdownCoreServices()
{
    ShellState& shell = GetShellState();
    if (!shell.coreServicesStarted)
        return;
    shell.coreServicesStarted = false;
    DestroyLogListeners();
    MemoryManager* memory = GetMemoryManager();
    memory->FrameEnd(true);
    // From here on every request is served by the initial heap again.
    memory->ThreadExit();
}
