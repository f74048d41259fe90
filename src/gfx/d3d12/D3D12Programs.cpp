#include "gfx/d3d12/D3D12Programs.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/d3d12/D3D12BindingState.h"
#include "gfx/d3d12/D3D12Compute.h"
#include "gfx/d3d12/D3D12ConstantBuffers.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/Matrix4x4.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr uint32_t kRecordEnd = 0xFFFF;
// Temporaries of a converted parameter below this size live on the stack.
constexpr uint32_t kStackTemporary = 2048;

uint32_t ReadWord(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// A shader integer from the float the stream holds, rounded toward zero;
// values out of range (and NaN, as 0) saturate instead of overflowing.
uint32_t ToIntegerWord(const uint8_t* at)
{
    float number;
    std::memcpy(&number, at, 4);
    const int32_t converted = number != number                 ? 0
                              : number >= 2147483648.0f        ? INT32_MAX
                              : number <= -2147483648.0f       ? INT32_MIN
                                                               : int32_t(number);
    uint32_t word;
    std::memcpy(&word, &converted, 4);
    return word;
}

// The packing's kinds: one column is a scalar whatever its flags.
bool IsScalar(const ValueParameter& value)
{
    return value.columnCount == 1;
}

// What one record takes: its bytes in the stream, the bytes it occupies in
// its buffer (arrays step 16 bytes per element and the last element takes
// only its own columns), and whether it goes in as the stream holds it.
struct RecordSizes
{
    uint32_t stream;
    uint32_t extent;
    bool direct;
};
inline RecordSizes SizesOf(const ValueParameter& value, uint32_t count)
{
    const bool floating = value.dataType == kValueTypeFloat;
    if (IsScalar(value))
        return {count * 4, count ? count * 16 - 12 : 0, floating && count == 1};
    if (value.IsMatrix())
        return {count * 64, count * 64, true};
    const uint32_t columns = value.columnCount == 0 || value.columnCount > 4 ? 4u : value.columnCount;
    return {count * 16, count ? count * 16 + columns * 4 - 16 : 0, floating};
}

// Values that need a temporary: scalar arrays, spread to a 16-byte stride,
// and integers, converted from the stream's floats.
[[gnu::noinline]] void WriteConverted(const ValueParameter& value, uint32_t count, const uint8_t* source,
                                      uint8_t* target, uint32_t bytes)
{
    const bool integer = value.dataType != kValueTypeFloat;
    const bool scalar = IsScalar(value);
    const uint32_t full = scalar ? bytes : count * 16;
    uint8_t stack[kStackTemporary];
    std::vector<uint8_t> heap;
    uint8_t* temporary = full <= kStackTemporary ? stack : (heap.resize(full), heap.data());
    if (scalar)
    {
        std::memset(temporary, 0, bytes);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t word = integer ? ToIntegerWord(source + 4 * i) : ReadWord(source + 4 * i);
            std::memcpy(temporary + 16 * i, &word, 4);
        }
    }
    else
        for (uint32_t i = 0; i < count * 4; ++i)
        {
            const uint32_t word = ToIntegerWord(source + 4 * i);
            std::memcpy(temporary + 4 * i, &word, 4);
        }
    std::memcpy(target, temporary, bytes);
}

[[gnu::noinline, gnu::cold]] void LogUnknownParameter(uint32_t index, uint32_t count)
{
    LogFormat("Direct3D 12: program values name parameter %u of %u\n", index, count);
}

[[gnu::noinline, gnu::cold]] void LogOutside(uint32_t index, uint32_t extent, int32_t offset, uint32_t blockSize)
{
    LogFormat("Direct3D 12: program parameter %u writes %u bytes at %d, outside its constant buffer of %u bytes\n",
              index, extent, offset, blockSize);
}

// The plan of a list of single values (an array's count is in its record).
void PlanValues(const ValueParameterArray& values, uint32_t blockSize, std::vector<D3D12ValuePlan>& out)
{
    out.resize(values.size());
    for (uint32_t i = 0; i < values.size(); ++i)
    {
        const ValueParameter& value = values[i];
        const uint32_t count = uint32_t(value.GetElementCount());
        const RecordSizes sizes = SizesOf(value, count);
        out[i] = {value.index, sizes.stream, sizes.extent, uint8_t(sizes.direct),
                  uint8_t(value.index >= 0 && uint64_t(value.index) + sizes.extent <= blockSize)};
    }
}

