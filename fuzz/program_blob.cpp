// One program blob entry as a shader's program data holds it: the reader must
// turn arbitrary bytes into a variant or into null, never read past the entry;
// a variant read is then made on the null device (channel table, limits).
#include "FuzzSupport.h"

#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/shaders/ProgramBlob.h"
#include "gfx/shaders/ShaderPropertyIdSet.h"
#include "gfx/shaders/ShaderPropertyName.h"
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
    static NullGraphicsDevice* device = []
    {
        InitShaderPropertyNames();
        static NullGraphicsDevice nullDevice;
        SetMainGraphicsDevice(&nullDevice);
        return &nullDevice;
    }();
    (void)device;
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
        ShaderPropertyIdSet ids;
        if (ProgramVariant* made = CreateProgramVariant(*variant, &ids, nullptr))
        {
            for (int s = 0; s < 8; ++s)
                FUZZ_CHECK(made->GetChannelTargets()[s] >= -1 && made->GetChannelTargets()[s] < 16);
            FUZZ_CHECK(made->GetChannelMask() != 0);
            DeleteProgramVariant(made);
        }
        DestroyStoredProgramVariant(variant);
    }
    ShutdownShaderModule();
    return 0;
}
