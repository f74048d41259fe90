#pragma once

#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

// Native methods report a failure to the calling script by raising a managed
// exception. A raise never returns. It throws a ScriptRaise, which unwinds the
// binding's own frames (their destructors run, so nothing it owns leaks) up to
// the thunk that every native method is registered through; only there, with
// no frame of the binding left, is the managed exception made and handed to
// the runtime, which passes control to the managed caller.

// Exception classes by role; the core library's live in kCoreScriptNamespace.
constexpr const char* kNullReferenceExceptionName = "NullReferenceException";
constexpr const char* kOutOfRangeExceptionName = "ArgumentOutOfRangeException";
constexpr const char* kArgumentExceptionName = "ArgumentException";
constexpr const char* kInvalidOperationExceptionName = "InvalidOperationException";
constexpr const char* kTypeNotAcceptedExceptionName = "InvalidCastException";
// The engine's own, in its script assembly under kEngineScriptNamespace.
constexpr const char* kEngineExceptionName = "GannetException";
constexpr const char* kNullArgumentText = "The argument is null.";

// Room for a formatted message, terminator included: longer ones are cut.
constexpr uint32_t kScriptExceptionMessageSize = 5120;

// Where the exception class of a raise lives.
enum class ScriptRaiseKind : uint8_t
{
    CoreLibrary,
    EngineAssembly,
    // Made by the runtime from a parameter name (kept in message).
    ArgumentNull,
};

// What a raise throws on its way to the native method's thunk.
struct ScriptRaise
{
    ScriptRaiseKind kind;
    // Static texts.
    const char* nameSpace;
    const char* className;
    char message[kScriptExceptionMessageSize];
};

[[noreturn]] void RaiseCoreLibraryException(const char* nameSpace, const char* className, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The null-reference exception with an empty message: the reference a
// binding received is null or has no native object behind it.
[[noreturn]] void RaiseNullReference();
// The null-reference exception with a message.
[[noreturn]] void RaiseScriptException(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Returns for a pointer that is not null; raises with kNullArgumentText otherwise.
void RaiseIfNullArgument(const void* pointer);
[[noreturn]] void RaiseOutOfRange(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseArgumentNull(const char* parameterName);
[[noreturn]] void RaiseInvalidOperation(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseTypeNotAccepted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The engine's exception, from image 0 of the script manager's images.
[[noreturn]] void RaiseEngineException(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes the managed exception of a raise and has the runtime raise it in the
// managed caller. The thunk's last act.
[[noreturn]] void RaiseInManagedCaller(const ScriptRaise& raise);
