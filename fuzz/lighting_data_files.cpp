// The lighting data readers over arbitrary bytes. Byte 0 picks the reader
// (system input, radiosity, probe set, material, raw blob, value grid, an
// instance's cube map), byte
// 1 the block selection, the rest is the file. Whatever the sizes say, no
// request is larger than the file (but for one cut material block, up to its
// limit), and once the result is released every block is back.
#include "FuzzSupport.h"
#include "LightingRuntimeFuzzAllocator.h"
#include "lighting/integration/LightingDataReaders.h"
#include "lighting/runtime/data/InstanceCubeMapFile.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    LightingRuntimeFuzzAllocator& allocator = InstallLightingRuntimeFuzzAllocator();
    if (size < 2 || size > (1u << 24))
        return 0;
    const uint8_t reader = data[0] % 7;
    const uint32_t selection = data[1];
    const uint8_t* file = data + 2;
    const uint64_t fileSize = size - 2;
    LightingMemoryReadStream stream(file, fileSize);
    allocator.largest = 0;
    uint64_t limit = fileSize + DataBlockRef::kPayloadSlack + 256;
    switch (reader)
    {
    case 0:
        FreeLightingData(ReadLightingDataV16(stream, selection));
        break;
    case 1:
        FreeLightingData(ReadLightingDataV37(stream, selection));
        break;
    case 2:
        FreeLightingData(ReadLightingDataV30(stream, selection));
        break;
    case 3:
    {
        MaterialData* material = ReadLightingDataV12(stream);
        if (material)
        {
            FUZZ_CHECK(material->core.byteSize >= 0 && material->extension.byteSize >= 0);
            FUZZ_CHECK(material->core.byteSize <= DataBlockRef::kZeroTailLimit);
            FUZZ_CHECK(material->extension.byteSize <= DataBlockRef::kZeroTailLimit);
        }
        FreeLightingData(material);
        limit = DataBlockRef::kZeroTailLimit + DataBlockRef::kPayloadSlack + uint64_t(fileSize);
        break;
    }
    case 4:
        FreeLightingRawBlob(ReadLightingRawBlob(stream));
        break;
    case 6:
    {
        CubeMapCore* cube = ReadInstanceCubeMap(stream);
        // Its faces, made and cleared at its face size, are kept small.
        if (cube)
            FUZZ_CHECK(cube->faceSize > 0 && cube->faceSize <= kInstanceCubeMapLargestFace &&
                       cube->cubeBlock.byteSize > 0 && uint64_t(cube->cubeBlock.byteSize) <= fileSize);
        FreeInstanceCubeMap(cube);
        break;
    }
    default:
    {
        ValueGrid* grid = ValueGrid::Create(0, 0);
        FUZZ_CHECK(grid != nullptr);
        if (ValueGrid::Read(grid, stream) && grid->data)
            FUZZ_CHECK(uint64_t(grid->width) * uint64_t(grid->height) * 4 <= fileSize);
        ValueGrid::Destroy(grid);
        break;
    }
    }
    FUZZ_CHECK(allocator.largest <= limit);
    FUZZ_CHECK(allocator.live == 0);
    return 0;
}
