#pragma once

#include "core/containers/String.h"

#include <cstdint>

// Managed objects (strings included) are opaque values owned by the script runtime.
class ScriptObject;

// A managed string from zero-terminated UTF-16 text; null for null text and
// while no script runtime is loaded.
ScriptObject* NewScriptStringUtf16(const uint16_t* text);

class ScriptClass;

// What the script runtime answers in text: the characters of managed strings,
// the names of managed classes, and the exceptions raised back into the
// calling script. Installed when the runtime starts; without it (or without an
// entry) every string and name reads as null and nothing is raised.
struct ScriptTextServices
{
    // The string's UTF-16 units (not terminated) and their count.
    const uint16_t* (*stringUnits)(ScriptObject* string, uint32_t* count);
    // The runtime's own UTF-8 copy of the string, released with freeUtf8.
    char* (*stringToUtf8)(ScriptObject* string);
    void (*freeUtf8)(char* text);
    // The engine's script exception with the message, raised in the calling script.
    void (*raiseException)(const char* message);
    const char* (*className)(ScriptClass* klass);
    // Empty for a class outside any namespace.
    const char* (*classNamespace)(ScriptClass* klass);
};
// The table stays the caller's; null removes it.
void SetScriptTextServices(const ScriptTextServices* services);

// Null for a null string and without the runtime; count 0 then.
const uint16_t* GetScriptStringUnits(ScriptObject* string, uint32_t& count);
// The runtime's UTF-8 copy (free it with FreeScriptStringUtf8); null without one.
char* ScriptStringToUtf8(ScriptObject* string);
void FreeScriptStringUtf8(char* text);
// The string as UTF-8 text; empty for a null string and without the runtime.
String ScriptStringToStdString(ScriptObject* string);
// Nothing happens without the runtime: the caller returns its failure value either way.
void RaiseScriptException(const char* message);
// Null without the runtime or for a null class.
const char* GetScriptClassName(ScriptClass* klass);
const char* GetScriptClassNamespace(ScriptClass* klass);
