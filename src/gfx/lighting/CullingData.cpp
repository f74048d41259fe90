/*
 * Keeps the culling module's data object in step with the asset's stored byte block and answers
 * queries over the per-scene records. Loading replaces the object with one made from the bytes
 * read, saving copies its bytes out again, and destruction hands it back to the module. The module
 * is looked up afresh at each step, and without one no data object is made or copied.
 */
#include "gfx/lighting/CullingData.h"

#include "app/ModuleInterfaces.h"

#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(CullingData)

CullingData::CullingData(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode)
{
}

void CullingData::AboutToDestroy()
{
    ReleaseRuntimeData();
    Super::AboutToDestroy();
}

void CullingData::ReleaseRuntimeData()
{
    if (!m_RuntimeData)
        return;
    // The data object came from the module; only the module frees it.
    if (CullingModuleInterface* module = GetCullingModule())
        module->ReleaseData(m_RuntimeData);
    // Cleared so that a later release, such as the one in AboutToDestroy, returns early.
    m_RuntimeData = nullptr;
}

void CullingData::ReplaceRuntimeData(const DynamicArray<uint8_t>& bytes)
{
    ReleaseRuntimeData();
    if (bytes.size() == 0)
        return;
    if (CullingModuleInterface* module = GetCullingModule())
        m_RuntimeData = module->CreateData(bytes.data(), bytes.size());
}

void CullingData::CopyRuntimeData(DynamicArray<uint8_t>& out) const
{
    CullingModuleInterface* module = GetCullingModule();
    if (!m_RuntimeData || !module)
        return;
    const uint32_t size = module->GetDataSize(m_RuntimeData);
    if (!out.ResizeUninitialized(size))
        return;
    std::memcpy(out.data(), m_RuntimeData, size);
}

const CullingSceneRecord* CullingData::FindScene(const Guid& guid) const
{
    for (const CullingSceneRecord& record : m_Scenes)
    {
        if (GuidEquals(record.sceneGuid, guid))
            return &record;
    }
    return nullptr;
}

int32_t CullingData::GetTotalRendererCount() const
{
    // Summed in 64 bits: two counts of 2,000,000,000 make 4,000,000,000, which is returned as
    // INT32_MAX instead of overflowing.
    int64_t total = 0;
    for (const CullingSceneRecord& record : m_Scenes)
        total += record.rendererCount;
    // Stored counts are not trusted to stay inside 32 bits.
    return total < 0 ? 0 : total > INT32_MAX ? INT32_MAX : int32_t(total);
}
