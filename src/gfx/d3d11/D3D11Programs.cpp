/*
 * Turns stored program data into Direct3D 11 shader objects for the five stages from vertex to
 * domain. The device layer calls a constructor installed here, which builds a program object;
 * CreateShader then has the bytecode cut out of the data and hands it to the creation call found
 * in a table by stage number. The vertex stage also registers its bytecode as an input signature
 * before the shader is made. Bytecode for level 9 may first be patched and signed again. A program
 * whose shader could not be made during construction still exists, marked unsupported.
 */
#include "gfx/d3d11/D3D11Programs.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d/DxbcContainer.h"
#include "gfx/d3d11/D3D11DebugNames.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/device/GraphicsCaps.h"

#include <cstring>

namespace
{

constexpr uint32_t kPartialPrecisionBit = 0x200000;
constexpr int kFirstFullLevel = 3;

// The file and line passed on are this helper's own, whoever calls it, so the text alone has to
// tell which step failed.
void LogProgramError(const String& text)
{
    LogMessage(text.c_str(), 0, __FILE__, __LINE__, 1);
}

// Copying the bytes works at any alignment, which a cast to uint32_t* would not, as the positions
// come from sizes and offsets in the data. The caller must make sure that four bytes can be read.
uint32_t ReadWord(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// Instructions with these opcodes yield no destination to patch; the walk in
// StripLevel9PartialPrecision still steps over them by their length.
bool IsUntouchedOpcode(uint32_t opcode)
{
    switch (opcode)
    {
    case 26:
    case 27:
    case 41:
    case 45:
    case 47:
    case 48:
    case 81:
    case 96:
        return true;
    default:
        return false;
    }
}

D3D11GraphicsDevice* ActiveD3D11Device()
{
    GraphicsDevice* device = GetActiveGraphicsDevice();
    return device && device->GetDeviceType() == kDeviceTypeDirect3D11 ? static_cast<D3D11GraphicsDevice*>(device)
                                                                      : nullptr;
}

// What differs between the stages: the creation call and the texts.
struct StageCreation
{
    const char* name;
    HRESULT (*create)(ID3D11Device* device, const void* bytecode, SIZE_T length, ID3D11DeviceChild** out);
};

template <class Shader, HRESULT (ID3D11Device::*Create)(const void*, SIZE_T, ID3D11ClassLinkage*, Shader**)>
HRESULT CreateStage(ID3D11Device* device, const void* bytecode, SIZE_T length, ID3D11DeviceChild** out)
{
    // The creation method writes through a Shader**, so it needs a variable of exactly that type;
    // the pointer is converted to the base class afterwards.
    Shader* shader = nullptr;
    const HRESULT result = (device->*Create)(bytecode, length, nullptr, &shader);
    *out = shader;
    return result;
}

// Indexed by stage number, so the order must match 1 vertex to 5 domain. Entry 0 has no creation
// call, which is why CreateShader checks the stage before it looks here.
const StageCreation kStages[6] = {
    {"", nullptr},
    {"vertex", &CreateStage<ID3D11VertexShader, &ID3D11Device::CreateVertexShader>},
    {"pixel", &CreateStage<ID3D11PixelShader, &ID3D11Device::CreatePixelShader>},
    {"geometry", &CreateStage<ID3D11GeometryShader, &ID3D11Device::CreateGeometryShader>},
    {"hull", &CreateStage<ID3D11HullShader, &ID3D11Device::CreateHullShader>},
    {"domain", &CreateStage<ID3D11DomainShader, &ID3D11Device::CreateDomainShader>},
};

} // namespace

int32_t PrepareD3D11ShaderBytecode(int32_t kind, const uint8_t* data, size_t size, DynamicArray<uint8_t>& bytecode)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // An unexpected kind is logged but not refused: the level keeps this starting value of 1 and
    // the bytecode is still copied.
    int32_t level = kD3D11ProgramLevel9;
    if (caps.direct3D11.featureLevelIndex >= kFirstFullLevel)
    {
        if (kind == 15 || kind == 17 || kind == 19)
            level = kD3D11ProgramLevel4;
        else if (kind == 16 || kind == 18 || (kind >= 20 && kind <= 22))
            level = kD3D11ProgramLevel5;
        else
            LogProgramError(FormatString("Unexpected program kind %d for a Direct3D 11 device.", kind));
    }
    else if (kind != 13 && kind != 14)
        LogProgramError(FormatString("Unexpected program kind %d for a feature level 9 device.", kind));

