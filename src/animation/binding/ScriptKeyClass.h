#pragma once

#include "object/types/SceneObject.h"

class ScriptClass;

// The script class a key's script names; null unless the id resolves to a
// script asset with a class.
ScriptClass* ScriptClassOfKeyScript(InstanceId script);