// A segment whose values' plans hold for the counts the records give:
// anything else takes the general walk below.
const uint8_t* WriteSegment(const ValueParameterArray& values, const uint8_t* at, uint8_t* block, uint32_t blockSize);

const uint8_t* WritePlannedSegment(const ValueParameterArray& values, const std::vector<D3D12ValuePlan>& plans,
                                   const uint8_t* at, uint8_t* block, uint32_t blockSize)
{
    for (;;)
    {
        const uint32_t header = ReadWord(at);
        const uint32_t index = header & 0xFFFF;
        if (index == kRecordEnd)
            return at + 4;
        if (__builtin_expect(index >= plans.size(), 0))
            return WriteSegment(values, at, block, blockSize);
        const D3D12ValuePlan& plan = plans[index];
        const uint32_t count = header >> 16;
        // A record of another count than the declared one is sized afresh.
        if (__builtin_expect(!plan.direct || !plan.fits || count != uint32_t(values[index].GetElementCount()), 0))
        {
            const ValueParameter& value = values[index];
            const RecordSizes sizes = SizesOf(value, count);
            if (value.index < 0 || uint64_t(value.index) + sizes.extent > blockSize)
                LogOutside(index, sizes.extent, value.index, blockSize);
            else if (sizes.direct)
                std::memcpy(block + value.index, at + 4, sizes.extent);
            else if (count)
                WriteConverted(value, count, at + 4, block + value.index, sizes.extent);
            at += 4 + sizes.stream;
            continue;
        }
        std::memcpy(block + plan.offset, at + 4, plan.extent);
        at += 4 + plan.streamBytes;
    }
}

// Writes one segment's records into the block (null: passes over them) and
// answers where the segment's end marker ends, or null when a record names
// no parameter of the list (the rest of the stream cannot be read then). A
// value that would reach past the block is left out with a log line: the
// offsets come from program data.
const uint8_t* WriteSegment(const ValueParameterArray& values, const uint8_t* at, uint8_t* block, uint32_t blockSize)
{
    for (;;)
    {
        const uint32_t header = ReadWord(at);
        at += 4;
        if ((header & 0xFFFF) == kRecordEnd)
            return at;
        const uint32_t index = header & 0xFFFF;
        const uint32_t count = header >> 16;
        if (__builtin_expect(index >= values.size(), 0))
        {
            LogUnknownParameter(index, uint32_t(values.size()));
            return nullptr;
        }
        const ValueParameter& value = values[index];
        const RecordSizes sizes = SizesOf(value, count);
        if (block)
        {
            if (__builtin_expect(value.index < 0 || uint64_t(value.index) + sizes.extent > blockSize, 0))
                LogOutside(index, sizes.extent, value.index, blockSize);
            else if (sizes.direct)
                std::memcpy(block + value.index, at, sizes.extent);
            else if (count)
                WriteConverted(value, count, at, block + value.index, sizes.extent);
        }
        at += sizes.stream;
    }
}

DeviceProgram* ConstructProgram(int32_t kind, const uint8_t* bytes, int32_t size, GpuProgramCreateArgs*)
{
    return CreateD3D12GpuProgram(kind, bytes, size);
}

bool DescribeProgram(const void* program, D3D12ProgramDescription& out)
{
    const auto* d3d12 = static_cast<const D3D12GpuProgram*>(static_cast<const DeviceProgram*>(program));
    if (!d3d12->HasBytecode() || !d3d12->IsSupported())
        return false;
    out.bytecode = &d3d12->GetBytecode();
    out.srvCount = d3d12->GetCount(kD3D12CountShaderResources);
    out.constantBufferCount = d3d12->GetCount(kD3D12CountConstantBuffers);
    out.samplerCount = d3d12->GetCount(kD3D12CountSamplers);
    out.uavCount = d3d12->GetCount(kD3D12CountUnorderedAccess);
    out.comparisonSamplers = d3d12->GetComparisonSamplers();
    return true;
}

void ReleaseProgram(void* program)
{
    DeleteTagged(static_cast<DeviceProgram*>(program), kGraphicsDeviceCategory);
}

const void* ProgramBytecode(void* program)
{
    return &static_cast<D3D12GpuProgram*>(static_cast<DeviceProgram*>(program))->GetBytecode();
}

} // namespace

D3D12GpuProgram::D3D12GpuProgram(int32_t programStage, int32_t level)
{
    stage = programStage;
    shaderLevel = level;
}

