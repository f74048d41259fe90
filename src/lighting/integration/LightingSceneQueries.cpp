/*
 * Looks up scene objects by id, gathers lights by lightmapping mode and makes textures in code for
 * the lighting runtime. The three typed lookups share one exact-class check, and the light
 * gathering walks the global light list, testing each light's own state, then its entity, then its
 * mode. Texture creation fixes storage and settings first, clears the bytes, and uploads last.
 */
#include "lighting/integration/LightingSceneQueries.h"

#include "gfx/lights/Light.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/Texture2D.h"
#include "images/TextureFormat.h"
#include "object/Entity.h"
#include "terrain/Terrain.h"

#include <cstring>

namespace lighting_scene_queries
{

// The live object of exactly the class: the class index of its flags word is
// the class's own, so a subclass, whose index lies further in the class's
// run, does not match.
SceneObject* FindLiveObjectOfExactClass(InstanceId id, const TypeInfo* type)
{
    SceneObject* object = FindLiveObject(id);
    if (!object || int32_t(object->GetClassIndex()) != type->classIndex)
        return nullptr;
    return object;
}

} // namespace lighting_scene_queries

RigidMeshRenderer* FindRigidMeshRendererById(InstanceId id)
{
    // The unchecked cast holds because an object gets through only when its class index equals
    // this type's; a null result stays null.
    return static_cast<RigidMeshRenderer*>(
        lighting_scene_queries::FindLiveObjectOfExactClass(id, RigidMeshRenderer::GetClassTypeInfo()));
}

Terrain* FindTerrainById(InstanceId id)
{
    return static_cast<Terrain*>(lighting_scene_queries::FindLiveObjectOfExactClass(id, Terrain::GetClassTypeInfo()));
}

Light* FindLightById(InstanceId id)
{
    return static_cast<Light*>(lighting_scene_queries::FindLiveObjectOfExactClass(id, Light::GetClassTypeInfo()));
}

int32_t GetLightLightingMode(const Light& light)
{
    const LightSettings& settings = light.GetSettings();
    return settings.type == kLightArea ? kLightBakeMixed : settings.bakeMode;
}

int32_t GatherLights(DynamicArray<Light*>& lights, int32_t modeMask, bool includeAll)
{
    int32_t appended = 0;
    LightListNode* sentinel = GetLightList();
    // The list is circular, so the walk ends on coming back to the sentinel; an empty list ends at
    // once, and a null link also stops it.
    for (LightListNode* node = sentinel->next; node && node != sentinel; node = node->next)
    {
        Light* light = LightFromNode(node);
        if (light->IsPersistent() || !light->GetEnabled())
            continue;
        Entity* entity = light->GetEntity();
        if (!entity || !entity->IsEffectivelyActive())
            continue;
        const int32_t mode = GetLightLightingMode(*light);
        // Every bit of the mode must lie in the mask: with mask 5, mode 4 passes (4 & 5 is 4),
        // while mode 6 is skipped (6 & 5 is 4, not 6). Mode 0 passes any mask.
        if (!includeAll && (mode & modeMask) != mode)
            continue;
        lights.PushBack(light);
        ++appended;
    }
    return appended;
}

int32_t GatherLightsInMask(DynamicArray<Light*>& lights, int32_t modeMask)
{
    return GatherLights(lights, modeMask, false);
}

bool IsPointSampledLightingTextureKind(int32_t kind)
{
    return kind == 0 || kind == 1 || kind == 2 || kind == 7;
}

Texture2D* CreateTextureInCode(int32_t width, int32_t height, int32_t kind, const char* name)
{
    // Allocated, given a run-time id, reset and woken.
    Texture2D* texture = CreateTexture2DObject(kLightingTextureWakeMode, kLightingTextureCategory);
    if (!texture)
        return nullptr;
    texture->SetVisibilityFlags(kLightingTextureVisibility);
    // No mip maps, one image, the level count left to the storage.
    const TextureFormat format = kTexFormatR8G8B8A8;
    texture->InitStorage(width, height, format, CalculateImageByteSize(width, height, format), 0, 1, -1);
    texture->SetName(name ? name : "");
    // Independent of the point-sampling choice below: kind 2 is both linear and point-sampled,
    // kind 3 linear with the default filter.
    const bool linear = kind == 2 || kind == 3;
    texture->SetUsageMode(linear ? kLightingLinearTextureUsage : kLightingOtherTextureUsage);
    texture->SetColorSpaceAndApply(linear ? kLightingLinearTextureColorSpace : kLightingOtherTextureColorSpace);
    // The clear below writes straight into the pixel bytes, so they must belong to this texture
    // alone by then.
    texture->UnsharePixelData();
    if (TexturePixelStorage* storage = texture->GetPixelStorage(); storage && storage->HasBytes())
        std::memset(storage->GetBytes(), 0, storage->bytes.size());
    // Has to follow the clear, so that the zeros are what gets uploaded.
    texture->Apply(false, false);
    if (IsPointSampledLightingTextureKind(kind))
        texture->SetFilterMode(0);
    return texture;
}
