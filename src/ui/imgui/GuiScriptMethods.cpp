/*
 * Connects the native GUI code to its script methods through a table of replaceable functions. The
 * script methods and classes are looked up together on first need once the script runtime is
 * loaded, then cached until a reload empties the cache. The default functions push their
 * arguments, invoke the cached method and translate the result; where the runtime or the method is
 * absent, they do nothing or return a neutral answer. GUI code reaches them through
 * GetGuiScriptCalls, so replacing an entry there redirects the calls.
 */
#include "ui/imgui/GuiScriptMethods.h"

#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptRuntimeLoader.h"

#include <cstring>

namespace
{

constexpr const char* kGuiAssembly = kEngineAssemblyFileName;

ScriptMethodRef Find(const char* className, const char* method)
{
    return FindScriptMethodByPathQuiet(kGuiAssembly, kGuiScriptNamespace, className, method);
}

void LookUp()
{
    GuiScriptMethods& m = GetGuiScriptMethods();
    m.setDisplay = Find(kGuiUtilityClassName, "SetCurrentDisplay");
    m.windowCall = Find(kGuiUtilityClassName, "CallWindowFunction");
    m.utilityClass = FindScriptClassByPath(kGuiAssembly, kGuiScriptNamespace, kGuiUtilityClassName);
    m.behaviourClass = FindScriptClassByPath(kGuiAssembly, kGuiScriptNamespace, kGuiBehaviourClassName);
    m.displayMaskQuery = Find(kGuiUtilityClassName, "GetTargetDisplayMask");
    m.exceptionFilter = Find(kGuiUtilityClassName, "IsExitGuiException");
    m.beginCall = Find(kGuiUtilityClassName, "BeginGuiCall");
    m.endCall = Find(kGuiUtilityClassName, "EndGuiCall");
    m.layoutClass = FindScriptClassByPath(kGuiAssembly, kGuiScriptNamespace, kGuiLayoutClassName);
    m.skinClass = FindScriptClassByPath(kGuiAssembly, kGuiScriptNamespace, kGuiSkinClassName);
    // Set even if some lookups found nothing. A missing method is therefore not searched for on
    // each call, but only after ForgetGuiScriptMethods has emptied the table.
    m.looked = true;
}

bool RuntimeReady()
{
    return IsScriptRuntimeLoaded();
}

void DefaultSetDisplay(int32_t display)
{
    if (!RuntimeReady())
        return;
    const ScriptMethodRef method = EnsureGuiScriptMethods().setDisplay;
    if (method.method == nullptr)
        return;
    ScriptCallContext call(method);
    call.PushValue(display);
    call.Invoke();
}

void DefaultBeginCall(int32_t mode, int32_t instanceId, int32_t withLayout)
{
    if (!RuntimeReady())
        return;
    const ScriptMethodRef method = EnsureGuiScriptMethods().beginCall;
    if (method.method == nullptr)
        return;
    ScriptCallContext call(method);
    // Arguments are passed by position, so the order of the pushes has to match the script
    // method's parameters.
    call.PushValue(mode);
    call.PushValue(instanceId);
    call.PushValue(withLayout);
    call.Invoke();
}

void DefaultEndCall(int32_t withLayout)
{
    if (!RuntimeReady())
        return;
    const ScriptMethodRef method = EnsureGuiScriptMethods().endCall;
    if (method.method == nullptr)
        return;
    ScriptCallContext call(method);
    call.PushValue(withLayout);
    call.Invoke();
}

// Returns the exception the method threw. Null means either that it finished normally or that
// nothing could be run, and CallGuiMethod treats both as a normal end.
ScriptObject* DefaultInvokeGuiMethod(ScriptObject* target, ScriptMethod* method, bool hasThis, int32_t instanceId)
{
    if (!RuntimeReady() || method == nullptr)
        return nullptr;
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(target, ScriptMethodRef{method, hasThis});
    call.SetLogContext(instanceId);
    // The exception is handed to the filter rather than logged here.
    call.SetLogExceptions(false);
    ScriptObject* exception = nullptr;
    call.Invoke(&exception);
    return exception;
}

// Without a filter the answer is false, so CallGuiMethod logs the exception instead of dropping
// it.
bool DefaultAcceptException(ScriptObject* exception)
{
    if (!RuntimeReady())
        return false;
    const ScriptMethodRef method = EnsureGuiScriptMethods().exceptionFilter;
    if (method.method == nullptr)
        return false;
    ScriptCallContext call(method);
    call.PushObject(exception);
    call.SetLogExceptions(false);
    return call.InvokeBool();
}

void DefaultLogException(ScriptObject* exception, int32_t instanceId)
{
    LogScriptException(exception, instanceId, nullptr);
}

// Asks the script side for the display mask of a class. The caller's mask is written on success
// alone, so a default placed there beforehand survives a false answer.
bool DefaultQueryDisplayMask(ScriptClass* klass, int32_t& mask)
{
    if (!RuntimeReady() || klass == nullptr)
        return false;
    const ScriptMethodRef method = EnsureGuiScriptMethods().displayMaskQuery;
    if (method.method == nullptr)
        return false;
    ScriptCallContext call(method);
    call.PushObject(GetScriptTypeObject(klass));
    call.PushString(kGuiDisplayMaskMember);
    ScriptObject* exception = nullptr;
    call.SetLogExceptions(false);
    ScriptObject* result = call.Invoke(&exception);
    if (exception != nullptr || result == nullptr)
        return false;
    int32_t value = 0;
    // The result is a boxed object whose 32-bit value follows the runtime header. The script
    // method must return such an integer, as its type is not checked here.
    std::memcpy(&value, reinterpret_cast<const char*>(result) + kScriptObjectHeaderSize, sizeof value);
    mask = value;
    return true;
}

void DefaultNotifyMouseUsed()
{
    if (!RuntimeReady())
        return;
    // This method comes from the core class table rather than from the cache above, so it does not
    // depend on LookUp having run.
    const CoreScriptClassTable* table = PeekCoreScriptClasses();
    if (table == nullptr || table->GuiMouseUsedMethod.method == nullptr)
        return;
    ScriptCallContext call(table->GuiMouseUsedMethod);
    call.Invoke();
}

// As with DefaultInvokeGuiMethod, null stands both for a normal end and for a call that could not
// be made.
ScriptObject* DefaultInvokeWindowCall(ScriptObject* function, int32_t id, ScriptObject* skin, int32_t forceRect,
                                      float width, float height, ScriptObject* style)
{
    if (!RuntimeReady())
        return nullptr;
    const ScriptMethodRef method = EnsureGuiScriptMethods().windowCall;
    if (method.method == nullptr)
        return nullptr;
    ScriptCallContext call(method);
    call.PushObject(function);
    call.PushValue(id);
    call.PushObject(skin);
    call.PushValue(forceRect);
    call.PushFloat(width);
    call.PushFloat(height);
    call.PushObject(style);
    // The exception goes to the filter.
    call.SetLogExceptions(false);
    ScriptObject* exception = nullptr;
    call.Invoke(&exception);
    return exception;
}

GuiScriptCalls DefaultCalls()
{
    // Filled by position, so the order must follow the struct's members. DefaultSetDisplay and
    // DefaultEndCall have the same signature, and swapping them would compile without complaint.
    return GuiScriptCalls{&DefaultSetDisplay,       &DefaultBeginCall,       &DefaultEndCall,
                          &DefaultInvokeGuiMethod,  &DefaultAcceptException, &DefaultLogException,
                          &DefaultQueryDisplayMask, &DefaultNotifyMouseUsed, &DefaultInvokeWindowCall};
}

GuiScriptCalls s_Calls = DefaultCalls();

} // namespace

