#pragma once

#include "object/types/SceneObject.h"

// What the object model asks of the object store. The store sits above the
// object model and installs itself here once it exists; until then every
// question answers "nothing stored".
class ObjectStoreLink
{
public:
    virtual ~ObjectStoreLink() = default;
    // Find-or-load of a stored object (id > 0).
    virtual SceneObject* LoadObject(InstanceId id) = 0;
    virtual void ForgetObject(InstanceId id, int32_t mode) = 0;
    // Thread-safe look-up that may make a not-yet-read object.
    virtual SceneObject* GetOrCreateShell(InstanceId id) = 0;
    virtual SceneObject* FindReadObject(InstanceId id) = 0;
    virtual bool IsObjectStored(InstanceId id) = 0;
};

// Null while no object store exists.
ObjectStoreLink* GetObjectStoreLink();
void SetObjectStoreLink(ObjectStoreLink* link);
