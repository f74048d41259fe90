/*
 * Runs one managed static method whenever the frame hook slot is called. The method handle is
 * looked up on first use and kept in a global record, which the script reload callbacks empty and
 * fill again. A call that finds the handle null does nothing, so the hook may stay installed while
 * scripts are unloaded. The record has no lock, so lookups and reloads must not overlap.
 */
#include "app/transport/TransportFrameHook.h"

#include "app/FrameHooks.h"
#include "app/transport/TransportConfig.h"
#include "core/memory/NewTagged.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptManagerImages.h"

namespace transport_frame_hook_detail
{
struct TransportDispatchMethod
{
    ScriptMethodRef method;
};

TransportDispatchMethod* g_Dispatch = nullptr;

void LookUpDispatch()
{
    if (g_Dispatch)
        g_Dispatch->method = FindScriptMethodByPathQuiet(kEngineAssemblyFileName, kTransportDispatchNamespace,
                                                         kTransportDispatchClass, kTransportDispatchMethod);
}

void DropDispatch()
{
    if (g_Dispatch)
        g_Dispatch->method = ScriptMethodRef();
}

TransportDispatchMethod& Dispatch()
{
    if (!g_Dispatch)
    {
        g_Dispatch = NewTagged<TransportDispatchMethod>(kTransportCategory);
        // Handles of one script load do not survive a reload.
        RegisterScriptReloadCallbacks(&LookUpDispatch, &DropDispatch);
        // The callbacks serve later reloads; scripts that are loaded already need this first
        // lookup.
        LookUpDispatch();
    }
    return *g_Dispatch;
}
} // namespace transport_frame_hook_detail

ScriptMethodRef GetTransportDispatchMethod()
{
    return transport_frame_hook_detail::Dispatch().method;
}

void TransportFrameHook()
{
    const ScriptMethodRef method = GetTransportDispatchMethod();
    if (method.IsNull())
        return;
    ScriptCallContext call(method);
    call.Invoke();
}

void InstallTransportFrameHook()
{
    SetFrameHook(kTransportFrameHookSlot, &TransportFrameHook);
}

void RemoveTransportFrameHook()
{
    SetFrameHook(kTransportFrameHookSlot, nullptr);
}
