/*
 * Decodes packed parameter streams into constant buffer images and keeps track of which program
 * each shader stage has. A stream holds one section for the loose values, one for each constant
 * buffer in the order of the program's list, then the textures, then pairs for the shader buffers.
 * Nothing in it gives a section's length, so each reader must end exactly where the next begins.
 * SetGpuPrograms applies the streams that come with the programs, while SetDrawParameterSheet
 * packs a sheet anew for the programs already bound. Both end in ApplyParameters, which changes
 * the images and marks them dirty only where values differ or an array is too long to be worth
 * comparing.
 */
#include "gfx/d3d11/D3D11ConstantBuffers.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11Programs.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"

#include <cstdint>
#include <cstring>

namespace
{

constexpr uint32_t kSectionEnd = 0xFFFF;
// Arrays longer than this are copied without comparing first.
constexpr uint32_t kMaxComparedVectors = 16;
constexpr uint32_t kMaxComparedMatrices = 4;

uint32_t ReadWord(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// A shader integer from a float's word: rounded toward zero.
uint32_t ToShaderIntWord(uint32_t word)
{
    // For example, 2.7 gives 2, -2.7 gives -2 and 3e9 gives INT32_MAX. The upper test is against
    // 2147483648 because INT32_MAX itself has no exact float, and converting an out-of-range float
    // is undefined in C++.
    float number;
    std::memcpy(&number, &word, 4);
    // Out-of-range values (and NaN, as 0) saturate rather than overflow.
    const int32_t converted = number != number               ? 0
                              : number >= 2147483648.0f  ? INT32_MAX
                              : number <= -2147483648.0f ? INT32_MIN
                                                         : int32_t(number);
    std::memcpy(&word, &converted, 4);
    return word;
}

void LogOutside(const char* what, int32_t index, int32_t offset, uint32_t bytes, int32_t size)
{
    LogMessage(FormatString("Program %s parameter %d writes %u bytes at %d, outside its constant buffer of %d bytes.",
                            what, index, bytes, offset, size)
                   .c_str(),
               0, __FILE__, __LINE__, 1);
}

// The single vector or matrix of most materials: a fixed-size compare the
// compiler expands in place.
template <size_t Bytes> inline void WriteFixed(D3D11ConstantBuffer& buffer, int32_t offset, const uint8_t* source)
{
    // The caller has checked the range. Bytes must be a multiple of 8, and the source may be
    // unaligned, hence the memcpy into words. Bits are compared, not numbers, so 0.0 and -0.0
    // count as different.
    uint8_t* target = buffer.image + offset;
    uint64_t difference = 0;
    for (size_t i = 0; i < Bytes; i += 8)
    {
        uint64_t a, b;
        std::memcpy(&a, target + i, 8);
        std::memcpy(&b, source + i, 8);
        difference |= a ^ b;
    }
    if (difference != 0)
    {
        std::memcpy(target, source, Bytes);
        buffer.dirty = 1;
    }
}

// Writes one section's records into the buffer (none: passes over them);
// answers where the section's terminator ends, or null when a record names no
// parameter of the list (the rest of the stream cannot be read then). The
// packing sorts a list into one-column values, vectors and matrices, so a
// record's size follows from its position alone.
const uint8_t* ApplySection(D3D11ConstantBuffer* target, const ValueParameterArray& values, uint32_t floats,
                            uint32_t vectors, const uint8_t* at)
{
    for (;;)
    {
        // A record is a header word, with the index in the low half and the count in the high
        // half, followed by its values. 0x00020005 is two elements of parameter 5.
        const uint32_t header = ReadWord(at);
        at += 4;
        // The high half of a terminator is ignored, and no parameter can have the index 0xFFFF.
        if ((header & 0xFFFF) == kSectionEnd)
            return at;
        // Indices from 0x8000 up turn negative here and are refused with those past the list.
        const int32_t index = int16_t(header & 0xFFFF);
        const uint32_t count = header >> 16;
        if (index < 0 || uint32_t(index) >= values.size())
        {
            LogMessage(FormatString("Program values name parameter %d of %u.", index, values.size()).c_str(), 0,
                       __FILE__, __LINE__, 1);
            return nullptr;
        }
        // With 2 floats and 3 vectors, indices 0 and 1 are scalars, 2 to 4 vectors, and 5 onwards
        // matrices.
        const bool scalar = uint32_t(index) < floats;
        const bool matrix = !scalar && uint32_t(index) >= floats + vectors;
        if (!target)
        {
            at += count * (scalar ? 4u : matrix ? 64u : 16u);
            continue;
        }
        D3D11ConstantBuffer& buffer = *target;
        const ValueParameter& value = values[uint32_t(index)];
        const int32_t offset = value.index;
        const bool integer = value.dataType != kValueTypeFloat;
        if (matrix)
        {
            const uint32_t bytes = count * 64;
            // The sum is made in 64 bits so it cannot wrap. A record that does not fit is logged
            // and dropped whole, but the cursor still moves past its values, so the records after
            // it are read correctly.
            if (offset < 0 || uint64_t(offset) + bytes > uint64_t(buffer.size))
                LogOutside("matrix", index, offset, bytes, buffer.size);
            else if (count == 1)
                WriteFixed<64>(buffer, offset, at);
            else
                buffer.WriteVectors(offset, at, int32_t(count * 4), count > kMaxComparedMatrices);
            at += bytes;
            continue;
        }
        if (scalar)
        {
            // One value per 16-byte register.
            const uint32_t extent = count == 0 ? 0 : (count - 1) * 16 + 4;
            // The last element takes 4 bytes and not a full register. Three scalars at offset 16
            // span 2 * 16 + 4 = 36 bytes and end at 52: too far for a buffer of 48, fine for one
            // of 64. A count of 0 is handled apart because count - 1 would wrap.
            if (offset < 0 || uint64_t(offset) + extent > uint64_t(buffer.size))
                LogOutside("scalar", index, offset, extent, buffer.size);
            else
                for (uint32_t i = 0; i < count; ++i)
                {
                    // Values are packed tightly in the stream, 4 bytes apart, but lie 16 apart in
                    // the image. Integers travel as floats and are converted here.
                    uint32_t word = ReadWord(at + 4 * i);
                    if (integer)
                        word = ToShaderIntWord(word);
                    uint8_t* target = buffer.image + offset + 16 * i;
                    if (std::memcmp(target, &word, 4) != 0)
                    {
                        std::memcpy(target, &word, 4);
                        buffer.dirty = 1;
                    }
                }
            at += 4 * count;
            continue;
        }
        // The stream carries four words for each vector, whatever its width. Only the columns in
        // use are written, since another value may share the rest of the register: a three-column
        // vector leaves bytes 12 to 15 alone.
        const uint32_t columns = value.columnCount > 4 ? 4 : value.columnCount;
        const uint32_t bytes = count * 16;
        const uint32_t extent = count == 0 ? 0 : (count - 1) * 16 + columns * 4;
        if (offset < 0 || uint64_t(offset) + extent > uint64_t(buffer.size))
            LogOutside("vector", index, offset, extent, buffer.size);
        else if (!integer && columns == 4 && count == 1)
            WriteFixed<16>(buffer, offset, at);
        else if (!integer && columns == 4)
            buffer.WriteVectors(offset, at, int32_t(count), count > kMaxComparedVectors);
        else
        {
            // A long array is copied without a compare and marks the buffer dirty even if nothing
            // changed.
            const bool compare = count <= kMaxComparedVectors;
            for (uint32_t i = 0; i < count; ++i)
            {
                uint32_t words[4];
                std::memcpy(words, at + 16 * i, sizeof words);
                if (integer)
                    for (uint32_t& word : words)
                        word = ToShaderIntWord(word);
                uint8_t* target = buffer.image + offset + 16 * i;
                if (!compare || std::memcmp(target, words, columns * 4) != 0)
                {
                    std::memcpy(target, words, columns * 4);
                    buffer.dirty = 1;
                }
            }
        }
        at += bytes;
    }
}

} // namespace

int32_t D3D11GpuProgram::ApplyParameters(const DeviceProgramParameters& parameters, const uint8_t* stream,
                                         D3D11ConstantBufferList* used)
{
    GraphicsDevice* active = GetActiveGraphicsDevice();
    if (!active || active->GetDeviceType() != kDeviceTypeDirect3D11 || !stream)
        return -1;
    D3D11GraphicsDevice& device = *static_cast<D3D11GraphicsDevice*>(active);
    D3D11ConstantBufferCache& cache = device.GetConstantBuffers();
    // Slots of the previous program must not linger; the loop below sets those this program uses.
    cache.ClearStage(stage);

    // Every value lives in a constant buffer: the first section is its
    // terminator alone (anything else in it is passed over).
    const uint8_t* at = ApplySection(nullptr, parameters.GetValueParameters(), parameters.GetFloatCount(),
                                     parameters.GetVectorCount(), stream);
    if (!at)
        return -1;

    for (const ConstantBufferInfo& info : parameters.GetConstantBuffers())
    {
        // If the cache answers null, the device is asked for the buffer and the slot is then set a
        // second time.
        D3D11ConstantBuffer* buffer = cache.SetStageSlot(info.nameId, stage, info.bindPoint, info.byteSize);
        if (!buffer)
        {
            buffer = device.GetConstantBuffer(info.nameId, info.byteSize, nullptr);
            if (buffer)
                cache.SetStageSlot(info.nameId, stage, info.bindPoint, info.byteSize);
        }
        if (!buffer)
            return -1;
        // Sections carry no buffer name, so the stream must have been packed with this same list
        // in this same order.
        at = ApplySection(buffer, info.values, info.floatCount, info.vectorCount, at);
        if (!at)
            return -1;
        if (used)
            used->PushBack(buffer);
    }

    at = DeviceProgram::ApplyTextures(at, device, stage);

    const DynamicArray<BufferParameter>& buffers = parameters.GetBufferParameters();
    for (;;)
    {
        // Each pair is an index into the buffer list and a buffer id, ended by a word of all ones.
        // A pair whose index is past the list is skipped, not treated as an error.
        const uint32_t index = ReadWord(at);
        if (index == 0xFFFFFFFFu)
            break;
        const int32_t id = int32_t(ReadWord(at + 4));
        at += 8;
        if (index < buffers.size())
            device.SetStageBuffer(stage, buffers[index].bindIndex, id);
    }
    // Each path answers -1, so the result does not tell whether the whole stream was applied.
    return -1;
}

int32_t D3D11VertexProgram::ApplyParameters(const DeviceProgramParameters& parameters, const uint8_t* stream,
                                            D3D11ConstantBufferList* used)
{
    GraphicsDevice* active = GetActiveGraphicsDevice();
    // The signature is handed over before the base class looks at the stream, so it is set even
    // when the stream is null.
    if (active && active->GetDeviceType() == kDeviceTypeDirect3D11)
        static_cast<D3D11GraphicsDevice*>(active)->SetCurrentInputSignature(m_Signature);
    return D3D11GpuProgram::ApplyParameters(parameters, stream, used);
}

void D3D11GraphicsDevice::SetGpuPrograms(DeviceProgram* const* programs, const void* const* parameters,
                                         const uint8_t* const* constantData)
{
    // The shaders themselves reach the context at the next draw, when they differ.
    const D3D11GpuProgram* next[kD3D11StageCount] = {};
    const void* nextParameters[kD3D11StageCount] = {};
    // Emptied for each stage first, because ApplyParameters appends to these lists.
    for (int stage = 0; stage < kD3D11StageCount; ++stage)
        m_StageConstantBuffers[stage].ResizeUninitialized(0);
    for (int i = 0; programs && i < kD3D11StageCount; ++i)
    {
        auto* program = static_cast<D3D11GpuProgram*>(programs[i]);
        if (!program || program->stage < kProgramStageVertex || program->stage > kProgramStageDomain)
            continue;
        // The program's own stage decides its place, not its position in the array; the parameters
        // and values still go by position i. If two entries share a stage, the later one stays.
        const int stage = program->stage;
        next[stage] = program;
        nextParameters[stage] = parameters ? parameters[i] : nullptr;
        // Each stage's values lead with their byte count.
        if (parameters && parameters[i] && constantData && constantData[i])
            program->ApplyParameters(*static_cast<const DeviceProgramParameters*>(parameters[i]), constantData[i] + 4,
                                     &m_StageConstantBuffers[stage]);
    }
    for (int stage = kProgramStageVertex; stage <= kProgramStageDomain; ++stage)
    {
        // A stage left without a program binds none of its old buffers.
        if (m_StagePrograms[stage] && !next[stage])
            m_ConstantBuffers.ClearStage(stage);
        m_StagePrograms[stage] = next[stage];
        m_StageParameters[stage] = nextParameters[stage];
    }
    // Runs once the stage tables are final, as it does in DeleteGpuProgram.
    ResolveBuiltinWrites();
}

void D3D11GraphicsDevice::DeleteGpuProgram(DeviceProgram* program)
{
    // A stage must not keep a program that is gone: a later one made at the
    // same address would look bound already.
    for (int stage = kProgramStageVertex; stage <= kProgramStageDomain; ++stage)
        if (program && m_StagePrograms[stage] == program)
        {
            m_StagePrograms[stage] = nullptr;
            m_StageParameters[stage] = nullptr;
            m_StageConstantBuffers[stage].ResizeUninitialized(0);
            if (ID3D11DeviceContext* context = GetD3D11Context())
                BindD3D11StageShader(context, stage, nullptr);
            m_StageShaders[stage] = nullptr;
        }
    ResolveBuiltinWrites();
    // Comes last, when no stage table refers to the program any more.
    GraphicsDevice::DeleteGpuProgram(program);
}

void D3D11GraphicsDevice::SetDrawParameterSheet(const DeviceParameterSheet* sheet)
{
    if (!sheet || sheet->byteSize == 0)
        return;
    ParameterSheet values(MemoryCategory::Temporary);
    // A malformed sheet is logged by the attach and applies nothing.
    if (!values.AttachFlat(sheet->GetValues(), sheet->byteSize) || values.GetEntryCount() == 0)
        return;
    ApplyProgramParameters(values);
}

void D3D11GraphicsDevice::ApplyProgramParameters(const ParameterSheet& sheet)
{
    DynamicArray<uint8_t> packed(MemoryCategory::Temporary);
    for (int stage = kProgramStageVertex; stage <= kProgramStageDomain; ++stage)
    {
        // The table holds untyped pointers stored from D3D11GpuProgram pointers in SetGpuPrograms,
        // so they must be cast back to exactly that type.
        auto* program = static_cast<D3D11GpuProgram*>(const_cast<void*>(m_StagePrograms[stage]));
        const auto* parameters = static_cast<const DeviceProgramParameters*>(m_StageParameters[stage]);
        if (!program || !parameters)
            continue;
        // One array serves all stages and is emptied between them, so that no stage reads
        // another's values.
        packed.ResizeUninitialized(0);
        parameters->PrepareValues(sheet, packed);
        // No list is passed: the one SetGpuPrograms gathered for the stage stays, and appending
        // again would repeat its buffers.
        if (packed.size() != 0)
            program->ApplyParameters(*parameters, packed.data(), nullptr);
    }
}
