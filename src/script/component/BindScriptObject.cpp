/*
 * Ties a wrapper to a native object under the registry lock: the first wrapper bound stays, and
 * later callers get that one back with theirs left unbound.
 */
#include "script/component/ScriptWrappers.h"

#include "script/bridge/ScriptHandles.h"
#include "types/SceneObject.h"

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
