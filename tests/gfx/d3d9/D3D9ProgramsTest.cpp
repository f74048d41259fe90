/*
 * Checks the path from shader programs and packed parameter buffers to the constant calls a device
 * sends. Writes go into a vertex and a pixel constant cache, which shadow the registers, gather
 * changed ones into ranges and send them on a flush; integers and booleans bypass the caches. The
 * built-in matrices are written just before a draw from the view and world matrices the device
 * holds. Programs made by the fixture belong to its list, and the tear-down deletes them while the
 * device still exists.
 */
#include "D3D9DeviceFixture.h"

#include "gfx/d3d9/D3D9Programs.h"
#include "gfx/device/BuiltinValueNames.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "math/Matrix4x4.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A parameter buffer as the device layer packs it: entries of a header
// (parameter index, element count) and their floats, the end marker, then an
// empty texture block.
struct Buffer
{
    std::vector<uint8_t> bytes;
    void Word(uint32_t word)
    {
        const auto* at = reinterpret_cast<const uint8_t*>(&word);
        bytes.insert(bytes.end(), at, at + 4);
    }
    void Entry(int32_t index, uint32_t count, const std::vector<float>& values)
    {
        // The count sits in the upper 16 bits and the index in the lower, so index 2 with one
        // element gives 0x00010002. The mask keeps a negative index from running into the count.
        Word((count << 16) | uint32_t(index & 0xffff));
        for (float value : values)
        {
            uint32_t word;
            // Copies the float's bits; a plain conversion would store its rounded value instead.
            std::memcpy(&word, &value, 4);
            Word(word);
        }
    }
    void End()
    {
        // An index half of 0xffff with a count of zero ends the values; the zero word after it is
        // the empty texture block.
        Word(0xffff);
        Word(0);
    }
};

std::vector<float> Sequence(int count, float start = 1.0f)
{
    std::vector<float> values;
    for (int i = 0; i < count; ++i)
        values.push_back(start + float(i));
    return values;
}

const std::vector<float> kRegister = {1, 2, 3, 4};

TEST(D3D9ConstantCacheTest, RangesCollectWritesAndFlushesSendThemOnce)
{
    struct Write
    {
        int32_t first;
        std::vector<float> values;
    };
    struct Case
    {
        const char* name;
        std::vector<Write> writes;
        std::vector<D3D9ConstantCache::Range> ranges;
    };
    // Ends are exclusive, and eight floats make two registers. Ascending writes to 10 and 12 join
    // into 10 to 14 because the second begins where the first ends. In descending order they touch
    // at the other side and stay two ranges. Two registers from 255 would need register 256, so
    // the whole write is refused and logged.
    const Case cases[] = {
        {"same value twice", {{10, kRegister}, {10, kRegister}}, {{10, 11}}},
        {"two values", {{10, kRegister}, {10, {5, 6, 7, 8}}}, {{10, 11}}},
        {"ascending", {{10, Sequence(8)}, {12, Sequence(8)}}, {{10, 14}}},
        {"descending", {{12, Sequence(8)}, {10, Sequence(8)}}, {{12, 14}, {10, 12}}},
        {"past the end", {{255, Sequence(8)}}, {}},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        D3D9ConstantCache cache;
        // Set counts registers of four floats, not floats.
        for (const Write& write : c.writes)
            cache.Set(write.first, write.values.data(), int32_t(write.values.size() / 4));
        std::vector<D3D9ConstantCache::Range> ranges(cache.GetRanges(), cache.GetRanges() + cache.GetRangeCount());
        ASSERT_EQ(ranges.size(), c.ranges.size()) << c.name;
        for (size_t i = 0; i < ranges.size(); ++i)
        {
            EXPECT_EQ(ranges[i].first, c.ranges[i].first) << c.name;
            EXPECT_EQ(ranges[i].end, c.ranges[i].end) << c.name;
        }
        // Only the refused write may log, and just once.
        EXPECT_EQ(log.Records().size(), c.ranges.empty() ? 1u : 0u) << c.name;
    }
}

