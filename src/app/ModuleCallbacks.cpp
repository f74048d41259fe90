#include "app/ModuleCallbacks.h"

#include "core/threads/StartupCallbackTable.h"

ModuleCallbacks* GetModuleCallbacks()
{
    static ModuleCallbacks callbacks;
    return &callbacks;
}

void RegisterAllModules()
{
}

int32_t ModuleCallbacks::InitOnce()
{
    if (done)
        return 0;
    RegisterAllModules();
    // Start-up records that the initialisers added run now.
    RunStartupCallbacks();
    modulesRegistered.Invoke1(this);
    done = true;
    return 0;
}
