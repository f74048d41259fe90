#pragma once

#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Color.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "terrain/TerrainTexts.h"
#include "terrain/TerrainTreeData.h"

#include <cstdint>
#include <cstring>

class Camera;
class DetailRenderer;
class Mesh;
class Material;
class ParameterSheet;
class TerrainAsset;
class TerrainMaterialState;
class TerrainRenderer;
class Transform;
class TreeRenderer;

constexpr int32_t kTerrainClassId = 218;
constexpr int32_t kTerrainVersion = 3;
// A record not asked for in more frames than this is dropped.
constexpr int32_t kTerrainRecordLifetime = 100;
// Bits of drawFlags.
constexpr int32_t kTerrainDrawPatches = 1;
constexpr int32_t kTerrainDrawTrees = 2;
constexpr int32_t kTerrainDrawDetails = 4;
constexpr uint16_t kNoTerrainLightmap = 0xFFFF;
// Memory category of the property block.
constexpr MemoryCategory kTerrainPropertyBlockCategory = MemoryCategory(20);
// The quad mesh: meshes the terrain makes at run time, and the visibility of
// objects it makes for its own use.
constexpr MemoryCategory kTerrainQuadMeshCategory = MemoryCategory(50);
constexpr uint32_t kTerrainOwnObjectFlags = 61;
// The lightmap fields' meta flags.
constexpr uint32_t kTerrainLightmapMetaFlags = 0x800001;

// The three renderers that draw a terrain for one camera.
struct TerrainCameraRenderers
{
    Camera* camera = nullptr;
    TerrainRenderer* terrain = nullptr;
    TreeRenderer* trees = nullptr;
    DetailRenderer* details = nullptr;
    int32_t lastUsedFrame = 0;
};

