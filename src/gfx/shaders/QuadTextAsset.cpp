#include "gfx/shaders/QuadTextAsset.h"

#include "core/threads/StartupCallbackTable.h"
#include "object/RegisterAllTypes.h"
#include "object/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(QuadTextAsset)

QuadTextAsset* QuadTextAsset::Create(MemoryCategory category, int32_t creationMode)
{
    return static_cast<QuadTextAsset*>(ProduceObject<QuadTextAsset>(category, creationMode));
}

void QuadTextAsset::Register()
{
    RegisterClass<QuadTextAsset>({kQuadTextAssetClassId, "QuadTextAsset"});
}

void InstallQuadTextAssetClassBinding()
{
    static const CoreClassBinding binding = {QuadTextAsset::GetClassTypeInfo(), nullptr, 0, nullptr, nullptr, nullptr,
                                             &QuadTextAsset::Register};
    SetLateCoreClassBinding(kQuadTextAssetClassId, &binding);
}

namespace {

void BindAtStartup(void*)
{
    InstallQuadTextAssetClassBinding();
}

const StartupCallbackRegistrar s_ClassRow(BindAtStartup, nullptr, 0, nullptr);

} // namespace
