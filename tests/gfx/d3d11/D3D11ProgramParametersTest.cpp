/*
 * Checks how a program applies a stream of parameter values: into constant buffer images, buffer
 * slots, texture bindings and stage buffers. A test describes the layout in the shared parameter
 * set, finalizes it, builds a matching stream by hand or from a sheet, applies it and reads the
 * buffer image and dirty flag back from the device's cache. Layout and stream must agree, since
 * records name parameters by their position in the finalized list. The last test takes the same
 * path through the device's own program setting and draw preparation.
 */
#include "D3D11ProgramFixture.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d11/D3D11Programs.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Matrix4x4.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

// The program declares no constant buffer, so the layouts under test come from the parameter set
// alone.
constexpr const char kPixelProgram[] = "ps_5_0\noutput o0 SV_Target0\nmov o0, l(1, 0, 0, 1)\nret\n";
constexpr int32_t kBufferSize = 256;

// The prepared value stream, written as the packing writes it.
struct Stream
{
    // A stream starts with one value block that these tests leave empty, followed by one block for
    // each constant buffer in the order they were added. Each block closes with End, even when it
    // has no records. Texture bindings and then buffer bindings come last.
    std::vector<uint8_t> bytes;
    void Word(uint32_t word)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &word, 4);
    }
    void Record(int32_t index, uint32_t count, const std::vector<float>& values)
    {
        // The count sits in the upper 16 bits and the index in the lower: index 1 with 2 elements
        // gives 0x00020001. An index above 65535 would spill into the count. The number of values
        // is not checked here: callers pass one float per element for a single column, four for
        // two to four columns, and sixteen for a matrix.
        Word(count << 16 | uint32_t(index));
        for (float value : values)
        {
            uint32_t word;
            std::memcpy(&word, &value, 4);
            Word(word);
        }
    }
    void End() { Word(kValueBlockEnd); }
    // No textures, no buffers.
    void NoBindings()
    {
        // A texture count of zero is followed directly by the end mark of the buffer bindings.
        Word(0);
        Word(kBufferBlockEnd);
    }
};

std::vector<float> Repeat(float value, size_t count)
{
    return std::vector<float>(count, value);
}

class D3D11ParameterTest : public D3D11ProgramTest
{
protected:
    void SetUp() override
    {
        D3D11ProgramTest::SetUp();
        const std::vector<uint8_t> data = MakeProgramData(AssembleProgram(kPixelProgram));
        program = std::make_unique<D3D11GpuProgram>(kProgramStageFragment, 18, data.data(), data.size());
        ASSERT_FALSE(program->Failed());
    }
    void TearDown() override
    {
        // The program is released while the device is still the main one; the base teardown clears
        // that.
        program.reset();
        D3D11ProgramTest::TearDown();
    }

    // One buffer holding the given parameters (added, then finalized); the
    // position of each name in the sorted list.
    int32_t Position(const char* name) const
    {
        // Looks in the first constant buffer only. Call it after Finalize, because the position in
        // the sorted list is what a record refers to.
        const int32_t id = GetShaderPropertyId(name);
        const ValueParameterArray& values = parameters.GetConstantBuffers()[0].values;
        for (uint32_t i = 0; i < values.size(); ++i)
            if (values[i].nameId == id)
                return int32_t(i);
        // The failure does not stop the test, so the caller goes on with -1.
        ADD_FAILURE() << name;
        return -1;
    }
    D3D11ConstantBuffer* Buffer(const char* name, int32_t size = kBufferSize)
    {
        // The size is part of the key, so a test that uses another size than the default has to
        // pass it here too.
        return device->GetConstantBuffers().Find(D3D11ConstantBufferCache::MakeKey(GetShaderPropertyId(name), size));
    }
    void Apply(const Stream& stream, D3D11ConstantBufferList* used = nullptr)
    {
        // The stream goes in as a bare pointer with no length, so a missing end mark would let the
        // reader run past the bytes.
        EXPECT_EQ(program->ApplyParameters(parameters, stream.bytes.data(), used), -1);
    }
    template <class T> T Read(D3D11ConstantBuffer* buffer, int32_t offset)
    {
        T value;
        // The offset is in bytes from the start of the image and is not checked against the buffer
        // size.
        std::memcpy(&value, buffer->image + offset, sizeof value);
        return value;
    }

