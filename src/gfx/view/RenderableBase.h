#pragma once

#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"

#include <cstdint>

class ParameterSheet;
class SceneObject;

// Bits of the renderable flags word.
constexpr uint32_t kRenderableKindMask = 0x3F;
constexpr uint32_t kShadowCastingShift = 6;
constexpr uint32_t kShadowReceivingBit = 1u << 8;
constexpr uint32_t kMotionVectorShift = 10;
constexpr uint32_t kRenderableVisibleBit = 1u << 12;
constexpr uint32_t kBoxProbeShift = 14;
constexpr uint32_t kProbeUsageShift = 16;
// Bits 6, 8 and 10 set: casts and receives shadows, motion-vector mode 1.
constexpr uint32_t kRenderableBaseDefaultFlags = (1u << 6) | (1u << 8) | (1u << 10);

// A lightmap slot without lightmap; 0xfffe also means none to the draw preparation.
constexpr uint16_t kNoLightmapSlot = 0xFFFF;
// Draw layer value 0 and order 0.
constexpr uint32_t kDefaultSortingKey = 0x80008000u;

// The submeshes of a combined mesh a statically batched renderer draws; a count
// of 0 means the renderer is not statically batched.
struct StaticBatchRange
{
    uint16_t firstSubmesh = 0;
    uint16_t submeshCount = 0;
};

// What the scene renderer culls, sorts and turns into draw nodes; embedded in
// every renderer as a second base. It holds only plain data and forward
// declarations, so that it sits below the materials and shaders.
class RenderableBase
{
public:
    explicit RenderableBase(uint32_t kind);
    virtual ~RenderableBase() = default;
    RenderableBase(const RenderableBase&) = delete;
    RenderableBase& operator=(const RenderableBase&) = delete;

    // ---- the operations the culling and the registry call ----
    virtual void OnBecameVisible() {}
    virtual void OnBecameInvisible() {}
    // The layer number written into registry entries.
    virtual int32_t GetLayer() const { return 0; }
    virtual int32_t GetMaterialCount() const { return 0; }
    // The material's InstanceId, 0 for none.
    virtual int32_t GetMaterialRef(int32_t index) const
    {
        (void)index;
        return 0;
    }
    // Brings world matrix, scale class and world bounds up to date.
    virtual void UpdateTransformData() {}
    // The object the renderable is part of (for errors and look-ups); null when none.
    virtual SceneObject* GetRenderableObject() { return nullptr; }
    // The registry moved the renderable's entry.
    virtual void SetRegistryHandle(int32_t handle) { (void)handle; }

    // Runs UpdateTransformData first when the transform changed or the bounds
    // are dirty, and clears both bytes.
    const AABB& GetWorldAABB();
    const AABB& GetLocalAABB();

    void MarkTransformChanged() { m_TransformChanged = 1; }
    void MarkBoundsDirty() { m_BoundsDirty = 1; }
    bool IsTransformChanged() const { return m_TransformChanged != 0; }
    bool IsBoundsDirty() const { return m_BoundsDirty != 0; }

    uint32_t GetRenderableFlags() const { return m_RenderableFlags; }
    uint32_t GetRenderableKind() const { return m_RenderableFlags & kRenderableKindMask; }
    uint32_t GetSortingKey() const { return m_SortingKey; }
    const StaticBatchRange& GetStaticBatchRange() const { return m_StaticBatchRange; }
    const Matrix4x4& GetWorldMatrix() const { return m_WorldMatrix; }
    const Matrix4x4& GetPreviousWorldMatrix() const { return m_PreviousWorldMatrix; }
    uint32_t GetWorldScaleClass() const { return m_WorldScaleClass; }
    ParameterSheet* GetPropertySheet() const { return m_PropertySheet; }
    int32_t GetProbeCellHint() const { return m_ProbeCellHint; }
    void SetProbeCellHint(int32_t cell) { m_ProbeCellHint = cell; }
    int32_t GetProbeVolumeOverride() const { return m_ProbeVolumeOverride; }
    int32_t GetLightingAnchor() const { return m_LightingAnchor; }

    // Lightmap index 0 or 1; none (0xffff) reads as -1.
    int32_t GetLightmapSlot(int32_t which) const
    {
        const uint16_t slot = m_LightmapSlot[which & 1];
        return slot == kNoLightmapSlot ? -1 : int32_t(slot);
    }
    uint16_t GetRawLightmapSlot(int32_t which) const { return m_LightmapSlot[which & 1]; }
    const Vector4& GetLightmapUvTransform(int32_t which) const { return m_LightmapUvTransform[which & 1]; }
    // -1 stores none; a value above 0xffff stores none and logs an error.
    // Whether the stored index changed.
    static bool SetLightmapSlotValue(uint16_t (&slots)[2], int32_t which, int32_t value);
    void SetLightmapUvTransformValue(const Vector4& value, int32_t which)
    {
        m_LightmapUvTransform[which & 1] = value;
    }

    // The base step of keeping last frame's state: the world matrix.
    virtual void StorePreviousFrame() { m_PreviousWorldMatrix = m_WorldMatrix; }

protected:
    // The fields the bounds refresh reads come first, side by side, so that a
    // refresh touches as few cache lines of the renderer as it can.
    uint8_t m_TransformChanged = 1;
    uint8_t m_BoundsDirty = 1;
    uint32_t m_RenderableFlags;
    uint32_t m_WorldScaleClass = 0;
    alignas(16) Matrix4x4 m_WorldMatrix;
    AABB m_WorldAABB = AABB::Invalid();
    AABB m_LocalAABB = AABB::Invalid();
    Matrix4x4 m_PreviousWorldMatrix;
    StaticBatchRange m_StaticBatchRange;
    uint32_t m_SortingKey = kDefaultSortingKey;
    // Reference-counted; null when the renderable has none.
    ParameterSheet* m_PropertySheet = nullptr;
    Vector4 m_LightmapUvTransform[2];
    uint16_t m_LightmapSlot[2] = {kNoLightmapSlot, kNoLightmapSlot};
    // Where a light-probe cell search starts; -1 when none is known.
    int32_t m_ProbeCellHint = -1;
    // An entity's InstanceId, 0 = none.
    int32_t m_ProbeVolumeOverride = 0;
    // A transform's InstanceId, 0 = none.
    int32_t m_LightingAnchor = 0;

private:
    void Refresh();
};
