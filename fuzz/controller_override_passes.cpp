// Reading a controller override with the binary reader, the byte-swapped reader
// and the layout-tree reader, its controller and clips left unresolved. Whatever
// the input, the override answers its queries over the pairs it read, walks to
// no base controller and writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "animation/controller/AnimationControllerOverride.h"
#include "object/Asset.h"

namespace
{

void Check(AnimationControllerOverride& controllerOverride)
{
    for (const ClipOverridePair& pair : controllerOverride.GetOverrides())
        FUZZ_CHECK(controllerOverride.GetOverride(pair.clip, true) == 0);
    FUZZ_CHECK(controllerOverride.RefreshClipList().size() == 0);
    FUZZ_CHECK(controllerOverride.GetClipsWithRawOverrides().size() == 0);
    FUZZ_CHECK(ResolveBaseController(&controllerOverride) == nullptr);
    controllerOverride.BuildRuntimeData();
    controllerOverride.WakeAfterLoad(0);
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
        RegisterAnimationControllerBaseClass();
        RegisterAnimationControllerOverrideClass();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<AnimationControllerOverride>(
        bytes, [](auto&& read) { ReadCheckAndWrite<AnimationControllerOverride>(read, Check); });
    return 0;
}
