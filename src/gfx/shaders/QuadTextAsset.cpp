/*
 * Registers the four-text asset type under its class id and name, and creates instances through
 * the object system's generic factory, without hooks.
 */
#include "gfx/shaders/QuadTextAsset.h"

#include "core/threads/StartupCallbackTable.h"
#include "object/types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(QuadTextAsset)

QuadTextAsset* QuadTextAsset::Create(MemoryCategory category, int32_t creationMode)
{
    return static_cast<QuadTextAsset*>(ProduceObject<QuadTextAsset>(category, creationMode));
}

void QuadTextAsset::Register()
{
    RegisterClass<QuadTextAsset>({kQuadTextAssetClassId, "QuadTextAsset"});
}
