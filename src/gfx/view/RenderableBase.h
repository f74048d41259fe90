#pragma once

#include "core/memory/Allocation.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"

#include <cstdint>

class ParameterSheet;
class RenderableBase;
class SceneObject;
struct DrawNode;
struct DrawNodeMaterialSlot;
struct DrawNodeQueue;

// Bits of the renderable flags word.
constexpr uint32_t kRenderableKindMask = 0x3F;
constexpr uint32_t kShadowCastingShift = 6;
constexpr uint32_t kShadowReceivingBit = 1u << 8;
constexpr uint32_t kMotionVectorShift = 10;
constexpr uint32_t kRenderableVisibleBit = 1u << 12;
constexpr uint32_t kFixedProbeDataBit = 1u << 13;
constexpr uint32_t kProbeModeMask = 3u << 14;
constexpr uint32_t kProbeUsageMask = 3u << 16;
constexpr uint32_t kBoxProbeShift = 14;
constexpr uint32_t kProbeUsageShift = 16;
// Bits 6, 8 and 10 set: casts and receives shadows, motion-vector mode 1.
constexpr uint32_t kRenderableBaseDefaultFlags = (1u << 6) | (1u << 8) | (1u << 10);

// A lightmap slot without lightmap; 0xfffe also means none to the draw preparation.
constexpr uint16_t kNoLightmapSlot = 0xFFFF;
// Source line of the error for a lightmap index beyond 65535.
constexpr int kLightmapIndexLimitLine = 3900;
// Type codes below this are component renderers; the node names their InstanceId.
constexpr uint32_t kFirstNonComponentRenderableKind = 9;
// Event list 36 + type code: the per-kind preparation lists of a camera.
constexpr int kRenderableKindEventListBase = 36;
// Memory categories the draw nodes' references are released with.
constexpr MemoryCategory kPropertyBlockCategory = MemoryCategory(20);
constexpr MemoryCategory kMaterialPropertiesCategory = MemoryCategory(21);

// Sizes of the opaque probe records a node carries.
constexpr uint32_t kProbeRecordBytes = 24;

// What a node fill asks of code above this library: the lighting look-ups of
// the probe data and the material property states. Filled at start-up by the
// renderer base; an empty hook is a look-up that finds nothing.
struct RenderableNodeHooks
{
    // The probe volume that lights the renderable (anchor: the resolved probe
    // anchor or null): writes the volume data and both indices (-1 none).
    void (*lookUpProbeVolume)(RenderableBase& renderable, SceneObject* anchor, const AABB& worldBounds,
                              uint8_t* volumeData, int16_t* volumeIndices) = nullptr;
    // The renderable's light-probe group, -1 none. The player leaves it empty:
    // renderers carry no group key to look up, so the blended probe usage
    // falls back to plain probes.
    int16_t (*probeGroupIndex)(RenderableBase& renderable) = nullptr;
    // The probe sample from the renderable's fixed probe data.
    void (*copyFixedProbe)(RenderableBase& renderable, uint8_t* sample) = nullptr;
    // The probe sample interpolated at the position, the search starting at
    // cell; the sample's last 32-bit word is the cell it ended in.
    void (*interpolateProbe)(const Vector3& position, int32_t cell, uint8_t* sample) = nullptr;
    // The anchor's world position; false when it has none.
    bool (*anchorPosition)(SceneObject* anchor, Vector3& position) = nullptr;
    // One material slot: the material's property state with one reference and
    // its render queue, the default material's with -1 for id 0 (and for an id
    // that names no material while not checked). checked: no loading, no
    // building; false when the material is not loaded or its state not ready.
    bool (*acquireMaterialSlot)(int32_t materialId, bool checked, DrawNodeMaterialSlot& slot) = nullptr;
    // Lowers the reference of a material property state (freed at zero).
    void (*releaseMaterialProperties)(void* properties) = nullptr;
};
RenderableNodeHooks& GetRenderableNodeHooks();