// Places terrain data in the scene at its entity's position: the drawing
// settings, the lightmap state a renderer would hold, the material choice and
// one record of renderers per camera that draws it. While active it is one of
// the terrain module's terrains; the data tell it of changes, which it applies
// once a frame before the next draw.
class Terrain : public Behaviour
{
    GANNET_CLASS(Terrain, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    Terrain(MemoryCategory category, int32_t creationMode);
    ~Terrain() override;

    void Reset() override;
    void AttachToUpdater() override { AddToManager(); }
    void DetachFromUpdater() override { RemoveFromManager(); }
    void AboutToDestroy() override;

    void AddToManager();
    void RemoveFromManager();
    bool IsRegistered() const { return m_Registered != 0; }

    void SetTerrainData(InstanceId data);
    InstanceId GetTerrainDataId() const { return m_TerrainData; }
    // The data when they are live or loadable; none otherwise.
    TerrainAsset* GetTerrainData() const;
    // The data only when they are live.
    TerrainAsset* GetLiveTerrainData() const;

    TerrainCameraRenderers* GetCameraRenderers(Camera* camera, bool create);
    void DestroyCameraRenderers();
    void ExpireCameraRenderers();
    // A camera going away: its records keep no pointer to it, so the next
    // expiry drops them and a camera at the same address starts afresh.
    void ForgetCamera(const Camera* camera);
    const DynamicArray<TerrainCameraRenderers>& GetCameraRecords() const { return m_CameraRenderers; }

    void OnTerrainDataChanged(int32_t flags);
    void ApplyPendingChanges();
    void OnTreeInstanceChanged(int32_t index);
    void ApplyDelayedHeightmapChanges();
    // False when the data refuse the tree.
    bool AddTreeInstance(const PlacedTree& instance);
    // False without data or when nothing was removed.
    bool RemoveTreeInstances(const Vector2& position, float radius, int32_t prototype);
    int32_t GetPendingChanges() const { return m_PendingChanges; }

    float SampleHeight(const Vector3& worldPosition) const;
    void GetWorldBounds(AABB& bounds) const;
    Vector3 GetWorldPosition() const;
    Transform* GetTransformComponent() const;

    void SetMaterialType(int32_t type);
    void SetMaterialTemplate(InstanceId material);
    void SetLegacySpecular(PackedColor color);
    void SetLegacyShininess(float value);
    void SetDetailObjectDensity(float value);
    void SetTreeLodBiasMultiplier(float value);
    void SetLightmapIndices(uint32_t pair);
    void SetLightmapIndex(int32_t value, int32_t which);
    void SetLightmapScaleOffset(const Vector4& value, int32_t which);
    void SetPropertyBlock(const ParameterSheet* sheet);
    void GetPropertyBlock(ParameterSheet& out) const;
    Material* GetBaseMapMaterial() const;
    void SetNeighbours(const Terrain* left, const Terrain* top, const Terrain* right, const Terrain* bottom);
    Mesh* GetQuadMesh();
    void ReleaseResources();

    int32_t GetMaterialType() const { return materialType; }
    InstanceId GetMaterialTemplate() const { return m_MaterialTemplate; }
    TerrainMaterialState* GetMaterialState() const { return m_MaterialState; }
    ParameterSheet* GetPropertyBlockSheet() const { return m_PropertyBlock; }
    uint32_t GetLightmapIndices() const
    {
        return uint32_t(lightmapIndex) | (uint32_t(dynamicLightmapIndex) << 16);
    }
    const InstanceId* GetNeighbours() const { return m_Neighbours; }
    // The shader set a material type selects: 0 the first, 2 the third, every other the second.
    static int32_t ShaderSetOf(int32_t type) { return type == 0 ? 0 : type == 2 ? 2 : 1; }

    template <class Pass> void Transfer(Pass& pass);

    static void InitType() {}
    static void CleanupType() {}

    // The settings, public as the culling and the scripts read them.
    Vector3 cachedPosition{0, 0, 0};
    float heightmapPixelError = 5.0f;
    int32_t heightmapMaximumLod = 0;
    float basemapDistance = 1000.0f;
    float treeDistance = 5000.0f;
    float treeBillboardDistance = 50.0f;
    float treeCrossFadeLength = 5.0f;
    int32_t treeMaximumFullLodCount = 50;
    float detailObjectDistance = 80.0f;
    float detailObjectDensity = 1.0f;
    uint8_t castShadows = 1;
    uint8_t drawHeightmap = 1;
    uint8_t drawTreesAndFoliage = 1;
    int32_t reflectionProbeUsage = 1;
    int32_t materialType = 0;
    PackedColor legacySpecular{127, 127, 127, 255};
    float legacyShininess = 0.078125f;
    Vector4 lightmapScaleOffset{1, 1, 0, 0};
    Vector4 dynamicLightmapScaleOffset{1, 1, 0, 0};
    uint16_t lightmapIndex = kNoTerrainLightmap;
    uint16_t dynamicLightmapIndex = kNoTerrainLightmap;
    Vector4 dynamicLightmapInnerScaleOffset{1, 1, 0, 0};
    Vector4 lightingDataInnerScaleOffset{1, 1, 0, 0};
    uint8_t useLightProbesForTrees = 1;
    float treeLodBiasMultiplier = 1.0f;
    uint8_t collectDetailPatches = 1;
    int32_t drawFlags = 7;

private:
    void DestroyRecord(TerrainCameraRenderers& record);
    void SelectShaderSet();
    Vector4 EffectiveDynamicScaleOffset() const;
    void PushLightmapScaleOffset(int32_t which);
    void DestroyQuadMesh();
    void ReleasePropertyBlock();
    template <class Pass> void TransferLegacySpecular(Pass& pass);

    uint8_t m_Registered = 0;
    InstanceId m_TerrainData = 0;
    InstanceId m_MaterialTemplate = 0;
    TerrainMaterialState* m_MaterialState = nullptr;
    ParameterSheet* m_PropertyBlock = nullptr;
    Mesh* m_QuadMesh = nullptr;
    InstanceId m_Neighbours[4] = {};
    int32_t m_PendingChanges = 0;
    DynamicArray<TerrainCameraRenderers> m_CameraRenderers{MemoryCategory(68)};
};

// Registers the terrain component's class and hands the data asset its change handlers.
void RegisterTerrainClass();
void InstallTerrainComponentCalls();

// A packed colour as a version-2 node whose one 32-bit child carries meta flags 1.
template <class Pass> void Terrain::TransferLegacySpecular(Pass& pass)
{
    if (!pass.BeginComposite("m_SpecularColor", "PackedColor", &legacySpecular, 0))
        return;
    pass.SetVersion(2);
    uint32_t word;
    std::memcpy(&word, static_cast<const void*>(&legacySpecular), 4);
    pass.TransferScalar(word, "rgba", kUInt32TypeName, 1);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (FieldWasRead(pass))
        {
            if (pass.HasTransferFlag(kTransferSwapBytes))
                word = __builtin_bswap32(word);
            std::memcpy(static_cast<void*>(&legacySpecular), &word, 4);
        }
    }
    pass.EndComposite();
}

