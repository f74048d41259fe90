// Reading a level-of-detail selector with the binary reader, the byte-swapped
// reader and the layout-tree reader. Whatever the input, the selector keeps at
// most eight levels after validation, stays unregistered, and writes back.
#include "FuzzSupport.h"
#include "ManagerClassesFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/renderers/LodSelector.h"
#include "object/serialize/LayoutTreeReader.h"

namespace
{

void Check(LodSelector& selector)
{
    selector.ValidateLevels();
    FUZZ_CHECK(selector.GetLevelCount() <= kMaxLodLevels);
    FUZZ_CHECK(selector.GetGroupIndex() == -1);
    FUZZ_CHECK(selector.GetClaimedRenderers().size() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterManagerBaseClasses();
        RegisterRendererClass();
        RegisterLodSelectorClass();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ReadCheckAndWrite<LodSelector>([&](LodSelector& s) { ReadWith(bytes, [&](auto& r) { s.Transfer(r); }); }, Check);
    ReadCheckAndWrite<LodSelector>(
        [&](LodSelector& s)
        { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { s.Transfer(r); }, kTransferSwapBytes); },
        Check);
    ReadCheckAndWrite<LodSelector>([&](LodSelector& s) { ReadByName(s, bytes, 0); }, Check);
    return 0;
}
