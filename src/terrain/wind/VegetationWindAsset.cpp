/*
 * Keeps the wind manager informed of the wind state held inside each asset, registering it once
 * the asset has loaded and removing it before destruction.
 */
#include "terrain/wind/VegetationWindAsset.h"

#include "object/types/TypeRegistry.h"
#include "terrain/wind/WindManager.h"

GANNET_DEFINE_TRANSFER_ENTRIES(VegetationWindAsset)

void VegetationWindAsset::WakeAfterLoad(int32_t mode)
{
    Asset::WakeAfterLoad(mode);
    if (WindManager* manager = GetWindManager())
        manager->RegisterState(&m_State);
}

void VegetationWindAsset::AboutToDestroy()
{
    // Done before the base teardown because the manager was given a pointer into this object.
    if (WindManager* manager = GetWindManager())
        manager->UnregisterState(&m_State);
    Asset::AboutToDestroy();
}

void RegisterVegetationWindAssetClass()
{
    if (!FindTypeById(kVegetationWindAssetClassId))
        RegisterClass<VegetationWindAsset>({kVegetationWindAssetClassId, "VegetationWindAsset", "", false, false,
                                            &VegetationWindAsset::InitType, nullptr,
                                            &VegetationWindAsset::CleanupType});
}