    if (!data || size == 0)
    {
        LogProgramError(String("Direct3D 11 program data is empty."));
        return kD3D11ProgramRejected;
    }
    // The first byte tells how long the prefix before the bytecode is. With 100 bytes of data, a
    // nonzero first byte leaves 94 bytes of bytecode and a zero leaves 99.
    const size_t start = data[0] != 0 ? 6 : 1;
    if (start >= size)
    {
        LogProgramError(FormatString("Direct3D 11 program data of %u bytes holds no bytecode.", uint32_t(size)));
        return kD3D11ProgramRejected;
    }
    if (!bytecode.ResizeUninitialized(uint32_t(size - start)))
        return kD3D11ProgramRejected;
    std::memcpy(bytecode.data(), data + start, size - start);
    // The patch works on the copy, so the program data stays as it was. Its result is ignored:
    // bytecode that could not be patched goes on to shader creation unchanged.
    if (level < kD3D11ProgramLevel4 && caps.direct3D11.lowLevelRendererFlag)
        StripLevel9PartialPrecision(bytecode);
    return level;
}

bool StripLevel9PartialPrecision(DynamicArray<uint8_t>& bytecode)
{
    uint8_t* container = bytecode.data();
    const size_t length = bytecode.size();
    const uint8_t* found = FindDxbcChunk(container, length, MakeDxbcTag('A', 'o', 'n', '9'));
    if (!found)
        return false;
    // The chunk's own size decides where it ends; it must end inside the
    // container, and every token read below inside the chunk.
    const size_t chunkStart = size_t(found - container);
    const size_t chunkEnd = chunkStart + kDxbcChunkHeaderSize + size_t(ReadWord(found + 4));
    if (chunkEnd > length || chunkStart + 20 >= chunkEnd)
        return false;
    // The offset stored at byte 20 of the chunk counts from byte 12. A chunk at 100 with a stored
    // offset of 16 has its tokens from 128 on.
    const size_t tokensStart = chunkStart + 12 + size_t(ReadWord(found + 20));
    if (tokensStart >= chunkEnd)
        return true;

    // The destination tokens first; a damaged stream changes nothing.
    DynamicArray<uint32_t> destinations(MemoryCategory::Temporary);
    for (size_t at = tokensStart; at < chunkEnd;)
    {
        if (chunkEnd - at < 4)
            return false;
        const uint32_t token = ReadWord(container + at);
        // The low 16 bits hold the opcode and bits 24 to 27 the number of tokens that follow. For
        // 0x02000001 that gives opcode 1 and two extra tokens, so the destination is at + 4 and
        // the next instruction at + 12.
        const uint32_t opcode = token & 0xFFFF;
        const uint32_t extra = (token >> 24) & 0xF;
        if (!IsUntouchedOpcode(opcode))
        {
            size_t destination = 0;
            if (opcode == 31 && extra == 2)
                destination = at + 8;
            else if (extra > 1)
                destination = at + 4;
            if (destination != 0)
            {
                if (destination + 4 > chunkEnd)
                    return false;
                destinations.PushBack(uint32_t(destination));
            }
        }
        at += (size_t(extra) + 1) * 4;
    }

    bool cleared = false;
    for (uint32_t destination : destinations)
    {
        uint32_t token = ReadWord(container + destination);
        if (token & kPartialPrecisionBit)
        {
            token &= ~kPartialPrecisionBit;
            std::memcpy(container + destination, &token, 4);
            cleared = true;
        }
    }
    // The container's checksum sits in bytes 4 to 19 and covers what follows, so changed tokens
    // make the old one stale. Untouched bytecode keeps the checksum it came with.
    if (cleared && length > 20)
        ComputeDxbcChecksum(container + 20, length - 20, container + 4);
    return true;
}

// Vertex creation has to wait because CreateShader writes m_Signature, a member of the derived
// class that is not yet constructed here.
D3D11GpuProgram::D3D11GpuProgram(int32_t programStage, int32_t kind, const uint8_t* data, size_t size)
{
    m_Shader = nullptr;
    stage = programStage;
    // The vertex class makes its shader once its own members exist.
    if (programStage != kProgramStageVertex && !CreateShader(kind, data, size))
        unsupported = true;
}

D3D11GpuProgram::~D3D11GpuProgram()
{
    if (m_Shader)
        m_Shader->Release();
    m_Shader = nullptr;
}

