// Reading a camera's sky override from a stored object file and from the raw
// input with the binary, byte-swapped and layout-tree readers, each writing
// again: whatever reference was stored, resolving it gives a material or null.
#include "FuzzSupport.h"
#include "ObjectFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/camera/SkyOverride.h"

#include <vector>

namespace
{

void CheckSkyOverride(SkyOverride& sky)
{
    (void)sky.GetMaterial();
    (void)sky.GetEnabled();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStoredObjectsOf<SkyOverride>(data, size, CheckSkyOverride);
    const std::vector<uint8_t> bytes(data, data + size);
    ReadCheckAndWrite<SkyOverride>([&](SkyOverride& o) { ReadWith(bytes, [&](auto& r) { o.Transfer(r); }); },
                                   CheckSkyOverride);
    ReadCheckAndWrite<SkyOverride>(
        [&](SkyOverride& o)
        {
            ReadWith<SwappedBinaryReader>(
                bytes, [&](auto& r) { o.Transfer(r); }, kTransferSwapBytes);
        },
        CheckSkyOverride);
    ReadCheckAndWrite<SkyOverride>([&](SkyOverride& o) { ReadByName(o, bytes, 0); }, CheckSkyOverride);
    return 0;
}
