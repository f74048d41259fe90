#pragma once

#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

// Three helper methods of the core script library, called with the type
// object of a class. The core class table holds the helper methods.
class ScriptHelperService
{
public:
    ScriptClass* ClassOf(ScriptClass* klass) const;
    ScriptObject* ObjectOf(ScriptClass* klass) const;
    int32_t IntegerOf(ScriptClass* klass) const;
};

// One service, made at start-up by the core modules and gone at their shutdown;
// null before and after.
void CreateScriptHelperService();
ScriptHelperService* GetScriptHelperService();
void DestroyScriptHelperService();

// Helper method 2: the 32-bit value it returns boxed; 0 when it raised.
int32_t InvokeCoreHelperReturningInt(ScriptClass* klass);
// Helper method 3: the class of the type object it returns; null for none.
ScriptClass* InvokeCoreHelperReturningClass(ScriptClass* klass);
// Helper method 4: the object it returns; null when it raised.
ScriptObject* InvokeCoreHelperReturningObject(ScriptClass* klass);
