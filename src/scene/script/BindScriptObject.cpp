/*
 * Pairs a native object with its script wrapper under the registry lock, so that of two competing
 * calls the first one's wrapper wins and both return it.
 */
#include "scene/script/ScriptWrappers.h"

#include "object/managed/ScriptHandles.h"
#include "object/types/SceneObject.h"

ScriptObject* BindScriptObject(ScriptObject* wrapper, SceneObject* native)
{
    LockObjectRegistry();
    ScriptObject* inEffect = native->GetScriptObject();
    if (!inEffect)
    {
        SetScriptWrapperTarget(wrapper, native);
        native->SetScriptObject(wrapper);
        inEffect = wrapper;
    }
    UnlockObjectRegistry();
    return inEffect;
}