    // The shader bindings sent since the mark.
    std::vector<std::string> ShaderCalls()
    {
        std::vector<std::string> calls;
        for (const std::string& call : Sent())
            if (call.find("SetShader(") != std::string::npos)
                calls.push_back(call);
        return calls;
    }

    DeviceProgramParameters parameters;
    std::unique_ptr<D3D11GpuProgram> program;
};

// Applies one stream twice. The first pass must mark the buffer dirty, the second must find equal
// values and leave every cached buffer untouched.
TEST_F(D3D11ParameterTest, UnchangedValuesLeaveTheBufferClean)
{
    parameters.AddConstantBuffer("TestMaterial", kBufferSize, 1, kConstantBufferOrdinary);
    parameters.AddVectorParam("TestScalar", 0, 0, kValueTypeFloat, 1, 0, nullptr);
    parameters.AddVectorParam("TestColor", 16, 0, kValueTypeFloat, 4, 0, nullptr);
    parameters.AddVectorParam("TestOffset", 32, 0, kValueTypeFloat, 2, 0, nullptr);
    parameters.AddMatrixParam("TestMatrix", 64, 0, kValueTypeFloat, 4, 4, 0, kValueParameterMatrix, nullptr);
    parameters.Finalize();
    Stream stream;
    stream.End();
    stream.Record(Position("TestScalar"), 1, {0.5f});
    stream.Record(Position("TestColor"), 1, {1, 2, 3, 4});
    // Four floats are sent although the parameter has two columns; 7 and 8 must not reach the
    // image.
    stream.Record(Position("TestOffset"), 1, {5, 6, 7, 8});
    stream.Record(Position("TestMatrix"), 1, Repeat(9, 16));
    stream.End();
    stream.NoBindings();

    Apply(stream);
    D3D11ConstantBuffer* buffer = Buffer("TestMaterial");
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->dirty, 1);
    EXPECT_EQ(Read<float>(buffer, 0), 0.5f);
    // Byte 28 is the fourth component of the color: 16 + 3 * 4.
    EXPECT_EQ(Read<float>(buffer, 28), 4.0f);
    EXPECT_EQ(Read<float>(buffer, 36), 6.0f);
    // Only the parameter's two columns are written.
    EXPECT_EQ(Read<float>(buffer, 40), 0.0f);
    EXPECT_EQ(Read<float>(buffer, 64 + 60), 9.0f);

    // Clears the flag on the whole cache, so the check below also catches a buffer other than the
    // test's own being marked.
    for (int32_t i = 0; i < device->GetConstantBuffers().GetCount(); ++i)
        device->GetConstantBuffers().GetAt(i)->dirty = 0;
    Apply(stream);
    for (int32_t i = 0; i < device->GetConstantBuffers().GetCount(); ++i)
        EXPECT_EQ(device->GetConstantBuffers().GetAt(i)->dirty, 0) << i;
}

