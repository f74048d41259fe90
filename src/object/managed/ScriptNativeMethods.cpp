/*
 * Passes native functions to the script runtime, singly or as a family of parallel tables, and
 * holds the pending managed raise of each thread. A family has to be Set before Register, which
 * otherwise walks the empty tables and registers nothing.
 */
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

const char* const NativeMethodFamily::kNoNames[] = {nullptr};
const void* const NativeMethodFamily::kNoFunctions[] = {nullptr};

void NativeMethodFamily::Set(const char* const* names, const void* const* functions)
{
    // One table without the other counts as none, so Register can index both with the same number.
    const bool complete = names != nullptr && functions != nullptr;
    m_Names = complete ? names : kNoNames;
    m_Functions = complete ? functions : kNoFunctions;
}

void NativeMethodFamily::Register() const
{
    for (int i = 0; m_Names[i] != nullptr; ++i)
        RegisterNativeMethod(m_Names[i], m_Functions[i]);
}
