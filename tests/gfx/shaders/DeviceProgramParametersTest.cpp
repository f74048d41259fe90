/*
 * Checks how a program's declared parameters are packed, with values from property sheets, into a
 * stream of 32-bit words for the device. A test declares parameters, finalizes them, fills a local
 * and perhaps a global sheet, and compares the packed words one by one. The stream holds a block
 * of loose values, one block per constant buffer, the texture count with its records, and the
 * buffer records. PrepareValues packs what the one sheet has, while PrepareValuesWithBindings
 * fills each gap from the global sheet, the device's built-ins or a default, and records where
 * values came from. Finalize must run after the last declaration, as it computes the room that
 * packing relies on.
 */
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderPropertyIdSet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Ends a block of values. The loose values and each constant buffer have a block of their own, and
// an empty block still has its terminator, so a reader can count blocks.
constexpr uint32_t kEnd = kValueBlockEnd;
constexpr uint32_t kBuffersEnd = kBufferBlockEnd;

// Floats are compared through their bits, as that is how they stand in the word stream. The copy
// avoids reading a float through an integer pointer, which C++ does not allow.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Cuts off an incomplete last word: 10 bytes would give two words. Packed streams are made of
// whole words, so nothing is lost here.
std::vector<uint32_t> Words(const DynamicArray<uint8_t>& bytes)
{
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Offers one helper for each way of packing, both returning the stream as words so that a test can
// write down the expected stream in full.
class DeviceProgramParametersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitShaderPropertyNames();
        SetMainGraphicsDevice(&m_Device);
    }
    void TearDown() override
    {
        SetMainGraphicsDevice(nullptr);
        // The default texture table is global. Resetting it keeps the ids set by one test from
        // showing up as fallbacks in the next.
        SetDefaultTextureTable(DefaultTextureTable{});
        CleanupShaderPropertyNames();
    }

    static ShaderPropertyName Id(const char* name) { return ShaderPropertyName(GetShaderPropertyId(name)); }

    std::vector<uint32_t> Prepare(const DeviceProgramParameters& parameters, const ParameterSheet& sheet)
    {
        DynamicArray<uint8_t> out(kProgramParameterCategory);
        parameters.PrepareValues(sheet, out);
        return Words(out);
    }

    std::vector<uint32_t> PrepareWithBindings(const DeviceProgramParameters& parameters, const ParameterSheet* local,
                                              const ParameterSheet& global, ParameterBindings* bindings = nullptr,
                                              int32_t* fellBack = nullptr)
    {
        DynamicArray<uint8_t> out(kProgramParameterCategory);
        parameters.PrepareValuesWithBindings(local, global, out, m_Base, bindings, fellBack);
        // The byte size computed by Finalize is what packing reserves, so a longer stream would
        // run past its room. Checking it here covers every test that goes through this helper.
        EXPECT_LE(out.size(), uint32_t(parameters.GetValuesByteSize())) << "the precomputed bound holds";
        return Words(out);
    }

    NullGraphicsDevice m_Device;
    ParameterSheet m_Local{MemoryCategory(20)};
    ParameterSheet m_Global{MemoryCategory(20)};
    // A made-up address that the recorded data pointers are counted from. The tests compare
    // pointers and do not read through them, so no memory has to be there.
    const uint8_t* m_Base = reinterpret_cast<const uint8_t*>(uintptr_t(0x10000));
};

