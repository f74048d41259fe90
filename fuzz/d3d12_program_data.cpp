// Direct3D 12 program data from asset files: the first byte picks the
// program kind (12 to 23, with the kinds around the supported ones), the
// rest is the program data. Reading it stays inside the bytes given: a
// program of a supported kind is always made, and either holds exactly the
// bytes after the six-byte header as its own copy or, for another version or
// data without bytecode, holds none and is marked failed.
#include "FuzzSupport.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d12/D3D12Programs.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size == 0)
        return 0;
    const int32_t kind = 12 + data[0] % 12;
    const size_t length = size - 1;
    // An exact-size copy, so that a step past the end leaves the block.
    std::unique_ptr<uint8_t[]> blob(new uint8_t[length ? length : 1]);
    if (length)
        std::memcpy(blob.get(), data + 1, length);
    DeviceProgram* program = CreateD3D12GpuProgram(kind, blob.get(), int32_t(length));
    FUZZ_CHECK((program != nullptr) == (kind >= 13 && kind <= 22));
    if (!program)
        return 0;
    const auto* d3d12 = static_cast<const D3D12GpuProgram*>(program);
    const D3D12_SHADER_BYTECODE& bytecode = d3d12->GetBytecode();
    if (program->IsSupported())
    {
        FUZZ_CHECK(length > kD3D12ProgramDataHeader && blob[0] == kD3D12ProgramDataVersion);
        FUZZ_CHECK(bytecode.BytecodeLength == length - kD3D12ProgramDataHeader);
        FUZZ_CHECK(bytecode.pShaderBytecode != blob.get() + kD3D12ProgramDataHeader);
        FUZZ_CHECK(std::memcmp(bytecode.pShaderBytecode, blob.get() + kD3D12ProgramDataHeader,
                               bytecode.BytecodeLength) == 0);
        FUZZ_CHECK(std::memcmp(d3d12->GetCounts(), blob.get() + 1, kD3D12ProgramCountKinds) == 0);
    }
    else
    {
        FUZZ_CHECK(bytecode.BytecodeLength == 0 && bytecode.pShaderBytecode == nullptr);
    }
    DeleteTagged(program, kGraphicsDeviceCategory);
    return 0;
}
