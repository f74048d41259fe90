#pragma once

#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Vector3.h"
#include "object/Component.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <vector>

constexpr int32_t kLodSelectorClassId = 205;
constexpr int32_t kImpostorRendererClassId = 227;
constexpr int32_t kLodSelectorVersion = 2;
// Memory category of the renderer lists.
constexpr MemoryCategory kLodRendererListCategory = MemoryCategory(68);
// The three levels a new selector gets: the share of the view height down to which each is used.
constexpr float kDefaultLodHeights[3] = {0.6f, 0.3f, 0.1f};

constexpr const char* kLodLevelTypeName = "LOD";
constexpr const char* kLodRendererTypeName = "LODRenderer";

// One level: the renderers shown at it, and the share of the view height down
// to which it is used.
struct LodLevel
{
    float screenRelativeHeight = 0.0f;
    // Share of the level's height band over which it fades into the next.
    float fadeTransitionWidth = 0.0f;
    // References to renderers; 0 for an empty slot.
    DynamicArray<InstanceId> renderers{kLodRendererListCategory};
};

// A level of the first stored layout, with a fade mode of its own.
struct LegacyLodLevel
{
    float screenRelativeHeight = 0.0f;
    uint32_t fadeMode = 0;
    float fadeTransitionWidth = 0.0f;
    DynamicArray<InstanceId> renderers{kLodRendererListCategory};
};

// What the selector asks of the impostor renderer, which sits above it: the
// bounds of the asset an impostor renderer shows; false without an asset.
// Filled at start-up by the impostor renderer; empty, impostors give no bounds.
struct LodImpostorHooks
{
    bool (*assetBounds)(const Renderer& renderer, AABB& bounds) = nullptr;
};
LodImpostorHooks& GetLodImpostorHooks();

// Makes the renderers of a model switch between detail levels: one group of the
// global level-of-detail manager while the entity is active. Every renderer it
// claims points back to it, and the renderer's registry entry carries the
// group's index and the mask of the levels that list it.
class LodSelector : public Component, public RendererLodGroup
{
    GANNET_CLASS(LodSelector, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    LodSelector(MemoryCategory category, int32_t creationMode);
    ~LodSelector() override;

    void Reset() override;
    // A new selector starts with the three default levels.
    void AfterReset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void AboutToDestroy() override;

    void AddDefaultLevels();
    // Keeps the first eight levels.
    void ValidateLevels();
    bool IsEnabled() const { return m_Enabled != 0; }
    void SetEnabled(bool value);

    const Vector3& GetLocalReferencePoint() const { return m_LocalReferencePoint; }
    void SetLocalReferencePoint(const Vector3& point);
    float GetSize() const { return m_Size; }
    void SetSize(float size);
    int32_t GetFadeMode() const { return m_FadeMode; }
    void SetFadeMode(int32_t mode);
    bool GetAnimateCrossFade() const { return m_AnimateCrossFade != 0; }
    void SetAnimateCrossFade(bool value);
    const std::vector<LodLevel>& GetLevels() const { return m_Levels; }
    void SetLevels(const std::vector<LodLevel>& levels);
    int32_t GetLevelCount() const { return int32_t(m_Levels.size()); }
    // No range check: callers pass valid indices.
    const LodLevel& GetLevel(int32_t index) const { return m_Levels[size_t(index)]; }
    int32_t GetGroupIndex() const { return m_GroupIndex; }
    const DynamicArray<Renderer*>& GetClaimedRenderers() const { return m_Renderers; }

    // -1 clears a forced level; a level beyond the last, or an unregistered
    // selector, is logged and changes nothing.
    void ForceLevel(int32_t level);
    void RecalculateBounds();
    // Bounds in the selector's space: from the renderers' bounds, or from their
    // meshes and impostor assets (for the terrain's prototypes).
    void ComputeRendererBoundsBox(BoxMinMax& box) const;
    void ComputeMeshBoundsBox(BoxMinMax& box) const;
    // Reference point and size of an accumulated box.
    static void ComputeBounds(const BoxMinMax& box, Vector3& point, float& size);
    // Whether the last level shows one impostor renderer alone.
    bool IsLastLevelOneImpostor() const;

    Vector3 GetWorldReferencePoint() const;
    float GetWorldSize() const;

    // ---- what the renderer base and the manager call ----
    void GetRendererLevels(const Renderer& renderer, int32_t& groupIndex, uint32_t& levelMask) const override;
    void RemoveRenderer(Renderer& renderer) override;
    void SetGroupIndex(int32_t index);
    void OnTransformChanged(uint32_t changes);

    // Registers the transform-changed handler.
    static void InitType();
    // Make and destroy the global level-of-detail manager.
    static void CleanupType();

    template <class Pass> void Transfer(Pass& pass);

private:
    void Register();
    void Unregister();
    void Reregister();
    void AssignRenderers();
    void ClearRendererMembership();
    void UpdateGroupRecord();
    bool EntityIsActive() const;
    void ConvertVersion1Levels(const std::vector<LegacyLodLevel>& legacy);

    Vector3 m_LocalReferencePoint{0.0f, 0.0f, 0.0f};
    float m_Size = 1.0f;
    int32_t m_FadeMode = 0;
    uint8_t m_AnimateCrossFade = 0;
    std::vector<LodLevel> m_Levels;
    int32_t m_GroupIndex = -1;
    uint8_t m_Enabled = 1;
    DynamicArray<Renderer*> m_Renderers{kLodRendererListCategory};
};

// Registers the class (205, parent Component) with its hooks.
void RegisterLodSelectorClass();

// ---- transfer ---------------------------------------------------------------------------------------

template <class Pass> void TransferLodRenderers(Pass& pass, DynamicArray<InstanceId>& renderers)
{
    TransferArray(pass, renderers, "renderers", kStoredObjectRefBytes, 0,
                  [](Pass& p, InstanceId& id)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, kLodRendererTypeName, &id, 0))
                          return;
                      TransferObjectRef(p, id, "renderer", "PPtr<Renderer>");
                      p.EndComposite();
                  });
}

