/*
 * Registers ScriptComponent with the type registry and joins it to message dispatch.
 * RegisterScriptComponentClass hands over InitScriptComponentClass, which installs the default
 * handler and its query as a pair for that type. Both ask HasScriptMethod, whose answer is false,
 * so the query reports 0 and the handler returns without touching the message.
 */
#include "script/bridge/ScriptComponent.h"

#include "object/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ScriptComponent)

ScriptClass* ScriptComponent::GetScriptClass() const
{
    return GetScriptObjectClass(GetScriptObject());
}

ScriptComponent* AsScriptComponent(SceneObject* object)
{
    const TypeInfo* type = ScriptComponent::GetClassTypeInfo();
    // A null object or an unnumbered class ends here before IsDerivedFrom is asked, so the cast
    // below only meets objects of this type.
    if (!object || type->classIndex == kUnnumberedClassIndex || !object->IsDerivedFrom(type))
        return nullptr;
    return static_cast<ScriptComponent*>(object);
}

// Without a script runtime there is no script method to find or to call.
static bool HasScriptMethod(SceneObject*, int32_t)
{
    return false;
}

void ScriptComponentDefaultHandler(SceneObject* component, int32_t messageId, MessageData*)
{
    if (!HasScriptMethod(component, messageId))
        return;
}

uint8_t ScriptComponentHandlesMessage(SceneObject* receiver, int32_t messageId, MessageData*)
{
    return HasScriptMethod(receiver, messageId) ? 1 : 0;
}

static void InitScriptComponentClass()
{
    GetMessageRegistry().SetDefaultHandler(ScriptComponent::GetClassTypeInfo(),
                                           &ScriptComponentDefaultHandler, &ScriptComponentHandlesMessage);
}

void RegisterScriptComponentClass()
{
    RegisterClass<ScriptComponent>(
        {kScriptComponentClassId, "ScriptComponent", "", false, false, &InitScriptComponentClass});
}
