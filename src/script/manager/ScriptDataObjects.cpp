#include "script/manager/ScriptDataObjects.h"

#include "resources/objects/ObjectDestruction.h"
#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/TransformBase.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptStrings.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptComponentSearch.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>
#include <cstring>

namespace
{

void LogData(const char* text, int line, uint32_t mode)
{
    LogMessage(text, 0, __FILE__, line, mode);
}

ScriptComponent* MakeDataComponent()
{
    SceneObject* made = CreateScriptComponent(kObjectSystemCategory, 0);
    RegisterNewObject(made);
    return AsScriptComponent(made);
}

bool IsComponent(const SceneObject* object)
{
    return object->IsDerivedFrom(Component::GetClassTypeInfo());
}

// The instance's class is, derives from or implements the wanted class.
bool InstanceIs(ScriptObject* instance, ScriptClass* wanted)
{
    return instance && ScriptClassIsSubclassOf(GetScriptObjectClass(instance), wanted);
}

} // namespace

ScriptObject* CreateScriptDataObjectForType(ScriptObject* type, bool runCreation)
{
    ScriptClass* klass = type ? ClassFromTypeObject(type) : nullptr;
    if (!klass)
        return nullptr;
    ScriptComponent* component = MakeDataComponent();
    component->SetScriptClass(klass, nullptr);
    if (runCreation)
        InitializeObjectMadeInCode(component, true);
    return component->GetScriptObject();
}

ScriptObject* CreateScriptDataObjectByName(ScriptObject* className)
{
    const String name = ScriptStringToStdString(className);
    ScriptManager* manager = GetScriptManagerObject();
    ScriptAsset* asset = manager ? manager->FindScriptAssetByClassName(name) : nullptr;
    char text[512];
    if (!asset)
    {
        std::snprintf(text, sizeof text, "No script class named \"%s\" can be made into a data object.", name.c_str());
        LogData(text, kScriptDataNoAssetLine, kScriptDataErrorMode);
        return nullptr;
    }
    if (asset->GetKind() != kScriptDataKind)
    {
        std::snprintf(text, sizeof text, "The script \"%s\" is not a data script; it cannot be made on its own.",
                      name.c_str());
        LogData(text, kScriptDataWrongKindLine, kScriptDataErrorMode);
        return nullptr;
    }
    if (!asset->GetScriptClass())
    {
        std::snprintf(text, sizeof text, "The data script \"%s\" has no class.", name.c_str());
        LogData(text, kScriptDataNoClassLine, kScriptDataErrorMode);
        return nullptr;
    }
    ScriptComponent* component = MakeDataComponent();
    component->SetScriptAsset(asset->GetInstanceId(), nullptr);
    InitializeObjectMadeInCode(component, true);
    return component->GetScriptObject();
}

void AdoptScriptDataObject(ScriptObject* instance)
{
    if (!instance || GetScriptWrapperTarget(instance))
        return;
    ScriptClass* klass = GetScriptObjectClass(instance);
    const char* nameSpace = GetScriptClassNamespace(klass);
    const char* name = GetScriptClassName(klass);
    char text[512];
    std::snprintf(text, sizeof text,
                  "The data script %s%s%s was made with its constructor; it is given its engine object now.",
                  nameSpace && *nameSpace ? nameSpace : "", nameSpace && *nameSpace ? "." : "", name ? name : "");
    LogData(text, kScriptDataAdoptedLine, kScriptDataWarningMode);
    ScriptComponent* component = MakeDataComponent();
    component->SetScriptClass(klass, instance);
    InitializeObjectMadeInCode(component, true);
}

ScriptObject* GetComponentByName(Entity* entity, ScriptObject* nameObject)
{
    if (!entity)
        return nullptr;
    const String name = ScriptStringToStdString(nameObject);
    const TypeInfo* type = GetTypeRegistry()->FindByName(name.c_str(), false);
    if (type && type->IsDerivedFrom(Component::GetClassTypeInfo()))
        return GetOrCreateScriptObject(entity->GetComponent(type));

    ScriptClass* wanted = nullptr;
    ScriptManager* manager = GetScriptManagerObject();
    if (ScriptAsset* asset = manager ? manager->FindScriptAssetByClassName(name) : nullptr)
        wanted = asset->GetScriptClass();
    else if (!name.empty())
    {
        for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
        {
            ScriptComponent* script = AsScriptComponent(entity->GetComponentAtIndex(i));
            if (script && script->GetScriptClassFullName() == name)
                wanted = script->GetScriptClass();
        }
    }
    if (!wanted)
        return nullptr;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        ScriptComponent* script = AsScriptComponent(entity->GetComponentAtIndex(i));
        if (script && InstanceIs(script->GetScriptObject(), wanted))
            return script->GetScriptObject();
    }
    return nullptr;
}

bool IsObjectActiveForQuery(SceneObject* object)
{
    if (!object || object->IsPersistent())
        return false;
    if (object->GetTypeInfo()->IsDerivedFrom(Entity::GetClassTypeInfo()))
        return static_cast<Entity*>(object)->IsEffectivelyActive();
    if (!IsComponent(object))
        return true;
    if (ScriptComponent* script = AsScriptComponent(object); script && script->GetScriptKind() == kScriptDataKind)
        return true;
    Entity* entity = static_cast<Component*>(object)->GetEntity();
    return entity && entity->IsEffectivelyActive();
}

