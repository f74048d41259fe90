#include "app/ComponentCreation.h"

#include "object/Entity.h"
#include "object/TypeRegistry.h"

Component* AddComponentByClassId(Entity* entity, int32_t persistentClassId)
{
    const TypeInfo* type = FindTypeById(persistentClassId);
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