bool D3D12GpuProgram::ReadData(const uint8_t* data, size_t size)
{
    m_Bytecode.clear();
    m_Descriptor = {};
    m_ComparisonSamplers = 0;
    std::memset(m_Counts, 0, sizeof m_Counts);
    // The header alone holds no bytecode: a length taken from a shorter
    // block would reach past its end.
    if (!data || size <= kD3D12ProgramDataHeader || data[0] != kD3D12ProgramDataVersion)
        return false;
    std::memcpy(m_Counts, data + 1, kD3D12ProgramCountKinds);
    m_Bytecode.assign(data + kD3D12ProgramDataHeader, data + size);
    m_Descriptor.pShaderBytecode = m_Bytecode.data();
    m_Descriptor.BytecodeLength = m_Bytecode.size();
    m_ComparisonSamplers = FindD3D12ComparisonSamplers(m_Bytecode.data(), m_Bytecode.size());
    return true;
}

void D3D12GpuProgram::ApplyParameters(const DeviceProgramParameters& parameters, const uint8_t* stream,
                                      D3D12ConstantBufferSet& set, D3D12GraphicsDevice* device)
{
    if (!stream)
        return;
    // Values outside constant buffers: none for this device, passed over.
    const uint8_t* at = WriteSegment(parameters.GetValueParameters(), stream, nullptr, 0);
    const auto& constantBuffers = parameters.GetConstantBuffers();
    // Clones apply the same programs at once on their job threads, each to
    // its own set: they keep their plans apart from the main device's.
    D3D12ProgramRecordCache& cache =
        device && device->IsRecordingClone() ? device->GetCloneRecordCache(this) : m_RecordCache;
    const uint32_t parameterGeneration = GetProgramParameterGeneration();
    if (cache.set != &set || cache.setGeneration != set.GetGeneration() || cache.parameters != &parameters ||
        cache.parameterGeneration != parameterGeneration || cache.records.size() != constantBuffers.size())
    {
        cache.records.resize(constantBuffers.size());
        cache.plans.resize(constantBuffers.size());
        bool complete = true;
        for (size_t i = 0; i < constantBuffers.size(); ++i)
        {
            const ConstantBufferInfo& info = constantBuffers[i];
            cache.records[i] = set.Find(D3D12ConstantBufferSet::MakeKey(info.nameId, info.byteSize));
            complete = complete && cache.records[i];
            PlanValues(info.values, cache.records[i] ? cache.records[i]->size : 0, cache.plans[i]);
        }
        // A buffer the set may still receive is looked up again next time.
        cache.set = complete ? &set : nullptr;
        cache.setGeneration = set.GetGeneration();
        cache.parameters = &parameters;
        cache.parameterGeneration = parameterGeneration;
    }
    for (size_t i = 0; i < constantBuffers.size(); ++i)
    {
        if (!at)
            return;
        const ConstantBufferInfo& info = constantBuffers[i];
        D3D12ConstantBufferRecord* record = cache.records[i];
        if (!record)
        {
            LogFormat("Direct3D 12: constant buffer %d of %d bytes is not known to the device; its values are left out\n",
                      info.nameId, info.byteSize);
            at = WriteSegment(info.values, at, nullptr, 0);
            continue;
        }
        record->changed = true;
        at = WritePlannedSegment(info.values, cache.plans[i], at, static_cast<uint8_t*>(const_cast<void*>(record->data)),
                                 record->size);
    }
    if (!at || !device)
        return;
    at = DeviceProgram::ApplyTextures(at, *device, stage);
    const DynamicArray<BufferParameter>& buffers = parameters.GetBufferParameters();
    for (;;)
    {
        const uint32_t index = ReadWord(at);
        if (index == kBufferBlockEnd)
            break;
        const int32_t id = int32_t(ReadWord(at + 4));
        at += 8;
        if (index < buffers.size() && buffers[index].bindIndex >= 0 && buffers[index].bindIndex < kD3D12BindingSlots)
            device->GetBindingState().SetBuffer(stage, buffers[index].bindIndex, id);
    }
}

