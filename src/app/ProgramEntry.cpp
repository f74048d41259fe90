#include "app/ProgramEntry.h"

#include "app/ComponentCreation.h"
#include "app/LogOutput.h"
#include "core/memory/Allocation.h"
#include "core/threads/StartupCallbackTable.h"
#include "core/threads/ThreadIdentity.h"
#include "object/MessageRegistry.h"
#include "object/RegisterAllTypes.h"
#include "object/TypeRegistry.h"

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
    InstallComponentCreation();
    if (registry)
        registry->CallInitHooks();
    return true;
}

void InitGraphicsAndManagers()
{
    if (TypeRegistry* registry = GetTypeRegistry())
        registry->CallPostInitHooks();
    GetMessageRegistry().BuildHandlerBits();
}
