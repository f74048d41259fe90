#pragma once

#include "core/containers/String.h"
#include "object/managed/ScriptClasses.h"

#include <cstdint>

// Managed objects to and from JSON text: the root object's members are the
// object's serializable fields. Each call builds its own pass and program.

// With no object the text is left as it is.
void ToJsonText(ScriptObject* object, String& out, bool pretty, uint32_t transferFlags);
// text is parsed in place (it is modified). A new object of the class (its
// default constructor run) read from the text; null with the error text on a
// parse error.
ScriptObject* FromJsonTextNew(char* text, ScriptClass* klass, String& error, uint32_t transferFlags);
// False with the error text, the object unchanged, on a parse error.
bool FromJsonTextOverwrite(char* text, ScriptObject* object, String& error, uint32_t transferFlags);

// Whether a class may be converted: plain managed classes, and engine objects
// only when they are script components.
bool IsJsonConvertibleClass(ScriptClass* klass);

// The messages of the script-facing methods.
inline constexpr const char* kJsonNotScriptComponentMessage =
    "JSON conversion takes plain objects and script components, not other engine objects";
inline constexpr const char* kJsonBindingParseErrorFormat = "JSON parse error: %s";
inline constexpr const char* kJsonTypeParameterName = "type";
