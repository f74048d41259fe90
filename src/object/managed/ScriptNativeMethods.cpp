#include "object/managed/ScriptNativeMethods.h"

#include "core/script/ScriptRuntimeApi.h"

void RegisterNativeMethod(const char* methodName, const void* function)
{
    GetScriptRuntimeApi().RegisterNativeMethod(methodName, function);
}

void RegisterLeafNativeMethod(const char* methodName, const void* function)
{
    GetScriptRuntimeApi().RegisterLeafNativeMethod(methodName, function);
}

ScriptRaise& PendingScriptRaise()
{
    static thread_local ScriptRaise s_Pending;
    return s_Pending;
}
