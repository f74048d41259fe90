// Reading an impostor asset with the binary reader, the byte-swapped reader and
// the layout-tree reader. Whatever the input, every outline index names an
// outline vertex, the asset's block is its own, and it writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/renderers/impostor/ImpostorAsset.h"
#include "object/Asset.h"

namespace
{

void Check(ImpostorAsset& asset)
{
    const ImpostorData* data = asset.GetData();
    FUZZ_CHECK(data != nullptr);
    FUZZ_CHECK(data->GetRefCount() == 1);
    FUZZ_CHECK(OutlineIndicesInRange(data->outlineIndices.data(), data->outlineIndices.size(),
                                     data->outlineVertices.size()));
    (void)asset.GetBounds();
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
        RegisterImpostorAsset();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<ImpostorAsset>(bytes, [](auto&& read) { ReadCheckAndWrite<ImpostorAsset>(read, Check); });
    return 0;
}
