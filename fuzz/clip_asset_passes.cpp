// Reading a clip asset with the binary reader, the byte-swapped reader and the
// layout-tree reader, compressed or not, with or without clip data. Whatever the
// input, a clip data that survives the read names only curve values the clip
// has and no more curves than its stored curve data holds, the range and the
// humanoid query answer, the runtime data can be released, and the clip writes
// back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "animation/clips/ClipAsset.h"
#include "object/Asset.h"

namespace
{

void Check(ClipAsset& clip)
{
    if (const ClipData* data = clip.GetClipData())
    {
        uint64_t values = 0;
        if (const CurveData* curves = data->curves.Get())
        {
            values = uint64_t(curves->stream.curveCount) + curves->dense.curveCount + curves->constants.count;
            // Counts that size the sampling buffers stay within what the stored curves hold.
            FUZZ_CHECK(curves->stream.curveCount <= (curves->stream.words.begin() ? curves->stream.words.count : 0));
            FUZZ_CHECK(curves->dense.curveCount <= (curves->dense.samples.begin() ? curves->dense.samples.count : 0));
        }
        FUZZ_CHECK(data->valueRange.count == values);
        for (int32_t index : data->channelIndices)
            FUZZ_CHECK(index == -1 || (index >= 0 && uint64_t(index) < values));
        if (values)
        {
            const FloatPair* volatile last = &data->valueRange[uint32_t(values - 1)];
            (void)last;
        }
    }
    (void)clip.GetRange();
    (void)clip.IsHumanoid();
    (void)clip.IsLooping();
    clip.ReleaseRuntimeData();
    FUZZ_CHECK(clip.GetClipData() == nullptr);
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
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<ClipAsset>(bytes, [](auto&& read) { ReadCheckAndWrite<ClipAsset>(read, Check); });
    return 0;
}