// Finalize groups values by shape and keeps a count for each group, so a reader can tell from the
// position alone whether an entry is a float, a vector or a matrix.
TEST_F(DeviceProgramParametersTest, FinalizeSortsIntoFloatsVectorsAndMatrices)
{
    DeviceProgramParameters parameters;
    // Declared in the order matrix, scalar, vector, so that the expected order can come about by
    // sorting alone.
    parameters.AddMatrixParam("_Mat", 8, 0, kValueTypeFloat, 4, 4, -1, kValueParameterMatrix, nullptr);
    parameters.AddVectorParam("_Scalar", 0, 0, kValueTypeFloat, 1, -1, nullptr);
    parameters.AddVectorParam("_Vec", 4, 0, kValueTypeFloat, 3, -1, nullptr);
    parameters.Finalize();

    const ValueParameterArray& values = parameters.GetValueParameters();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].nameId, Id("_Scalar").index);
    EXPECT_EQ(values[1].nameId, Id("_Vec").index);
    EXPECT_EQ(values[2].nameId, Id("_Mat").index);
    EXPECT_EQ(parameters.GetFloatCount(), 1u);
    EXPECT_EQ(parameters.GetVectorCount(), 1u);
    EXPECT_EQ(parameters.GetMatrixCount(), 1u);
    // (4 + 4) + (16 + 4) + (64 + 4) + terminator, then the texture count and buffer terminator.
    EXPECT_EQ(parameters.GetValuesByteSize(), 8 + 20 + 68 + 4 + 8);

    DeviceProgramParameters arrays;
    arrays.AddVectorParam("_A", 0, 4, kValueTypeFloat, 4, -1, nullptr);
    arrays.AddTextureParam("_Tex", 0, 0, 2, nullptr);
    arrays.AddBufferParam("_Buf", 0, nullptr, -1, -1);
    // The returned index is what ties the later parameters to this buffer; -1 in its place means a
    // loose value.
    const int32_t buffer = arrays.AddConstantBuffer("_CB", 20, 1, kConstantBufferOrdinary);
    arrays.AddMatrixParam("_M", 0, 2, kValueTypeFloat, 4, 4, buffer, kValueParameterMatrix, nullptr);
    arrays.AddVectorParam("_F", 0, 0, kValueTypeFloat, 1, buffer, nullptr);
    arrays.Finalize();
    // Constant buffer sizes are rounded up to a multiple of 16 by Finalize: 20 becomes 32.
    EXPECT_EQ(arrays.GetConstantBuffers()[0].byteSize, 32) << "rounded up to 16";
    EXPECT_EQ(arrays.GetConstantBuffers()[0].floatCount, 1u);
    EXPECT_EQ(arrays.GetConstantBuffers()[0].matrixCount, 1u);
    // The size is a bound, not the exact length. One texture and one buffer take 12 + 8 = 20 bytes
    // in a packed stream, while 20 + 12 = 32 are set aside. The total is 72 + 144 + 32 + 8 = 256.
    EXPECT_EQ(arrays.GetValuesByteSize(), (64 + 4 + 4) + (4 + 4 + 128 + 4 + 4) + 20 + 12 + 8);
}

// The upper half of a value's header word is the element count and the lower half its index. The
// two ways of packing differ in that count when a sheet stores fewer elements than the program
// declares.
TEST_F(DeviceProgramParametersTest, ShortArrayIsPackedAsStoredOrPaddedToTheDeclaredSize)
{
    DeviceProgramParameters parameters;
    parameters.AddVectorParam("_Weights", 0, 4, kValueTypeFloat, 1, -1, nullptr);
    parameters.Finalize();
    const float stored[2] = {1.5f, 2.5f};
    m_Local.SetArray(Id("_Weights"), kPropertyFloat, stored, 4, 2);

    // Two of the four declared elements are stored, so the header says 2 and two floats follow.
    EXPECT_EQ(Prepare(parameters, m_Local),
              (std::vector<uint32_t>{(2u << 16) | 0, FloatBits(1.5f), FloatBits(2.5f), kEnd, 0, kBuffersEnd}));
    // The header says 4 and two zero words fill the array up, so elements the sheet lacks do not
    // keep what the program had before.
    EXPECT_EQ(PrepareWithBindings(parameters, &m_Local, m_Global),
              (std::vector<uint32_t>{(4u << 16) | 0, FloatBits(1.5f), FloatBits(2.5f), 0, 0, kEnd, 0, kBuffersEnd}));
}

