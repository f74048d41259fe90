#pragma once

#include "object/Asset.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "resources/procedural/PackageData.h"

constexpr int32_t kProceduralPackageClassId = 184;
inline constexpr const char* kPackageBytesFieldName = "m_PackageData";

// The asset of one procedural package: its bytes, shared with the materials
// linked from it through a counted PackageData. Only the generator reads them.
class ProceduralPackage : public Asset
{
    GANNET_CLASS(ProceduralPackage, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    ProceduralPackage(MemoryCategory category, int32_t creationMode);
    ~ProceduralPackage() override;

    void WakeAfterLoad(int32_t mode) override;

    // Null when it could not be allocated: the asset then keeps no bytes and
    // materials linked to it fail.
    PackageData* GetPackageData() const { return m_Data; }

    template <class Pass> void Transfer(Pass& pass);

private:
    // Reading replaces the shared bytes in place, so every holder sees them.
    void ReplaceBytes(DynamicArray<uint8_t>& bytes);

    PackageData* m_Data;
};

void RegisterProceduralPackage();

template <class Pass> void ProceduralPackage::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else if constexpr (PassTraits<Pass>::kReads)
    {
        DynamicArray<uint8_t> read(kProceduralBytesCategory);
        bool found = false;
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            FieldConverter converter = nullptr;
            const int result = pass.BeginField(kPackageBytesFieldName, kVectorTypeName, &converter, false);
            if (result == kFieldOtherType)
            {
                if (converter)
                    found = converter(&read, pass);
                pass.EndField();
            }
            else if (result != kFieldMissing)
            {
                pass.EndField();
                TransferByteArray(pass, read, kPackageBytesFieldName);
                found = FieldWasRead(pass);
            }
        }
        else
        {
            TransferByteArray(pass, read, kPackageBytesFieldName);
            found = !pass.HasError();
        }
        if (found)
            ReplaceBytes(read);
    }
    else
    {
        DynamicArray<uint8_t> none(kProceduralBytesCategory);
        TransferByteArray(pass, m_Data ? m_Data->bytes : none, kPackageBytesFieldName);
    }
}
