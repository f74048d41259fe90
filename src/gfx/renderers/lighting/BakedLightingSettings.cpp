/*
 * Keeps the current light probe data and the baked and ambient lighting records as global state.
 * The two records are built on first use and handed out by reference, so callers change the shared
 * copy.
 */
#include "gfx/renderers/lighting/BakedLightingSettings.h"

#include "gfx/renderers/lighting/LightProbeData.h"

namespace
{
InstanceId s_LightProbeData = 0;
}

LightProbeData* GetCurrentLightProbeData()
{
    // The id is looked up on each call, so no pointer to a destroyed object is kept.
    SceneObject* object = s_LightProbeData != 0 ? ObjectRef::Get(s_LightProbeData) : nullptr;
    if (!object || !object->IsDerivedFrom(LightProbeData::GetClassTypeInfo()))
        return nullptr;
    return static_cast<LightProbeData*>(object);
}

void SetCurrentLightProbeData(InstanceId probeData)
{
    s_LightProbeData = probeData;
}

BakedProbeSettings& GetBakedProbeSettings()
{
    static BakedProbeSettings settings;
    return settings;
}

SceneAmbientLighting& GetSceneAmbientLighting()
{
    static SceneAmbientLighting options;
    return options;
}
