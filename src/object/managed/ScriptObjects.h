#pragma once

#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

// Managed objects made from native code. The wrappers that bind a new object
// to a native one are on the object model's side (scene/script).

// The runtime's name of an instance constructor.
constexpr const char* kScriptConstructorName = ".ctor";
// Source lines of the messages about default construction.
constexpr int kUnreadableConstructorLine = 0x2c1;
constexpr int kConstructorOffThreadLine = 0x2c9;

// A new object of the class in the current domain; no constructor runs.
ScriptObject* NewScriptObject(ScriptClass* klass);
// NewScriptObject, then the default constructor; null when the object cannot
// be made. A managed exception of the constructor comes back through exception.
ScriptObject* NewConstructedScriptObject(ScriptClass* klass, ScriptObject** exception);
// Runs the class's constructor without parameters on the object, if it has
// one (else exception is set to null). On a thread that is not attached it
// logs and runs nothing, leaving exception as it was.
void InvokeDefaultConstructor(ScriptObject* object, ScriptObject** exception);
// The same, logging a managed exception; nothing for null.
void RunDefaultConstructor(ScriptObject* object);
// NewScriptObject, then the default constructor; a managed exception of the
// constructor is logged and the object returned all the same.
ScriptObject* NewScriptObjectWithConstructor(ScriptClass* klass);
