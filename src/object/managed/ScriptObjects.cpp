/*
 * Makes managed objects from native code in two steps: allocation in the current domain, then a
 * run of the parameterless constructor. Both constructing functions end up in
 * InvokeDefaultConstructor and differ in whether a managed exception is handed to the caller or
 * logged.
 */
#include "object/managed/ScriptObjects.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "object/managed/ScriptExceptionLog.h"
#include "core/script/ScriptRuntimeApi.h"

#include <cstring>

ScriptObject* NewScriptObject(ScriptClass* klass)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.NewObject(api.GetCurrentDomain(), klass);
}

ScriptObject* NewConstructedScriptObject(ScriptClass* klass, ScriptObject** exception)
{
    ScriptObject* object = NewScriptObject(klass);
    if (object)
        InvokeDefaultConstructor(object, exception);
    return object;
}

namespace
{

// Searches the class's own methods only, since constructors are not inherited; null when none
// fits.
ScriptMethod* FindDefaultConstructor(ScriptClass* klass)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    void* iterator = nullptr;
    while (ScriptMethod* method = api.EnumerateMethods(klass, &iterator))
    {
        ScriptSignature* signature = api.GetMethodSignature(method);
        if (!signature)
        {
            LogMessage(FormatString("The class %s has a method whose signature cannot be read: %s",
                                    api.GetClassName(klass), api.GetMethodName(method))
                           .c_str(),
                       0, "", kUnreadableConstructorLine, 1);
            // One unreadable signature does not end the search, as the wanted constructor may
            // still follow.
            continue;
        }
        if (std::strcmp(api.GetMethodName(method), kScriptConstructorName) == 0 &&
            api.GetParameterCount(signature) == 0)
            return method;
    }
    return nullptr;
}

} // namespace

// The exception pointer must not be null: it is written through when the class has no such
// constructor.
void InvokeDefaultConstructor(ScriptObject* object, ScriptObject** exception)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptMethod* constructor = FindDefaultConstructor(api.GetObjectClass(object));
    if (!constructor)
    {
        *exception = nullptr;
        return;
    }
    if (!api.GetCurrentThread())
    {
        LogMessage("A managed object cannot be constructed on a thread that is not attached to the script runtime.",
                   0, "", kConstructorOffThreadLine, 0x40001);
        return;
    }
    api.InvokeMethod(constructor, object, nullptr, exception);
}

ScriptObject* NewScriptObjectWithConstructor(ScriptClass* klass)
{
    ScriptObject* object = klass ? NewScriptObject(klass) : nullptr;
    // A null object passes through: nothing is run and null is returned.
    RunDefaultConstructor(object);
    return object;
}

void RunDefaultConstructor(ScriptObject* object)
{
    if (!object)
        return;
    // Has to start null: off an attached thread InvokeDefaultConstructor leaves it untouched, and
    // a stray value would be logged as an exception.
    ScriptObject* exception = nullptr;
    InvokeDefaultConstructor(object, &exception);
    if (exception)
        LogScriptException(exception, 0, nullptr);
}
