/*
 * Keeps one shared reference, built on first use; forgetting clears the pointer but leaves the id
 * for resolving again.
 */
#include "gfx/runtimeshaders/CachedObjectReference.h"

CachedObjectReference& GetCachedShaderReference()
{
    static CachedObjectReference reference;
    return reference;
}

void ForgetCachedShaderReference(InstanceId id)
{
    CachedObjectReference& reference = GetCachedShaderReference();
    if (reference.instanceId == id)
        reference.object = nullptr;
}
