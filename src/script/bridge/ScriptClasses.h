#pragma once

#include <cstdint>

class ScriptObject;
class SceneObject;
struct TypeInfo;

// A method of a managed class; null when the class has no such method.
struct ScriptMethodHandle
{
    const void* method = nullptr;
    const void* owner = nullptr;

    bool IsNull() const { return method == nullptr; }
};

// Managed classes are opaque values of the script runtime.
class ScriptClass
{
public:
    ScriptClass() = delete;

    // Searches klass and its ancestors up to outermost (null: to the root).
    // Null while no script runtime is loaded.
    static ScriptMethodHandle FindMethod(const char* name, ScriptClass* klass, ScriptClass* outermost);
};

// The managed class of an object; null for null and while no runtime is loaded.
ScriptClass* GetScriptObjectClass(ScriptObject* managedObject);
// True when klass is parent or derives from it (interfaces included); false for null.
bool ScriptClassIsSubclassOf(ScriptClass* klass, ScriptClass* parent);
// The managed class registered for a native class; null when none.
ScriptClass* ScriptClassOfType(const TypeInfo* type);

// The entry points through which a loaded script runtime answers the questions above;
// without a table (or an entry) every answer is "none".
struct ScriptRuntimeTable
{
    ScriptClass* (*objectClass)(ScriptObject* managedObject);
    bool (*isSubclassOf)(ScriptClass* klass, ScriptClass* parent);
    ScriptClass* (*classOfType)(const TypeInfo* type);
    ScriptObject* (*getOrCreateObject)(SceneObject* object);
};
// The table stays the caller's; null removes it.
void SetScriptRuntimeTable(const ScriptRuntimeTable* table);
const ScriptRuntimeTable* GetScriptRuntimeTable();

// Handles of the core managed classes, filled when the runtime starts.
struct CoreScriptClassTable
{
    // Stands in for the script object of native graph nodes.
    ScriptObject* defaultObject = nullptr;
};

const CoreScriptClassTable& CoreScriptClasses();
