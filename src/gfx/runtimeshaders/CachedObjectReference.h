#pragma once

#include "object/types/SceneObject.h"

// An object the bindings resolved once and keep by pointer, with the id it was
// resolved from. Clearing the pointer makes the next use resolve the id again.
struct CachedObjectReference
{
    SceneObject* object = nullptr;
    InstanceId instanceId = 0;
};

// The shader the bindings hand out most.
CachedObjectReference& GetCachedShaderReference();
// Forgets the cached pointer when it was resolved from that id.
void ForgetCachedShaderReference(InstanceId id);
