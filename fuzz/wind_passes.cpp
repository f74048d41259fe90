// Reading a vegetation wind asset and a wind source with the binary reader,
// the byte-swapped reader and the layout-tree reader. Whatever the input, a
// read changes only the asset's parameters (its simulation state stays as it
// was made), the source stays off the active list, and both write back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "object/Asset.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "object/ContentObject.h"
#include "object/Entity.h"
#include "terrain/wind/VegetationWindAsset.h"
#include "terrain/wind/WindSource.h"

namespace
{

void CheckAsset(VegetationWindAsset& asset)
{
    const VegetationWindState& state = asset.GetState();
    FUZZ_CHECK(state.lastUpdateTime == kWindNeverUpdated);
    FUZZ_CHECK(state.strength == 0.0f && state.targetStrength == 0.0f);
    for (float phase : state.phases)
        FUZZ_CHECK(phase == 0.0f);
}

void CheckSource(WindSource& source)
{
    FUZZ_CHECK(!source.IsListed());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterComponentClass();
        RegisterBehaviourClass();
        RegisterEntityClass();
        RegisterVegetationWindAssetClass();
        RegisterWindSourceClass();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<VegetationWindAsset>(bytes,
                                         [](auto&& read) { ReadCheckAndWrite<VegetationWindAsset>(read, CheckAsset); });
    ForEachReadPass<WindSource>(bytes, [](auto&& read) { ReadCheckAndWrite<WindSource>(read, CheckSource); });
    return 0;
}