// Each of the four names is found in a different place: the local sheet, the global sheet,
// nowhere, and the device's built-in vectors.
TEST_F(DeviceProgramParametersTest, MissingValuesAreLeftOutOrZeroedAndRecorded)
{
    DeviceProgramParameters parameters;
    parameters.AddVectorParam("_Local", 0, 0, kValueTypeFloat, 4, -1, nullptr);
    parameters.AddVectorParam("_Global", 1, 0, kValueTypeFloat, 4, -1, nullptr);
    parameters.AddVectorParam("_Absent", 2, 0, kValueTypeFloat, 4, -1, nullptr);
    parameters.AddVectorParam("_CameraWorldPos", 3, 0, kValueTypeFloat, 4, -1, nullptr);
    parameters.Finalize();
    m_Local.SetVector(Id("_Local"), Vector4(1, 2, 3, 4));
    // Takes position 0 in the global sheet so that "_Global" is at 1. A recorded index of 1 then
    // shows that the position was really looked up.
    m_Global.SetVector(Id("_Other"), Vector4(9, 9, 9, 9));
    m_Global.SetVector(Id("_Global"), Vector4(5, 6, 7, 8));
    m_Device.GetBuiltinValues().vectors[0] = Vector4(-1, -2, -3, -4);

    const std::vector<uint32_t> sparse = Prepare(parameters, m_Local);
    EXPECT_EQ(sparse, (std::vector<uint32_t>{(1u << 16) | 0, FloatBits(1), FloatBits(2), FloatBits(3), FloatBits(4),
                                             kEnd, 0, kBuffersEnd}))
        << "only the local sheet's vector is written";

    ParameterBindings bindings;
    const std::vector<uint32_t> full = PrepareWithBindings(parameters, &m_Local, m_Global, &bindings);
    const std::vector<uint32_t> expected = {
        (1u << 16) | 0, FloatBits(1),  FloatBits(2),  FloatBits(3),  FloatBits(4),
        (1u << 16) | 1, FloatBits(5),  FloatBits(6),  FloatBits(7),  FloatBits(8),
        (1u << 16) | 2, 0,             0,             0,             0,
        (1u << 16) | 3, FloatBits(-1), FloatBits(-2), FloatBits(-3), FloatBits(-4),
        kEnd,           0,             kBuffersEnd};
    EXPECT_EQ(full, expected);

    // The local value is not recorded; the others are, in stream order.
    const DynamicArray<ParameterBinding>& vectors = bindings.lists[kBindingVector];
    ASSERT_EQ(vectors.size(), 3u);
    EXPECT_EQ(vectors[0].sourceIndex, 1) << "position inside the global sheet's vector group";
    EXPECT_EQ(vectors[0].nameId, Id("_Global").index);
    // The pointer is to the value, not its header: 4 + 16 bytes for the first vector and 4 for the
    // second header make 24. The next value is another 20 bytes on, at 44.
    EXPECT_EQ(vectors[0].data, m_Base + 24);
    EXPECT_EQ(vectors[1].sourceIndex, -1) << "missing";
    // A missing value is recorded too, with its place in the stream, although zeros were written
    // there. Whoever holds the bindings can thus tell it from a value that is zero.
    EXPECT_EQ(vectors[1].data, m_Base + 44);
    EXPECT_EQ(vectors[2].sourceIndex, 0) << "built-in index";
    EXPECT_EQ(vectors[2].elementCount, 1);
    EXPECT_EQ(bindings.counts[kBindingVector], 3u);
    // Lists are kept apart by type, so vectors do not add to the float list.
    EXPECT_EQ(bindings.lists[kBindingFloat].size(), 0u);
}

// A texture is usable if its dimension is the one the program declares. Otherwise PrepareValues
// leaves it out, and packing with bindings puts the default texture of the declared dimension in
// its place.
TEST_F(DeviceProgramParametersTest, TextureOfTheWrongDimensionFallsBack)
{
    DefaultTextureTable defaults{};
    for (int32_t d = 0; d < 7; ++d)
    {
        // The two tables get different ranges, 100 and 200, so the id in the stream shows which
        // one the default came from.
        defaults.ids[d] = 100 + d;
        defaults.slots[d] = {200 + d, d, d, 0};
    }
    SetDefaultTextureTable(defaults);

    DeviceProgramParameters parameters;
    parameters.AddTextureParam("_MainTex", 3, 5, 2, nullptr);
    parameters.Finalize();
    LogCapture log; // the sheet reports the undeclared dimension
    // The id is 42 and its dimension 4, while the program wants 2, so the texture is present in
    // the sheet but does not fit.
    m_Local.SetTexture(Id("_MainTex"), 42, 4, 0);

    EXPECT_EQ(Prepare(parameters, m_Local), (std::vector<uint32_t>{kEnd, 0, kBuffersEnd})) << "no binding";

    int32_t fellBack = 0;
    ParameterBindings bindings;
    // A texture record is three words: texture unit 3, sampler unit 5 and the id. 202 is the slot
    // entry for dimension 2, and the 1 before it is the number of textures.
    EXPECT_EQ(PrepareWithBindings(parameters, &m_Local, m_Global, &bindings, &fellBack),
              (std::vector<uint32_t>{kEnd, 1, 3, 5, 202, kBuffersEnd}))
        << "the default 2D texture";
    EXPECT_EQ(fellBack, 1);
    EXPECT_EQ(bindings.lists[kBindingTexture].size(), 0u) << "defaults are not recorded";

    // Dimension 1 takes any texture; a texture that fits clears the flag.
    DeviceProgramParameters any;
    any.AddTextureParam("_MainTex", 0, 0, 1, nullptr);
    any.Finalize();
    EXPECT_EQ(Prepare(any, m_Local), (std::vector<uint32_t>{kEnd, 1, 0, 0, 42, kBuffersEnd}));
    // The flag still holds 1 from the earlier call. It is written on each call, so a caller need
    // not reset it.
    EXPECT_EQ(PrepareWithBindings(any, &m_Local, m_Global, nullptr, &fellBack),
              (std::vector<uint32_t>{kEnd, 1, 0, 0, 42, kBuffersEnd}));
    EXPECT_EQ(fellBack, 0);
}