GuiScriptMethods& GetGuiScriptMethods()
{
    // Built on first call, so it can be used before this file's other static objects are
    // initialized.
    static GuiScriptMethods s_Methods;
    return s_Methods;
}

ScriptClass* FindGuiStyleScriptClass()
{
    // Not part of the cached table: the class is looked up on each call, which leaves no pointer
    // to go stale over a reload.
    return IsScriptRuntimeLoaded() ? FindScriptClassByPath(kGuiAssembly, kGuiScriptNamespace, kGuiStyleClassName)
                                   : nullptr;
}

const GuiScriptMethods& EnsureGuiScriptMethods()
{
    GuiScriptMethods& methods = GetGuiScriptMethods();
    // Before the runtime is loaded the table is returned empty and looked stays false, so a later
    // call tries again. Callers must be ready for null methods.
    if (!methods.looked && IsScriptRuntimeLoaded())
        LookUp();
    return methods;
}

void ForgetGuiScriptMethods()
{
    // A fresh table also clears looked, which makes the next EnsureGuiScriptMethods search again.
    GetGuiScriptMethods() = GuiScriptMethods{};
}

void RegisterGuiScriptMethodReload()
{
    // Keeps repeated calls from registering the callbacks twice.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    // Found again lazily after a load; dropped before an unload.
    RegisterScriptReloadCallbacks(&ForgetGuiScriptMethods, &ForgetGuiScriptMethods);
}

GuiScriptCalls& GetGuiScriptCalls()
{
    return s_Calls;
}

void ResetGuiScriptCalls()
{
    s_Calls = DefaultCalls();
}
