#pragma once

#include "object/types/SceneObject.h"

// A reference to an object by instance id: it keeps no pointer, so a destroyed
// object is simply not found again. An empty reference holds 0.
struct ObjectReference
{
    InstanceId instanceId = 0;

    // A reference to the object (empty for null).
    static ObjectReference Make(const SceneObject* object);
    // Refers to the object from now on (empty for null).
    void Assign(const SceneObject* object);
    // Empty again.
    void Release() { instanceId = 0; }
    bool IsEmpty() const { return instanceId == 0; }
    // The live object, or null when it is gone or the reference is empty.
    SceneObject* Get() const;
};
