#pragma once

#include "core/containers/ListNode.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "gfx/view/RenderableBase.h"
#include "math/Vector4.h"
#include "object/Component.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "scene/transform/Transform.h"

constexpr int32_t kRendererClassId = 25;

// Memory category of the property-sheet blocks.
constexpr MemoryCategory kPropertySheetCategory = MemoryCategory(20);
// Memory category of the fallback entity and transform.
constexpr MemoryCategory kFallbackTransformCategory = MemoryCategory(50);
// Visibility flags of the hidden fallback entity, and what it gets before all objects are destroyed.
constexpr uint32_t kFallbackEntityVisibility = 125;
constexpr uint32_t kFallbackEntityTeardownVisibility = 61;
// Bit of the entity's message mask: some component wants visibility notifications.
constexpr uint32_t kVisibilityMessageMaskBit = 0x10;

// Source lines of the renderer's errors.
constexpr int kInvalidDrawLayerLine = 310;

class Material;
class ParameterSheet;
class Renderer;
class Transform;

// What a renderer asks of the level-of-detail group that claimed it. The group
// (the level-of-detail selector) sits above the renderer base.
class RendererLodGroup
{
public:
    // The group's index (0 for none) and the mask of the group's levels that list the renderer.
    virtual void GetRendererLevels(const Renderer& renderer, int32_t& groupIndex, uint32_t& levelMask) const = 0;
    // The renderer goes away: the group forgets it.
    virtual void RemoveRenderer(Renderer& renderer) = 0;

protected:
    ~RendererLodGroup() = default;
};

// The renderer's link in one of the two pending lists.
struct RendererListNode : ListNode
{
    Renderer* owner = nullptr;
};

// The messages a renderer sends its entity when the culling sees it come and go.
extern MessageDescriptor kBecameVisibleMessage;
extern MessageDescriptor kBecameInvisibleMessage;

