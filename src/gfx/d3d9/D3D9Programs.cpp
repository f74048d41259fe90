/*
 * Creates Direct3D 9 shaders from bytecode, binds them per stage and feeds their constants. Float
 * constants are collected in one register cache per stage and reach the device when BeforeDraw
 * flushes them, while integer and boolean constants are sent at once. SetGpuPrograms binds the
 * shaders and remembers each stage's program and parameter set; parameter sheets applied later are
 * resolved against that pair, so they must follow it. BeforeDraw then adds the built-in matrices
 * the bound programs ask for and flushes both caches, which makes it the last step before a draw.
 */
#include "gfx/d3d9/D3D9Programs.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/Matrix4x4.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr MemoryCategory kTemporaryCategory = MemoryCategory(1);
// Integer and boolean conversions up to this many bytes use the stack.
constexpr size_t kStackConversionBytes = 2048;

// Takes the line from the caller, so that the log names the place of the failure and not this
// helper.
void Log(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

// Copies the bytes because a word in a parameter buffer may lie at an address that is not a
// multiple of 4.
uint32_t ReadWord(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

D3D9GraphicsDevice* Device()
{
    return GetD3D9GraphicsDeviceObject();
}

} // namespace

// The cache.

D3D9ConstantCache::D3D9ConstantCache()
{
    // State 0 means that the device's value is unknown. The first write of a register is therefore
    // sent even if it is all zeros and equals the cleared shadow.
    std::memset(m_State, 0, sizeof(m_State));
    std::memset(m_Shadow, 0, sizeof(m_Shadow));
}

void D3D9ConstantCache::SetRegisters(int32_t first, const float* data, int32_t count)
{
    if (count <= 0)
        return;
    // The sum is made in 64 bits so that a huge count cannot wrap past the test. A write that is
    // partly outside is refused whole: first 250 with count 10 would end at 260, so registers 250
    // to 255 are not set either.
    if (first < 0 || int64_t(first) + count > kRegisterCount)
    {
        Log(FormatString("Constant registers %d to %d are outside the 256 of a Direct3D 9 program; they are not set.",
                         first, first + count - 1),
            __LINE__);
        return;
    }
    // ANDing the states keeps a bit only if every register has it: 1 means that all were sent and
    // at least one is not dirty, while bit 1 means that all are dirty.
    uint8_t all = 0xff;
    for (int32_t r = first; r < first + count; ++r)
        all &= m_State[r];
    float* shadow = m_Shadow + size_t(first) * 4;
    // The comparison is bitwise and has to come before the copy below overwrites the old value.
    // Writes of several registers are not compared and go out even when nothing changed.
    if (all == 1 && count == 1 && std::memcmp(shadow, data, 16) == 0)
        return;
    std::memcpy(shadow, data, size_t(count) * 16);
    // Dirty registers already lie in listed ranges, and a flush reads the shadow, so the copy
    // above is enough.
    if (all & 2)
        return;
    std::memset(m_State + first, 3, size_t(count));
    // The end is exclusive: {0, 4} followed by a write of registers 4 and 5 grows to {0, 6}, which
    // saves a device call. A write of 2 to 5 after {0, 4} adds {2, 6} instead; the overlap is sent
    // twice, both times with the newest shadow values.
    if (m_RangeCount != 0 && m_Ranges[m_RangeCount - 1].end == first)
        m_Ranges[m_RangeCount - 1].end += count;
    else
        m_Ranges[m_RangeCount++] = {first, first + count};
}

// The state bytes of a range are a handful: GCC would otherwise turn their
// loop into a call to memset, which costs more than the bytes.
template <bool Vertex>
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void D3D9ConstantCache::Flush(IDirect3DDevice9* device)
{
    const uint32_t count = m_RangeCount;
    const Range* ranges = m_Ranges;
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t first = ranges[i].first;
        const int32_t registers = ranges[i].end - first;
        // Values come from the shadow at flush time, so several writes to a register between two
        // draws cost one transfer of the last value.
        const float* values = m_Shadow + size_t(first) * 4;
        if (device)
        {
            if (Vertex)
                device->SetVertexShaderConstantF(UINT(first), values, UINT(registers));
            else
                device->SetPixelShaderConstantF(UINT(first), values, UINT(registers));
        }
        // State 1 drops the dirty bit, so the next changed value has to open or extend a range
        // again.
        for (int32_t r = 0; r < registers; ++r)
            m_State[first + r] = 1;
    }
    m_RangeCount = 0;
}