// What a node fill is given: the renderable, the caller's sign value and the
// node to fill; the node's chunk memory is the queue's.
struct DrawNodeFillRequest
{
    RenderableBase* renderable = nullptr;
    float value = 1.0f;
    uint32_t nodeIndex = 0;
};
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
    // The value carried into draw nodes.
    virtual uint32_t GetNodeValue() const { return 0; }
    virtual void OnBecameVisible() {}
    virtual void OnBecameInvisible() {}
    // Keeps what motion data needs of this frame; the base keeps the world matrix.
    virtual void StorePreviousTransform() { StorePreviousWorldMatrix(); }
    virtual void SetModeFlag() { m_RenderableFlags |= kRenderableVisibleBit; }
    virtual void ClearModeFlag() { m_RenderableFlags &= ~kRenderableVisibleBit; }
    // Event list 36 + type code with (this renderable, 1, the current camera,
    // its world-to-view matrix or the identity without one).
    virtual void InvokeTypeEvent();
    // The layer number written into registry entries.
    virtual int32_t GetLayer() const { return 0; }
    virtual int32_t GetMaterialCount() const { return 0; }
    // The material's InstanceId, 0 for none.
    virtual int32_t GetMaterialRef(int32_t index) const
    {
        (void)index;
        return 0;
    }
    int32_t GetMaterial(int32_t index) const { return GetMaterialRef(index); }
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
    // The bounds as last refreshed, for readers on other threads that must not refresh them.
    const AABB& GetCachedLocalAABB() const { return m_LocalAABB; }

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
    // The object whose position replaces the bounds centre for probe lighting.
    int32_t GetProbeAnchor() const { return m_LightingAnchor; }
    void SetProbeAnchor(int32_t id) { m_LightingAnchor = id; }
    void SetPropertySheet(ParameterSheet* sheet) { m_PropertySheet = sheet; }
    void SetRenderableFlags(uint32_t flags) { m_RenderableFlags = flags; }

    // Lightmap index 0 (baked) or 1 (realtime); none (0xffff) reads as -1.
    int32_t GetLightmapIndex(int32_t which) const { return GetLightmapSlot(which); }
    // -1 stores none; a value outside 0..0xffff stores none and logs an error.
    // Whether the stored index changed.
    bool SetLightmapIndex(int32_t value, int32_t which) { return SetLightmapSlotValue(m_LightmapSlot, which, value); }
    void SetLightmapScaleOffset(const Vector4& value, int32_t which) { SetLightmapUvTransformValue(value, which); }
    int32_t GetLightmapSlot(int32_t which) const
    {
        const uint16_t slot = m_LightmapSlot[which & 1];
        return slot == kNoLightmapSlot ? -1 : int32_t(slot);
    }
    uint16_t GetRawLightmapSlot(int32_t which) const { return m_LightmapSlot[which & 1]; }
    // Both indices, for the baked lighting settings' renumbering.
    uint16_t* GetRawLightmapSlots() { return m_LightmapSlot; }
    const Vector4& GetLightmapUvTransform(int32_t which) const { return m_LightmapUvTransform[which & 1]; }
    static bool SetLightmapSlotValue(uint16_t (&slots)[2], int32_t which, int32_t value);
    void SetLightmapUvTransformValue(const Vector4& value, int32_t which)
    {
        m_LightmapUvTransform[which & 1] = value;
    }

    void StorePreviousWorldMatrix() { m_PreviousWorldMatrix = m_WorldMatrix; }

    // ---- draw nodes ----
    // Fills the queue's node at the request's index from the renderable: the
    // transform data, the property block (one reference taken), lighting and
    // one material slot per material; renderer-specific fields stay empty.
    static uint32_t FillDrawNode(DrawNodeQueue& queue, const DrawNodeFillRequest& request);
    // The material step of a fill for renderers whose materials may still be
    // loading: false (the slots taken so far given back) for a material that
    // is not loaded or not ready.
    static bool FillMaterialSlotsChecked(RenderableBase& renderable, DrawNodeQueue& queue, DrawNode& node);
    static void FillMaterialSlots(RenderableBase& renderable, DrawNodeQueue& queue, DrawNode& node);
    static void FillNodeLighting(RenderableBase& renderable, DrawNode& node);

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
