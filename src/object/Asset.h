#pragma once

#include "core/containers/SharedString.h"
#include "object/ContentObject.h"
#include "object/serialize/TransferEntries.h"

constexpr int32_t kAssetClassId = 130;

// The base of data objects that live in files and are shared; it carries their name.
class Asset : public ContentObject
{
    GANNET_CLASS(Asset, ContentObject)
    GANNET_TRANSFER_ENTRIES()
public:
    Asset(MemoryCategory category, int32_t creationMode);

    const char* GetName() const override { return m_Name.CStr(); }
    // Assigned in the asset's own category; an equal text changes nothing.
    void SetName(const char* name) override;
    const SharedString& GetNameString() const { return m_Name; }

    // Readers assign the name in the string category.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferSharedString(pass, m_Name, "m_Name", 1);
    }

private:
    SharedString m_Name;
};

void RegisterAssetClass();
