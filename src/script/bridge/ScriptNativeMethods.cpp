/*
 * Passes native method registration on to the runtime API and keeps one pending raise per thread,
 * so threads never see each other's.
 */
#include "script/bridge/ScriptNativeMethods.h"

#include "script/bridge/ScriptRuntimeApi.h"

void RegisterNativeMethod(const char* methodName, const void* function)
{
    GetScriptRuntimeApi().RegisterNativeMethod(methodName, function);
}

ScriptRaise& PendingScriptRaise()
{
    static thread_local ScriptRaise s_Pending;
    return s_Pending;
}
