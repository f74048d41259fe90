// Vulkan program blobs from shader data: every stage the look-up hands on
// lies inside the blob or inside the decoded scratch array, and a stage whose
// place or container is damaged is refused rather than handed on.
#include "FuzzSupport.h"

#include "gfx/vulkan/spirv/CompressedSpirv.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> blob(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(blob.get(), data, size);
    SpirvScratch scratch(MemoryCategory::Temporary);
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage)
    {
        const ProgramStageCode code = GetProgramStageSpirv(blob.get(), size, stage, scratch);
        if (code.status == ProgramStageStatus::Plain &&
            (code.data < blob.get() || code.data + code.size > blob.get() + size))
            __builtin_trap();
        if (code.status == ProgramStageStatus::Decoded && code.size > scratch.size())
            __builtin_trap();
        uint32_t sum = 0;
        for (size_t i = 0; i < code.size; ++i)
            sum += code.data[i];
        (void)sum;
    }
    return 0;
}
