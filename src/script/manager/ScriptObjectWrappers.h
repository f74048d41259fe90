#pragma once

#include "object/managed/ScriptClasses.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class SceneObject;
struct TypeInfo;

// The managed wrappers of native objects, and the maps between native classes
// and the engine assembly's script classes they are made from.

// The class whose managed name stands for a differently named native class.
constexpr const char* kRenamedScriptClassName = "ScriptBehaviour";
constexpr const char* kRenamedNativeClassName = "ScriptComponent";

// The wrapper of the object, made (without a constructor) and bound when it has
// none; null for null, a script component (its instance is its own) and a class
// without a script class up to the root.
ScriptObject* GetOrCreateScriptObjectOfObject(SceneObject* object);
// The same for an id, loading the object when it is not in memory; 0 gives null.
ScriptObject* GetOrCreateScriptObjectById(InstanceId id);
// 0 for null, an unbound wrapper and one whose native object is gone.
InstanceId ScriptObjectInstanceId(ScriptObject* wrapper);
// The script class registered for exactly that native class, or null.
ScriptClass* GetScriptClassForType(const TypeInfo* type);
// The one of the class or its nearest registered base; the root is not looked up.
ScriptClass* FindScriptClassForType(const TypeInfo* type);
// The native class a managed class stands for, searching from the class
// towards its bases; null when none agrees in kind.
const TypeInfo* FindNativeTypeForScriptClass(ScriptClass* klass);
// A managed array of elementClass holding the references in order.
ScriptObject* NewScriptObjectArray(ScriptObject* const* objects, uint32_t count, ScriptClass* elementClass);
// The managed object a native holder keeps through the script handle in its
// first word: the live one, or a new one (no constructor) whose first field
// points back to the holder. A dead handle is freed first.
ScriptObject* GetOrCreateCompanionObject(void* holder, ScriptClass* klass);

// The class of the name in the engine assembly, trying its namespaces in order.
ScriptClass* FindEngineScriptClass(const char* name);
// The first class found for the type's name, then its parents' (the root last),
// that derives from base (interfaces counted).
ScriptClass* FindEngineScriptClassForType(const TypeInfo* type, ScriptClass* base);
// The native class or built-in type paired with exactly that class, or null.
const TypeInfo* FindNativeTypeInMap(ScriptClass* klass);
// Rebuilds both maps and the class user-data words; after every load.
void RebuildScriptClassMaps();
// Raised by every rebuild of the class maps: caches of what they hold compare it.
uint32_t GetScriptClassMapGeneration();

// Installs the wrapper and class answers in the script bridge (null: removes them).
void InstallScriptObjectWrappers(bool install);
