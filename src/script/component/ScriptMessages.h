#pragma once

#include "core/containers/String.h"
#include "script/bridge/ScriptRuntimeTypes.h"

class Entity;

// Calls the named method, with the argument (a managed object or null), on the
// script components of the entity and then of each of its ancestors; true when
// any method was called.
bool SendScriptMessageUpwards(Entity* entity, const char* methodName, ScriptObject* argument);
inline bool SendScriptMessageUpwards(Entity* entity, const String& methodName, ScriptObject* argument)
{
    return SendScriptMessageUpwards(entity, methodName.c_str(), argument);
}
