/*
 * Turns a failure in native code into a managed exception in two stages. The Raise functions pack
 * a kind, a class name and a message into a ScriptRaise and throw it as a C++ exception; those
 * with a format string go through Throw, while RaiseNullReference and RaiseArgumentNull fill the
 * record themselves. RaiseInManagedCaller later takes that record, has the runtime build the
 * matching exception object and raises it. RaiseOutOfRange("index %d", 7), for instance, travels
 * as CoreLibrary with the text "index 7" and ends as an ArgumentOutOfRangeException from the core
 * library image.
 */
#include "object/managed/ScriptExceptions.h"

#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "core/script/ScriptRuntimeApi.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void Throw(ScriptRaiseKind kind, const char* nameSpace, const char* className, const char* format,
                        va_list arguments) __attribute__((format(printf, 4, 0)));

void Throw(ScriptRaiseKind kind, const char* nameSpace, const char* className, const char* format, va_list arguments)
{
    ScriptRaise raise;
    raise.kind = kind;
    raise.nameSpace = nameSpace;
    raise.className = className;
    // Remains the message when format is null. Otherwise vsnprintf writes at most 5119 characters
    // and the terminator, so a longer text is cut but still ends properly.
    raise.message[0] = 0;
    if (format)
        std::vsnprintf(raise.message, sizeof raise.message, format, arguments);
    // The throw copies the record, message included, out of this frame. The namespace and class
    // name travel as bare pointers, so they must outlive the unwinding.
    throw raise;
}

} // namespace

// Each front end formats its own arguments: a va_list cannot be passed on twice.
#define SCRIPT_RAISE_FORMATTED(kind, nameSpace, className)                                                          \
    va_list arguments;                                                                                              \
    va_start(arguments, format);                                                                                    \
    Throw(kind, nameSpace, className, format, arguments)

void RaiseCoreLibraryException(const char* nameSpace, const char* className, const char* format, ...)
{
    SCRIPT_RAISE_FORMATTED(ScriptRaiseKind::CoreLibrary, nameSpace, className);
}

void RaiseNullReference()
{
    ScriptRaise raise;
    raise.kind = ScriptRaiseKind::CoreLibrary;
    raise.nameSpace = kCoreScriptNamespace;
    raise.className = kNullReferenceExceptionName;
    raise.message[0] = 0;
    throw raise;
}

void RaiseScriptException(const char* format, ...)
{
    SCRIPT_RAISE_FORMATTED(ScriptRaiseKind::CoreLibrary, kCoreScriptNamespace, kNullReferenceExceptionName);
}

void RaiseIfNullArgument(const void* pointer)
{
    // A null pointer surfaces as the null-reference class, not as the ArgumentNull kind that
    // RaiseArgumentNull produces.
    if (!pointer)
        RaiseScriptException("%s", kNullArgumentText);
}

void RaiseOutOfRange(const char* format, ...)
{
    SCRIPT_RAISE_FORMATTED(ScriptRaiseKind::CoreLibrary, kCoreScriptNamespace, kOutOfRangeExceptionName);
}

void RaiseArgumentException(const char* format, ...)
{
    SCRIPT_RAISE_FORMATTED(ScriptRaiseKind::CoreLibrary, kCoreScriptNamespace, kArgumentExceptionName);
}

void RaiseArgumentNull(const char* parameterName)
{
    ScriptRaise raise;
    raise.kind = ScriptRaiseKind::ArgumentNull;
    raise.nameSpace = nullptr;
    raise.className = nullptr;
    // Copying through "%s" keeps a percent sign in the name literal; a null name becomes an empty
    // text.
    std::snprintf(raise.message, sizeof raise.message, "%s", parameterName ? parameterName : "");
    throw raise;
}

void RaiseInvalidOperation(const char* format, ...)
{
    SCRIPT_RAISE_FORMATTED(ScriptRaiseKind::CoreLibrary, kCoreScriptNamespace, kInvalidOperationExceptionName);
}

void RaiseTypeNotAccepted(const char* format, ...)
{
    SCRIPT_RAISE_FORMATTED(ScriptRaiseKind::CoreLibrary, kCoreScriptNamespace, kTypeNotAcceptedExceptionName);
}

void RaiseEngineException(const char* format, ...)
{
    SCRIPT_RAISE_FORMATTED(ScriptRaiseKind::EngineAssembly, kEngineScriptNamespace, kEngineExceptionName);
}

#undef SCRIPT_RAISE_FORMATTED

void RaiseInManagedCaller(const ScriptRaise& raise)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptObject* exception = nullptr;
    switch (raise.kind)
    {
    // This kind carries no namespace or class name, so it must not reach NewExceptionByName.
    case ScriptRaiseKind::ArgumentNull:
        exception = api.NewNullArgumentException(raise.message);
        break;
    case ScriptRaiseKind::EngineAssembly:
        exception = api.NewExceptionByName(GetScriptManagerImage(0), raise.nameSpace, raise.className, raise.message);
        break;
    case ScriptRaiseKind::CoreLibrary:
        exception = api.NewExceptionByName(api.GetCoreLibraryImage(), raise.nameSpace, raise.className, raise.message);
        break;
    }
    api.RaiseException(exception);
    // The runtime never comes back from a raise; if it did, the native method
    // would return garbage to its caller.
    std::abort();
}
