// Compressed SPIR-V containers from program blobs: the decoder must stay
// inside the input and the decoded size whatever the stream holds, and a
// decode that succeeds writes exactly the decoded size.
#include "FuzzSupport.h"

#include "gfx/vulkan/spirv/CompressedSpirv.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that a read past the end leaves the block.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    const uint32_t decoded = GetCompressedSpirvDecodedSize(bytes.get(), size);
    if (decoded == 0 || decoded > (1u << 24))
        return 0;
    // Exactly the decoded size, rounded up to whole words.
    std::vector<uint32_t> out((decoded + 3) / 4);
    if (DecodeCompressedSpirv(bytes.get(), size, out.data(), decoded) && out[0] != kSpirvMagic)
        __builtin_trap();
    return 0;
}