class D3D9ProgramsTest : public D3D9DeviceTest
{
protected:
    void SetUp() override
    {
        D3D9DeviceTest::SetUp();
        GetGraphicsCaps().shaderLevel = 30;
        // Program creation asks the calling thread's device for its type.
        SetThreadGraphicsDevice(m_Device.get());
    }
    void TearDown() override
    {
        // Deletion goes through the device, so it has to come before the base tear-down. A test
        // that deletes a program itself must also take it off this list.
        for (DeviceProgram* program : m_Programs)
            m_Device->DeleteGpuProgram(program);
        GetGraphicsCaps().shaderLevel = m_SavedLevel;
        SetThreadGraphicsDevice(nullptr);
        D3D9DeviceTest::TearDown();
    }
    D3D9GpuProgram* Make(int32_t kind)
    {
        // The smallest bytecode is a version word and an end word. The high half marks the stage,
        // 0xfffe for vertex and 0xffff for pixel, and 0300 is shader model 3.0.
        const uint32_t bytecode[2] = {kind <= 10 ? 0xfffe0300u : 0xffff0300u, 0x0000ffffu};
        auto* program = static_cast<D3D9GpuProgram*>(
            m_Device->CreateGpuProgram(kind, reinterpret_cast<const uint8_t*>(bytecode), int32_t(sizeof(bytecode))));
        // A program that failed is still an object to delete, so everything but null is recorded.
        if (program)
            m_Programs.push_back(program);
        return program;
    }
    // The position of the parameter at a register in the finalized set.
    static int32_t Position(const DeviceProgramParameters& parameters, int32_t registerIndex)
    {
        // Buffer entries name a parameter by its place in the finalized set, not by its register,
        // so tests look the place up here. -1 means that no parameter has that register.
        const ValueParameterArray& values = parameters.GetValueParameters();
        for (uint32_t i = 0; i < values.size(); ++i)
            if (values[i].index == registerIndex)
                return int32_t(i);
        return -1;
    }
    void Flush()
    {
        m_Device->GetVertexConstantCache().FlushVertex(GetD3D9Device());
        m_Device->GetPixelConstantCache().FlushPixel(GetD3D9Device());
    }

    std::vector<DeviceProgram*> m_Programs;
    // Read when the fixture is constructed, before the set-up changes the level to 30.
    int32_t m_SavedLevel = GetGraphicsCaps().shaderLevel;
};

TEST_F(D3D9ProgramsTest, AFlushSendsEachRangeOnceAndMarksItSent)
{
    D3D9ConstantCache& cache = m_Device->GetVertexConstantCache();
    // The second write replaces the first in the shadow before anything is sent, so only 5, 6, 7,
    // 8 reach the device.
    cache.Set(10, kRegister.data(), 1);
    cache.Set(10, std::vector<float>{5, 6, 7, 8}.data(), 1);
    Mark();
    Flush();
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.SetVertexShaderConstantF(10,1,5,6,7,8)"}));
    // 1 marks a register whose value has been sent, while 3, looked for in the buffer test below,
    // marks one written but not yet flushed.
    EXPECT_EQ(cache.GetState()[10], 1);
    // The same value once more is dropped; after the cached state is
    // forgotten it is sent again.
    Mark();
    cache.Set(10, std::vector<float>{5, 6, 7, 8}.data(), 1);
    Flush();
    EXPECT_TRUE(Since().empty());
    // Forgetting makes the cached values count as unknown, so an equal value is no longer dropped.
    m_Device->ForgetCachedState();
    cache.Set(10, std::vector<float>{5, 6, 7, 8}.data(), 1);
    Mark();
    Flush();
    EXPECT_EQ(Since().size(), 1u);
}

