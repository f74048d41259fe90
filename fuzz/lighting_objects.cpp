// The lighting data objects as the loaders take them: each reader, with its
// byte-order conversion and structure checks, over an arbitrary stream (byte
// 0 picks the reader: system input, radiosity, probe set, material, raw
// blob; byte 1 the block selection), then every validator that applies and a
// conversion to the other byte order and back, none of which may read or
// write outside a block. (Regions of a crafted block may overlap, so that one
// walk's swaps change what the next reads: either conversion may then refuse
// it, or it may not come back as it was; the byte-order tests show that the
// writers' blocks do.) Once released every block is back.
#include "FuzzSupport.h"
#include "LightingRuntimeFuzzAllocator.h"
#include "lighting/integration/LightingDataReaders.h"
#include "lighting/kernels/DirectionalVisibility.h"
#include "lighting/runtime/data/LightingDataByteOrder.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstdint>
#include <cstring>

namespace
{
// Mode 1 converts the body before the header that holds its counts, mode 2
// the header first.
template <class Object, class Body, class Header> void RoundTrip(Object& o, Body body, Header header)
{
    body(kSwapToForeign, o);
    header(kSwapToForeign, o);
    header(kSwapFromForeign, o);
    body(kSwapFromForeign, o);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    LightingRuntimeFuzzAllocator& allocator = InstallLightingRuntimeFuzzAllocator();
    if (size < 2 || size > (1u << 24))
        return 0;
    const uint8_t reader = data[0] % 5;
    const uint32_t selection = data[1];
    LightingMemoryReadStream stream(data + 2, size - 2);
    switch (reader)
    {
    case 0:
        if (SystemInputData* o = ReadLightingDataV16(stream, selection))
        {
            ValidateSystemInputData(o, false, "fuzz");
            ValidateSystemInputData(o, true, nullptr);
            RoundTrip(*o, ConvertSystemInputData, ConvertSystemInputHeader);
            FreeLightingData(o);
        }
        break;
    case 1:
        if (RadiosityCore* o = ReadLightingDataV37(stream, selection))
        {
            ValidateRadiosityCore(o, "fuzz");
            if (o->samplingBlock.data)
                ValidateTexelSamplingData(o->samplingBlock.data, "fuzz");
            RoundTrip(*o, ConvertRadiosityCore, ConvertRadiosityCoreHeader);
            FreeLightingData(o);
        }
        break;
    case 2:
        if (ProbeSetCore* o = ReadLightingDataV30(stream, selection))
        {
            ValidateProbeSetCore(o, 0xFF, "fuzz");
            ValidateProbeSetCore(o, 0, "fuzz");
            const ProbeSetInstance instance{o};
            ValidateProbeSetInstance(&instance, "fuzz");
            RoundTrip(*o, ConvertProbeSetCore, ConvertProbeSetHeader);
            FreeLightingData(o);
        }
        break;
    case 3:
        if (MaterialData* o = ReadLightingDataV12(stream))
        {
            ValidateMaterialData(o, false, "fuzz");
            ValidateMaterialData(o, true, "fuzz");
            RoundTrip(*o, ConvertMaterialData, [](SwapMode, MaterialData&) {});
            FreeLightingData(o);
        }
        break;
    default:
    {
        uint32_t bytes = 0;
        if (size >= 6)
            std::memcpy(&bytes, data + 2, 4);
        if (LightingRawBlob* blob = ReadLightingRawBlob(stream))
        {
            ValidateVisibilityData(blob, false, "fuzz");
            ConvertRawLightingBlob(kSwapToForeign, blob, bytes);
            ConvertRawLightingBlob(kSwapFromForeign, blob, bytes);
            FreeLightingRawBlob(blob);
        }
        break;
    }
    }
    FUZZ_CHECK(allocator.live == 0);
    return 0;
}
