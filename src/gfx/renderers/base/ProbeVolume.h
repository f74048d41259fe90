#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/lighting/LightProbeSampling.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class RenderableBase;
class Transform;
class VolumeTexture;

constexpr int32_t kProbeVolumeClassId = 259;
constexpr MemoryCategory kProbeVolumeManagerCategory = MemoryCategory(5);
constexpr MemoryCategory kProbeVolumeListCategory = MemoryCategory(68);
constexpr MemoryCategory kProbeVolumeTextureCategory = MemoryCategory(50);
constexpr MemoryCategory kProbeVolumeJobCategory = MemoryCategory(1);

// Bounds modes, probe placements and update policies.
constexpr int32_t kProbeBoundsLocal = 0;
constexpr int32_t kProbeBoundsWorld = 1;
constexpr int32_t kProbeBoundsCustom = 2;
constexpr int32_t kProbeGridAutomatic = 0;
constexpr int32_t kProbePlacementOnFaces = 0;
constexpr int32_t kProbeUpdateAutomatic = 0;
constexpr int32_t kProbeUpdateEveryFrame = 1;

// Probes per unit length of the automatic resolution, and its limits.
constexpr float kProbeVolumeDefaultDensity = 1.0f;
constexpr float kProbeVolumeMinDensity = 0.1f;
constexpr float kProbeVolumeMaxDensity = 100.0f;
// A stored density not above this is replaced by the minimum.
constexpr float kProbeVolumeDensityLowerBound = 0.0f;
constexpr uint32_t kProbeVolumeMaxCustomResolution = 32;
// Resolutions of 32 or more are stored as this.
constexpr int32_t kProbeVolumeMaxResolution = 32;
// Renderers with smaller world extents (squared length) add nothing to the bounds.
constexpr float kProbeVolumeMinSquaredExtent = 1e-6f;
// The local box of a volume without probe-using renderers, and the world box
// (half-size one half) around a world-space one.
constexpr float kProbeVolumeDefaultHalfSize = 0.5f;
constexpr float kProbeVolumeWorldHalfSize = 0.5f;
constexpr int32_t kProbesPerFillJob = 64;
constexpr uint32_t kProbeVolumeTextureVisibility = 61;
inline constexpr const char* kProbeVolumeTextureName = "Light Probe Volume";
// Source line of the error about a volume whose texture has no storage.
constexpr int kProbeVolumeNoStorageLine = 204;
// The event list of light and render data changes.
constexpr int kProbeVolumeDirtyEvent = 49;

// Stored field names, shared with the sample-project generator.
inline constexpr const char* kProbeVolumeBoundsModeField = "m_BoundingBoxMode";
inline constexpr const char* kProbeVolumeResolutionXField = "m_ResolutionX";
inline constexpr const char* kProbeVolumeResolutionYField = "m_ResolutionY";
inline constexpr const char* kProbeVolumeResolutionZField = "m_ResolutionZ";
inline constexpr const char* kProbeVolumeDensityField = "m_ProbeDensity";
inline constexpr const char* kProbeVolumeSizeField = "m_BoundingBoxSize";
inline constexpr const char* kProbeVolumeCenterField = "m_BoundingBoxOrigin";
inline constexpr const char* kProbeVolumeGridSizingField = "m_ResolutionMode";
inline constexpr const char* kProbeVolumePlacementField = "m_ProbePositionMode";
inline constexpr const char* kProbeVolumeUpdatePolicyField = "m_RefreshMode";

