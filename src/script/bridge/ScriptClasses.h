#pragma once

#include <cstdint>

class SceneObject;
class ScriptObject;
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

// What the script runtime answers about managed classes, installed when it
// starts; without it (or without an entry) every answer is "none": no object
// has a class and no class derives from another.
struct ScriptClassServices
{
    ScriptClass* (*objectClass)(ScriptObject* managedObject);
    bool (*isSubclassOf)(ScriptClass* klass, ScriptClass* parent);
    // The core managed class that stands for a native class (runtime class index).
    ScriptClass* (*coreClassOfClassIndex)(int32_t classIndex);
    // The class whose subclasses an entity may carry only once, from the core
    // class table's managed method for a script class's type object; null: none.
    ScriptClass* (*governingClassOf)(ScriptClass* klass);
    // The managed class registered for a native class.
    ScriptClass* (*classOfType)(const TypeInfo* type);
    // The managed wrapper of a native object, made when it has none.
    ScriptObject* (*getOrCreateObject)(SceneObject* object);
};
// The table stays the caller's; null removes it.
void SetScriptClassServices(const ScriptClassServices* services);
const ScriptClassServices* GetScriptClassServices();

// The managed class of an object; null for null and while no runtime is loaded.
ScriptClass* GetScriptObjectClass(ScriptObject* managedObject);
// True when klass is parent or derives from it (interfaces included); false for null.
bool ScriptClassIsSubclassOf(ScriptClass* klass, ScriptClass* parent);
// The managed class registered for a native class; null when none.
ScriptClass* ScriptClassOfType(const TypeInfo* type);
// Null for a class without a managed counterpart.
ScriptClass* GetCoreScriptClassOfClassIndex(int32_t classIndex);
ScriptClass* GetGoverningScriptClass(ScriptClass* klass);

// Handles of the core managed classes, filled when the runtime starts.
struct CoreScriptClassTable
{
    // Stands in for the script object of native graph nodes.
    ScriptObject* defaultObject = nullptr;
};

const CoreScriptClassTable& CoreScriptClasses();