uint32_t FindD3D12ComparisonSamplers(const uint8_t* bytecode, size_t size)
{
    // The container: "DXBC", a 16-byte checksum, a version, its size, the
    // chunk count and each chunk's offset; a chunk is a tag, a size, data.
    constexpr size_t kChunkTable = 32;
    if (!bytecode || size < kChunkTable || std::memcmp(bytecode, "DXBC", 4) != 0)
        return 0;
    const uint32_t chunks = ReadWord(bytecode + 28);
    if (chunks > (size - kChunkTable) / 4)
        return 0;
    for (uint32_t chunk = 0; chunk < chunks; ++chunk)
    {
        const uint32_t offset = ReadWord(bytecode + kChunkTable + 4 * chunk);
        if (offset > size || size - offset < 8)
            continue;
        if (std::memcmp(bytecode + offset, "SHEX", 4) != 0 && std::memcmp(bytecode + offset, "SHDR", 4) != 0)
            continue;
        const uint32_t bytes = ReadWord(bytecode + offset + 4);
        if (bytes > size - offset - 8)
            return 0;
        const uint8_t* code = bytecode + offset + 8;
        // The version and length tokens, then instructions whose first token
        // holds the opcode (bits 0-10) and the length in tokens (bits 24-30;
        // custom data keeps its length in the next token).
        const uint32_t tokens = std::min<uint32_t>(bytes / 4, ReadWord(code + 4));
        uint32_t found = 0;
        for (uint32_t at = 2; at < tokens;)
        {
            const uint32_t token = ReadWord(code + 4 * at);
            const uint32_t opcode = token & 0x7FF;
            constexpr uint32_t kCustomData = 53, kDeclareSampler = 90, kComparisonMode = 1;
            const uint32_t length = opcode == kCustomData ? (at + 1 < tokens ? ReadWord(code + 4 * (at + 1)) : 0)
                                                          : (token >> 24) & 0x7F;
            if (length == 0 || length > tokens - at)
                break;
            // The operand's register: the only index of a one-dimensional
            // operand (shader model 5.0), the lower bound (5.1) of three.
            if (opcode == kDeclareSampler && ((token >> 11) & 0xF) == kComparisonMode && length >= 3)
            {
                const uint32_t operand = ReadWord(code + 4 * (at + 1));
                const uint32_t dimension = (operand >> 20) & 3;
                const uint32_t index = dimension == 3 && length >= 5 ? ReadWord(code + 4 * (at + 3))
                                                                     : ReadWord(code + 4 * (at + 2));
                if (index < 32)
                    found |= 1u << index;
            }
            at += length;
        }
        return found;
    }
    return 0;
}

int32_t GetD3D12ProgramStage(int32_t kind)
{
    switch (kind)
    {
    case 13:
    case 15:
    case 16:
        return kProgramStageVertex;
    case 14:
    case 17:
    case 18:
        return kProgramStageFragment;
    case 19:
    case 20:
        return kProgramStageGeometry;
    case 21:
        return kProgramStageHull;
    case 22:
        return kProgramStageDomain;
    default:
        return 0;
    }
}

int32_t GetD3D12ProgramLevel(int32_t kind)
{
    switch (kind)
    {
    case 15:
    case 17:
    case 19:
        return kD3D12ProgramLevel4;
    case 16:
    case 18:
    case 20:
    case 21:
    case 22:
        return kD3D12ProgramLevel5;
    default:
        return 1;
    }
}

bool CheckD3D12ProgramLimits(const uint8_t counts[kD3D12ProgramCountKinds], uint32_t bindingTier)
{
    struct Limit
    {
        D3D12ProgramCount which;
        uint32_t most;
        const char* name;
    };
    static constexpr Limit kTier1[] = {{kD3D12CountConstantBuffers, 14, "constant buffers"},
                                       {kD3D12CountShaderResources, 128, "shader resources"},
                                       {kD3D12CountSamplers, 16, "samplers"}};
    const size_t checked = bindingTier <= 1 ? 3 : bindingTier == 2 ? 1 : 0;
    for (size_t i = 0; i < checked; ++i)
        if (counts[kTier1[i].which] > kTier1[i].most)
        {
            LogFormat("Direct3D 12: the program uses %u %s; resource-binding tier %u allows %u\n",
                      counts[kTier1[i].which], kTier1[i].name, bindingTier, kTier1[i].most);
            return false;
        }
    return true;
}