// A component that samples the scene's light probes on a grid over a box into
// a volume texture for the renderers that use it.
class ProbeVolume : public Behaviour
{
    GANNET_CLASS(ProbeVolume, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    ProbeVolume(MemoryCategory category, int32_t creationMode);
    ~ProbeVolume() override;

    void Reset() override;
    void CheckConsistency() override;
    void AttachToUpdater() override { AddToScene(); }
    void DetachFromUpdater() override { RemoveFromScene(); }
    void AddToScene();
    void RemoveFromScene();
    void DestroyTextures();

    bool GetLocalToWorldMatrix(Matrix4x4& out) const;
    void GetWorldToVolumeMatrix(Matrix4x4& out) const;
    AABB GetSamplingBounds() const;
    void GetShaderData(ProbeVolumeShaderData& out) const;

    void UpdateBounds();
    void UpdateResolution();
    void InitCustomSize();
    void EnsureTextures();
    void FillTexture();
    // One fill job per 64 probes, the last one partly full.
    static int32_t GetFillJobCount(const int32_t resolution[3]);
    // The newly current texture's pixels are sent to the device.
    void ApplyCurrentTexture();

    int32_t boundsMode = kProbeBoundsLocal;
    int32_t gridSizing = kProbeGridAutomatic;
    int32_t updatePolicy = kProbeUpdateAutomatic;
    uint32_t customResolution[3] = {2, 2, 2};
    float cellsPerUnit = kProbeVolumeDefaultDensity;
    Vector3 customSize = Vector3::Infinity;
    Vector3 customCenter = Vector3::Zero;
    int32_t probePlacement = kProbePlacementOnFaces;

    const AABB& GetBounds() const { return m_Bounds; }
    const AABB& GetWorldBounds() const { return m_WorldBounds; }
    const int32_t* GetResolution() const { return m_Resolution; }
    int16_t GetIndex() const { return m_Index; }
    void SetIndex(int16_t index) { m_Index = index; }
    bool IsDirty() const { return m_Dirty != 0; }
    void SetDirty(bool dirty) { m_Dirty = dirty ? 1 : 0; }
    InstanceId GetTextureId(int which) const { return m_Textures[which & 1]; }
    int32_t GetCurrentTexture() const { return m_CurrentTexture; }
    // The last fill wrote the current texture.
    bool IsFilled() const { return m_FillSkipped == 0; }

    template <class Pass> void Transfer(Pass& pass);

private:
    const Transform* GetTransformComponent() const;
    VolumeTexture* ResolveTexture(int which) const;
    InstanceId CreateVolumeTexture();
    // The box over the probe-using renderers in the volume's local space.
    BoxMinMax AccumulateLocalBox() const;

    AABB m_Bounds{Vector3::Zero, Vector3::Zero};
    AABB m_WorldBounds{Vector3::Zero, Vector3::Zero};
    int32_t m_Resolution[3] = {1, 1, 1};
    int16_t m_Index = -1;
    uint8_t m_Dirty = 1;
    // The last fill found a texture without storage: the shaders get the default record.
    uint8_t m_FillSkipped = 0;
    uint8_t m_NoStorageReported = 0;
    InstanceId m_Textures[2] = {0, 0};
    int32_t m_CurrentTexture = 0;
};

void RegisterProbeVolumeClass();

// The three packed vectors of one probe's harmonics, per colour channel.
void PackProbeSH(const SphericalHarmonics9& sh, Vector4 out[3]);

// One process-wide list of the volumes in the scene and their shader records.
class ProbeVolumeManager
{
public:
    static void Create();
    static void Destroy();
    // Every volume's bounds and resolution, the fills that are due and the shader records.
    void Update();
    static void MarkAutomaticVolumesDirty();

    DynamicArray<ProbeVolume*> volumes{kProbeVolumeListCategory};
    ProbeVolumeList shaderData;
};
ProbeVolumeManager* GetProbeVolumeManager();

// The index of the volume a renderer is lit from, -1 when none.
int32_t FindRendererProbeVolume(const ProbeVolumeList& list, RenderableBase& renderer);

template <class Pass> void ProbeVolume::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    TransferField(pass, boundsMode, kProbeVolumeBoundsModeField);
    TransferField(pass, customResolution[0], kProbeVolumeResolutionXField);
    TransferField(pass, customResolution[1], kProbeVolumeResolutionYField);
    TransferField(pass, customResolution[2], kProbeVolumeResolutionZField);
    TransferField(pass, cellsPerUnit, kProbeVolumeDensityField);
    TransferVector3(pass, customSize, kProbeVolumeSizeField);
    TransferVector3(pass, customCenter, kProbeVolumeCenterField);
    TransferField(pass, gridSizing, kProbeVolumeGridSizingField);
    TransferField(pass, probePlacement, kProbeVolumePlacementField);
    TransferField(pass, updatePolicy, kProbeVolumeUpdatePolicyField);
}
