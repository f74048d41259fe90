#pragma once

#include "core/containers/SharedString.h"
#include "core/memory/DynamicArray.h"
#include "object/Asset.h"
#include "object/serialize/ValueTransfers.h"

#include <vector>

// The objects to load before a scene (or at start-up), as stored references:
// local id 1 of the scene's assets file (or of the preload-list file), with
// the names of the packages whose dependencies the load follows.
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
        TransferArray(pass, m_PackageNames, "m_PackageNames", 4, 0,
                      [](Pass& p, SharedString& name) { TransferSharedString(p, name, kArrayElementFieldName); });
    }

    const DynamicArray<InstanceId>& GetIds() const { return m_Ids; }
    DynamicArray<InstanceId>& GetIds() { return m_Ids; }
    const std::vector<SharedString>& GetPackageNames() const { return m_PackageNames; }
    std::vector<SharedString>& GetPackageNames() { return m_PackageNames; }

    static constexpr MemoryCategory kPreloadListCategory = MemoryCategory::Default;

private:
    DynamicArray<InstanceId> m_Ids;
    std::vector<SharedString> m_PackageNames;
};

constexpr int32_t kPreloadListClassId = 150;