TEST_F(DeviceProgramParametersTest, TexturesComeFromTheGlobalSheetOrTheDeviceBuiltins)
{
    BuiltinShaderValues& builtins = m_Device.GetBuiltinValues();
    // Built-in 3 has dimension 2 and fits the declarations below; built-in 4 has dimension 3 and
    // does not.
    builtins.textures[3] = {{61, 2, 1, 0, -1}};
    builtins.textures[4] = {{62, 3, 1, 0, -1}};

    DeviceProgramParameters parameters;
    parameters.AddTextureParam("_Global", 0, 0, 2, nullptr);
    parameters.AddTextureParam("_WithFallback", 1, 1, 2, nullptr);
    parameters.AddTextureParam(GetBuiltinTextureName(3), 2, 2, 2, nullptr);
    parameters.AddTextureParam(GetBuiltinTextureName(4), 3, 3, 2, nullptr);
    parameters.Finalize();

    LogCapture log;
    m_Global.SetTexture(Id("_Global"), 50, 2, 0);
    // Wrong dimension, but it names built-in texture 3 as its stand-in.
    m_Local.SetTexture(Id("_WithFallback"), 51, 4, 0);
    // The last of the five words names built-in texture 3 as the replacement for this entry.
    // SetTexture has to run first so that the entry exists to be overwritten.
    const int32_t raw[5] = {51, 4, 4, 0, int32_t(ShaderPropertyName::kBuiltinTextureBits | 3u)};
    m_Local.SetTextureEntryRaw(Id("_WithFallback"), raw);

    ParameterBindings bindings;
    int32_t fellBack = 0;
    EXPECT_EQ(PrepareWithBindings(parameters, &m_Local, m_Global, &bindings, &fellBack),
              (std::vector<uint32_t>{kEnd, 4, 0, 0, 50, 1, 1, 61, 2, 2, 61, 3, 3, 0, kBuffersEnd}));
    EXPECT_EQ(fellBack, 1) << "built-in 4 is 3D, so the last one fell back";

    const DynamicArray<ParameterBinding>& textures = bindings.lists[kBindingTexture];
    ASSERT_EQ(textures.size(), 3u);
    EXPECT_EQ(textures[0].nameId, Id("_Global").index);
    // The first texture record starts behind the terminator of the empty value block and the
    // texture count: 4 + 4 = 8 bytes.
    EXPECT_EQ(textures[0].data, m_Base + 8);
    // The binding carries the name of the built-in that was used, not "_WithFallback", since that
    // is where the value came from.
    EXPECT_EQ(textures[1].nameId, int32_t(0xC0000003u));
    EXPECT_EQ(textures[1].textureUnit, 1);
    EXPECT_EQ(textures[1].samplerUnit, 1);
    // For a built-in the source index is its place in the device's table.
    EXPECT_EQ(textures[2].sourceIndex, 3);
    EXPECT_EQ(bindings.counts[kBindingTexture], 3u);
}

