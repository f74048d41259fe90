/*
 * Ties a scene's render data to the culling hook: waking resets culling after the base class has
 * woken, destruction resets it and unregisters the manager before the base teardown.
 */
#include "gfx/lighting/SceneRenderData.h"

#include "scene/culling/CullingSetupHooks.h"
#include "object/types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(SceneRenderData)

void SceneRenderData::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    ResetCullingSetupThroughHook();
}

void SceneRenderData::AboutToDestroy()
{
    ResetCullingSetupThroughHook();
    UnregisterManager(this);
    Super::AboutToDestroy();
}

void RegisterSceneRenderDataClass()
{
    // A repeated call finds the id taken and registers nothing.
    if (!FindTypeById(kSceneRenderDataClassId))
        RegisterClass<SceneRenderData>({kSceneRenderDataClassId, "SceneRenderData"});
}

void RegisterCullingDataClass()
{
    RegisterClass<CullingData>({kCullingDataClassId, "CullingData"});
}
