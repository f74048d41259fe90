#pragma once

#include <cstdint>

class ScriptObject;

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

// Handles of the core managed classes, filled when the runtime starts.
struct CoreScriptClassTable
{
    // Stands in for the script object of native graph nodes.
    ScriptObject* defaultObject = nullptr;
};

const CoreScriptClassTable& CoreScriptClasses();