// Pins the size at which values stop being compared and are simply copied, which marks the buffer
// dirty even when nothing changed.
TEST_F(D3D11ParameterTest, LongArraysAreCopiedWithoutComparing)
{
    struct Case
    {
        const char* name;
        uint32_t count;
        uint32_t columns;
        bool matrix;
        bool dirtyWhenUnchanged;
    };
    // The pairs sit on both sides of 64 streamed floats, or 256 bytes. Sixteen vectors of four
    // floats and four matrices of sixteen are still compared; 17 vectors (68 floats) and 5
    // matrices (80 floats) are not. A float3 counts with its padding, so 16 of them also make 64.
    const Case cases[] = {
        {"float3 x 20", 20, 3, false, true},  {"float3 x 16", 16, 3, false, false},
        {"float4 x 17", 17, 4, false, true},  {"float4 x 16", 16, 4, false, false},
        {"matrix x 5", 5, 4, true, true},     {"matrix x 4", 4, 4, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        parameters.Clear();
        parameters.AddConstantBuffer("TestArrays", 1024, 0, kConstantBufferOrdinary);
        if (c.matrix)
            parameters.AddMatrixParam("TestArray", 0, int32_t(c.count), kValueTypeFloat, 4, 4, 0,
                                      kValueParameterMatrix, nullptr);
        else
            parameters.AddVectorParam("TestArray", 0, int32_t(c.count), kValueTypeFloat, int32_t(c.columns), 0,
                                      nullptr);
        parameters.Finalize();
        Stream stream;
        stream.End();
        // Index 0 needs no lookup, as the buffer has a single parameter. Vectors take four floats
        // per element even with three columns.
        stream.Record(0, c.count, Repeat(3, c.count * (c.matrix ? 16 : 4)));
        stream.End();
        stream.NoBindings();
        Apply(stream);
        D3D11ConstantBuffer* buffer = Buffer("TestArrays", 1024);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->dirty, 1);
        // Only with the flag cleared does the next pass show whether equal values set it again.
        buffer->dirty = 0;
        Apply(stream);
        EXPECT_EQ(buffer->dirty, c.dirtyWhenUnchanged ? 1 : 0);
        // Another value always reaches the image.
        Stream changed;
        changed.End();
        changed.Record(0, c.count, Repeat(4, c.count * (c.matrix ? 16 : 4)));
        changed.End();
        changed.NoBindings();
        buffer->dirty = 0;
        Apply(changed);
        EXPECT_EQ(buffer->dirty, 1);
        EXPECT_EQ(Read<float>(buffer, 0), 4.0f);
        // Every case uses the same name and size and so the same cache key; zeroing the image
        // keeps the values of one case out of the next.
        std::memset(buffer->image, 0, size_t(buffer->size));
    }
}

// Checks the conversion from streamed floats to integers, and that bytes beside the written
// columns keep their content.
TEST_F(D3D11ParameterTest, IntegersAreRoundedTowardZeroAndOnlyTheirColumnsWritten)
{
    parameters.AddConstantBuffer("TestIntegers", kBufferSize, 0, kConstantBufferOrdinary);
    parameters.AddVectorParam("TestCount", 0, 2, kValueTypeInt, 1, 0, nullptr);
    parameters.AddVectorParam("TestPair", 48, 2, kValueTypeInt, 2, 0, nullptr);
    parameters.AddVectorParam("TestHuge", 96, 3, kValueTypeInt, 1, 0, nullptr);
    parameters.Finalize();
    // The buffer is fetched before the stream is applied, so its image can be filled with a
    // pattern that shows which bytes were written.
    D3D11ConstantBuffer* buffer = device->GetConstantBuffer(GetShaderPropertyId("TestIntegers"), kBufferSize, nullptr);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer->image, 0x7f, kBufferSize);
    Stream stream;
    stream.End();
    stream.Record(Position("TestCount"), 2, {2.9f, -2.9f});
    // Each element takes four floats but only two columns are stored, so the 100s are padding that
    // must not appear in the image.
    stream.Record(Position("TestPair"), 2, {7.5f, -0.5f, 100, 100, -3.99f, 3.99f, 100, 100});
    // Values no integer holds saturate; NaN becomes 0.
    stream.Record(Position("TestHuge"), 3, {3e9f, -3e9f, std::nanf("")});
    stream.End();
    stream.NoBindings();
    Apply(stream);
    EXPECT_EQ(Read<int32_t>(buffer, 0), 2);
    // Array elements lie 16 bytes apart, so the second count is at 16 and the second pair at 48 +
    // 16 = 64.
    EXPECT_EQ(Read<int32_t>(buffer, 16), -2);
    // Bytes 4 to 7 follow the single integer in its row and still hold the fill pattern.
    EXPECT_EQ(Read<uint32_t>(buffer, 4), 0x7f7f7f7fu);
    EXPECT_EQ(Read<int32_t>(buffer, 48), 7);
    EXPECT_EQ(Read<int32_t>(buffer, 52), 0);
    EXPECT_EQ(Read<uint32_t>(buffer, 56), 0x7f7f7f7fu);
    EXPECT_EQ(Read<int32_t>(buffer, 64), -3);
    EXPECT_EQ(Read<int32_t>(buffer, 68), 3);
    EXPECT_EQ(Read<int32_t>(buffer, 96), INT32_MAX);
    EXPECT_EQ(Read<int32_t>(buffer, 112), INT32_MIN);
    EXPECT_EQ(Read<int32_t>(buffer, 128), 0);
}

