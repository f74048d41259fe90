// One program blob entry as a shader's program data holds it: the reader must
// turn arbitrary bytes into a variant or into null, never read past the entry.
#include "FuzzSupport.h"

#include "gfx/shaders/ProgramBlob.h"
#include "gfx/shaders/ShaderTagRegistry.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    // A copy of exactly the input's length, so a read past the end is a fault the sanitizers see.
    std::vector<uint8_t> entry(data, data + size);
    const uint8_t* begin = entry.data();
    const uint8_t* end = begin + entry.size();
    InitShaderModule();
    const uint32_t type = ReadProgramBlobType(begin, end);
    if (size < 8)
        FUZZ_CHECK(type == 0);
    StoredProgramVariant* variant = ReadProgramBlobVariant(begin, end);
    if (variant)
    {
        FUZZ_CHECK(size >= 48);
        FUZZ_CHECK(uint32_t(variant->programType) == type);
        FUZZ_CHECK(variant->code.size() <= size);
        for (const StoredChannelBinding& binding : variant->channelBindings.bindings)
            FUZZ_CHECK(binding.source >= 0 && binding.source <= 7);
        const size_t records = variant->vectorParams.size() + variant->matrixParams.size() +
                               variant->textureParams.size() + variant->constantBuffers.size() +
                               variant->bufferParams.size() + variant->indexedParams.size() +
                               variant->constantBufferBindings.size();
        FUZZ_CHECK(records * 12 <= size);
        DestroyStoredProgramVariant(variant);
    }
    ShutdownShaderModule();
    return 0;
}