DeviceProgram* CreateD3D12GpuProgram(int32_t kind, const uint8_t* data, int32_t size)
{
    const int32_t stage = GetD3D12ProgramStage(kind);
    if (stage == 0)
    {
        LogFormat("Direct3D 12: program kind %d is not supported\n", kind);
        return nullptr;
    }
    if (kind == 13 || kind == 14)
        LogFormat("Direct3D 12: program kind %d has no program level here; level 1 is kept\n", kind);
    auto* program = NewTagged<D3D12GpuProgram>(kGraphicsDeviceCategory, stage, GetD3D12ProgramLevel(kind));
    if (!program->ReadData(data, size_t(size > 0 ? size : 0)))
    {
        LogFormat("Direct3D 12: the data of a program of kind %d (%d bytes) holds no bytecode of version %u\n", kind,
                  size, kD3D12ProgramDataVersion);
        program->unsupported = true;
        return program;
    }
    CheckD3D12ProgramLimits(program->GetCounts(), GetD3D12ResourceBindingTier());
    return program;
}

void InstallD3D12Programs(bool install)
{
    SetDeviceProgramConstructor(kProgramFamilyD3D12, install ? &ConstructProgram : nullptr);
    SetD3D12ProgramDescribe(install ? &DescribeProgram : nullptr);
    SetD3D12ProgramReleaseHooks(install ? &ReleaseProgram : nullptr, install ? &ReleaseD3D12ComputeProgram : nullptr);
    SetD3D12ProgramBytecodeHooks(install ? &ProgramBytecode : nullptr,
                                 install ? &GetD3D12ComputeProgramBytecode : nullptr);
}

// ---- the device's programs and constants ----------------------------------------------------

DeviceProgram* D3D12GraphicsDevice::CreateGpuProgram(int32_t kind, const uint8_t* bytes, int32_t size)
{
    return CreateD3D12GpuProgram(kind, bytes, size);
}

void D3D12GraphicsDevice::DeleteGpuProgram(DeviceProgram* program)
{
    if (!program)
        return;
    // No stage keeps a program that goes: one made later at the same address
    // would look bound already.
    bool bound = false;
    for (int i = 0; i < 5; ++i)
        if (m_StagePrograms[i] == program)
        {
            m_StagePrograms[i] = nullptr;
            m_StageParameters[i] = nullptr;
            bound = true;
        }
    if (bound)
    {
        // Without both stages the binding keeps the key as it was: the key
        // must not point at bytecode that goes.
        const void* none[5] = {};
        m_Binding.SetPrograms(none, nullptr, nullptr);
        for (const D3D12_SHADER_BYTECODE*& bytecode : m_Binding.Requested().key.programs)
            bytecode = nullptr;
    }
    // The frame slot deletes it (and the pipelines built with it) once the
    // GPU is done with the frames that may use it.
    ReleaseProgramWhenGpuDone(program);
}

const D3D12GpuProgram* D3D12GraphicsDevice::GetStageProgram(int stage) const
{
    return stage >= 1 && stage <= 5 ? m_StagePrograms[stage - 1] : nullptr;
}

void D3D12GraphicsDevice::SetGpuPrograms(DeviceProgram* const* programs, const void* const* parameters,
                                         const uint8_t* const* constantData)
{
    const void* byStage[5] = {};
    for (int i = 0; i < 5; ++i)
    {
        m_StagePrograms[i] = nullptr;
        m_StageParameters[i] = nullptr;
    }
    for (int i = 0; programs && i < kDeviceProgramStageCount; ++i)
    {
        auto* program = static_cast<D3D12GpuProgram*>(programs[i]);
        if (!program || program->stage < kProgramStageVertex || program->stage > kProgramStageDomain)
            continue;
        const int index = program->stage - 1;
        const auto* description = parameters ? static_cast<const DeviceProgramParameters*>(parameters[i]) : nullptr;
        m_StagePrograms[index] = program;
        m_StageParameters[index] = description;
        byStage[index] = program;
        if (!description)
            continue;
        // The program's buffers exist before its values are written.
        for (const ConstantBufferInfo& info : description->GetConstantBuffers())
            m_ConstantBuffers.GetOrCreate(D3D12ConstantBufferSet::MakeKey(info.nameId, info.byteSize),
                                          uint32_t(info.byteSize), nullptr);
        // Each stage's values lead with their byte count.
        if (constantData && constantData[i])
            program->ApplyParameters(*description, constantData[i] + 4, m_ConstantBuffers, this);
    }
    m_Binding.SetPrograms(byStage, nullptr, nullptr);
    ResolveConstantBuffers();
}

