/*
 * Creates managed objects and binds them to native ones.
 */
#include "scene/script/ScriptWrappers.h"

#include "object/managed/ScriptObjects.h"

ScriptObject* NewScriptWrapper(ScriptClass* klass, SceneObject* native)
{
    ScriptObject* object = NewScriptObject(klass);
    return object ? BindScriptObject(object, native) : nullptr;
}

ScriptObject* NewConstructedScriptWrapper(ScriptClass* klass, SceneObject* native, ScriptObject** exception)
{
    ScriptObject* object = NewScriptObject(klass);
    if (!object)
        return nullptr;
    // The result is ignored: if an earlier wrapper stays in effect, the constructor still runs on
    // the new object, which is returned.
    BindScriptObject(object, native);
    InvokeDefaultConstructor(object, exception);
    return object;
}