// A record that does not fit its buffer is logged and skipped as a whole, and the reader still has
// to step over its values to find the next record.
TEST_F(D3D11ParameterTest, RecordsOutsideTheBufferAreSkippedAndTheRestApplied)
{
    parameters.AddConstantBuffer("TestSmall", 32, 0, kConstantBufferOrdinary);
    // Four vectors from byte 16 would end at 80, and the matrix below at 64, both beyond the 32
    // bytes of the buffer. The float3 at 0 ends at 12 and fits.
    parameters.AddVectorParam("TestFar", 16, 4, kValueTypeFloat, 4, 0, nullptr);
    parameters.AddMatrixParam("TestFarMatrix", 0, 0, kValueTypeFloat, 4, 4, 0, kValueParameterMatrix, nullptr);
    parameters.AddVectorParam("TestNear", 0, 0, kValueTypeFloat, 3, 0, nullptr);
    parameters.Finalize();
    Stream stream;
    stream.End();
    stream.Record(Position("TestFar"), 4, Repeat(1, 16));
    // The fitting record stands between the two bad ones, so it is found only if the reader
    // advances by the full 16 floats of the first.
    stream.Record(Position("TestNear"), 1, {5, 5, 5, 5});
    stream.Record(Position("TestFarMatrix"), 1, Repeat(2, 16));
    stream.End();
    stream.NoBindings();
    LogCapture log;
    Apply(stream);
    // One log record for each of the two skipped parameters.
    EXPECT_EQ(LogCapture::Records().size(), 2u);
    D3D11ConstantBuffer* buffer = Buffer("TestSmall", 32);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Read<float>(buffer, 0), 5.0f);
    // The first element of the far array would have fitted at 16, yet nothing of it is written.
    EXPECT_EQ(Read<float>(buffer, 16), 0.0f);
}

// Follows one stream through all its sections: two constant buffers with their slots, a texture,
// and a buffer binding.
TEST_F(D3D11ParameterTest, SlotsTexturesAndBuffersReachTheDevice)
{
    parameters.AddConstantBuffer("TestFirst", kBufferSize, 3, kConstantBufferOrdinary);
    parameters.AddConstantBuffer("TestSecond", 64, 1, kConstantBufferOrdinary);
    // The 1 before the last argument places the value in the second constant buffer, so its record
    // belongs in that buffer's block.
    parameters.AddVectorParam("TestValue", 0, 0, kValueTypeFloat, 4, 1, nullptr);
    parameters.AddBufferParam("TestInput", 5, nullptr, 0, 0);
    parameters.AddBufferParam("TestOutput", 6, nullptr, 0, 0);
    parameters.Finalize();
    // A buffer this stage used before loses its slot.
    D3D11ConstantBufferCache& cache = device->GetConstantBuffers();
    // A buffer outside the parameter set is put by hand into slot 4 of two stages. Applying a
    // fragment program may clear only the fragment entry.
    D3D11ConstantBuffer* earlier = device->GetBuiltinBuffer(0);
    ASSERT_NE(earlier, nullptr);
    earlier->stageSlots[kProgramStageFragment] = 4;
    earlier->stageMask |= 1u << kProgramStageFragment;
    earlier->stageSlots[kProgramStageVertex] = 4;

    Stream stream;
    stream.End();
    // This second mark closes the block of the first buffer, which has no values. That buffer must
    // still be listed and get its slot.
    stream.End();
    stream.Record(0, 1, {1, 2, 3, 4});
    stream.End();
    stream.Word(1);
    const DeviceTextureBinding binding{3, -1, 77};
    stream.Word(uint32_t(binding.textureUnit));
    stream.Word(uint32_t(binding.samplerUnit));
    stream.Word(uint32_t(binding.textureId));
    // The pair is a position among the buffer parameters and a buffer id. Position 1 is the
    // parameter with slot 6, so 4242 has to arrive there while slot 5 stays at -1.
    stream.Word(1);
    stream.Word(4242);
    stream.Word(kBufferBlockEnd);

    D3D11ConstantBufferList used(MemoryCategory::Temporary);
    Mark();
    Apply(stream, &used);
    EXPECT_EQ(earlier->stageSlots[kProgramStageFragment], -1);
    EXPECT_EQ(earlier->stageMask & (1u << kProgramStageFragment), 0u);
    EXPECT_EQ(earlier->stageSlots[kProgramStageVertex], 4);
    // The list follows the order in which the buffers were added, not their slots: slot 3 comes
    // before slot 1.
    ASSERT_EQ(used.size(), 2u);
    EXPECT_EQ(used[0], Buffer("TestFirst"));
    EXPECT_EQ(used[1], Buffer("TestSecond", 64));
    EXPECT_EQ(used[0]->stageSlots[kProgramStageFragment], 3);
    EXPECT_EQ(used[1]->stageSlots[kProgramStageFragment], 1);
    EXPECT_EQ(Read<float>(used[1], 12), 4.0f);
    EXPECT_EQ(device->GetStageBuffer(kProgramStageFragment, 6), 4242);
    EXPECT_EQ(device->GetStageBuffer(kProgramStageFragment, 5), -1);
    const std::vector<std::string> sent = Sent();
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& call) {
        // A match at position 0 makes this a prefix test, so the view pointers after the slot and
        // count do not matter.
        return call.rfind("context.PSSetShaderResources(3,1", 0) == 0;
    }));
    (void)cache;
}