template <class Pass> void Terrain::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kTerrainVersion);
    InstanceId data = m_TerrainData;
    TransferObjectRef(pass, data, "m_TerrainData", "PPtr<TerrainAsset>");
    const bool dataRead = FieldWasRead(pass);
    pass.TransferScalar(treeDistance, "m_TreeDistance", kFloatTypeName, 0);
    pass.TransferScalar(treeBillboardDistance, "m_TreeBillboardDistance", kFloatTypeName, 0);
    pass.TransferScalar(treeCrossFadeLength, "m_TreeCrossFadeLength", kFloatTypeName, 0);
    pass.TransferScalar(treeMaximumFullLodCount, "m_TreeMaximumFullLODCount", kSInt32TypeName, 0);
    pass.TransferScalar(detailObjectDistance, "m_DetailObjectDistance", kFloatTypeName, 0);
    pass.TransferScalar(detailObjectDensity, "m_DetailObjectDensity", kFloatTypeName, 0);
    pass.TransferScalar(heightmapPixelError, "m_HeightmapPixelError", kFloatTypeName, 0);
    pass.TransferScalar(basemapDistance, "m_BasemapDistance", kFloatTypeName, 0);
    pass.TransferScalar(heightmapMaximumLod, "m_HeightmapMaximumLOD", kSInt32TypeName, 0);
    pass.TransferScalar(castShadows, "m_CastShadows", kUInt8TypeName, 0);
    pass.TransferScalar(drawHeightmap, "m_DrawHeightmap", kUInt8TypeName, 0);
    pass.TransferScalar(drawTreesAndFoliage, "m_DrawTreesAndFoliage", kUInt8TypeName, 0);
    pass.Align();
    pass.TransferScalar(reflectionProbeUsage, "m_ReflectionProbeUsage", kSInt32TypeName, 0);
    pass.TransferScalar(materialType, "m_MaterialType", kSInt32TypeName, 0);
    TransferLegacySpecular(pass);
    pass.TransferScalar(legacyShininess, "m_LegacyShininess", kFloatTypeName, 0);
    InstanceId material = m_MaterialTemplate;
    TransferObjectRef(pass, material, "m_MaterialTemplate", "PPtr<Material>");
    const bool materialRead = FieldWasRead(pass);
    pass.TransferScalar(lightmapIndex, "m_LightmapIndex", kUInt16TypeName, kTerrainLightmapMetaFlags);
    pass.TransferScalar(dynamicLightmapIndex, "m_LightmapIndexDynamic", kUInt16TypeName,
                        kTerrainLightmapMetaFlags);
    TransferVector4(pass, lightmapScaleOffset, "m_LightmapTilingOffset", kTerrainLightmapMetaFlags);
    TransferVector4(pass, dynamicLightmapScaleOffset, "m_LightmapTilingOffsetDynamic",
                    kTerrainLightmapMetaFlags);
    pass.TransferScalar(useLightProbesForTrees, "m_UseLightProbesForTrees", kUInt8TypeName, 0);
    pass.Align();
    TransferVector4(pass, dynamicLightmapInnerScaleOffset, "m_DynamicUVST", kTerrainLightmapMetaFlags);
    TransferVector4(pass, lightingDataInnerScaleOffset, "m_ChunkDynamicUVST", kTerrainLightmapMetaFlags);
    if constexpr (PassTraits<Pass>::kReads)
    {
        // The references go through their setters; by name only when stored.
        if (!PassTraits<Pass>::kReadsByName || dataRead)
            SetTerrainData(data);
        if (!PassTraits<Pass>::kReadsByName || materialRead)
            SetMaterialTemplate(material);
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            if (pass.IsVersionAtMost(2))
                materialType = m_MaterialTemplate ? 3 : 1;
        }
        if (detailObjectDensity != detailObjectDensity || detailObjectDensity < 0.0f)
            detailObjectDensity = 0.0f;
        else if (detailObjectDensity > 1.0f)
            detailObjectDensity = 1.0f;
    }
    (void)dataRead, (void)materialRead;
}
