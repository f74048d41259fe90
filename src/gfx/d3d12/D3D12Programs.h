#pragma once

#include "core/containers/StringArray.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class D3D12ConstantBufferSet;
class D3D12GraphicsDevice;
class DeviceProgramParameters;

// Program levels: shader model 4 and 5; 1 for the level-9 kinds, which this
// device maps to the vertex and pixel stages without a level of their own.
constexpr int32_t kD3D12ProgramLevel4 = 4;
constexpr int32_t kD3D12ProgramLevel5 = 7;

// The resource counts of a program's data, in their order there.
enum D3D12ProgramCount : int
{
    kD3D12CountShaderResources,
    kD3D12CountConstantBuffers,
    kD3D12CountSamplers,
    kD3D12CountUnorderedAccess,
    kD3D12CountUnused,
    kD3D12ProgramCountKinds,
};
// Byte 0 of the program data; the counts follow and the bytecode starts at 6.
constexpr uint8_t kD3D12ProgramDataVersion = 1;
constexpr size_t kD3D12ProgramDataHeader = 6;

// One value of a constant buffer as the program's last look-up found it: its
// offset, its bytes in the stream and in the buffer, whether it is copied as
// the stream holds it, and whether it fits its buffer.
struct D3D12ValuePlan
{
    int32_t offset;
    uint32_t streamBytes;
    uint32_t extent;
    uint8_t direct;
    uint8_t fits;
};

// The set's records of the last parameters a program applied, in their
// buffers' order: looked up again only when the set, its records or the
// parameters changed.
struct D3D12ProgramRecordCache
{
    const D3D12ConstantBufferSet* set = nullptr;
    uint32_t setGeneration = 0;
    const DeviceProgramParameters* parameters = nullptr;
    uint32_t parameterGeneration = 0;
    std::vector<struct D3D12ConstantBufferRecord*> records;
    // Per buffer, per value: where it goes and how many bytes it takes.
    std::vector<std::vector<D3D12ValuePlan>> plans;
};

// A vertex, pixel, geometry, hull or domain program: its own copy of the
// shader bytecode, which pipeline keys point at through the descriptor, and
// the resource counts of its data. A program whose data could not be read
// keeps empty bytecode and is marked unsupported, so that no pipeline is
// built from it.
class D3D12GpuProgram final : public DeviceProgram
{
public:
    D3D12GpuProgram(int32_t programStage, int32_t level);

    // Copies the counts and the bytecode; false (nothing kept) for another
    // version or data too short to hold a bytecode.
    bool ReadData(const uint8_t* data, size_t size);

    // Writes the stream's values into the set's buffers (each touched buffer
    // marked changed), then binds its textures and buffers on the device's
    // binding state. A buffer the set does not hold has its values passed
    // over (logged once), so the buffers after it still receive theirs.
    void ApplyParameters(const DeviceProgramParameters& parameters, const uint8_t* stream,
                         D3D12ConstantBufferSet& set, D3D12GraphicsDevice* device);

    const D3D12_SHADER_BYTECODE& GetBytecode() const { return m_Descriptor; }
    const uint8_t* GetCounts() const { return m_Counts; }
    uint8_t GetCount(D3D12ProgramCount which) const { return m_Counts[which]; }
    bool HasBytecode() const { return !m_Bytecode.empty(); }
    // Bit i: sampler slot i is declared for depth comparisons.
    uint32_t GetComparisonSamplers() const { return m_ComparisonSamplers; }

private:
    std::vector<uint8_t, StandardAllocator<uint8_t, kGraphicsDeviceCategory>> m_Bytecode;
    // The main device's; each recording clone keeps its own per program.
    D3D12ProgramRecordCache m_RecordCache;
    D3D12_SHADER_BYTECODE m_Descriptor = {};
    uint8_t m_Counts[kD3D12ProgramCountKinds] = {};
    uint32_t m_ComparisonSamplers = 0;
};

// The sampler slots (bit i: slot i) a shader-model-4/5 bytecode declares for
// depth comparisons; 0 for a container without a readable code chunk.
uint32_t FindD3D12ComparisonSamplers(const uint8_t* bytecode, size_t size);

// The stage (1 vertex .. 5 domain) and level of a program kind; stage 0 for
// a kind this device does not build.
int32_t GetD3D12ProgramStage(int32_t kind);
int32_t GetD3D12ProgramLevel(int32_t kind);

// The program of the kind made from its data (graphics-device category), or
// null for a kind outside 13..22 (logged). The counts are checked against the
// resource-binding tier (tier 1: 14 constant buffers, 128 shader resources,
// 16 samplers; tier 2: 14 constant buffers); the first violation is logged
// and the program is answered all the same.
DeviceProgram* CreateD3D12GpuProgram(int32_t kind, const uint8_t* data, int32_t size);
// False (one log line for the first violation) when the counts pass a limit
// of the tier.
bool CheckD3D12ProgramLimits(const uint8_t counts[kD3D12ProgramCountKinds], uint32_t bindingTier);

// Offers the programs to the device layer's factory, the binding state's
// description and the frame slots' release (false takes them back).
void InstallD3D12Programs(bool install);