TEST_F(D3D9ProgramsTest, ShaderModel3KindsNeedShaderLevel30AndFailuresBindNoShader)
{
    GetGraphicsCaps().shaderLevel = 20;
    Mark();
    D3D9GpuProgram* refused = Make(kD3D9VertexProgramKind3);
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->Failed());
    EXPECT_EQ(refused->GetShaderModel3Mark(), 2);
    // The refusal comes before the runtime is asked, so no create call is logged.
    EXPECT_TRUE(Since().empty());

    D3D9GpuProgram* pixel = Make(kD3D9PixelProgramKind);
    ASSERT_NE(pixel, nullptr);
    EXPECT_FALSE(pixel->Failed());
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.CreatePixelShader(" + std::to_string(0xffff0300u) + ")"}));

    // One slot for each stage, vertex first and fragment second; the rest are null.
    DeviceProgram* programs[6] = {refused, pixel};
    Mark();
    m_Device->SetGpuPrograms(programs, nullptr, nullptr);
    // A failed program counts as none on its stage. No vertex shader was bound before either, so
    // nothing is sent for it.
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.SetPixelShader(shader)"}));
    EXPECT_FALSE(m_Device->HasProgramOnStage(kProgramStageVertex));
    EXPECT_TRUE(m_Device->HasProgramOnStage(kProgramStageFragment));
    // The same programs again bind nothing; none unbinds the pixel shader.
    Mark();
    m_Device->SetGpuPrograms(programs, nullptr, nullptr);
    EXPECT_TRUE(Since().empty());
    m_Device->SetGpuPrograms(nullptr, nullptr, nullptr);
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.SetPixelShader(null)"}));

    LogCapture log;
    FakeD3D9GetDeviceScript().failShaderCreation = true;
    // When the runtime itself fails, the caller still gets an object, marked as failed, and one
    // message is logged.
    EXPECT_TRUE(Make(kD3D9PixelProgramKind)->Failed());
    EXPECT_EQ(log.Records().size(), 1u);
}

TEST_F(D3D9ProgramsTest, ParameterBuffersBecomeConstants)
{
    DeviceProgramParameters parameters;
    parameters.AddVectorParam("TestD3D9Scalar", 1, 0, kValueTypeFloat, 1, -1, nullptr);
    parameters.AddVectorParam("TestD3D9Scalars", 2, 2, kValueTypeFloat, 1, -1, nullptr);
    parameters.AddVectorParam("TestD3D9Colour", 4, 0, kValueTypeFloat, 4, -1, nullptr);
    parameters.AddMatrixParam("TestD3D9Rotation", 10, 0, kValueTypeFloat, 3, 3, -1, kValueParameterMatrix, nullptr);
    parameters.AddMatrixParam("TestD3D9Bones", 20, 2, kValueTypeFloat, 3, 3, -1, kValueParameterMatrix, nullptr);
    // Integers and booleans have register sets of their own in Direct3D 9, so integer register 3
    // does not clash with float register 3, which the scalar array uses.
    parameters.AddVectorParam("TestD3D9Count", 3, 0, kValueTypeInt, 4, -1, nullptr);
    parameters.AddVectorParam("TestD3D9Flags", 5, 2, kValueTypeBool, 1, -1, nullptr);
    parameters.Finalize();
    D3D9GpuProgram* vertex = Make(kD3D9VertexProgramKind);
    ASSERT_TRUE(vertex);

    Buffer buffer;
    buffer.Entry(Position(parameters, 1), 1, {7.0f});
    buffer.Entry(Position(parameters, 2), 2, {8.0f, 9.0f});
    buffer.Entry(Position(parameters, 4), 1, {1, 2, 3, 4});
    // A matrix takes 16 floats in the buffer even when only three rows of it are used.
    buffer.Entry(Position(parameters, 10), 1, Sequence(16));
    buffer.Entry(Position(parameters, 20), 2, Sequence(32, 100.0f));
    buffer.Entry(Position(parameters, 3), 1, {1.9f, -2.9f, 3.0f, 4.0f});
    buffer.Entry(Position(parameters, 5), 2, {1.0f, 0.0f});
    buffer.End();
    Mark();
    vertex->ApplyParameters(parameters, buffer.bytes.data());
    // Integers and booleans go out at once, truncated.
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.SetVertexShaderConstantI(3,1,1,-2,3,4)",
                                                 "device.SetVertexShaderConstantB(5,2,1,0,0,0,0,0,0,0)"}));

    const D3D9ConstantCache& cache = m_Device->GetVertexConstantCache();
    const float* shadow = cache.GetShadow();
    const auto registerOf = [shadow](int r) { return std::vector<float>(shadow + r * 4, shadow + r * 4 + 4); };
    // Each scalar fills a whole register, padded with zeros, so the array at 2 puts its second
    // value, 9, in register 3.
    EXPECT_EQ(registerOf(1), (std::vector<float>{7, 0, 0, 0}));
    EXPECT_EQ(registerOf(3), (std::vector<float>{9, 0, 0, 0}));
    EXPECT_EQ(registerOf(4), (std::vector<float>{1, 2, 3, 4}));
    // Rows of the transposed matrix: the first row holds elements 0, 4, 8, 12.
    EXPECT_EQ(registerOf(10), (std::vector<float>{1, 5, 9, 13}));
    EXPECT_EQ(registerOf(12), (std::vector<float>{3, 7, 11, 15}));
    std::vector<int32_t> written;
    // Collects the registers waiting for a flush, which shows that nothing beyond the parameters
    // was touched.
    for (int r = 0; r < D3D9ConstantCache::kRegisterCount; ++r)
        if (cache.GetState()[r] == 3)
            written.push_back(r);
    // One 3-row matrix writes 3 registers, an array of two 3 + 4 = 7.
    EXPECT_EQ(written, (std::vector<int32_t>{1, 2, 3, 4, 10, 11, 12, 20, 21, 22, 23, 24, 25, 26}));
    // The second matrix starts 16 floats later, at 116, and its first row takes every fourth
    // element. Inside an array each matrix is four registers from the next, hence 20 + 4 = 24.
    EXPECT_EQ(registerOf(24), (std::vector<float>{116, 120, 124, 128}));
}