void D3D9ConstantCache::FlushVertex(IDirect3DDevice9* device)
{
    Flush<true>(device);
}

void D3D9ConstantCache::FlushPixel(IDirect3DDevice9* device)
{
    Flush<false>(device);
}

void D3D9ConstantCache::Invalidate()
{
    // The shadow keeps its values, but they no longer suppress a write. Registers outside the
    // listed ranges are not resent by themselves; they reach the device once they are written
    // again.
    std::memset(m_State, 0, sizeof(m_State));
}

// Programs.

D3D9GpuProgram::D3D9GpuProgram(int32_t programKind, const uint8_t* bytecode, int32_t size)
{
    const bool vertex = programKind == kD3D9VertexProgramKind || programKind == kD3D9VertexProgramKind3;
    stage = vertex ? kProgramStageVertex : kProgramStageFragment;
    const bool needsModel3 = programKind == kD3D9VertexProgramKind3 || programKind == kD3D9PixelProgramKind3;
    m_ShaderModel3 = needsModel3 ? 2 : 0;
    // Every early return below leaves the program marked unsupported and, through the member's
    // initial value, failed. Only a created shader clears both flags at the end.
    unsupported = true;
    if (needsModel3 && GetGraphicsCaps().shaderLevel < 30)
        return;
    IDirect3DDevice9* device = GetD3D9Device();
    // At least one whole token is needed; trailing bytes that do not fill a token are cut off by
    // the division below.
    if (!device || !bytecode || size < 4)
    {
        Log("A Direct3D 9 program came without a device or without bytecode.", __LINE__);
        return;
    }
    // The tokens are 32-bit words; the program data need not be aligned.
    DynamicArray<DWORD> tokens(kTemporaryCategory);
    tokens.ResizeUninitialized(uint32_t(size) / 4);
    std::memcpy(tokens.data(), bytecode, tokens.size() * 4);
    const HRESULT result = vertex ? device->CreateVertexShader(tokens.data(), &m_Shader)
                                  : device->CreatePixelShader(tokens.data(), &m_Shader);
    if (!Succeeded(result))
    {
        // Keeps the destructor from releasing whatever the failed call may have left in the
        // pointer.
        m_Shader = nullptr;
        if (vertex)
            Log(FormatString("Creating a Direct3D 9 vertex shader failed (%s).", D3D9ErrorText(result)), __LINE__);
        else
        {
            // Starts as zeros because bytecode shorter than four tokens fills only part of it.
            DWORD head[4] = {};
            std::memcpy(head, tokens.data(), std::min<size_t>(sizeof(head), tokens.size() * 4));
            Log(FormatString("Creating a Direct3D 9 pixel shader failed (%s); bytecode %08x %08x %08x %08x.",
                             D3D9ErrorText(result), head[0], head[1], head[2], head[3]),
                __LINE__);
        }
        return;
    }
    m_Failed = false;
    unsupported = false;
}

D3D9GpuProgram::~D3D9GpuProgram()
{
    // Gives back the reference that the create call returned; a failed program holds none.
    if (m_Shader)
        static_cast<IUnknown*>(m_Shader)->Release();
}