template <class Pass> void TransferLodLevel(Pass& pass, LodLevel& level)
{
    if (!pass.BeginComposite(kArrayElementFieldName, kLodLevelTypeName, &level, 0))
        return;
    TransferField(pass, level.screenRelativeHeight, "screenRelativeHeight");
    TransferField(pass, level.fadeTransitionWidth, "fadeTransitionWidth");
    TransferLodRenderers(pass, level.renderers);
    pass.EndComposite();
}

template <class Pass> void TransferLegacyLodLevel(Pass& pass, LegacyLodLevel& level)
{
    if (!pass.BeginComposite(kArrayElementFieldName, kLodLevelTypeName, &level, 0))
        return;
    TransferField(pass, level.screenRelativeHeight, "screenRelativeHeight");
    TransferField(pass, level.fadeMode, "fadeMode");
    TransferField(pass, level.fadeTransitionWidth, "fadeTransitionWidth");
    TransferLodRenderers(pass, level.renderers);
    pass.EndComposite();
}

// A stored level holds at least its two floats and its renderer count.
constexpr uint32_t kStoredLodLevelMinimumBytes = 12;

template <class Pass> void LodSelector::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kLodSelectorVersion);
    TransferVector3(pass, m_LocalReferencePoint, "m_LocalReferencePoint");
    TransferField(pass, m_Size, "m_Size");
    TransferField(pass, m_FadeMode, "m_FadeMode");
    pass.TransferScalar(m_AnimateCrossFade, "m_AnimateCrossFading", kBoolTypeName, 0);
    pass.Align();
    bool legacy = false;
    if constexpr (PassTraits<Pass>::kReadsByName)
        legacy = pass.IsVersionAtMost(1);
    if (legacy)
    {
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            std::vector<LegacyLodLevel> levels;
            TransferArray(pass, levels, "m_LODs", kStoredLodLevelMinimumBytes + 4, 0,
                          [](Pass& p, LegacyLodLevel& level) { TransferLegacyLodLevel(p, level); });
            if (!levels.empty())
                ConvertVersion1Levels(levels);
        }
    }
    else
        TransferArray(pass, m_Levels, "m_LODs", kStoredLodLevelMinimumBytes, 0,
                      [](Pass& p, LodLevel& level) { TransferLodLevel(p, level); });
    // Stored under the name of the renderer's enabled field.
    pass.TransferScalar(m_Enabled, "m_Enabled", kBoolTypeName, 0x1);
    pass.Align();
}
