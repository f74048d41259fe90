// Direct3D 11 program data from asset files: the first byte picks the feature
// level, the level-9 patch and the program kind; the rest is the program data.
// Preparing the bytecode, patching its level-9 chunk and registering its input
// signature read and write only inside the bytes given; a registered signature
// is a container that holds its chunk, and registering it again answers it.
#include "FuzzSupport.h"

#include "gfx/d3d/DxbcContainer.h"
#include "gfx/d3d11/D3D11InputLayouts.h"
#include "gfx/d3d11/D3D11Programs.h"
#include "gfx/device/GraphicsCaps.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.direct3D11.featureLevelIndex = (selector & 7) > 6 ? 6 : selector & 7;
    caps.direct3D11.lowLevelRendererFlag = (selector & 8) != 0;
    const int32_t kind = 13 + (selector >> 4);
    const size_t length = size - 1;
    // Exact-size copies, so that a step past the end leaves the block.
    std::unique_ptr<uint8_t[]> program(new uint8_t[length ? length : 1]);
    if (length)
        std::memcpy(program.get(), data + 1, length);

    DynamicArray<uint8_t> bytecode(MemoryCategory::Temporary);
    const int32_t level = PrepareD3D11ShaderBytecode(kind, program.get(), length, bytecode);
    FUZZ_CHECK(level == 1 || level == 4 || level == 7 || level == 8);
    if (level == 8)
        return 0;
    FUZZ_CHECK(bytecode.size() < length);

    DynamicArray<uint8_t> exact(MemoryCategory::Temporary);
    if (!exact.ResizeUninitialized(bytecode.size()))
        return 0;
    if (bytecode.size())
        std::memcpy(exact.data(), bytecode.data(), bytecode.size());
    StripLevel9PartialPrecision(exact);
    FUZZ_CHECK(exact.size() == bytecode.size());

    D3D11InputLayoutCache cache;
    const D3D11InputSignature* signature = RegisterD3D11InputSignature(cache, exact.data(), exact.size());
    if (!signature)
        return 0;
    FUZZ_CHECK(signature->size() >= kDxbcHeaderSize + 4 + kDxbcChunkHeaderSize);
    FUZZ_CHECK(FindDxbcChunk(signature->data(), signature->size(), MakeDxbcTag('I', 'S', 'G', 'N')) ||
               FindDxbcChunk(signature->data(), signature->size(), MakeDxbcTag('I', 'S', 'G', '1')));
    FUZZ_CHECK(RegisterD3D11InputSignature(cache, exact.data(), exact.size()) == signature);
    FUZZ_CHECK(RegisterD3D11InputSignature(cache, signature->data(), signature->size()) == signature);
    return 0;
}