// A pass may hand a built-in texture over through a sheet (the shadow map
// does): with the device's slot empty, the program still gets it.
TEST_F(DeviceProgramParametersTest, ASheetsBuiltinTextureWinsOverTheDeviceSlot)
{
    // An id of 0 stands for an empty slot, so the first call below finds the texture neither in a
    // sheet nor on the device.
    m_Device.GetBuiltinValues().textures[0] = {{0, 0, 0, 0, -1}};
    DeviceProgramParameters parameters;
    parameters.AddTextureParam(GetBuiltinTextureName(0), 1, 1, 2, nullptr);
    parameters.Finalize();
    const ShaderPropertyName shadowMap(int32_t(ShaderPropertyName::kBuiltinTextureBits | 0u));

    int32_t fellBack = 0;
    // Word 2 is the texture unit of the first record, behind the terminator and the count. That it
    // is there shows the program still gets a record for the unit.
    EXPECT_EQ(PrepareWithBindings(parameters, &m_Local, m_Global, nullptr, &fellBack)[2], 1u);
    EXPECT_EQ(fellBack, 1) << "nothing anywhere: the default texture";

    m_Global.SetTexture(shadowMap, 70, 2, 0);
    EXPECT_EQ(PrepareWithBindings(parameters, &m_Local, m_Global, nullptr, &fellBack),
              (std::vector<uint32_t>{kEnd, 1, 1, 1, 70, kBuffersEnd}));
    EXPECT_EQ(fellBack, 0);

    // The device slot holds the start-up default: what a pass provides wins.
    m_Device.GetBuiltinValues().textures[0] = {{71, 2, 1, 0, -1}};
    EXPECT_EQ(PrepareWithBindings(parameters, &m_Local, m_Global, nullptr, &fellBack),
              (std::vector<uint32_t>{kEnd, 1, 1, 1, 70, kBuffersEnd}));
    // With the texture gone from both sheets, the device's own 71 is used. It fits, so this does
    // not count as falling back.
    ParameterSheet empty{MemoryCategory(20)};
    EXPECT_EQ(PrepareWithBindings(parameters, &m_Local, empty, nullptr, &fellBack),
              (std::vector<uint32_t>{kEnd, 1, 1, 1, 71, kBuffersEnd}));
    EXPECT_EQ(fellBack, 0);
}

// PrepareValues packs ordinary and per-instance buffers, while packing with bindings fills just
// the ordinary ones. A skipped buffer keeps its lone terminator, so the blocks behind it do not
// shift.
TEST_F(DeviceProgramParametersTest, ConstantBuffersByKind)
{
    DeviceProgramParameters parameters;
    const int32_t ordinary = parameters.AddConstantBuffer("_Ordinary", 16, 0, kConstantBufferOrdinary);
    const int32_t instanced = parameters.AddConstantBuffer("_Instanced", 16, 1, kConstantBufferPerInstance);
    const int32_t device = parameters.AddConstantBuffer("_DeviceFilled", 16, 2, kConstantBufferDeviceFilled);
    // The same name is put into all three buffers, so each of them could be filled from the one
    // value in the sheet and the kind alone decides.
    for (int32_t buffer : {ordinary, instanced, device})
        parameters.AddVectorParam("_Value", 0, 0, kValueTypeFloat, 1, buffer, nullptr);
    parameters.Finalize();
    m_Local.SetFloat(Id("_Value"), 2.0f);

    const uint32_t packed[] = {(1u << 16) | 0, FloatBits(2.0f), kEnd};
    // The first terminator closes the empty block of loose values. Then come two filled blocks,
    // the empty one of the device-filled buffer, and the texture count.
    EXPECT_EQ(Prepare(parameters, m_Local),
              (std::vector<uint32_t>{kEnd, packed[0], packed[1], kEnd, packed[0], packed[1], kEnd, kEnd, 0,
                                     kBuffersEnd}))
        << "only the device-filled buffer is skipped";
    EXPECT_EQ(PrepareWithBindings(parameters, &m_Local, m_Global),
              (std::vector<uint32_t>{kEnd, packed[0], packed[1], kEnd, kEnd, kEnd, 0, kBuffersEnd}))
        << "every buffer but the ordinary ones is filled elsewhere";
}

