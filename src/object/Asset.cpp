/*
 * Registers the asset class and manages the asset's name, which starts out empty.
 */
#include "object/Asset.h"

#include "object/types/TypeRegistry.h"

#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(Asset)

void RegisterAssetClass()
{
    RegisterClass<Asset>({kAssetClassId, "Asset", "", true});
}

Asset::Asset(MemoryCategory category, int32_t creationMode) : ContentObject(category, creationMode)
{
    m_Name.SetEmpty();
}

void Asset::SetName(const char* name)
{
    // Null is taken as the empty text, so strcmp below never receives it.
    if (!name)
        name = "";
    if (m_Name.CStr() && std::strcmp(m_Name.CStr(), name) == 0)
        return;
    m_Name.SetText(name, GetMemoryCategory());
}
