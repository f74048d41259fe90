#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "object/serialize/ValueTransfers.h"
#include "terrain/Heightmap.h"
#include "terrain/TerrainTexts.h"

class TerrainAsset;

struct SplatLayer
{
    InstanceId texture = 0;
    InstanceId normalMap = 0;
    Vector2 tileSize{15.0f, 15.0f};
    Vector2 tileOffset{0.0f, 0.0f};
    Vector4 specular{0.0f, 0.0f, 0.0f, 0.0f};
    float smoothness = 0.0f;
};

// The texture layers of a terrain, their alpha maps and the generated base maps.
class TerrainSplatData
{
public:
    explicit TerrainSplatData(TerrainAsset* owner) : m_Owner(owner) {}

    // Creates missing alpha textures and the base maps.
    void Wake();
    // The two generated base-map textures.
    void DestroyGeneratedTextures();
    void RefreshBaseMaps(bool requireLoadedTextures);
    // Rebuilds the alpha maps and base maps marked dirty; none are marked until the layers are painted.
    void RegenerateIfDirty() {}

    DynamicArray<SplatLayer> layers{kTerrainMemoryCategory};
    DynamicArray<InstanceId> alphaTextures{kTerrainMemoryCategory};
    int32_t alphaMapResolution = 512;
    int32_t baseMapResolution = 512;
    int32_t baseMapColorSpace = -1;
    uint8_t usesMetallic = 1;
    uint8_t usesSmoothness = 1;

    template <class Pass> void Transfer(Pass& pass);

private:
    TerrainAsset* m_Owner;
};

template <class Pass> void TransferTextureRef(Pass& pass, InstanceId& id, const char* name)
{
    TransferObjectRef(pass, id, name, kTerrainTextureReferenceType);
}

template <class Pass> void TransferSplatLayer(Pass& pass, SplatLayer& layer)
{
    if (!pass.BeginComposite(kArrayElementFieldName, "SplatLayer", &layer, 0))
        return;
    pass.SetVersion(1);
    TransferTextureRef(pass, layer.texture, "texture");
    TransferTextureRef(pass, layer.normalMap, "normalMap");
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferVector2(pass, layer.tileSize, "tileSize");
        TransferVector2(pass, layer.tileOffset, "tileOffset");
        TransferVector4(pass, layer.specular, "specular");
        TransferField(pass, layer.smoothness, "smoothness");
    }
    pass.EndComposite();
}

template <class Pass> void TerrainSplatData::Transfer(Pass& pass)
{
    pass.SetVersion(1);
    // The least a stored layer takes: its two references.
    TransferArray(pass, layers, "m_Splats", 2 * kStoredObjectRefBytes, 0,
                  [](Pass& p, SplatLayer& layer) { TransferSplatLayer(p, layer); });
    TransferArray(pass, alphaTextures, "m_AlphaTextures", kStoredObjectRefBytes, 0,
                  [](Pass& p, InstanceId& id) { TransferTextureRef(p, id, kArrayElementFieldName); });
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    TransferField(pass, alphaMapResolution, "m_AlphamapResolution");
    TransferField(pass, baseMapResolution, "m_BaseMapResolution");
    // Under the name of the texture classes' colour-space field.
    TransferField(pass, baseMapColorSpace, "m_ColorSpace");
    pass.TransferScalar(usesMetallic, "m_UsesMetallic", kBoolTypeName, 0);
    pass.TransferScalar(usesSmoothness, "m_UsesSmoothness", kBoolTypeName, 0);
    pass.Align();
}