// Replaces m_Shader without releasing it, so a shader already held must be released and reset
// first, as CreateForStage does. When it returns false, m_Shader is left as it was.
bool D3D11GpuProgram::CreateShader(int32_t kind, const uint8_t* data, size_t size)
{
    if (stage < kProgramStageVertex || stage > kProgramStageDomain)
        return false;
    DynamicArray<uint8_t> bytecode(MemoryCategory::Temporary);
    shaderLevel = PrepareD3D11ShaderBytecode(kind, data, size, bytecode);
    const StageCreation& creation = kStages[stage];
    if (shaderLevel == kD3D11ProgramRejected)
    {
        LogProgramError(FormatString("Could not prepare a %s program from %u bytes of data.", creation.name,
                                     uint32_t(size)));
        return false;
    }
    if (stage == kProgramStageVertex)
    {
        D3D11GraphicsDevice* device = ActiveD3D11Device();
        static_cast<D3D11VertexProgram*>(this)->m_Signature =
            device ? RegisterD3D11InputSignature(device->GetInputLayoutCache(), bytecode.data(), bytecode.size())
                   : nullptr;
    }
    ID3D11Device* device = GetD3D11Device();
    ID3D11DeviceChild* shader = nullptr;
    // Without a device the result is E_FAIL, so this case takes the same path as a refused shader
    // and is logged as 0x80004005.
    const HRESULT result = device ? creation.create(device, bytecode.data(), bytecode.size(), &shader) : E_FAIL;
    if (result < 0 || !shader)
    {
        LogProgramError(FormatString("Could not create a Direct3D 11 %s shader (result 0x%08x).", creation.name,
                                     uint32_t(result)));
        return false;
    }
    m_Shader = shader;
    // The number in the name is the size of the whole program data, prefix included, not that of
    // the bytecode.
    SetD3D11DebugName(shader, FormatString("%sShader-%u", creation.name, uint32_t(size)).c_str());
    return true;
}

D3D11VertexProgram::D3D11VertexProgram(int32_t kind, const uint8_t* data, size_t size)
    : D3D11GpuProgram(kProgramStageVertex, kind, data, size)
{
    m_Signature = nullptr;
    if (!CreateShader(kind, data, size))
        unsupported = true;
}

namespace
{

// A program of another stage is turned away before anything changes. Otherwise the old shader is
// released and the pointer cleared before creation, so that after a failure the destructor does
// not release it a second time.
bool CreateForStage(D3D11GpuProgram& program, int32_t stage, int32_t kind, const uint8_t* data, size_t size)
{
    if (program.stage != stage)
        return false;
    if (program.GetShader())
        program.GetShader()->Release();
    program.ResetShader();
    return program.CreateShader(kind, data, size);
}

// A negative size becomes 0, which is refused later as empty data; converted directly to size_t,
// -1 would turn into a huge length.
DeviceProgram* ConstructVertexProgram(int32_t kind, const uint8_t* bytes, int32_t size, GpuProgramCreateArgs*)
{
    return NewTagged<D3D11VertexProgram>(kGraphicsDeviceCategory, kind, bytes, size_t(size > 0 ? size : 0));
}

// The stage is a template argument because the factory calls a plain function pointer that has no
// parameter for it.
template <int32_t Stage>
DeviceProgram* ConstructProgram(int32_t kind, const uint8_t* bytes, int32_t size, GpuProgramCreateArgs*)
{
    return NewTagged<D3D11GpuProgram>(kGraphicsDeviceCategory, Stage, kind, bytes, size_t(size > 0 ? size : 0));
}

} // namespace

bool CreateD3D11VertexShader(D3D11VertexProgram& program, int32_t kind, const uint8_t* data, size_t size)
{
    return CreateForStage(program, kProgramStageVertex, kind, data, size);
}

bool CreateD3D11PixelShader(D3D11GpuProgram& program, int32_t kind, const uint8_t* data, size_t size)
{
    return CreateForStage(program, kProgramStageFragment, kind, data, size);
}

bool CreateD3D11GeometryShader(D3D11GpuProgram& program, int32_t kind, const uint8_t* data, size_t size)
{
    return CreateForStage(program, kProgramStageGeometry, kind, data, size);
}

bool CreateD3D11HullShader(D3D11GpuProgram& program, int32_t kind, const uint8_t* data, size_t size)
{
    return CreateForStage(program, kProgramStageHull, kind, data, size);
}

bool CreateD3D11DomainShader(D3D11GpuProgram& program, int32_t kind, const uint8_t* data, size_t size)
{
    return CreateForStage(program, kProgramStageDomain, kind, data, size);
}

void InstallD3D11ProgramConstructors(bool install)
{
    SetDeviceProgramConstructor(kProgramFamilyD3D11Vertex, install ? &ConstructVertexProgram : nullptr);
    SetDeviceProgramConstructor(kProgramFamilyD3D11Pixel, install ? &ConstructProgram<kProgramStageFragment> : nullptr);
    SetDeviceProgramConstructor(kProgramFamilyD3D11Geometry,
                                install ? &ConstructProgram<kProgramStageGeometry> : nullptr);
    SetDeviceProgramConstructor(kProgramFamilyD3D11Hull, install ? &ConstructProgram<kProgramStageHull> : nullptr);
    SetDeviceProgramConstructor(kProgramFamilyD3D11Domain, install ? &ConstructProgram<kProgramStageDomain> : nullptr);
}
