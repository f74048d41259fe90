#pragma once

#include "gfx/renderers/LodSelector.h"
#include "gfx/renderers/impostor/ImpostorAsset.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

struct DrawNodeFillContext;
struct DrawNodeQueue;

// kImpostorRendererClassId (227) is the level-of-detail selector's, which looks for impostors.
constexpr uint32_t kImpostorRenderableKind = 8;
// The batch key of impostor nodes.
constexpr uint32_t kImpostorBatchKey = 1;
inline constexpr const char* kImpostorRendererAssetField = "m_Asset";

// Shows an impostor asset at its entity's position: a quad that faces the
// camera, scaled by the entity's world scale and keyed to its rotation about
// the vertical axis, so that the view image follows the camera around it.
class ImpostorRenderer : public Renderer, public ImpostorAssetListener
{
    GANNET_CLASS(ImpostorRenderer, Renderer)
    GANNET_TRANSFER_ENTRIES()
public:
    ImpostorRenderer(MemoryCategory category, int32_t creationMode);
    ~ImpostorRenderer() override;

    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;
    void UpdateLocalBounds() override;
    void UpdateTransformData() override;
    // The asset's material stands for the renderer's own materials.
    int32_t GetMaterialCount() const override { return 1; }
    int32_t GetMaterialRef(int32_t index) const override;

    void OnAssetDestroyed() override { m_ResolvedAsset = nullptr; }
    void OnAssetChanged() override;

    void SetAsset(InstanceId id);
    InstanceId GetAssetRef() const { return m_Asset; }
    ImpostorAsset* GetResolvedAsset() const { return m_ResolvedAsset; }
    void RefreshAsset();
    bool HasMaterial() const { return m_ResolvedAsset && m_ResolvedAsset->GetMaterial() != 0; }
    bool IsListenerLinked() const { return m_ListenerNode.IsInList(); }

    float GetWidthScale() const { return m_WidthScale; }
    float GetHeightScale() const { return m_HeightScale; }
    float GetYaw() const { return m_Yaw; }
    float GetExtraParam() const { return m_ExtraParam; }
    // The extra word of the draw record is the wind phase of a bending tree.
    void SetExtraParam(float value) { m_ExtraParam = value; }

    // A node for the renderer, or -1 without an asset material.
    int32_t FillDrawNode(DrawNodeQueue& queue, float lodFade);
    // The node fillers of the renderer kind: on the main thread every renderer
    // of the run; a job hands them all back (a material may have to be loaded).
    static void BuildDrawNodes(DrawNodeFillContext& context);
    static void BuildDrawNodesInJob(DrawNodeFillContext& context);

    // The class's row has no hooks: these hide the renderer base's, which its own row runs once.
    static void InitType() {}
    static void PostInitType() {}
    static void CleanupType() {}

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferObjectRef(pass, m_Asset, kImpostorRendererAssetField, "PPtr<ImpostorAsset>");
    }

private:
    ImpostorListenerNode m_ListenerNode;
    InstanceId m_Asset = 0;
    ImpostorAsset* m_ResolvedAsset = nullptr;
    float m_WidthScale = 1.0f;
    float m_HeightScale = 1.0f;
    float m_Yaw = 0.0f;
    float m_ExtraParam = 0.0f;
};

void RegisterImpostorRenderer();
// The node fillers and the level-of-detail selector's asset-bounds hook; run at start-up.
void InstallImpostorRendererHooks();
