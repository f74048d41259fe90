#pragma once

#include "object/managed/ScriptClasses.h"

#include <cstdint>

// Script objects to JSON text and back, registered with the transport's bindings.
// Null gives an empty string; an engine object that is not a script component raises.
ScriptObject* WriteScriptObjectJson(ScriptObject* object, uint8_t prettyPrint);
// Null or empty text gives null; a null type, an abstract class or an engine
// object class raises; a parse error raises with the parser's text.
ScriptObject* CreateScriptObjectFromJson(ScriptObject* json, ScriptObject* type);
// Null or empty text does nothing; a null object raises; a parse error raises
// and leaves the object as it was.
void FillScriptObjectFromJson(ScriptObject* json, ScriptObject* object);