ScriptObject* FindScriptObjectsOfType(ScriptObject* type, int32_t mode)
{
    ScriptClass* wanted = type ? ClassFromTypeObject(type) : nullptr;
    if (!wanted)
    {
        LogData("Objects can only be found by a type that names a class.", kObjectQueryNoClassLine,
                kScriptDataErrorMode);
        return nullptr;
    }
    const TypeInfo* native = FindNativeTypeForScriptClass(wanted);
    if (!native)
    {
        char text[512];
        const char* name = GetScriptClassName(wanted);
        std::snprintf(text, sizeof text, "%s is not a class of engine objects; no objects of it can be found.",
                      name ? name : "");
        LogData(text, kObjectQueryNotNativeLine, kScriptDataErrorMode);
        return nullptr;
    }
    DynamicArray<SceneObject*> objects(MemoryCategory::Temporary);
    CollectObjectsOfClass(native, objects, true);

    // The kept ones: on the stack up to a limit, in a temporary allocation beyond.
    ScriptObject* onStack[kObjectQueryStackCount];
    DynamicArray<ScriptObject*> onHeap(MemoryCategory::Temporary);
    ScriptObject** kept = objects.size() > kObjectQueryStackCount ? nullptr : onStack;
    if (!kept)
    {
        onHeap.ResizeUninitialized(objects.size());
        kept = onHeap.data();
    }
    uint32_t count = 0;
    for (SceneObject* object : objects)
    {
        if (mode != kObjectQueryAll && (object->GetFlags() & kObjectHiddenFlag))
            continue;
        if (mode == kObjectQueryActive && !IsObjectActiveForQuery(object))
            continue;
        ScriptObject* wrapper = GetOrCreateScriptObject(object);
        if (InstanceIs(wrapper, wanted))
            kept[count++] = wrapper;
    }
    ScriptObject* array = NewScriptArray(wanted, kScriptReferenceSize, count);
    for (uint32_t i = 0; array && i < count; ++i)
        SetScriptArrayElementRef(array, i, kept[i]);
    return array;
}

bool CanUnloadObject(SceneObject* object)
{
    if (!object)
        return false;
    const TypeInfo* type = object->GetTypeInfo();
    if (type->IsDerivedFrom(Entity::GetClassTypeInfo()) || type->persistentClassId == kUnloadProtectedClassId)
        return false;
    if (ScriptComponent* script = AsScriptComponent(object))
    {
        const int32_t kind = script->GetScriptKind();
        if (kind == 1 || kind == 2)
            return true;
    }
    return !IsComponent(object);
}

void UnloadScriptAsset(SceneObject* object)
{
    if (!object)
        return;
    if (!object->IsPersistent())
    {
        LogData("Only assets can be unloaded; destroy objects made in the scene instead.", kUnloadNotAssetLine,
                kScriptDataErrorMode);
        return;
    }
    if (!CanUnloadObject(object))
    {
        LogData("This asset cannot be unloaded: entities, components and some assets stay loaded.",
                kUnloadRefusedLine, kScriptDataErrorMode);
        return;
    }
    DestroySceneObject(object);
}

void DestroyScriptObjectNow(SceneObject* object, bool)
{
    // The flag that would let assets go is ignored: the checked destruction
    // refuses them either way.
    DestroyObjectWithChecks(object, false);
}

void DisableBehavioursOfEntity(Entity* entity)
{
    if (!entity)
        return;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        SceneObject* component = entity->GetComponentAtIndex(i);
        if (component->IsDerivedFrom(Behaviour::GetClassTypeInfo()))
            static_cast<Behaviour*>(component)->SetEnabled(false);
    }
}

void DestroyScriptObjectDelayed(InstanceId id, float delay)
{
    if (!IsWorldRunning())
    {
        LogData("Objects can be destroyed after a delay only while the world runs.", kDelayedDestroyNotRunningLine,
                kScriptDataErrorMode);
        return;
    }
    SceneObject* object = id ? ObjectRef::Get(id) : nullptr;
    if (!object)
        return;
    if (delay <= 0.0f)
    {
        if (object->IsDerivedFrom(Behaviour::GetClassTypeInfo()))
            static_cast<Behaviour*>(object)->SetEnabled(false);
        else if (object->IsDerivedFrom(Entity::GetClassTypeInfo()))
        {
            auto* entity = static_cast<Entity*>(object);
            DisableBehavioursOfEntity(entity);
            if (TransformBase* transform = entity->GetTransform())
            {
                for (int32_t i = 0; i < transform->GetChildCount(); ++i)
                {
                    TransformBase* child = transform->GetChildTransform(i);
                    DisableBehavioursOfEntity(child ? child->GetEntity() : nullptr);
                }
            }
        }
    }
    DestroyObjectDelayed(object, delay);
}

bool IsCoreLibraryClassOfFixedName(ScriptClass* klass)
{
    if (!klass)
        return false;
    const char* name = GetScriptClassName(klass);
    return name && std::strcmp(name, kFixedCoreLibraryClassName) == 0 &&
           GetScriptClassImage(klass) == GetCoreScriptImage();
}