// Bypasses the register cache: the values go to the device immediately, without a comparison with
// earlier ones. The stride is the number of floats per element in the data, 4 for vectors and 1
// for scalars.
void D3D9GpuProgram::SendIntegers(const ValueParameter& value, const float* data, int32_t count, int32_t stride)
{
    IDirect3DDevice9* device = GetD3D9Device();
    if (!device || count <= 0)
        return;
    const size_t bytes = size_t(count) * 16;
    int32_t stackWords[kStackConversionBytes / 4];
    DynamicArray<int32_t> heap(kTemporaryCategory);
    int32_t* words = stackWords;
    // The stack buffer holds 128 elements of 16 bytes; element 129 brings the size to 2064 bytes
    // and moves the conversion to the heap.
    if (bytes > kStackConversionBytes)
    {
        heap.ResizeUninitialized(uint32_t(count) * 4);
        words = heap.data();
    }
    // Each element becomes four integers: the given components truncated,
    // the others 0.
    for (int32_t e = 0; e < count; ++e)
        for (int32_t c = 0; c < 4; ++c)
            words[e * 4 + c] = c < stride ? int32_t(data[e * stride + c]) : 0;
    const UINT first = UINT(std::max(value.index, 0));
    if (value.dataType == kValueTypeInt)
    {
        if (IsVertex())
            device->SetVertexShaderConstantI(first, words, UINT(count));
        else
            device->SetPixelShaderConstantI(first, words, UINT(count));
    }
    else if (IsVertex())
        device->SetVertexShaderConstantB(first, words, UINT(count));
    else
        device->SetPixelShaderConstantB(first, words, UINT(count));
}

void D3D9GpuProgram::SetVector(const ValueParameter& value, const float* data, int32_t count)
{
    D3D9GraphicsDevice* device = Device();
    if (value.dataType != kValueTypeFloat)
    {
        SendIntegers(value, data, count, 4);
        return;
    }
    // Vector data already has four floats per element, the layout of a register, so the whole
    // array is written in one call.
    if (device)
        (IsVertex() ? device->GetVertexConstantCache() : device->GetPixelConstantCache()).Set(value.index, data, count);
}

void D3D9GpuProgram::SetScalar(const ValueParameter& value, const float* data, int32_t count)
{
    if (value.dataType != kValueTypeFloat)
    {
        SendIntegers(value, data, count, 1);
        return;
    }
    D3D9GraphicsDevice* device = Device();
    if (!device)
        return;
    D3D9ConstantCache& cache = IsVertex() ? device->GetVertexConstantCache() : device->GetPixelConstantCache();
    // Every scalar takes a register of its own: three values at index 10 fill the x components of
    // registers 10, 11 and 12. Writing them singly lets the cache drop each one that has not
    // changed.
    for (int32_t e = 0; e < count; ++e)
    {
        const float vector[4] = {data[e], 0.0f, 0.0f, 0.0f};
        cache.Set(value.index + e, vector, 1);
    }
}

// Writes to the float cache whatever the data type is. The source holds 16 floats per matrix even
// if the program uses fewer rows.
void D3D9GpuProgram::SetMatrix(const ValueParameter& value, const float* data, int32_t count)
{
    D3D9GraphicsDevice* device = Device();
    if (!device || count <= 0)
        return;
    D3D9ConstantCache& cache = IsVertex() ? device->GetVertexConstantCache() : device->GetPixelConstantCache();
    // Each register holds one row: the stored column-major matrices are
    // transposed; the last one writes only its rows.
    const int32_t rows = std::clamp(int32_t(value.rowCount), 1, 4);
    // Matrices in an array start four registers apart, so only the last can be cut short. Two
    // matrices of 3 rows take 3 + 4 * 1 = 7 registers, and the eighth keeps its value because it
    // may belong to another constant.
    const int32_t registers = rows + 4 * (count - 1);
    float transposed[16 * 4];
    DynamicArray<float> heap(kTemporaryCategory);
    float* out = transposed;
    // The local array has room for four matrices, which spares the common small case an
    // allocation.
    if (count > 4)
    {
        heap.ResizeUninitialized(uint32_t(count) * 16);
        out = heap.data();
    }
    for (int32_t m = 0; m < count; ++m)
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c)
                out[m * 16 + r * 4 + c] = data[m * 16 + c * 4 + r];
    cache.Set(value.index, out, registers);
}

