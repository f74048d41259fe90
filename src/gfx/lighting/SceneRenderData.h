#pragma once

#include "platform/common/Identifiers.h"
#include "core/memory/DynamicArray.h"
#include "gfx/lighting/CullingData.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/serialize/ValueTransfers.h"

constexpr int32_t kSceneRenderDataClassId = 29;
constexpr int32_t kSceneRenderDataVersion = 2;
// Source line of the error about culling data embedded by an older version.
constexpr int kEmbeddedCullingDataLine = 210;

// A scene's share of the precomputed visibility data: the asset that holds the
// data, the scene's key in it, and the scene's static renderers and portals in
// the order of the scene's runs in the data. The per-scene manager of slot 24.
class SceneRenderData : public PerSceneManager
{
    GANNET_CLASS(SceneRenderData, PerSceneManager)
    GANNET_TRANSFER_ENTRIES()
public:
    using PerSceneManager::PerSceneManager;

    // Both reset the renderer registry's culling set-up, so that a scene that
    // comes or goes is seen at the next camera rendering.
    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;

    InstanceId GetCullingDataId() const { return m_CullingData; }
    void SetCullingDataId(InstanceId id) { m_CullingData = id; }
    const Guid& GetSceneGuid() const { return m_SceneGuid; }
    void SetSceneGuid(const Guid& guid) { m_SceneGuid = guid; }
    DynamicArray<InstanceId>& GetStaticRenderers() { return m_StaticRenderers; }
    DynamicArray<InstanceId>& GetPortals() { return m_Portals; }

    template <class Pass> void Transfer(Pass& pass);

private:
    // Version 1 kept the culling bytes in the scene itself; they cannot be used.
    template <class Pass> void DropEmbeddedCullingBytes(Pass& pass);

    InstanceId m_CullingData = 0;
    DynamicArray<InstanceId> m_StaticRenderers{kCullingDataCategory};
    DynamicArray<InstanceId> m_Portals{kCullingDataCategory};
    Guid m_SceneGuid;
};

void RegisterSceneRenderDataClass();
void RegisterCullingDataClass();

template <class Pass> void SceneRenderData::DropEmbeddedCullingBytes(Pass& pass)
{
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (!pass.IsVersionAtMost(1))
            return;
        DynamicArray<uint8_t> bytes(kCullingDataCategory);
        TransferByteArray(pass, bytes, "m_PVSData");
        if (bytes.size() > 0)
            LogMessage("The scene's embedded visibility data is from an older version and is not used; "
                       "regenerate the occlusion data",
                       0, __FILE__, kEmbeddedCullingDataLine, 1, this);
    }
    else
        (void)pass;
}

template <class Pass> void SceneRenderData::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kSceneRenderDataVersion);
    TransferGuid(pass, m_SceneGuid, "m_SceneGUID");
    TransferObjectRef(pass, m_CullingData, "m_OcclusionCullingData", "PPtr<OcclusionCullingData>");
    TransferObjectRefArray(pass, m_StaticRenderers, "m_StaticRenderers", "PPtr<Renderer>");
    TransferObjectRefArray(pass, m_Portals, "m_Portals", "PPtr<OcclusionPortal>");
    DropEmbeddedCullingBytes(pass);
}
