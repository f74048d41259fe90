// Reading an environment probe from a stored object file and from the raw
// input with the binary, byte-swapped and layout-tree readers, each probe
// writing again. A read probe is validated and then asked for its bounds and
// its texture: whatever the stored settings, nothing crashes and the
// validation keeps the values it limits in range.
#include "FuzzSupport.h"
#include "ObjectFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/probes/EnvironmentProbe.h"

#include <vector>

namespace
{

void CheckProbe(EnvironmentProbe& probe)
{
    probe.CheckConsistency();
    FUZZ_CHECK(probe.resolution >= kProbeMinimumResolution);
    FUZZ_CHECK(probe.importance >= 0);
    FUZZ_CHECK(probe.extraCount >= 0);
    if (probe.nearClip == probe.nearClip && probe.farClip == probe.farClip && probe.nearClip < 1e30f)
        FUZZ_CHECK(probe.nearClip >= kProbeMinimumNear && probe.farClip >= probe.nearClip);
    (void)probe.GetBounds();
    (void)probe.GetTextureInUse();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStoredObjectsOf<EnvironmentProbe>(data, size, CheckProbe);
    const std::vector<uint8_t> bytes(data, data + size);
    ReadCheckAndWrite<EnvironmentProbe>([&](EnvironmentProbe& o) { ReadWith(bytes, [&](auto& r) { o.Transfer(r); }); },
                                        CheckProbe);
    ReadCheckAndWrite<EnvironmentProbe>(
        [&](EnvironmentProbe& o)
        {
            ReadWith<SwappedBinaryReader>(
                bytes, [&](auto& r) { o.Transfer(r); }, kTransferSwapBytes);
        },
        CheckProbe);
    ReadCheckAndWrite<EnvironmentProbe>([&](EnvironmentProbe& o) { ReadByName(o, bytes, 0); }, CheckProbe);
    return 0;
}
