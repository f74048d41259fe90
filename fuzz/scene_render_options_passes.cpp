// Reading scene render options from a stored object file and from the raw
// input with the binary, byte-swapped and layout-tree readers (which run the
// upgrades of older data), each object writing again. A read object is made
// consistent and asked for its device values: whatever was stored, nothing
// crashes and the checked values end in their ranges.
#include "FuzzSupport.h"
#include "ObjectFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/lights/environment/SceneRenderOptions.h"

#include <vector>

namespace
{

void CheckOptions(SceneRenderOptions& options)
{
    options.CheckConsistency();
    const float density = options.GetFogDensity();
    if (density == density)
        FUZZ_CHECK(density >= 0.0f && density <= 1.0f);
    FUZZ_CHECK(options.GetReflectionBounces() >= kMinReflectionBounces &&
               options.GetReflectionBounces() <= kMaxReflectionBounces);
    FUZZ_CHECK(options.GetReflectionSize() >= kMinReflectionSize);
    options.UpdateAmbientProbe();
    options.UpdateIndirectColor();
    (void)options.GetDeviceAmbientColor();
    (void)options.GetSun();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStoredObjectsOf<SceneRenderOptions>(data, size, CheckOptions);
    const std::vector<uint8_t> bytes(data, data + size);
    ReadCheckAndWrite<SceneRenderOptions>([&](SceneRenderOptions& o) { ReadWith(bytes, [&](auto& r) { o.Transfer(r); }); },
                                          CheckOptions);
    ReadCheckAndWrite<SceneRenderOptions>(
        [&](SceneRenderOptions& o)
        {
            ReadWith<SwappedBinaryReader>(
                bytes, [&](auto& r) { o.Transfer(r); }, kTransferSwapBytes);
        },
        CheckOptions);
    ReadCheckAndWrite<SceneRenderOptions>([&](SceneRenderOptions& o) { ReadByName(o, bytes, 0); }, CheckOptions);
    return 0;
}
