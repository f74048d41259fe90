/*
 * Stores only an object's instance id and looks the object up anew on each Get, with 0 standing
 * for none.
 */
#include "app/ObjectReference.h"

ObjectReference ObjectReference::Make(const SceneObject* object)
{
    ObjectReference reference;
    reference.Assign(object);
    return reference;
}

void ObjectReference::Assign(const SceneObject* object)
{
    instanceId = object ? object->GetInstanceId() : 0;
}

SceneObject* ObjectReference::Get() const
{
    return instanceId != 0 ? FindLiveObject(instanceId) : nullptr;
}
