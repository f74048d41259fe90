#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "object/managed/ScriptClasses.h"

#include <cstdint>

// JSON text of managed objects to scripts: the JSON module registers the table
// (RegisterJsonScriptBindings) once it is installed.
extern const ScriptBindingTable kJsonScriptBindings;
void InstallJsonScriptBindings();

// Null gives an empty string; an engine object that is not a script component
// raises the argument exception.
ScriptObject* JsonToJsonBinding(ScriptObject* object, uint8_t pretty);
// Overwrites object, or makes one of the class when object is null; a parse
// error raises the argument exception with its text.
ScriptObject* JsonFromJsonBinding(ScriptObject* text, ScriptObject* object, ScriptObject* type);
