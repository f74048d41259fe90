// Reading stored shaders with each reading pass: the binary reader, the
// byte-swapped reader and the layout-tree reader against the shader's current
// layout. The input reaches the tag maps, the pass name tables, the program
// variant lists, the platform arrays and the program blob's range checks;
// every entry the blob answers for must lie inside it.
#include "../tests/gfx/shaders/ShaderFileFixture.h"

#include "FuzzSupport.h"

namespace
{

void CheckBlobEntries(Shader& shader)
{
    const DynamicArray<uint8_t>& blob = shader.GetProgramBlob();
    for (uint32_t index : {0u, 1u, 2u, 7u, 0xFFFFFFFFu})
    {
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        if (shader.GetProgramBlobEntry(index, &data, &size))
            FUZZ_CHECK(data >= blob.data() && uint64_t(data - blob.data()) + size <= blob.size());
        else
            FUZZ_CHECK(data == nullptr && size == 0);
    }
}

void WriteBack(Shader& shader)
{
    WriteWith([&shader](auto& writer) { shader.Transfer(writer); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        SetUpShaderClasses();
        return true;
    }();
    (void)ready;
    const std::vector<uint8_t> bytes(data, data + size);

    Shader* binary = MakeShader();
    ReadShader(*binary, bytes);
    CheckBlobEntries(*binary);
    WriteBack(*binary);
    DestroySceneObject(binary);

    Shader* swapped = MakeShader();
    ReadShader<SwappedBinaryReader>(*swapped, bytes, kTransferSwapBytes);
    CheckBlobEntries(*swapped);
    DestroySceneObject(swapped);

    Shader* byName = MakeShader();
    ReadShaderByName(*byName, bytes);
    CheckBlobEntries(*byName);
    WriteBack(*byName);
    DestroySceneObject(byName);
    return 0;
}
