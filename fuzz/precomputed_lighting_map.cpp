// Reading a stored precomputed lighting map with the binary reader and the
// byte-swapped reader, then merging it twice, looking renderers up and removing
// the scenes again. Whatever the file holds, the block read keeps every index
// inside its arrays, so merging and removal never read outside them.
#include "../tests/object/serialize/BinaryTestSupport.h"

#include "FuzzSupport.h"
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <vector>

namespace
{

void Exercise(const PrecomputedLightingMap& read)
{
    FUZZ_CHECK(read.IndicesHold());
    FUZZ_CHECK(read.GetRendererIndex().size() <= read.renderers.size());
    PrecomputedLightingMap merged;
    merged.MergeScene(1, read);
    merged.MergeScene(2, read);
    FUZZ_CHECK(merged.IndicesHold());
    for (const PrecomputedLightingRendererRecord& record : read.renderers)
        FUZZ_CHECK(merged.FindRendererRecord(record.renderer) >= 0);
    (void)merged.RemoveScene(0);
    FUZZ_CHECK(merged.IndicesHold());
    (void)merged.RemoveScene(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::vector<uint8_t> bytes(data, data + size);
    {
        PrecomputedLightingMap map;
        ReadWith(bytes, [&](auto& reader) { map.Transfer(reader, "m_Map"); });
        Exercise(map);
    }
    {
        PrecomputedLightingMap map;
        ReadWith<SwappedBinaryReader>(
            bytes, [&](auto& reader) { map.Transfer(reader, "m_Map"); }, kTransferSwapBytes);
        Exercise(map);
    }
    return 0;
}