void D3D12GraphicsDevice::ResolveConstantBuffers()
{
    for (int i = 0; i < 5; ++i)
    {
        D3D12ConstantBufferRecord* slots[kD3D12ConstantBufferSlots] = {};
        if (m_StagePrograms[i] && m_StageParameters[i])
            for (const ConstantBufferInfo& info : m_StageParameters[i]->GetConstantBuffers())
                if (info.bindPoint >= 0 && info.bindPoint < kD3D12ConstantBufferSlots)
                    slots[info.bindPoint] =
                        m_ConstantBuffers.Find(D3D12ConstantBufferSet::MakeKey(info.nameId, info.byteSize));
        m_Binding.SetConstantBuffers(i + 1, slots);
    }
}

void D3D12GraphicsDevice::SetBuiltinMatrices()
{
    bool used[6] = {};
    for (int i = 0; i < 5; ++i)
        if (m_StagePrograms[i] && m_StageParameters[i])
            for (int entry = 0; entry < 6; ++entry)
                used[entry] = used[entry] || m_StageParameters[i]->GetBuiltinParameters().entries[entry].index >= 0;
    // World-view is made again only when the world or the view changed.
    const Matrix4x4& worldView = GetCombinedMatrix();
    const Matrix4x4& world = GetWorldMatrix();
    for (int entry = 0; entry < 6; ++entry)
    {
        if (!used[entry])
            continue;
        Matrix4x4 value;
        switch (entry)
        {
        case 0:
            value = GetDeviceProjectionMatrix() * worldView;
            break;
        case 1:
            value = worldView;
            break;
        case 2:
            value = world;
            break;
        case 3:
            world.InvertAffine(value);
            break;
        case 4:
            value = worldView;
            value.Transpose();
            break;
        default:
            worldView.Invert(value);
            value.Transpose();
            break;
        }
        for (int i = 0; i < 5; ++i)
        {
            if (!m_StagePrograms[i] || !m_StageParameters[i])
                continue;
            const BuiltinProgramParameter& parameter = m_StageParameters[i]->GetBuiltinParameters().entries[entry];
            if (parameter.index < 0)
                continue;
            D3D12ConstantBufferRecord* record = m_ConstantBuffers.Find(uint32_t(parameter.bufferDescription));
            if (!record || uint64_t(parameter.index) + 64 > record->size)
                continue;
            std::memcpy(static_cast<uint8_t*>(const_cast<void*>(record->data)) + parameter.index, &value, 64);
            record->changed = true;
        }
    }
}

void D3D12GraphicsDevice::ApplyPropertySheet(const ParameterSheet& sheet)
{
    if (sheet.GetEntryCount() == 0)
        return;
    for (int i = 0; i < 5; ++i)
    {
        if (!m_StagePrograms[i] || !m_StageParameters[i])
            continue;
        m_ConstantScratch.ResizeUninitialized(0);
        m_StageParameters[i]->PrepareValues(sheet, m_ConstantScratch);
        if (m_ConstantScratch.size() != 0)
            m_StagePrograms[i]->ApplyParameters(*m_StageParameters[i], m_ConstantScratch.data(), m_ConstantBuffers,
                                                this);
    }
}

void D3D12GraphicsDevice::SetDrawParameterSheet(const DeviceParameterSheet* sheet)
{
    if (!sheet || sheet->byteSize == 0)
        return;
    ParameterSheet values(MemoryCategory::Temporary);
    // A malformed sheet is logged by the attach and applies nothing.
    if (!values.AttachFlat(sheet->GetValues(), sheet->byteSize))
        return;
    ApplyPropertySheet(values);
}

void D3D12GraphicsDevice::UploadProgramData(int32_t slot, int32_t size, const uint8_t* bytes)
{
    if (size <= 0 || size > 0xFFFF)
        return;
    m_ConstantBuffers.GetOrCreate(D3D12ConstantBufferSet::MakeKey(slot, size), uint32_t(size), bytes);
}

void D3D12GraphicsDevice::RegisterConstantBuffer(int32_t propertyId, int32_t byteSize, int32_t)
{
    if (byteSize <= 0 || byteSize > 0xFFFF)
        return;
    m_ConstantBuffers.GetOrCreate(D3D12ConstantBufferSet::MakeKey(propertyId, byteSize), uint32_t(byteSize), nullptr);
}

DeviceVertexDeclaration* D3D12GraphicsDevice::GetVertexDeclaration(const VertexChannelLayout& layout)
{
    return reinterpret_cast<DeviceVertexDeclaration*>(m_Declarations->Get(layout));
}
