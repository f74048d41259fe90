#pragma once

#include "platform/common/Identifiers.h"
#include "core/memory/DynamicArray.h"
#include "object/Asset.h"
#include "object/serialize/ValueTransfers.h"

constexpr int32_t kCullingDataClassId = 363;
constexpr MemoryCategory kCullingDataCategory = MemoryCategory(68);

inline bool GuidEquals(const Guid& a, const Guid& b)
{
    return a.words[0] == b.words[0] && a.words[1] == b.words[1] && a.words[2] == b.words[2] &&
           a.words[3] == b.words[3];
}

// Four 32-bit words in word order.
template <class Pass> void TransferGuid(Pass& pass, Guid& guid, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, "GUID", &guid, metaFlags))
        return;
    pass.TransferScalar(guid.words[0], "data[0]", kUInt32TypeName, 0);
    pass.TransferScalar(guid.words[1], "data[1]", kUInt32TypeName, 0);
    pass.TransferScalar(guid.words[2], "data[2]", kUInt32TypeName, 0);
    pass.TransferScalar(guid.words[3], "data[3]", kUInt32TypeName, 0);
    pass.EndComposite();
}

// Which runs of the culling data's renderer and portal entries belong to one scene.
struct CullingSceneRecord
{
    int32_t rendererStart = 0;
    int32_t rendererCount = 0;
    int32_t portalStart = 0;
    int32_t portalCount = 0;
    Guid sceneGuid;
};
// Four counts and a Guid.
constexpr uint32_t kStoredCullingSceneRecordBytes = 32;

template <class Pass>
void TransferCullingSceneRecord(Pass& pass, CullingSceneRecord& record, const char* name)
{
    if (!pass.BeginComposite(name, "OcclusionScene", &record, 0))
        return;
    pass.TransferScalar(record.rendererStart, "indexRenderers", kSInt32TypeName, 0);
    pass.TransferScalar(record.rendererCount, "sizeRenderers", kSInt32TypeName, 0);
    pass.TransferScalar(record.portalStart, "indexPortals", kSInt32TypeName, 0);
    pass.TransferScalar(record.portalCount, "sizePortals", kSInt32TypeName, 0);
    TransferGuid(pass, record.sceneGuid, "scene");
    pass.EndComposite();
}

// The precomputed visibility data of one or more scenes loaded together: an
// opaque byte block the culling module turns into its own data object, and one
// record per scene naming the scene's share of the data.
class CullingData : public Asset
{
    GANNET_CLASS(CullingData, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    CullingData(MemoryCategory category, int32_t creationMode);
    // Leaves the module's data object alone: it is released before destruction.
    ~CullingData() override = default;

    // Hands the module's data object back to the culling module.
    void AboutToDestroy() override;
    void ReleaseRuntimeData();

    // The first record of the scene; null when none has its Guid.
    const CullingSceneRecord* FindScene(const Guid& guid) const;
    // The sum of the records' renderer counts.
    int32_t GetTotalRendererCount() const;

    void* GetRuntimeData() const { return m_RuntimeData; }
    DynamicArray<CullingSceneRecord>& GetScenes() { return m_Scenes; }
    const DynamicArray<CullingSceneRecord>& GetScenes() const { return m_Scenes; }

    template <class Pass> void Transfer(Pass& pass);

private:
    template <class Pass> void TransferModuleData(Pass& pass);
    // Releases the current data object and, for a non-empty block, makes the next.
    void ReplaceRuntimeData(const DynamicArray<uint8_t>& bytes);
    // The current data object's bytes, empty without one.
    void CopyRuntimeData(DynamicArray<uint8_t>& out) const;

    void* m_RuntimeData = nullptr;
    DynamicArray<CullingSceneRecord> m_Scenes{kCullingDataCategory};
};

template <class Pass> void CullingData::TransferModuleData(Pass& pass)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else if constexpr (PassTraits<Pass>::kReads)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        TransferByteArray(pass, bytes, "m_PVSData");
        if (FieldWasRead(pass))
            ReplaceRuntimeData(bytes);
    }
    else
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        if constexpr (!PassTraits<Pass>::kDescribesLayout)
            CopyRuntimeData(bytes);
        TransferByteArray(pass, bytes, "m_PVSData");
    }
    pass.Align();
}

template <class Pass> void CullingData::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    TransferModuleData(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
        TransferArray(pass, m_Scenes, "m_Scenes", kStoredCullingSceneRecordBytes, 0,
                      [](Pass& p, CullingSceneRecord& record)
                      { TransferCullingSceneRecord(p, record, kArrayElementFieldName); });
}
