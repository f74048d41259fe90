#include "resources/procedural/ProceduralPackage.h"

#include "object/types/TypeRegistry.h"
#include "resources/procedural/GeneratedMaterialManager.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ProceduralPackage)

ProceduralPackage::ProceduralPackage(MemoryCategory category, int32_t creationMode)
    : Asset(category, creationMode), m_Data(PackageData::Create())
{
}

ProceduralPackage::~ProceduralPackage()
{
    if (m_Data)
        m_Data->Release();
}

void ProceduralPackage::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (m_Data)
        m_Data->ownerId = GetInstanceId();
}

void ProceduralPackage::ReplaceBytes(DynamicArray<uint8_t>& bytes)
{
    if (!m_Data)
        return;
    // A reload while materials share the bytes: the generator thread may be
    // reading them in a link pass, so its batch must end first.
    if (m_Data->GetReferenceCount() > 1)
        if (GeneratedMaterialManager* manager = GetGeneratedMaterialManager())
            manager->WaitForBatchInFlight();
    m_Data->bytes = bytes;
}

void RegisterProceduralPackage()
{
    RegisterClass<ProceduralPackage>({kProceduralPackageClassId, "ProceduralPackage"});
}