// Walks a packed stream: a header word, its values, the next header, until a negative index ends
// the list. The texture block starts right behind that end word, so the position must advance by
// exactly the size of each value.
void D3D9GpuProgram::ApplyParameters(const DeviceProgramParameters& parameters, const uint8_t* buffer)
{
    if (!buffer)
        return;
    const ValueParameterArray& values = parameters.GetValueParameters();
    const uint8_t* at = buffer;
    for (;;)
    {
        const uint32_t header = ReadWord(at);
        at += 4;
        // The low half is a signed index and the high half the element count: 0x00020005 means two
        // elements of parameter 5, and a low half of 0xffff reads as -1 and ends the list.
        const int32_t index = int16_t(header & 0xffff);
        if (index < 0)
            break;
        const int32_t count = int32_t(header >> 16);
        if (uint32_t(index) >= values.size())
        {
            Log(FormatString("Direct3D 9 program values name parameter %d of %u.", index, values.size()), __LINE__);
            // The size of an unknown parameter's values cannot be told, so the next header cannot
            // be found. Parameters before it stay applied; the textures are skipped.
            return;
        }
        const ValueParameter& value = values[uint32_t(index)];
        const auto* data = reinterpret_cast<const float*>(at);
        // Values are 4-byte aligned in the buffer; copy them out when not.
        DynamicArray<float> aligned(kTemporaryCategory);
        // Sizes follow the parameter's shape, not its header: two elements are 2 floats for a
        // scalar, 8 for a vector and 32 for a matrix. Vectors of two or three columns still take
        // four floats.
        const int32_t floats = count * (value.IsMatrix() ? 16 : value.columnCount == 1 ? 1 : 4);
        if (reinterpret_cast<uintptr_t>(at) % alignof(float) != 0)
        {
            aligned.ResizeUninitialized(uint32_t(floats));
            std::memcpy(aligned.data(), at, size_t(floats) * 4);
            data = aligned.data();
        }
        if (value.IsMatrix())
            SetMatrix(value, data, count);
        else if (value.columnCount == 1)
            SetScalar(value, data, count);
        else
            SetVector(value, data, count);
        at += size_t(floats) * 4;
    }
    D3D9GraphicsDevice* device = Device();
    if (!device)
        return;
    // Pixel programs get their textures unconditionally, vertex programs only where the hardware
    // can sample in that stage.
    if (!IsVertex())
        DeviceProgram::ApplyTextures(at, *device, kProgramStageFragment);
    else if (GetGraphicsCaps().supportsVertexTextures)
        DeviceProgram::ApplyTextures(at, *device, kProgramStageVertex);
}

namespace
{

// Serves both program families, since the kind alone tells the program's constructor which stage
// and shader model to build.
DeviceProgram* ConstructProgram(int32_t kind, const uint8_t* bytes, int32_t size, GpuProgramCreateArgs*)
{
    return NewTagged<D3D9GpuProgram>(kGraphicsDeviceCategory, kind, bytes, size);
}

} // namespace

void InstallD3D9ProgramConstructors(bool install)
{
    SetDeviceProgramConstructor(kProgramFamilyD3D9Vertex, install ? &ConstructProgram : nullptr);
    SetDeviceProgramConstructor(kProgramFamilyD3D9Pixel, install ? &ConstructProgram : nullptr);
}

// The device's side.

bool D3D9GraphicsDevice::HasProgramOnStage(int32_t stage) const
{
    // Asks for the bound shader and not the remembered program, so a program whose shader could
    // not be created counts as absent.
    if (stage == kProgramStageVertex)
        return m_State.vertexShader != nullptr;
    if (stage == kProgramStageFragment)
        return m_State.pixelShader != nullptr;
    return false;
}