// The abstract base of every component that draws its entity's geometry with
// materials: a component, and a renderable the scene renderer culls and draws.
// Scene state is applied late: the renderer links itself into the pending list
// and the frame's flush writes its registry entry once.
class Renderer : public Component, public RenderableBase
{
    GANNET_CLASS(Renderer, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    Renderer(uint32_t kind, MemoryCategory category, int32_t creationMode);
    // The class's own factory makes no renderers; the registry's generic one passes kind 0.
    Renderer(MemoryCategory category, int32_t creationMode) : Renderer(0, category, creationMode) {}
    ~Renderer() override;

    // The sorting key and the scene registration after loading.
    void WakeAfterLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void AboutToDestroy() override;
    void CheckConsistency() override;
    void SetEntityMessageMask(uint32_t mask) override;

    // ---- the component's operations ----
    virtual bool GetEnabled() const { return m_Enabled != 0; }
    // The concrete renderer recomputes its local bounds. Not pure: the type
    // registry's factory template is instantiated for every class.
    virtual void UpdateLocalBounds() {}
    virtual void AddToRegistry();
    virtual void RemoveFromRegistry();
    // Applies the scene entry; concrete renderers extend it and call the base last.
    virtual void RefreshRegistryEntry();

    // ---- the renderable's operations ----
    void OnBecameVisible() override;
    void OnBecameInvisible() override;
    int32_t GetLayer() const override { return GetEntityLayer(); }
    int32_t GetMaterialCount() const override { return int32_t(m_Materials.size()); }
    int32_t GetMaterialRef(int32_t index) const override
    {
        return uint32_t(index) < m_Materials.size() ? m_Materials[uint32_t(index)] : 0;
    }
    void UpdateTransformData() override;
    SceneObject* GetRenderableObject() override { return this; }
    void SetRegistryHandle(int32_t handle) override { m_RegistryHandle = handle; }

    int32_t GetEntityLayer() const;

    // ---- scene registration ----
    void SetEnabled(bool value);
    void UpdateSceneRegistration(bool wanted);
    // True links the renderer at the front of the pending list unless it is in a list already.
    void SetInActiveList(bool on);
    bool IsInSceneList() const { return m_ListNode.IsInList(); }
    // Whether it should be in the scene: enabled, wanted, on an effectively active entity.
    bool TakesPartInScene() const;
    bool IsRegistered() const { return m_RegistryHandle != -1; }
    int32_t GetRegistryHandle() const { return m_RegistryHandle; }
    bool GetWantedVisible() const { return m_WantedVisible != 0; }
    void WriteRegistryEntry();
    void WriteGroupMembership();
    void LeaveScene();
    void DetachFromSceneLists();
    void MarkRegistryEntryDirty();
    void OnTransformChanged();
    void OnLayerChanged();

    // ---- materials ----
    void SetMaterialCount(int32_t count);
    void SetSingleMaterialSlot() { SetMaterialCount(1); }
    // A slot at or beyond the count is ignored.
    void SetMaterialNoNotify(InstanceId id, int32_t index);
    // The renderer's own copy of the material in the slot, made once.
    Material* GetUniqueMaterial(int32_t index, bool quiet);
    const DynamicArray<InstanceId>& GetMaterials() const { return m_Materials; }

    // ---- property sheet (copy on write) ----
    ParameterSheet* GetUniquePropertySheet();
    void SetPropertySheet(const ParameterSheet& source);
    void ReleasePropertySheet();
    // Animated material values are written into the property sheet: an
    // animator that lets the renderer go drops it with them.
    void ReleaseAnimatedProperties() { ReleasePropertySheet(); }

    // ---- lightmaps ----
    bool SetLightmapSlot(int32_t value, int32_t which);
    void SetLightmapUvTransform(const Vector4& value, int32_t which);

    // ---- static batching ----
    void SetStaticBatchRange(uint16_t first, uint16_t count)
    {
        m_StaticBatchRange.firstSubmesh = first;
        m_StaticBatchRange.submeshCount = count;
    }
    void ClearStaticBatchRange();
    InstanceId GetBatchRoot() const { return m_BatchRoot; }
    void SetBatchRoot(InstanceId id) { m_BatchRoot = id; }

    // ---- sorting ----
    void SetDrawLayerId(int32_t id);
    void SetDrawLayerByName(const char* name);
    String GetDrawLayerName() const;
    void SetDrawOrder(int16_t order);
    int32_t GetDrawLayerId() const { return m_DrawLayerId; }
    int16_t GetDrawOrder() const { return m_DrawOrder; }
    int16_t GetLayerOrderValue() const { return m_LayerOrderValue; }
    static uint32_t ComputeSortingKey(int16_t layerValue, int16_t order)
    {
        return (uint32_t(uint16_t(int32_t(layerValue) + 32768)) << 16) | uint16_t(int32_t(order) + 32768);
    }

    // ---- flags ----
    uint32_t GetShadowCastingMode() const { return (m_RenderableFlags >> kShadowCastingShift) & 3u; }
    void SetShadowCastingMode(uint32_t mode) { SetTwoBits(kShadowCastingShift, mode); }
    bool GetCastShadows() const { return GetShadowCastingMode() != 0; }
    void SetCastShadows(bool on) { SetShadowCastingMode(on ? 1u : 0u); }
    bool GetReceiveShadows() const { return (m_RenderableFlags & kShadowReceivingBit) != 0; }
    void SetReceiveShadows(bool on) { SetBit(kShadowReceivingBit, on); }
    uint32_t GetMotionVectorMode() const { return (m_RenderableFlags >> kMotionVectorShift) & 3u; }
    void SetMotionVectorMode(uint32_t mode) { SetTwoBits(kMotionVectorShift, mode); }
    uint32_t GetBoxProbeMode() const { return (m_RenderableFlags >> kBoxProbeShift) & 3u; }
    void SetBoxProbeMode(uint32_t mode) { SetTwoBits(kBoxProbeShift, mode); }
    uint32_t GetProbeUsage() const { return (m_RenderableFlags >> kProbeUsageShift) & 3u; }
    void SetProbeUsage(uint32_t mode) { SetTwoBits(kProbeUsageShift, mode); }
    bool GetUseLightProbes() const { return GetProbeUsage() != 0; }
    void SetUseLightProbes(bool on) { SetProbeUsage(on ? 1u : 0u); }
    bool IsVisible() const { return (m_RenderableFlags & kRenderableVisibleBit) != 0; }

    // The level-of-detail group that claimed the renderer; null when none.
    RendererLodGroup* GetLodGroup() const { return m_LodGroup; }
    void SetLodGroup(RendererLodGroup* group) { m_LodGroup = group; }

    void SetLightingAnchor(InstanceId id) { m_LightingAnchor = id; }
    void SetProbeVolumeOverride(InstanceId id) { m_ProbeVolumeOverride = id; }

    // ---- transforms ----
    // The entity's transform, or the batch root's for a statically batched
    // renderer (the fallback transform when the root does not resolve).
    Transform* GetDrawTransform() const;
    Matrix4x4 GetLocalToWorldMatrix() const;
    Matrix4x4 GetWorldToLocalMatrix() const;

    // ---- class hooks ----
    static void InitType();
    static void PostInitType();
    static void CleanupType();
    static void OnBeforeObjectsDestroyed();

    template <class Pass> void Transfer(Pass& pass);

private:
    void SetTwoBits(uint32_t shift, uint32_t value)
    {
        m_RenderableFlags = (m_RenderableFlags & ~(3u << shift)) | ((value & 3u) << shift);
    }
    void SetBit(uint32_t bit, bool on)
    {
        m_RenderableFlags = on ? (m_RenderableFlags | bit) : (m_RenderableFlags & ~bit);
    }
    void QueueEntryIfRegistered();
    void RereadLayerOrderValue();
    // Listens on the entity's transform, or on none without one. A class that
    // handles the transform-changed message itself keeps that path instead.
    void ListenToEntityTransform();
    static void CollectTransformListeners(Transform& transform);
    template <class Pass>
    void TransferFlagField(Pass& pass, uint32_t shift, uint32_t mask, const char* name, uint32_t metaFlags);

    int32_t m_RegistryHandle = -1;
    DynamicArray<InstanceId> m_Materials;
    InstanceId m_BatchRoot = 0;
    RendererLodGroup* m_LodGroup = nullptr;
    RendererListNode m_ListNode;
    TransformChangeListener m_TransformListener;
    uint8_t m_Enabled = 1;
    uint8_t m_WantedVisible = 1;
    int32_t m_DrawLayerId = 0;
    int16_t m_DrawOrder = 0;
    int16_t m_LayerOrderValue = 0;
};

void RegisterRendererClass();

// Applies the pending renderers' scene entries: the most recently linked first,
// the per-frame renderers (merged behind them when asked) last. Renderers that
// link themselves again meanwhile wait in the per-frame list.
void FlushActiveRenderers(bool mergePerFrame);

// What the render preparation calls beyond the renderers; empty steps are skipped.
// The player leaves the light update empty: the active light list has no
// per-frame work of its own, as every camera culls the lights when it draws.
struct RenderFramePreparationHooks
{
    // The active light list's per-frame update.
    void (*updateActiveLights)() = nullptr;
};
RenderFramePreparationHooks& GetRenderFramePreparationHooks();
// Frame hook 74 (and once more after scenes are unloaded): the particle
// module's frame preparation, the active lights, the probe volumes, then the
// pending renderers.
void PrepareRenderFrame();
// The heads of the pending and the per-frame list.
ListNode* GetActiveRendererList();
ListNode* GetPerFrameRendererList();
Renderer* RendererOfListNode(ListNode* node);
// The hidden transform that stands in for a batch root that does not resolve; null before the class's
// post-init hook.
Transform* GetFallbackTransform();

// ---- transfer ---------------------------------------------------------------------------------------

template <class Pass>
void Renderer::TransferFlagField(Pass& pass, uint32_t shift, uint32_t mask, const char* name,
                                 uint32_t metaFlags)
{
    uint8_t value = uint8_t((m_RenderableFlags >> shift) & mask);
    pass.TransferScalar(value, name, kUInt8TypeName, metaFlags);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (FieldWasRead(pass))
            m_RenderableFlags = (m_RenderableFlags & ~(mask << shift)) | ((uint32_t(value) & mask) << shift);
    }
}

