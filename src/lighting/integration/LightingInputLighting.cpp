#include "lighting/integration/PrecomputedLightingManager.h"

// The per-object lighting data that maps objects to systems comes with the
// system input lighting; until then no object has a system.
bool LightingManager::SetRendererEmission(SceneObject* renderer, const Vector4& colour)
{
    const InstanceId object = renderer ? renderer->GetInstanceId() : 0;
    (void)object;
    (void)colour;
    return false;
}

bool LightingManager::MarkObjectInputDirty(InstanceId object)
{
    (void)object;
    return false;
}

void LightingManager::MarkRegionInputDirty(InstanceId object, float x, float y, float width, float height)
{
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    MarkObjectInputDirty(object);
}

void LightingManager::MarkAllInputsDirty()
{
    for (const auto& system : systemById)
        InsertSortedUnique(pendingInputRebuild, system.first);
}

// The capture of a system's albedo and emission from the scene comes with
// the system input buffers; until then no input can be rebuilt.
bool LightingManager::RebuildSystemInput(const Hash128& systemId, bool realtimeEnabled, bool keepEmission)
{
    (void)systemId;
    (void)realtimeEnabled;
    (void)keepEmission;
    return false;
}