// A buffer record is two words, index and handle. One that is found nowhere is left out by
// PrepareValues, but written with handle 0 when packing with bindings.
TEST_F(DeviceProgramParametersTest, BuffersCarryTheirHandle)
{
    DeviceProgramParameters parameters;
    parameters.AddBufferParam("_Local", 0, nullptr, -1, -1);
    parameters.AddBufferParam("_Global", 1, nullptr, -1, -1);
    parameters.AddBufferParam("_Absent", 2, nullptr, -1, -1);
    parameters.Finalize();
    m_Local.SetHandle(Id("_Local"), 0xAAAA);
    // Stored first to push "_Global" to position 1 in its group.
    m_Global.SetHandle(Id("_Before"), 0xCCCC);
    m_Global.SetHandle(Id("_Global"), 0xBBBB);

    EXPECT_EQ(Prepare(parameters, m_Local), (std::vector<uint32_t>{kEnd, 0, 0, 0xAAAA, kBuffersEnd}));
    ParameterBindings bindings;
    EXPECT_EQ(PrepareWithBindings(parameters, &m_Local, m_Global, &bindings),
              (std::vector<uint32_t>{kEnd, 0, 0, 0xAAAA, 1, 0xBBBB, 2, 0, kBuffersEnd}));
    // Just the buffer from the global sheet is recorded. The missing one is not, unlike a missing
    // vector.
    ASSERT_EQ(bindings.lists[kBindingBuffer].size(), 1u);
    EXPECT_EQ(bindings.lists[kBindingBuffer][0].sourceIndex, 1) << "position inside the global sheet's buffer group";
    // Points at the handle word: 4 bytes of terminator, 4 of texture count, 8 for the first record
    // and 4 for the second record's index make 20.
    EXPECT_EQ(bindings.lists[kBindingBuffer][0].data, m_Base + 20);
}

// A built-in program parameter does not join the value list but fills its fixed entry in a table.
// The id set collects the ordinary names a program uses and passes over the built-in ones.
TEST_F(DeviceProgramParametersTest, ProgramParameterNamesGoToTheBuiltinTable)
{
    DeviceProgramParameters parameters;
    ShaderPropertyIdSet used;
    const int32_t buffer = parameters.AddConstantBuffer("_PerDraw", 64, 0, kConstantBufferOrdinary);
    parameters.AddMatrixParam(GetBuiltinProgramParameterName(0), 12, 0, kValueTypeFloat, 4, 4, buffer,
                              kValueParameterMatrix | kValueParameterBuiltinFlag, &used);
    parameters.AddMatrixParamWithFlag("_Ordinary", 0, 0, kValueTypeFloat, 4, 4, -1, &used);
    parameters.AddVectorParam(GetBuiltinVectorName(0), 0, 0, kValueTypeFloat, 4, -1, &used);
    parameters.AddTextureParam("_Tex", 0, 0, 2, &used);

    const BuiltinProgramParameter& entry = parameters.GetBuiltinParameters().entries[0];
    EXPECT_EQ(entry.index, 12);
    EXPECT_EQ(entry.rowCount, 4);
    EXPECT_EQ(entry.columnCount, 4);
    // The matrix flag passed in is not kept in the entry; the row and column counts already tell
    // its shape.
    EXPECT_EQ(entry.flags, kValueParameterBuiltinFlag);
    // Packs the buffer's size and name into one integer: 64 in the upper half and the name's id in
    // the lower.
    EXPECT_EQ(entry.bufferDescription, int32_t((64u << 16) | uint32_t(Id("_PerDraw").index)));
    // An index of -1 marks a built-in the program does not use.
    EXPECT_EQ(parameters.GetBuiltinParameters().entries[1].index, -1);
    EXPECT_EQ(parameters.GetConstantBuffers()[0].values.size(), 0u) << "the table took it";
    // The built-in vector stays in the value list next to "_Ordinary": the table is for program
    // parameters, and a vector's value is looked up when packing.
    ASSERT_EQ(parameters.GetValueParameters().size(), 2u);
    EXPECT_EQ(parameters.GetValueParameters()[0].flags, kValueParameterMatrix);

    EXPECT_TRUE(used.Contains(Id("_Ordinary").index));
    EXPECT_TRUE(used.Contains(Id("_Tex").index));
    EXPECT_FALSE(used.Contains(Id(GetBuiltinVectorName(0)).index)) << "built-in ids are not recorded";
    EXPECT_EQ(used.GetCount(), 2u);
}

