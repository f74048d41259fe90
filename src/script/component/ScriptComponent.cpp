#include "script/component/ScriptComponent.h"

#include "types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ScriptComponent)

ScriptClass* ScriptComponent::GetScriptClass() const
{
    return GetScriptObjectClass(GetScriptObject());
}

ScriptComponent* AsScriptComponent(SceneObject* object)
{
    // By the descriptors' parent links rather than the class index: a registry
    // made again without this class leaves a stale index in its descriptor.
    const TypeInfo* scriptType = ScriptComponent::GetClassTypeInfo();
    for (const TypeInfo* type = object ? object->GetTypeInfo() : nullptr; type; type = type->parent)
    {
        if (type == scriptType)
            return static_cast<ScriptComponent*>(object);
    }
    return nullptr;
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