// Uses the real packing in place of the hand-written stream, so a change to the format on one side
// alone shows up here.
TEST_F(D3D11ParameterTest, ThePackedStreamOfASheetIsReadAsWritten)
{
    parameters.AddConstantBuffer("TestPacked", kBufferSize, 0, kConstantBufferOrdinary);
    parameters.AddVectorParam("TestPackedFloat", 0, 0, kValueTypeFloat, 1, 0, nullptr);
    parameters.AddVectorParam("TestPackedVector", 16, 0, kValueTypeFloat, 4, 0, nullptr);
    parameters.AddMatrixParam("TestPackedMatrix", 32, 0, kValueTypeFloat, 4, 4, 0, kValueParameterMatrix, nullptr);
    parameters.Finalize();
    ParameterSheet sheet(MemoryCategory::Temporary);
    sheet.SetFloat(ShaderPropertyName(GetShaderPropertyId("TestPackedFloat")), 1.5f);
    sheet.SetVector(ShaderPropertyName(GetShaderPropertyId("TestPackedVector")), Vector4(1, 2, 3, 4));
    Matrix4x4 matrix;
    matrix.SetIdentity();
    sheet.SetMatrix(ShaderPropertyName(GetShaderPropertyId("TestPackedMatrix")), matrix);
    DynamicArray<uint8_t> packed(MemoryCategory::Temporary);
    parameters.PrepareValues(sheet, packed);
    ASSERT_GT(packed.size(), 0u);
    EXPECT_EQ(program->ApplyParameters(parameters, packed.data(), nullptr), -1);
    D3D11ConstantBuffer* buffer = Buffer("TestPacked");
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Read<float>(buffer, 0), 1.5f);
    EXPECT_EQ(Read<float>(buffer, 28), 4.0f);
    EXPECT_EQ(Read<float>(buffer, 32), 1.0f);
    // Float 5 of the matrix, at byte 20, lies on the diagonal and is 1; float 1, at byte 4, lies
    // off it and is 0. An identity reads the same by rows or by columns, so the order is not
    // tested.
    EXPECT_EQ(Read<float>(buffer, 32 + 20), 1.0f);
    EXPECT_EQ(Read<float>(buffer, 32 + 4), 0.0f);
}

