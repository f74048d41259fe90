// Reading a lighting texture file and walking its chunks over arbitrary bytes:
// whatever the sizes say, the reader never allocates beyond the body, never
// reads outside the buffer and every walk ends within as many steps as there
// are bytes (each chunk moves the position forward by at least its header).
#include "FuzzSupport.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingStream.h"

#include <cstdint>

namespace
{

bool QuietLightingChunkReport(int32_t, int32_t, const char*)
{
    return true;
}

void InstallLightingChunkRuntime()
{
    static HeapLightingAllocator allocator;
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    SetLightingRuntimeAllocator(&allocator);
    RegisterReportHandler(QuietLightingChunkReport, 0xFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    InstallLightingChunkRuntime();
    if (size > (1u << 24))
        return 0;
    {
        LightingMemoryStream stream(data, uint32_t(size));
        LightingTextureData* texture = LightingTextureData::Create();
        FUZZ_CHECK(texture != nullptr);
        if (texture->ReadFrom(stream) && texture->width > 0 && texture->height > 0)
        {
            FUZZ_CHECK(texture->texels != nullptr);
            FUZZ_CHECK(uint64_t(texture->width) * uint64_t(texture->height) * 4 <= size);
            FUZZ_CHECK(CountedArrayHeader(texture->texels)->count ==
                       uint32_t(texture->width) * uint32_t(texture->height));
        }
        LightingTextureData::Release(texture);
    }
    {
        LightingMemoryStream stream(data, uint32_t(size));
        ChunkReader reader(stream);
        reader.ReadHeader();
        size_t steps = 0;
        while (reader.NextChunk(false) != -1)
        {
            FUZZ_CHECK(reader.Tell() <= size);
            ++steps;
            FUZZ_CHECK(steps <= size / 8);
        }
    }
    {
        // From the first byte, descending into chunks whose tag is odd.
        LightingMemoryStream stream(data, uint32_t(size));
        ChunkReader reader(stream);
        size_t steps = 0;
        bool inside = false;
        for (int64_t tag = reader.NextChunk(false); tag != -1; tag = reader.NextChunk(inside))
        {
            FUZZ_CHECK(reader.Tell() <= size);
            ++steps;
            FUZZ_CHECK(steps <= size / 8);
            inside = (tag & 1) != 0;
        }
    }
    return 0;
}
