#pragma once

#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/shaders/ParameterSheet.h"

#include <cstdint>
#include <vector>

class ShaderPropertyIdSet;

constexpr MemoryCategory kProgramParameterCategory = MemoryCategory(68);

// Value-parameter flags.
constexpr uint8_t kValueParameterMatrix = 1;
// Passed on to the built-in program-parameter table.
constexpr uint8_t kValueParameterBuiltinFlag = 2;

// Value data types.
constexpr int32_t kValueTypeFloat = 0;
constexpr int32_t kValueTypeInt = 1;
constexpr int32_t kValueTypeBool = 2;
constexpr int32_t kValueTypeUnsignedInt = 5;

// Constant-buffer kinds.
constexpr int32_t kConstantBufferOrdinary = 0;
// The per-instance buffer of instanced drawing.
constexpr int32_t kConstantBufferPerInstance = 1;
// Filled by the device itself; packing skips it.
constexpr int32_t kConstantBufferDeviceFilled = 2;
// The per-instance buffer goes by this name, or by a name with this prefix.
inline constexpr const char* kPerInstanceBufferName = "BuiltinPerInstance";
inline constexpr const char kInstancedBufferPrefix[] = "InstancedProps_";
static_assert(sizeof(kInstancedBufferPrefix) == 16, "the per-instance prefix has 15 characters");
// Whether a constant buffer of this name holds per-instance properties.
bool IsPerInstanceBufferName(const char* name, size_t length);

// The words that end blocks of the prepared stream.
constexpr uint32_t kValueBlockEnd = 0x0000FFFFu;
constexpr uint32_t kBufferBlockEnd = 0xFFFFFFFFu;

// One float, vector or matrix that a program reads.
struct ValueParameter
{
    int32_t nameId;
    // Location in its buffer; the back end's meaning.
    int32_t index;
    // 0 for a single value.
    int32_t arraySize;
    int32_t dataType;
    uint8_t rowCount;
    uint8_t columnCount;
    uint8_t flags;

    bool IsMatrix() const { return (flags & kValueParameterMatrix) != 0; }
    // The elements a packed value holds: the array size, 1 for a single value.
    int32_t GetElementCount() const { return arraySize > 0 ? arraySize : 1; }
};
using ValueParameterArray = DynamicArray<ValueParameter>;

struct TextureParameter
{
    int32_t nameId;
    int32_t textureUnit;
    int32_t samplerUnit;
    // 1 accepts a texture of any dimension.
    int32_t dimension;
};

struct BufferParameter
{
    int32_t nameId;
    // -1 when none.
    int32_t bindIndex;
    int32_t extra[2];
};

struct BoundResourceParameter
{
    int32_t nameId;
    int32_t index;
    int32_t extra;
};

// One named constant buffer and the values it holds.
struct ConstantBufferInfo
{
    int32_t nameId = -1;
    ValueParameterArray values{kProgramParameterCategory};
    // A multiple of 16.
    int32_t byteSize = 0;
    int32_t bindPoint = -1;
    int32_t kind = kConstantBufferOrdinary;
    // Set by Finalize.
    uint32_t floatCount = 0;
    uint32_t vectorCount = 0;
    uint32_t matrixCount = 0;
    // Owned by the shader code.
    void* shaderData = nullptr;
};

// Where one prepared value came from.
struct ParameterBinding
{
    // Position inside the source sheet's group, the built-in index, or -1 when missing.
    int32_t sourceIndex;
    // For a built-in texture: its index | 0xC0000000.
    int32_t nameId;
    // The value's first data byte in the stream (base + offset).
    const uint8_t* data;
    int32_t textureUnit;
    uint16_t elementCount;
    uint16_t samplerUnit;
};

// The kinds of a ParameterBindings record.
enum ParameterBindingKind : int32_t
{
    kBindingFloat,
    kBindingVector,
    kBindingMatrix,
    kBindingTexture,
    kBindingBuffer,
    kBindingKindCount,
};

// The values a packing took from anywhere but the local sheet, so that a caller
// can refresh them later without packing again.
struct ParameterBindings
{
    DynamicArray<ParameterBinding> lists[kBindingKindCount] = {
        DynamicArray<ParameterBinding>(kProgramParameterCategory), DynamicArray<ParameterBinding>(kProgramParameterCategory),
        DynamicArray<ParameterBinding>(kProgramParameterCategory), DynamicArray<ParameterBinding>(kProgramParameterCategory),
        DynamicArray<ParameterBinding>(kProgramParameterCategory)};
    // Float, vector and matrix elements, then textures and buffers.
    uint32_t counts[kBindingKindCount] = {};

    void Clear();
};

// The built-in default textures by dimension (0 to 6), which stand in for a
// texture that no sheet provides. The built-in textures fill it at start-up;
// until then every entry is texture 0.
struct DefaultTextureTable
{
    int32_t ids[7];
    TexturePropertySlot slots[7];
};
void SetDefaultTextureTable(const DefaultTextureTable& table);
const DefaultTextureTable& GetDefaultTextureTable();
// The default slot of a dimension (0 to 6; others give dimension 0's), which a
// texture look-up answers when nothing provides the property.
const TexturePropertySlot& GetDefaultTextureEntry(int32_t dimension);

// What a program reads: value parameters of the default buffer and of named
// constant buffers, textures, buffers and bound resources. Built once when a
// shader loads (Finalize last), then read-only: packing turns property sheets
// into the stream that back ends walk before a draw.
class DeviceProgramParameters
{
public:
    DeviceProgramParameters();
    ~DeviceProgramParameters();
    DeviceProgramParameters(const DeviceProgramParameters&) = delete;
    DeviceProgramParameters& operator=(const DeviceProgramParameters&) = delete;