// A refusal logs one message and leaves the target untouched, whether a declaration names a buffer
// that does not exist or packing has no valid size to go by.
TEST_F(DeviceProgramParametersTest, BadInputIsRefusedWithoutWriting)
{
    DeviceProgramParameters parameters;
    {
        LogCapture log;
        parameters.AddVectorParam("_Value", 0, 0, kValueTypeFloat, 4, 3, nullptr);
        EXPECT_EQ(LogCapture::Records().size(), 1u) << "no constant buffer 3";
        EXPECT_EQ(parameters.GetValueParameters().size(), 0u);
    }

    // Packing needs the room that Finalize computes: a list changed since, or
    // one whose array sizes cannot fit a stream, is not packed.
    parameters.AddVectorParam("_Value", 0, 0, kValueTypeFloat, 4, -1, nullptr);
    DeviceProgramParameters huge;
    // Some two billion matrices of 64 bytes each need far more bytes than a 32-bit size can
    // express.
    huge.AddMatrixParam("_Huge", 0, 0x7FFFFFF0, kValueTypeFloat, 4, 4, -1, kValueParameterMatrix, nullptr);
    huge.Finalize();
    for (const DeviceProgramParameters* refused : {&parameters, &huge})
    {
        LogCapture log;
        DynamicArray<uint8_t> out(kProgramParameterCategory);
        // One byte is put in beforehand, so a refusal that cleared or extended the array would
        // show in its size.
        out.PushBack(9);
        refused->PrepareValues(m_Local, out);
        refused->PrepareValuesWithBindings(&m_Local, m_Global, out, m_Base, nullptr, nullptr);
        EXPECT_EQ(out.size(), 1u) << "what the array held stays";
        // Two calls were made, one for each way of packing, and each must report its own refusal.
        EXPECT_EQ(LogCapture::Records().size(), 2u);
    }
}

// Copying replaces what the target held and takes the computed size along, so a copy of finalized
// parameters can be packed without another Finalize.
TEST_F(DeviceProgramParametersTest, CopyTakesEveryListAndClearEmptiesThem)
{
    DeviceProgramParameters source;
    source.AddVectorParam("_Color", 0, 0, kValueTypeFloat, 4, -1, nullptr);
    const int32_t buffer = source.AddConstantBuffer("Block", 20, 2, kConstantBufferPerInstance);
    source.AddVectorParam("_Inside", 16, 0, kValueTypeFloat, 2, buffer, nullptr);
    source.AddTextureParam("_MainTex", 1, 2, 2, nullptr);
    source.AddBufferParam("_Data", 3, nullptr, -1, -1);
    source.AddBoundResourceParam("_Target", 4, 5, nullptr);
    source.Finalize();

    DeviceProgramParameters copy;
    // Has to disappear: with a copy that merely added to the lists, two textures would be counted
    // below.
    copy.AddTextureParam("_Stale", 0, 0, 2, nullptr);
    copy.CopyFrom(source);
    ASSERT_EQ(copy.GetConstantBuffers().size(), 1u);
    // Already the rounded size, 32 for the declared 20, because the source was finalized before
    // the copy.
    EXPECT_EQ(copy.GetConstantBuffers()[0].byteSize, 32);
    EXPECT_EQ(copy.GetConstantBuffers()[0].kind, kConstantBufferPerInstance);
    EXPECT_EQ(copy.GetConstantBuffers()[0].values.size(), 1u);
    ASSERT_EQ(copy.GetTextureParameters().size(), 1u);
    EXPECT_EQ(copy.GetTextureParameters()[0].nameId, Id("_MainTex").index);
    EXPECT_EQ(copy.GetValueParameters().size(), 1u);
    EXPECT_EQ(copy.GetBufferParameters().size(), 1u);
    EXPECT_EQ(copy.GetBoundResourceParameters().size(), 1u);
    EXPECT_EQ(copy.GetValuesByteSize(), source.GetValuesByteSize());
    // The copy is independent of its source.
    source.Clear();
    EXPECT_TRUE(source.GetConstantBuffers().empty());
    EXPECT_TRUE(source.GetValueParameters().empty());
    EXPECT_TRUE(source.GetTextureParameters().empty());
    EXPECT_EQ(source.GetValuesByteSize(), 0);
    // The values inside a constant buffer are a list within a list. They must survive the source's
    // Clear, which a copy sharing that inner list would not.
    EXPECT_EQ(copy.GetConstantBuffers()[0].values.size(), 1u);
}

} // namespace
