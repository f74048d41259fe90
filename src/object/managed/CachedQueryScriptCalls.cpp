// The managed half of the cached query result's listeners: delegates held by
// strong handles and called with the answer through a script call that logs
// what it raised.
#include "object/managed/CachedQueryScriptCalls.h"

#include "core/threads/CachedQueryResult.h"
#include "core/threads/StartupCallbackTable.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptHandles.h"

namespace
{
ScriptHandle HoldDelegate(ScriptObject* delegate)
{
    return NewStrongScriptHandle(delegate);
}

void DeliverAndRelease(ScriptHandle handle, const char* firstText, bool flag, const char* secondText)
{
    if (ScriptObject* delegate = GetScriptHandleTarget(handle))
    {
        ScriptCallContext call = ScriptCallContext::ForObjectMethod(delegate, "Invoke");
        call.PushString(firstText);
        call.PushBool(flag);
        call.PushString(secondText);
        call.Invoke();
    }
    FreeScriptHandle(handle);
}

void InstallAtStartup(void*)
{
    InstallCachedQueryScriptCalls();
}

// The record's managed listeners hold handles of the runtime: it goes at shutdown.
void ReleaseAtShutdown(void*)
{
    DestroyCachedQueryResult();
}

struct StartupRegistration
{
    StartupRegistration() { RegisterStartupCallback(&InstallAtStartup, &ReleaseAtShutdown, 0, nullptr); }
} s_StartupRegistration;
} // namespace

void InstallCachedQueryScriptCalls()
{
    CachedQueryScriptHooks& hooks = GetCachedQueryScriptHooks();
    hooks.holdDelegate = &HoldDelegate;
    hooks.deliverAndRelease = &DeliverAndRelease;
}
