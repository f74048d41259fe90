#pragma once

#include "object/managed/ScriptExceptions.h"

// Native methods: functions that managed code calls by a managed method name.

// Hands one (managed method name, native function) pair to the runtime; later
// managed calls of that method run the function. Script bindings pass the
// function through ScriptNativeMethod, so that its raises reach the managed
// caller safely.
void RegisterNativeMethod(const char* methodName, const void* function);
// The same for a function that returns at once, never waits on anything that
// may run managed code, never calls into it and never makes managed objects:
// the runtime may then call it without leaving its managed state.
void RegisterLeafNativeMethod(const char* methodName, const void* function);

// A family of native methods that a module registers from tables handed to it
// at start-up: parallel tables of managed names and functions ending in a null
// name. Empty until set; setting either table null empties it again.
class NativeMethodFamily
{
public:
    void Set(const char* const* names, const void* const* functions);
    // RegisterNativeMethod for every pair, in table order.
    void Register() const;

private:
    static const char* const kNoNames[];
    static const void* const kNoFunctions[];
    const char* const* m_Names = kNoNames;
    const void* const* m_Functions = kNoFunctions;
};

// Where a native method's thunk keeps the raise it caught until the runtime
// raises it; one per thread.
ScriptRaise& PendingScriptRaise();

template <auto Function>
struct ScriptNativeThunk;

template <class Result, class... Arguments, Result (*Function)(Arguments...)>
struct ScriptNativeThunk<Function>
{
    static Result Call(Arguments... arguments)
    {
        try
        {
            return Function(arguments...);
        }
        catch (const ScriptRaise& raise)
        {
            // Copied out so that the C++ exception is finished before the
            // runtime takes over: it may never come back to end the catch.
            // Kept off the stack, which every call of the thunk would pay for.
            PendingScriptRaise() = raise;
        }
        RaiseInManagedCaller(PendingScriptRaise());
    }
};

// The function every native method is registered with: Function run inside
// its raise-catching thunk.
template <auto Function>
const void* ScriptNativeMethod()
{
    return reinterpret_cast<const void*>(&ScriptNativeThunk<Function>::Call);
}