TEST_F(D3D9ProgramsTest, BuiltinMatricesAreWrittenWhereTheTablesWantThemAndFlushedVertexFirst)
{
    // The built-in names, which start-up makes.
    BuildBuiltinValueNameTables();
    DeviceProgramParameters vertexSet, pixelSet;
    vertexSet.AddMatrixParam("_ProgramMVP", 0, 0, kValueTypeFloat, 4, 4, -1,
                             kValueParameterMatrix | kValueParameterBuiltinFlag, nullptr);
    vertexSet.Finalize();
    pixelSet.AddMatrixParam("_ProgramMV", 8, 0, kValueTypeFloat, 4, 4, -1,
                            kValueParameterMatrix | kValueParameterBuiltinFlag, nullptr);
    pixelSet.Finalize();
    // An index of zero or more shows that the name was recognised as built in; the names had to be
    // made first for that.
    ASSERT_GE(vertexSet.GetBuiltinParameters().entries[0].index, 0);
    D3D9GpuProgram* vertex = Make(kD3D9VertexProgramKind);
    D3D9GpuProgram* pixel = Make(kD3D9PixelProgramKind);
    DeviceProgram* programs[6] = {vertex, pixel};
    // The parameter sets run parallel to the programs, stage by stage.
    const void* sets[6] = {&vertexSet, &pixelSet};
    m_Device->SetGpuPrograms(programs, sets, nullptr);
    EXPECT_EQ(m_Device->GetStageProgram(kProgramStageVertex), vertex);

    Matrix4x4 view, world;
    view.SetIdentity();
    world.SetIdentity();
    // Matrices are stored by column, so elements 12 and 13 are the x and y of the translation.
    view[12] = 3.0f;
    world[13] = 5.0f;
    m_Device->SetViewMatrix(view);
    m_Device->SetWorldMatrix(world);
    Mark();
    m_Device->BeforeDraw();
    const std::vector<std::string> calls = Since();
    ASSERT_EQ(calls.size(), 2u);
    // Model-view is a translation by (3, 5, 0): transposed, its first row
    // ends with 3 and its second with 5.
    EXPECT_EQ(calls[1], "device.SetPixelShaderConstantF(8,4,1,0,0,3,0,1,0,5,0,0,1,0,0,0,0,1)");
    // Only the start register and count are checked, because the values also depend on the
    // projection, which this test does not set.
    EXPECT_EQ(calls[0].rfind("device.SetVertexShaderConstantF(0,4,", 0), 0u);

    // Deleting a bound program forgets it on its stage.
    m_Device->DeleteGpuProgram(vertex);
    // The vertex program was made first, so it is the first entry. Left in the list, it would be
    // deleted a second time in the tear-down.
    m_Programs.erase(m_Programs.begin());
    EXPECT_EQ(m_Device->GetStageProgram(kProgramStageVertex), nullptr);
    DestroyBuiltinValueNameTables();
}

} // namespace
