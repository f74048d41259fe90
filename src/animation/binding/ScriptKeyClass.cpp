/*
 * Resolves the id and checks the object's type first, so the cast below only meets script assets.
 */
#include "animation/binding/ScriptKeyClass.h"

#include "script/manager/ScriptAsset.h"

ScriptClass* ScriptClassOfKeyScript(InstanceId script)
{
    SceneObject* object = ObjectRef::Get(script);
    if (!object || !object->IsDerivedFrom(ScriptAsset::GetClassTypeInfo()))
        return nullptr;
    return static_cast<ScriptAsset*>(object)->GetScriptClass();
}