template <class Pass> void Renderer::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.TransferScalar(m_Enabled, "m_Enabled", kBoolTypeName, 0x1);
        TransferFlagField(pass, kShadowCastingShift, 3u, "m_CastShadows", 0);
        TransferFlagField(pass, 8, 1u, "m_ReceiveShadows", 0x100);
        TransferFlagField(pass, kMotionVectorShift, 3u, "m_MotionVectors", 0);
        TransferFlagField(pass, kProbeUsageShift, 3u, "m_LightProbeUsage", 0);
        TransferFlagField(pass, kBoxProbeShift, 3u, "m_ReflectionProbeUsage", 0);
        pass.Align();
        pass.TransferScalar(m_LightmapSlot[0], "m_LightmapIndex", kUInt16TypeName, 0x800001);
        pass.TransferScalar(m_LightmapSlot[1], "m_LightmapIndexDynamic", kUInt16TypeName, 0x800001);
        TransferVector4(pass, m_LightmapUvTransform[0], "m_LightmapTilingOffset", 0x800001);
        TransferVector4(pass, m_LightmapUvTransform[1], "m_LightmapTilingOffsetDynamic", 0x800001);
    }
    TransferObjectRefArray(pass, m_Materials, "m_Materials", "PPtr<Material>");
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        if (pass.BeginComposite("m_StaticBatchInfo", "StaticBatchInfo", &m_StaticBatchRange, 0x1))
        {
            pass.TransferScalar(m_StaticBatchRange.firstSubmesh, "firstSubMesh", kUInt16TypeName, 0);
            pass.TransferScalar(m_StaticBatchRange.submeshCount, "subMeshCount", kUInt16TypeName, 0);
            pass.EndComposite();
        }
    }
    TransferObjectRef(pass, m_BatchRoot, "m_StaticBatchRoot", "PPtr<Transform>", 0x1);
    TransferObjectRef(pass, m_LightingAnchor, "m_ProbeAnchor", "PPtr<Transform>", 0);
    TransferObjectRef(pass, m_ProbeVolumeOverride, "m_LightProbeVolumeOverride", "PPtr<Entity>", 0);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.Align();
        pass.TransferScalar(m_DrawLayerId, "m_SortingLayerID", kSInt32TypeName, 0x1);
        pass.TransferScalar(m_DrawOrder, "m_SortingOrder", kSInt16TypeName, 0x1);
        pass.Align();
    }
}
