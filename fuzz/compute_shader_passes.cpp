// Reading stored compute shaders with each reading pass (the binary reader,
// the byte-swapped reader and the layout-tree reader against the class's
// current layout), then setting each one up on a device of two back ends and
// driving it: every value set by the names the file holds must land inside
// the constant data, and every table stays within its 16 entries.
#include "../tests/gfx/shaders/ComputeShaderFixture.h"
#include "../tests/gfx/shaders/ShaderFileFixture.h"

#include "FuzzSupport.h"

#include "gfx/device/GraphicsCaps.h"
#include "object/serialize/SwappedBinaryReader.h"

namespace
{

void Drive(ComputeShader& shader, ComputeTestDevice& device)
{
    static const uint8_t kValue[4096] = {};
    for (int32_t type : {kDeviceTypeDirect3D11, kDeviceTypeOpenGLCore})
    {
        device.SetType(type);
        shader.Reload();
        FUZZ_CHECK(shader.GetConstantBufferCount() <= kMaxComputeTableEntries);
        const ComputeShaderVariant* variant = shader.GetActiveVariant();
        FUZZ_CHECK(variant != nullptr);
        for (int32_t k = 0; k < shader.GetKernelCount(); ++k)
        {
            const ComputeKernelState* state = shader.GetKernelState(k);
            FUZZ_CHECK(state->textureCount <= kMaxComputeTableEntries &&
                       state->randomWriteCount <= kMaxComputeTableEntries);
        }
        // Only the first variant's names, so that a large file stays quick.
        const ComputeShaderVariant& first = shader.GetVariants()[0];
        for (size_t b = 0; b < first.constantBuffers.size() && b < 32; ++b)
        {
            for (size_t p = 0; p < first.constantBuffers[b].parameters.size() && p < 32; ++p)
                shader.SetParameter(first.constantBuffers[b].parameters[p].name.index, int32_t(sizeof(kValue)), kValue);
        }
        for (int32_t k = 0; k < shader.GetKernelCount() && k < 4; ++k)
        {
            const ComputeKernel& kernel = variant->kernels[size_t(k)];
            for (const ComputeBinding& binding : kernel.randomWriteBindings)
            {
                shader.SetTexture(k, binding.name.index, 3, 2);
                shader.SetBuffer(k, binding.name.index, 4);
            }
            shader.Dispatch(k, 1, 1, 1);
            shader.DispatchIndirect(k, 1, 0);
        }
    }
}

void Check(ComputeShader* shader, ComputeTestDevice& device, bool writeBack)
{
    if (!shader->GetVariants().empty())
        Drive(*shader, device);
    if (writeBack)
        WriteWith([shader](auto& writer) { shader->Transfer(writer); });
    DestroySceneObject(shader);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ComputeTestDevice* device = []
    {
        QuietFuzzLog();
        SetUpComputeShaderClasses();
        GetGraphicsCaps().supportsComputeShaders = true;
        GetGraphicsCaps().openGL.openGLContextKind = 3;
        static ComputeTestDevice made;
        SetMainGraphicsDevice(&made);
        return &made;
    }();
    device->calls.clear();
    device->programCodes.clear();
    device->deletedPrograms.clear();
    device->resolvedBufferCounts.clear();
    device->backEndFlags.clear();
    device->looseSets.clear();
    const std::vector<uint8_t> bytes(data, data + size);

    ComputeShader* binary = MakeComputeShader();
    ReadWith(bytes, [binary](auto& reader) { binary->Transfer(reader); });
    Check(binary, *device, true);

    ComputeShader* swapped = MakeComputeShader();
    ReadWith<SwappedBinaryReader>(bytes, [swapped](auto& reader) { swapped->Transfer(reader); }, kTransferSwapBytes);
    Check(swapped, *device, false);

    ComputeShader* model = MakeComputeShader();
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*model, tree, 0);
    DestroySceneObject(model);
    ComputeShader* byName = MakeComputeShader();
    ReadObjectByName(*byName, tree, ToArray(bytes));
    Check(byName, *device, true);
    return 0;
}