void D3D9GraphicsDevice::SetGpuPrograms(DeviceProgram* const* programs, const void* const* parameters,
                                        const uint8_t* const* constantData)
{
    IDirect3DDevice9* device = GetD3D9Device();
    // The three input arrays run in parallel, but their order need not be that of the stages:
    // entries are sorted by the program's own stage, and a later entry replaces an earlier one of
    // the same stage. Stages left null are unbound below, so a null program array clears them all.
    D3D9GpuProgram* byStage[kDeviceProgramStageCount] = {};
    const DeviceProgramParameters* setsByStage[kDeviceProgramStageCount] = {};
    const uint8_t* dataByStage[kDeviceProgramStageCount] = {};
    for (int i = 0; programs && i < kDeviceProgramStageCount; ++i)
    {
        DeviceProgram* program = programs[i];
        if (!program || program->stage < 0 || program->stage >= kDeviceProgramStageCount)
            continue;
        byStage[program->stage] = static_cast<D3D9GpuProgram*>(program);
        setsByStage[program->stage] = parameters ? static_cast<const DeviceProgramParameters*>(parameters[i]) : nullptr;
        dataByStage[program->stage] = constantData ? constantData[i] : nullptr;
    }

    // The two stages Direct3D 9 has: bind changed shaders, take the built-in
    // tables of their parameter sets.
    for (const int stage : {kProgramStageVertex, kProgramStageFragment})
    {
        D3D9GpuProgram* program = byStage[stage];
        const bool matches = program && program->IsVertex() == (stage == kProgramStageVertex);
        void* shader = matches ? program->GetShader() : nullptr;
        void*& bound = stage == kProgramStageVertex ? m_State.vertexShader : m_State.pixelShader;
        // Comparing with the remembered shader avoids redundant device calls. It works only as
        // long as every bind updates that state too.
        if (shader != bound)
        {
            if (device)
            {
                if (stage == kProgramStageVertex)
                    device->SetVertexShader(shader);
                else
                    device->SetPixelShader(shader);
            }
            bound = shader;
        }
        // The empty table stands in for a missing one, so BeforeDraw can dereference both pointers
        // without a test. The table is kept by address, so its parameter set has to stay alive
        // while it is in use.
        const BuiltinProgramParameterBlock* table =
            matches && setsByStage[stage] ? &setsByStage[stage]->GetBuiltinParameters() : &m_EmptyBuiltins;
        (stage == kProgramStageVertex ? m_VertexBuiltins : m_PixelBuiltins) = table;
    }

    for (int stage = 0; stage < kDeviceProgramStageCount; ++stage)
    {
        // Remembered so that ApplyProgramParameters can resolve later sheets against the same
        // program and parameter set.
        m_StagePrograms[stage] = byStage[stage];
        m_StageParameters[stage] = setsByStage[stage];
        // Each stage's values lead with their byte count.
        if (byStage[stage] && setsByStage[stage] && dataByStage[stage])
            byStage[stage]->ApplyParameters(*setsByStage[stage], dataByStage[stage] + 4);
    }
}

void D3D9GraphicsDevice::ApplyProgramParameters(const ParameterSheet& sheet)
{
    if (sheet.GetEntryCount() == 0)
        return;
    for (int stage = 0; stage < kDeviceProgramStageCount; ++stage)
    {
        D3D9GpuProgram* program = m_StagePrograms[stage];
        const DeviceProgramParameters* parameters = m_StageParameters[stage];
        if (!program || !parameters)
            continue;
        // Emptied for each stage, so that the size test below speaks of this stage's values alone.
        m_ScratchParameters.ResizeUninitialized(0);
        parameters->PrepareValues(sheet, m_ScratchParameters);
        // This buffer starts directly with the first header, unlike the data given to
        // SetGpuPrograms, where a leading byte count is skipped.
        if (m_ScratchParameters.size() != 0)
            program->ApplyParameters(*parameters, m_ScratchParameters.data());
    }
}

void D3D9GraphicsDevice::ApplyParameterSheet(const DeviceParameterSheet* sheet)
{
    if (!sheet || sheet->byteSize == 0)
        return;
    // The sheet is resolved within this call and not remembered for programs bound later.
    ParameterSheet values(MemoryCategory::Temporary);
    // A malformed sheet is logged by the attach and applies nothing.
    if (!values.AttachFlat(sheet->GetValues(), sheet->byteSize))
        return;
    ApplyProgramParameters(values);
}

void D3D9GraphicsDevice::SetGlobalParameterSheet(const DeviceParameterSheet* sheet)
{
    // Global and draw sheets take the same path, so where both set a parameter of the bound
    // programs, the one applied last wins.
    ApplyParameterSheet(sheet);
}