// Applying a vertex program must also set its input signature on the device. The parameter set is
// empty, so the stream needs just the leading block.
TEST_F(D3D11ParameterTest, AVertexProgramMakesItsSignatureCurrentFirst)
{
    const std::vector<uint8_t> data = MakeProgramData(AssembleProgram(kPositionColorVertexProgram));
    D3D11VertexProgram vertex(16, data.data(), data.size());
    ASSERT_NE(vertex.GetInputSignature(), nullptr);
    Stream stream;
    stream.End();
    stream.NoBindings();
    // Starting from null makes the change visible.
    device->SetCurrentInputSignature(nullptr);
    EXPECT_EQ(vertex.ApplyParameters(parameters, stream.bytes.data(), nullptr), -1);
    EXPECT_EQ(device->GetCurrentInputSignature(), vertex.GetInputSignature());
}

} // namespace

namespace
{

// Runs a program through binding, rebinding, unbinding and deletion, and checks which shader calls
// each step sends.
TEST_F(D3D11ParameterTest, APassHandsItsProgramsAndValuesToTheStages)
{
    parameters.AddConstantBuffer("TestPass", 64, 2, kConstantBufferOrdinary);
    parameters.AddVectorParam("TestPassColor", 16, 0, kValueTypeFloat, 4, 0, nullptr);
    parameters.Finalize();
    Stream stream;
    stream.Word(0); // the byte count the pass puts in front
    stream.End();
    stream.Record(0, 1, {1, 2, 3, 4});
    stream.End();
    stream.NoBindings();
    EXPECT_TRUE(device->WantsFlattenedPrograms());

    // The three arrays run in parallel with one entry per stage; entry 2 is the fragment stage.
    DeviceProgram* programs[6] = {nullptr, nullptr, program.get(), nullptr, nullptr, nullptr};
    const void* sets[6] = {nullptr, nullptr, &parameters, nullptr, nullptr, nullptr};
    const uint8_t* values[6] = {nullptr, nullptr, stream.bytes.data(), nullptr, nullptr, nullptr};
    Mark();
    device->SetGpuPrograms(programs, sets, values);
    // The shader reaches the context with the next draw.
    EXPECT_TRUE(ShaderCalls().empty());
    device->BeforeDraw();
    EXPECT_EQ(ShaderCalls(), std::vector<std::string>{"context.PSSetShader(shader,0)"});
    EXPECT_EQ(device->GetStageProgram(kProgramStageFragment), program.get());
    ASSERT_EQ(device->GetStageConstantBuffers(kProgramStageFragment).size(), 1u);
    D3D11ConstantBuffer* buffer = Buffer("TestPass", 64);
    EXPECT_EQ(device->GetStageConstantBuffers(kProgramStageFragment)[0], buffer);
    EXPECT_EQ(Read<float>(buffer, 28), 4.0f);
    EXPECT_EQ(buffer->stageSlots[kProgramStageFragment], 2);

    // The same program again binds nothing; none unbinds it.
    device->SetGpuPrograms(programs, sets, values);
    device->BeforeDraw();
    // No Mark stands between these checks, so each one relies on the previous read having used up
    // the calls before it.
    EXPECT_TRUE(ShaderCalls().empty());
    device->SetGpuPrograms(nullptr, nullptr, nullptr);
    device->BeforeDraw();
    EXPECT_EQ(ShaderCalls(), std::vector<std::string>{"context.PSSetShader(null,0)"});

    // Deleting a bound program unbinds it first.
    const std::vector<uint8_t> data = MakeProgramData(AssembleProgram(kPixelProgram));
    // The device deletes this program, so it is allocated with NewTagged and not held by a smart
    // pointer as the fixture's program is.
    programs[2] = NewTagged<D3D11GpuProgram>(kGraphicsDeviceCategory, kProgramStageFragment, 18, data.data(), data.size());
    device->SetGpuPrograms(programs, sets, values);
    device->BeforeDraw();
    Mark();
    device->DeleteGpuProgram(programs[2]);
    // The unbinding is sent by the deletion itself, with no BeforeDraw in between.
    EXPECT_EQ(ShaderCalls(), std::vector<std::string>{"context.PSSetShader(null,0)"});
    EXPECT_EQ(device->GetStageProgram(kProgramStageFragment), nullptr);
}

} // namespace
