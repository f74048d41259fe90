#include "app/ProgramEntry.h"

#include "app/LogOutput.h"
#include "core/memory/Allocation.h"
#include "core/threads/StartupCallbackTable.h"
#include "core/threads/ThreadIdentity.h"

ShellState& GetShellState()
{
    static ShellState state;
    return state;
}

void StartCoreServices()
{
    ShellState& shell = GetShellState();
    if (shell.coreServicesStarted)
        return;
    SetMainThreadId(CurrentThreadId());
    shell.coreServicesStarted = true;
    InitMemoryManager();
    InstallLogOutput();
    RunStartupCallbacks();
}