void D3D9GraphicsDevice::SetDrawParameterSheet(const DeviceParameterSheet* sheet)
{
    ApplyParameterSheet(sheet);
}

void D3D9GraphicsDevice::DeleteGpuProgram(DeviceProgram* program)
{
    // A stage must not keep a program that is gone: a later one made at the
    // same address would look bound already.
    for (int stage = 0; program && stage < kDeviceProgramStageCount; ++stage)
        if (m_StagePrograms[stage] == program)
        {
            m_StagePrograms[stage] = nullptr;
            m_StageParameters[stage] = nullptr;
        }
    if (program && program->stage >= 0 && program->stage < kDeviceProgramStageCount)
    {
        auto* d3d9 = static_cast<D3D9GpuProgram*>(program);
        // The same address reuse matters for shaders: a new one at the old address would compare
        // equal in SetGpuPrograms and never be bound.
        if (d3d9->GetShader() && d3d9->GetShader() == m_State.vertexShader)
            m_State.vertexShader = nullptr;
        if (d3d9->GetShader() && d3d9->GetShader() == m_State.pixelShader)
            m_State.pixelShader = nullptr;
    }
    // Comes last because the steps above still read the program's stage and shader.
    GraphicsDevice::DeleteGpuProgram(program);
}

void D3D9GraphicsDevice::BeforeDraw()
{
    // The model-view follows world and view changes (and clears their bits).
    const Matrix4x4& modelView = GetCombinedMatrix();
    const BuiltinProgramParameterBlock& vertex = *m_VertexBuiltins;
    const BuiltinProgramParameterBlock& pixel = *m_PixelBuiltins;
    // Table order: model-view-projection, model-view, world, inverse world,
    // transposed model-view, inverse transposed model-view.
    const auto write = [&](int entry, const Matrix4x4& matrix) {
        // Both stages may want the same matrix at different registers and with different row
        // counts; an index below 0 means that the program does not use it. A row count of 3 sends
        // three registers and leaves the fourth alone.
        for (const auto* table : {&vertex, &pixel})
        {
            const BuiltinProgramParameter& parameter = table->entries[entry];
            if (parameter.index < 0)
                continue;
            D3D9ConstantCache& cache = table == &vertex ? m_VertexConstants : m_PixelConstants;
            const int32_t registers = std::clamp(int32_t(parameter.rowCount), 1, 4);
            cache.Set(parameter.index, &matrix[0], registers);
        }
    };
    // Spares the multiplications and inversions below when neither stage uses the entry.
    const auto wanted = [&](int entry) { return vertex.entries[entry].index >= 0 || pixel.entries[entry].index >= 0; };
    if (wanted(0))
    {
        Matrix4x4 matrix = GetDeviceProjectionMatrix() * modelView;
        // Matrices are stored by column while a register takes a row, so a matrix is transposed
        // before it is written.
        write(0, matrix.Transpose());
    }
    if (wanted(1))
    {
        Matrix4x4 matrix = modelView;
        write(1, matrix.Transpose());
    }
    // The stored columns already are the rows of the transposed matrix, so this entry is written
    // as it stands; entry 5 skips the transposition for the same reason.
    if (wanted(4))
        write(4, modelView);
    if (wanted(5))
    {
        Matrix4x4 inverse;
        // A model-view that cannot be inverted, for example with a scale of 0, gives the identity
        // instead of undefined constants.
        if (!modelView.Invert(inverse))
            inverse.SetIdentity();
        write(5, inverse);
    }
    if (wanted(2))
    {
        Matrix4x4 matrix = GetWorldMatrix();
        write(2, matrix.Transpose());
    }
    if (wanted(3))
    {
        Matrix4x4 inverse;
        if (!GetWorldMatrix().InvertAffine(inverse))
            inverse.SetIdentity();
        write(3, inverse.Transpose());
    }
    IDirect3DDevice9* device = GetD3D9Device();
    // Has to follow all the writes above, so that the matrices go out together with the parameters
    // set since the last draw.
    m_VertexConstants.FlushVertex(device);
    m_PixelConstants.FlushPixel(device);
}
