#pragma once

#include "core/memory/DynamicArray.h"
#include "object/Asset.h"

// The objects to load at start-up, as stored references: local id 1 of the
// preload-list file.
class PreloadList : public Asset
{
    GANNET_CLASS(PreloadList, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    PreloadList(MemoryCategory category, int32_t creationMode)
        : Asset(category, creationMode), m_Ids(kPreloadListCategory)
    {
    }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferObjectRefArray(pass, m_Ids, "m_Assets", "PPtr<Object>");
    }

    const DynamicArray<InstanceId>& GetIds() const { return m_Ids; }
    DynamicArray<InstanceId>& GetIds() { return m_Ids; }

    static constexpr MemoryCategory kPreloadListCategory = MemoryCategory::Default;

private:
    DynamicArray<InstanceId> m_Ids;
};

constexpr int32_t kPreloadListClassId = 150;