    // bufferIndex -1 is the default buffer; the used-id set (may be null)
    // records every id but the built-in ones.
    void AddVectorParam(const char* name, int32_t index, int32_t arraySize, int32_t dataType, int32_t columnCount,
                        int32_t bufferIndex, ShaderPropertyIdSet* used);
    void AddMatrixParam(const char* name, int32_t index, int32_t arraySize, int32_t dataType, int32_t rowCount,
                        int32_t columnCount, int32_t bufferIndex, uint8_t flags, ShaderPropertyIdSet* used);
    void AddMatrixParamWithFlag(const char* name, int32_t index, int32_t arraySize, int32_t dataType, int32_t rowCount,
                                int32_t columnCount, int32_t bufferIndex, ShaderPropertyIdSet* used);
    void AddTextureParam(const char* name, int32_t textureUnit, int32_t samplerUnit, int32_t dimension,
                         ShaderPropertyIdSet* used);
    void AddBufferParam(const char* name, int32_t bindIndex, ShaderPropertyIdSet* used, int32_t extraA,
                        int32_t extraB);
    void AddBoundResourceParam(const char* name, int32_t index, int32_t extra, ShaderPropertyIdSet* used);
    // A named constant buffer (its size rounded up to 16); answers its index.
    int32_t AddConstantBuffer(const char* name, int32_t byteSize, int32_t bindPoint, int32_t kind);

    // Frees every list; the built-in program parameters stay.
    void Clear();
    // Copies every list (each constant buffer with its values) and the built-in
    // program parameters.
    void CopyFrom(const DeviceProgramParameters& source);

    // Sorts every value list into floats, vectors and matrices and computes
    // the bound of the prepared stream.
    void Finalize();

    // The back ends' packing: values the sheet lacks are left out.
    void PrepareValues(const ParameterSheet& sheet, DynamicArray<uint8_t>& out) const;
    // Every parameter is written, from the local sheet (may be null), the
    // global sheet, the device's built-in values or a default; base is where
    // the stream's first byte will be read from. bindings (may be null)
    // receives every value not taken from the local sheet; outFellBack (may
    // be null) is set when a texture fell back to a default.
    void PrepareValuesWithBindings(const ParameterSheet* local, const ParameterSheet& global,
                                   DynamicArray<uint8_t>& out, const uint8_t* base, ParameterBindings* bindings,
                                   int32_t* outFellBack) const;

    const ValueParameterArray& GetValueParameters() const { return m_Values; }
    const std::vector<TextureParameter, StandardAllocator<TextureParameter, kProgramParameterCategory>>&
    GetTextureParameters() const
    {
        return m_Textures;
    }
    const DynamicArray<BufferParameter>& GetBufferParameters() const { return m_Buffers; }
    const std::vector<BoundResourceParameter, StandardAllocator<BoundResourceParameter, kProgramParameterCategory>>&
    GetBoundResourceParameters() const
    {
        return m_BoundResources;
    }
    const std::vector<ConstantBufferInfo, StandardAllocator<ConstantBufferInfo, kProgramParameterCategory>>&
    GetConstantBuffers() const
    {
        return m_ConstantBuffers;
    }
    const BuiltinProgramParameterBlock& GetBuiltinParameters() const { return m_BuiltinParameters; }
    uint32_t GetFloatCount() const { return m_FloatCount; }
    uint32_t GetVectorCount() const { return m_VectorCount; }
    uint32_t GetMatrixCount() const { return m_MatrixCount; }
    int32_t GetValuesByteSize() const { return m_ValuesByteSize; }

private:
    ValueParameterArray* ListFor(int32_t bufferIndex);
    // Packing writes into room sized by Finalize; lists changed since then
    // are refused (logged).
    bool IsReadyToPack() const;
    void AppendValue(const char* name, const ValueParameter& value, int32_t bufferIndex, ShaderPropertyIdSet* used);

    uint32_t m_FloatCount = 0;
    uint32_t m_VectorCount = 0;
    uint32_t m_MatrixCount = 0;
    int32_t m_ValuesByteSize = 0;
    bool m_Finalized = false;
    ValueParameterArray m_Values{kProgramParameterCategory};
    std::vector<TextureParameter, StandardAllocator<TextureParameter, kProgramParameterCategory>> m_Textures;
    std::vector<BoundResourceParameter, StandardAllocator<BoundResourceParameter, kProgramParameterCategory>>
        m_BoundResources;
    DynamicArray<BufferParameter> m_Buffers{kProgramParameterCategory};
    std::vector<ConstantBufferInfo, StandardAllocator<ConstantBufferInfo, kProgramParameterCategory>>
        m_ConstantBuffers;
    // Managed by the shader code.
    DynamicArray<uint8_t> m_ShaderData{kProgramParameterCategory};
    void* m_ShaderOwned = nullptr;
    BuiltinProgramParameterBlock m_BuiltinParameters;
};

// Moves whenever a parameter set is finalized, cleared, copied into or
// destroyed: what was derived from sets by their address is stale once it moved.
uint32_t GetProgramParameterGeneration();

// What the shader code hands to program creation and gets back.
struct GpuProgramCreateArgs
{
    DeviceProgramParameters* parameters;
    // Allocated (value 0) by the OpenGL back end.
    int32_t* outputWord;
    // Set by the caller.
    void* callerData;
    String* errors;

    // Nulls everything but the caller data.
    void Clear();
    int32_t* AllocateOutputWord();
    DeviceProgramParameters* CreateParameters();
    // Destroys the parameter list and frees the output word.
    void Destroy();
};
