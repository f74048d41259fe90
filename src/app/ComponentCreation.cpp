/*
 * Creates components on entities from persistent class ids and answers the questions that decide
 * whether a component may be added or already matches. Native classes are compared through
 * TypeInfo and script classes through ScriptClass; a native component joins script comparisons
 * through its core script class. AddComponentByClassId consults neither CanAddComponentOfClass nor
 * CheckScriptClassUnique, so a caller that needs those rules asks them first.
 * InstallComponentCreation hands AddComponentByClassId to the object model.
 */
#include "app/ComponentCreation.h"

#include "app/ComponentRules.h"
#include "object/Entity.h"
#include "object/TypeRegistry.h"
#include "script/bridge/ScriptComponent.h"

Component* AddComponentByClassId(Entity* entity, int32_t persistentClassId)
{
    const TypeInfo* type = FindTypeById(persistentClassId);
    // The derivation test has to come before creation, because the cast to Component below is
    // unchecked.
    if (!entity || !type || !type->IsDerivedFrom(Component::GetClassTypeInfo()))
        return nullptr;
    SceneObject* object = CreateObjectOfType(type, 0, entity->GetMemoryCategory(), kCreateRegisteredLocked);
    if (!object)
        return nullptr;
    Component* component = static_cast<Component*>(object);
    entity->AddComponent(component);
    return component;
}

void InstallComponentCreation()
{
    SetAddComponentFunction(&AddComponentByClassId);
}

bool CanAddComponentOfClass(const Entity* entity, int32_t classId)
{
    if (entity->CountComponentsOfClass(classId) != 0 && !AllowsMultipleComponents(classId))
        return false;
    return entity->FindConflictingComponent(classId) == nullptr;
}

bool PendingListHasSubclassOf(const PendingComponentList& list, int32_t classId)
{
    const TypeInfo* base = FindTypeById(classId);
    if (!base)
        return false;
    for (const PendingComponent& entry : list)
    {
        const TypeInfo* type = FindTypeById(entry.classId);
        // An entry with an unknown id is passed over; the search goes on.
        if (type && type->IsDerivedFrom(base))
            return true;
    }
    return false;
}

// Null on either side gives false, so lookup results can be passed in unchecked. Equality is
// tested on its own, so the answer for one and the same class does not depend on the subclass
// query.
static bool IsOrDerives(ScriptClass* klass, ScriptClass* base)
{
    return klass && base && (klass == base || ScriptClassIsSubclassOf(klass, base));
}

// Looks up by the type's classIndex, not by the persistent id that FindTypeById takes.
static ScriptClass* CoreScriptClassOf(const TypeInfo* type)
{
    return type ? GetCoreScriptClassOfClassIndex(type->classIndex) : nullptr;
}

bool PendingListHasScriptClass(const PendingComponentList& list, ScriptClass* scriptClass)
{
    for (const PendingComponent& entry : list)
    {
        ScriptClass* klass = entry.scriptClass ? entry.scriptClass : CoreScriptClassOf(FindTypeById(entry.classId));
        if (IsOrDerives(klass, scriptClass))
            return true;
    }
    return false;
}

static const ScriptComponent* AsScriptComponent(const Component* component)
{
    const TypeInfo* scriptType = ScriptComponent::GetClassTypeInfo();
    // While ScriptComponent has no class index, no component counts as a script.
    if (!component || scriptType->classIndex == kUnnumberedClassIndex || !component->IsDerivedFrom(scriptType))
        return nullptr;
    return static_cast<const ScriptComponent*>(component);
}

Component* GetComponentOfClassOrScript(const Entity* entity, int32_t classId, ScriptClass* managedType)
{
    if (classId != kScriptComponentClassId)
    {
        const TypeInfo* type = FindTypeById(classId);
        return type ? entity->GetComponent(type) : nullptr;
    }
    if (!managedType)
        return nullptr;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        const ScriptComponent* script = AsScriptComponent(entity->GetComponentAtIndex(i));
        // A script without an instance is passed over here, while ComponentMatchesScriptClass and
        // CheckScriptClassUnique go by its class alone.
        if (script && script->GetScriptObject() && IsOrDerives(script->GetScriptClass(), managedType))
            return entity->GetComponentAtIndex(i);
    }
    return nullptr;
}

bool ComponentMatchesScriptClass(const Component* component, ScriptClass* scriptClass)
{
    if (!component)
        return false;
    const ScriptComponent* script = AsScriptComponent(component);
    ScriptClass* klass = script ? script->GetScriptClass() : CoreScriptClassOf(component->GetTypeInfo());
    return IsOrDerives(klass, scriptClass);
}

bool CheckScriptClassUnique(const Entity* entity, ScriptClass* scriptClass, ScriptClass*& governingClass,
                            ScriptClass*& clashingClass)
{
    governingClass = GetGoverningScriptClass(scriptClass);
    clashingClass = nullptr;
    if (!governingClass)
        return true;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        const ScriptComponent* script = AsScriptComponent(entity->GetComponentAtIndex(i));
        ScriptClass* klass = script ? script->GetScriptClass() : nullptr;
        // Native components leave klass null and cannot clash. If the governing class is Base and
        // an attached script is of its subclass Derived, clashingClass becomes Derived.
        if (IsOrDerives(klass, governingClass))
        {
            clashingClass = klass;
            return false;
        }
    }
    return true;
}
