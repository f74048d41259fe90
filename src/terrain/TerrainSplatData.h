#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "object/serialize/ValueTransfers.h"
#include "terrain/Heightmap.h"
#include "terrain/TerrainTexts.h"

class ScriptObject;
class TerrainAsset;
class Texture2D;
struct Color;

struct ScriptSplatLayer;

struct SplatLayer
{
    InstanceId texture = 0;
    InstanceId normalMap = 0;
    Vector2 tileSize{15.0f, 15.0f};
    Vector2 tileOffset{0.0f, 0.0f};
    Vector4 specular{0.0f, 0.0f, 0.0f, 0.0f};
    float smoothness = 0.0f;

    // The script side's form: the two textures as their script objects (none
    // for a missing object), the nine further words as they are.
    static void ToScript(const SplatLayer& layer, ScriptSplatLayer& out);
    static void FromScript(const ScriptSplatLayer& in, SplatLayer& layer);
};

struct ScriptSplatLayer
{
    ScriptObject* texture = nullptr;
    ScriptObject* normalMap = nullptr;
    Vector2 tileSize{0.0f, 0.0f};
    Vector2 tileOffset{0.0f, 0.0f};
    Vector4 specular{0.0f, 0.0f, 0.0f, 0.0f};
    float smoothness = 0.0f;
};

// The texture layers of a terrain, their alpha maps (four layers to one RGBA
// texture) and the two base maps blended from them for distant patches.
class TerrainSplatData
{
public:
    explicit TerrainSplatData(TerrainAsset* owner) : m_Owner(owner) {}
    ~TerrainSplatData();
    TerrainSplatData(const TerrainSplatData&) = delete;
    TerrainSplatData& operator=(const TerrainSplatData&) = delete;

    // Creates missing alpha textures, then registers base maps generated
    // while loading or generates them.
    void Wake();
    void DestroyGeneratedTextures();
    // Generation that waits until every texture it reads is loaded.
    void RegenerateWhenLoaded();
    void RegenerateIfDirty()
    {
        if (dirty)
            GenerateBaseMaps(false);
    }

    void SetSplatLayers(const DynamicArray<SplatLayer>& newLayers);
    void SetAlphaMapResolution(int32_t resolution);
    void SetBaseMapResolution(int32_t resolution);
    // Rectangles of the weights, w x h x layers floats, index
    // ((row x w) + column) x layers + layer. A rectangle outside the alpha
    // map is refused with an error.
    bool GetAlphaMaps(int32_t x, int32_t y, int32_t width, int32_t height, float* out);
    bool SetAlphaMaps(int32_t x, int32_t y, int32_t width, int32_t height, const float* in);
    // Loads on demand; none for an index past the list.
    Texture2D* GetAlphaTexture(int32_t index) const;
    int32_t GetAlphaTextureCount() const { return int32_t(alphaTextures.size()); }
    Texture2D* GetBaseMap();
    Texture2D* GetBaseSpecularMap() const;
    // The generated textures as they are, registered or not.
    Texture2D* PeekBaseMap() const { return m_BaseMap; }
    Texture2D* PeekBaseSpecularMap() const { return m_BaseSpecularMap; }
    void SetUsesMetallic(bool uses);
    void SetUsesSmoothness(bool uses);

    void EnsureAlphaTextures();
    void RegisterGeneratedTextures();
    void GenerateBaseMaps(bool requireLoaded);
    // The weight of every layer at every alpha texel, index texel x layers + layer.
    void BuildAlphaBytes(DynamicArray<uint8_t>& out, bool requireLoaded);
    bool AreTexturesLoaded() const;
    Texture2D* CreateAlphaTexture(const Color& color);

    DynamicArray<SplatLayer> layers{kTerrainMemoryCategory};
    DynamicArray<InstanceId> alphaTextures{kTerrainMemoryCategory};
    int32_t alphaMapResolution = 512;
    int32_t baseMapResolution = 512;
    int32_t baseMapColorSpace = -1;
    uint8_t usesMetallic = 1;
    uint8_t usesSmoothness = 1;
    uint8_t dirty = 1;

    template <class Pass> void Transfer(Pass& pass);

private:
    bool PrepareGeneratedTexture(Texture2D*& texture, int32_t size);
    void DestroyAlphaTexturesFrom(int32_t index);

    TerrainAsset* m_Owner;
    Texture2D* m_BaseMap = nullptr;
    Texture2D* m_BaseSpecularMap = nullptr;
    // The ids they were registered under, so that a texture the object
    // system destroyed first is not touched again.
    InstanceId m_BaseMapId = 0;
    InstanceId m_BaseSpecularMapId = 0;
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
