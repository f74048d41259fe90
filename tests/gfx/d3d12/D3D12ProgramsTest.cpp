/*
 * Checks how program blobs become D3D12GpuProgram objects, how a packed value stream is written
 * into constant buffers, and how vertex channel layouts become input element arrays. The parameter
 * tests declare buffers and values, finalize them, create the buffers in the set and then let
 * ApplyParameters walk the stream, whose segments must come in the order of the declared buffers.
 * Buffers are prefilled with a pattern, so a test can tell written bytes from untouched ones.
 * Where a case should be reported, the tests count captured log lines rather than compare whole
 * messages.
 */
#include "gfx/d3d12/D3D12ConstantBuffers.h"
#include "gfx/d3d12/D3D12Programs.h"
#include "gfx/d3d12/D3D12VertexDeclarations.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/BuiltinValueNames.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "support/LogCapture.h"

#include "D3D12TestPrograms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Programs are freed through DeleteTagged with the graphics-device category, which a plain delete
// would bypass. A unique_ptr skips its deleter when it holds null, so a refused program needs no
// special care.
struct ProgramDeleter
{
    void operator()(DeviceProgram* program) const { DeleteTagged(program, kGraphicsDeviceCategory); }
};
using ProgramPointer = std::unique_ptr<DeviceProgram, ProgramDeleter>;

std::vector<uint8_t> Blob(uint8_t version, std::vector<uint8_t> counts, std::vector<uint8_t> code)
{
    // The layout is one version byte, five counts, then the code, so code starts at offset 6.
    // Missing counts become 0: version 1, counts {3, 2} and code {0xAA} give 1, 3, 2, 0, 0, 0,
    // 0xAA.
    std::vector<uint8_t> blob = {version};
    counts.resize(5);
    blob.insert(blob.end(), counts.begin(), counts.end());
    blob.insert(blob.end(), code.begin(), code.end());
    return blob;
}

ProgramPointer Create(int32_t kind, const std::vector<uint8_t>& blob)
{
    return ProgramPointer(CreateD3D12GpuProgram(kind, blob.data(), int32_t(blob.size())));
}

const D3D12GpuProgram& AsD3D12(const ProgramPointer& program)
{
    // An unchecked downcast: the pointer must be non-null and come from Create, whose factory
    // makes this type.
    return static_cast<const D3D12GpuProgram&>(*program);
}

bool Mentions(const std::string& text)
{
    // Matches a part of any captured line, so a test can pin the key words of a message without
    // its full wording.
    for (const std::string& line : PrintCapture::Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(D3D12Programs, KindsGiveStagesAndLevels)
{
    struct Case
    {
        int32_t kind;
        int32_t stage;
        int32_t level;
        bool logged;
    };
    // Kinds 13 and 14 are accepted but cost one log line each. From 15 to 20 the levels alternate
    // between 4 and 7, while 21 and 22 exist at level 7 only.
    const Case cases[] = {
        {13, kProgramStageVertex, 1, true},      {14, kProgramStageFragment, 1, true},
        {15, kProgramStageVertex, 4, false},     {16, kProgramStageVertex, 7, false},
        {17, kProgramStageFragment, 4, false},   {18, kProgramStageFragment, 7, false},
        {19, kProgramStageGeometry, 4, false},   {20, kProgramStageGeometry, 7, false},
        {21, kProgramStageHull, 7, false},       {22, kProgramStageDomain, 7, false},
    };
    const std::vector<uint8_t> blob = Blob(1, {}, {0xAA, 0xBB});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // A new capture for each case keeps the line count from adding up over the loop.
        PrintCapture print;
        ProgramPointer program = Create(c.kind, blob);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->stage, c.stage);
        EXPECT_EQ(program->shaderLevel, c.level);
        EXPECT_TRUE(program->IsSupported());
        EXPECT_EQ(PrintCapture::Lines().size(), c.logged ? 1u : 0u);
    }
    // 12 and 23 are the direct neighbours of the accepted range 13 to 22. An unknown kind gives
    // null, unlike unreadable data, which gives a failed program object.
    for (int32_t kind : {12, 23, 0, -1})
    {
        PrintCapture print;
        EXPECT_EQ(Create(kind, blob), nullptr) << kind;
        EXPECT_EQ(PrintCapture::Lines().size(), 1u) << kind;
    }
}

TEST(D3D12Programs, DataGivesCountsAndItsOwnCopyOfTheBytecode)
{
    // Five different counts, so that two swapped positions cannot pass unnoticed.
    const std::vector<uint8_t> blob = Blob(1, {3, 2, 4, 1, 9}, {0x44, 0x58, 0x42, 0x43, 0x01});
    ProgramPointer program = Create(18, blob);
    ASSERT_NE(program, nullptr);
    const D3D12GpuProgram& d3d12 = AsD3D12(program);
    EXPECT_EQ(d3d12.GetCount(kD3D12CountShaderResources), 3);
    EXPECT_EQ(d3d12.GetCount(kD3D12CountConstantBuffers), 2);
    EXPECT_EQ(d3d12.GetCount(kD3D12CountSamplers), 4);
    EXPECT_EQ(d3d12.GetCount(kD3D12CountUnorderedAccess), 1);
    EXPECT_EQ(d3d12.GetCount(kD3D12CountUnused), 9);
    const D3D12_SHADER_BYTECODE& bytecode = d3d12.GetBytecode();
    ASSERT_EQ(bytecode.BytecodeLength, 5u);
    // The address must differ while the bytes agree: the program may not point into the caller's
    // blob, which can be gone before the program is.
    EXPECT_NE(bytecode.pShaderBytecode, blob.data() + 6);
    EXPECT_EQ(std::memcmp(bytecode.pShaderBytecode, blob.data() + 6, 5), 0);
}

TEST(D3D12Programs, UnreadableDataLeavesAFailedProgramWithoutBytecode)
{
    // Another version, and blobs too short to hold any bytecode: none of
    // them is read, and the program stays as a failed one.
    std::vector<std::vector<uint8_t>> blobs = {Blob(0, {1}, {1, 2, 3}), Blob(2, {1}, {1, 2, 3})};
    // The loop adds every prefix of this valid header, from 0 to 6 bytes. Even the full six bytes
    // are refused, because no bytecode follows them.
    const std::vector<uint8_t> header = Blob(1, {1, 1, 1, 1, 1}, {});
    for (size_t size = 0; size <= header.size(); ++size)
        blobs.emplace_back(header.begin(), header.begin() + std::ptrdiff_t(size));
    for (const std::vector<uint8_t>& blob : blobs)
    {
        SCOPED_TRACE(blob.size());
        PrintCapture print;
        // Exactly the blob's bytes, so that a read past them leaves the block.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[blob.size() ? blob.size() : 1]);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!blob.empty())
            std::memcpy(exact.get(), blob.data(), blob.size());
        ProgramPointer program(CreateD3D12GpuProgram(16, exact.get(), int32_t(blob.size())));
        ASSERT_NE(program, nullptr);
        EXPECT_FALSE(program->IsSupported());
        EXPECT_FALSE(AsD3D12(program).HasBytecode());
        EXPECT_EQ(AsD3D12(program).GetBytecode().BytecodeLength, 0u);
        EXPECT_EQ(AsD3D12(program).GetBytecode().pShaderBytecode, nullptr);
        EXPECT_EQ(PrintCapture::Lines().size(), 1u);
    }
}

// The sampler slots a program declares for comparisons, read from its code
// (an unbound one among them reads a depth texture, not the null texture).
TEST(D3D12Programs, ComparisonSamplersAreReadFromTheCode)
{
    const char* const head = "ps_5_0\ninput v0.xyzw SV_Position\noutput o0.xyzw SV_Target0\ntexture2d t0\n";
    const struct
    {
        std::string samplers;
        // Bit n stands for sampler slot n. Slot 1 gives 0x2; slots 3 and 31 give 0x8 and
        // 0x80000000, together 0x80000008, while the ordinary samplers s0 and s4 add nothing.
        uint32_t expected;
    } cases[] = {
        {"sampler s0\n", 0u},
        {"sampler s1 comparison\n", 0x2u},
        {"sampler s0\nsampler s3 comparison\nsampler s4\nsampler s31 comparison\n", 0x80000008u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.samplers);
        const std::string text = head + c.samplers + "mov o0, l(0.0, 0.0, 0.0, 1.0)\nret\n";
        const TestProgram program(text.c_str());
        const D3D12_SHADER_BYTECODE& code = program.Bytecode();
        const auto* bytes = static_cast<const uint8_t*>(code.pShaderBytecode);
        // The full container must give the exact mask. The shortened ones below are only held to
        // naming no slot that was not declared.
        EXPECT_EQ(FindD3D12ComparisonSamplers(bytes, code.BytecodeLength), c.expected);
        // Cut anywhere, the container answers nothing rather than reading on.
        for (size_t cut = 0; cut < code.BytecodeLength; cut += 7)
            EXPECT_EQ(FindD3D12ComparisonSamplers(bytes, cut) & ~c.expected, 0u);
    }
    // A null pointer has to be caught by itself, since the length given with it is not zero.
    EXPECT_EQ(FindD3D12ComparisonSamplers(nullptr, 64), 0u);
}

TEST(D3D12Programs, BindingTierLimitsAreLoggedOnce)
{
    struct Case
    {
        uint32_t tier;
        uint8_t srvs, buffers, samplers;
        bool within;
        const char* logged;
    };
    // The limits are inclusive: tier 1 takes 128 shader resources, 14 constant buffers and 16
    // samplers, and one more of any is refused. The row with 129 and 20 shows that shader
    // resources are checked before samplers.
    const Case cases[] = {
        {1, 128, 14, 16, true, nullptr},
        // The first violation ends the check: constant buffers come first.
        {1, 200, 15, 20, false, "constant buffers"},
        {1, 129, 14, 20, false, "shader resources"},
        {1, 0, 0, 17, false, "samplers"},
        // Tier 2 checks only the constant buffers.
        {2, 255, 14, 255, true, nullptr},
        {2, 0, 15, 0, false, "constant buffers"},
        {3, 255, 255, 255, true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.tier) + " " + std::to_string(c.srvs) + " " + std::to_string(c.buffers));
        PrintCapture print;
        // The same order of counts as in the blob's header; the last two are left at 0 and play no
        // part in these cases.
        const uint8_t counts[kD3D12ProgramCountKinds] = {c.srvs, c.buffers, c.samplers, 0, 0};
        EXPECT_EQ(CheckD3D12ProgramLimits(counts, c.tier), c.within);
        ASSERT_EQ(PrintCapture::Lines().size(), c.within ? 0u : 1u);
        if (c.logged)
        {
            EXPECT_TRUE(Mentions(c.logged));
        }
    }
    // A program past the limits is made all the same.
    ProgramPointer program = Create(16, Blob(1, {0, 15, 0, 0, 0}, {1, 2, 3, 4}));
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsSupported());
}

// ---- parameter values ----------------------------------------------------------------------

// The prepared value stream, written as the packing writes it.
struct Stream
{
    // ApplyParameters receives the start of these bytes without a length, so a stream has to be
    // closed with its end words or the reader has nothing to stop at.
    std::vector<uint8_t> bytes;
    void Word(uint32_t word)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &word, 4);
    }
    void Record(int32_t index, uint32_t count, const std::vector<float>& values)
    {
        // The count sits in the upper 16 bits and the parameter index in the lower 16: index 1
        // with count 2 gives 0x00020001. A negative or larger index would spill into the count.
        Word(count << 16 | uint32_t(index));
        for (float value : values)
        {
            uint32_t word;
            // The float's bits are copied unchanged. Integer parameters are streamed as floats
            // too, and it is ApplyParameters that converts them.
            std::memcpy(&word, &value, 4);
            Word(word);
        }
    }
    void End() { Word(kValueBlockEnd); }
    void NoBindings()
    {
        // Follows the last value segment: one zero word and the closing mark make up a binding
        // part with no entries.
        Word(0);
        Word(kBufferBlockEnd);
    }
};

std::vector<float> Sequence(size_t count, float first = 1)
{
    // Every float tells its own position: with the default start, the one at index i is i + 1, so
    // a value read back shows which one landed there.
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = first + float(i);
    return values;
}

constexpr int32_t kBufferSize = 512;
// WrittenEnd recognises a write by bytes that differ from this one, so a test value whose highest
// byte is 0xCD would be measured too short.
constexpr uint8_t kUntouched = 0xCD;

class D3D12ParameterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name table is shared by the whole process, so only the first test that needs it sets
        // it up.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        program = Create(18, Blob(1, {0, 2, 0, 0, 0}, {1, 2, 3, 4}));
        ASSERT_NE(program, nullptr);
    }
    D3D12GpuProgram& Program() { return static_cast<D3D12GpuProgram&>(*program); }
    D3D12ConstantBufferRecord* Buffer(const char* name, int32_t size = kBufferSize)
    {
        // The key holds both name and size, so asking with another size does not find the same
        // buffer.
        return set.Find(D3D12ConstantBufferSet::MakeKey(GetShaderPropertyId(name), size));
    }
    uint8_t* Data(D3D12ConstantBufferRecord* record) { return static_cast<uint8_t*>(const_cast<void*>(record->data)); }
    // A buffer in the set, filled with a pattern that shows which bytes a write reached.
    D3D12ConstantBufferRecord* MakeBuffer(const char* name, int32_t size = kBufferSize)
    {
        // With no initial data a new buffer is zeroed, and a written 0 would then look like an
        // untouched byte; the pattern is laid over it for that reason.
        uint8_t* data =
            set.GetOrCreate(D3D12ConstantBufferSet::MakeKey(GetShaderPropertyId(name), size), uint32_t(size), nullptr);
        std::memset(data, kUntouched, size_t(size));
        D3D12ConstantBufferRecord* record = Buffer(name, size);
        // A new record starts out as changed. Clearing the flag lets a test see that
        // ApplyParameters was what set it.
        record->changed = false;
        return record;
    }
    template <class T> T Read(D3D12ConstantBufferRecord* record, uint32_t offset)
    {
        T value;
        // Copying avoids any alignment demand on the offset, but nothing checks the range: offset
        // plus the size of T must stay within the record.
        std::memcpy(&value, Data(record) + offset, sizeof value);
        return value;
    }
    // The first byte at or after from that the write did not reach.
    uint32_t WrittenEnd(D3D12ConstantBufferRecord* record, uint32_t from = 0)
    {
        // Keeps the end of the last changed byte, so gaps in between count as reached: writes to
        // bytes 0 to 3 and 16 to 19 give 20. With no change at all, the result is from itself.
        uint32_t end = from;
        for (uint32_t i = from; i < record->size; ++i)
            if (Data(record)[i] != kUntouched)
                end = i + 1;
        return end;
    }
    // One buffer with one parameter, the value written from a stream.
    D3D12ConstantBufferRecord* WriteOne(bool matrix, int32_t dataType, int32_t columns, int32_t arraySize,
                                        const std::vector<float>& values)
    {
        // Starting from empty lists lets one test call this several times. The set drops its
        // earlier buffers here, so callers must go on with the newly returned record.
        parameters.Clear();
        set.Clear();
        parameters.AddConstantBuffer("TestValues", kBufferSize, 0, kConstantBufferOrdinary);
        if (matrix)
            parameters.AddMatrixParam("TestValue", 0, arraySize, dataType, 4, 4, 0, kValueParameterMatrix, nullptr);
        else
            parameters.AddVectorParam("TestValue", 0, arraySize, dataType, columns, 0, nullptr);
        parameters.Finalize();
        D3D12ConstantBufferRecord* record = MakeBuffer("TestValues");
        Stream stream;
        // Closes an empty segment that stands ahead of the buffers' own. Without it the value
        // below would be taken for that first segment instead of the buffer's.
        stream.End();
        // An array size of 0 declares a single value, yet the stream still has to count it as one
        // element.
        stream.Record(0, uint32_t(arraySize > 0 ? arraySize : 1), values);
        stream.End();
        stream.NoBindings();
        Program().ApplyParameters(parameters, stream.bytes.data(), set, nullptr);
        return record;
    }

    DeviceProgramParameters parameters;
    D3D12ConstantBufferSet set;
    ProgramPointer program;
};

TEST_F(D3D12ParameterTest, ScalarArraysStepSixteenBytes)
{
    D3D12ConstantBufferRecord* record = WriteOne(false, kValueTypeFloat, 1, 3, {1, 2, 3});
    EXPECT_TRUE(record->changed);
    // The last of three scalars starts at 2 * 16 = 32 and takes 4 bytes, so nothing is written
    // past 36.
    EXPECT_EQ(WrittenEnd(record), 36u);
    EXPECT_EQ(Read<float>(record, 0), 1.0f);
    EXPECT_EQ(Read<float>(record, 16), 2.0f);
    EXPECT_EQ(Read<float>(record, 32), 3.0f);
    // The gaps between the elements are cleared.
    EXPECT_EQ(Read<uint32_t>(record, 4), 0u);
    EXPECT_EQ(Read<uint32_t>(record, 28), 0u);

    // A single float goes in as it is, and nothing beside it.
    record = WriteOne(false, kValueTypeFloat, 1, 0, {0.25f});
    EXPECT_EQ(WrittenEnd(record), 4u);
    EXPECT_EQ(Read<float>(record, 0), 0.25f);

    // Integer scalars are converted, a single one as well.
    record = WriteOne(false, kValueTypeInt, 1, 2, {7.9f, -3.2f});
    // Conversion cuts toward zero: 7.9 becomes 7, and -3.2 becomes -3 rather than -4.
    EXPECT_EQ(Read<int32_t>(record, 0), 7);
    EXPECT_EQ(Read<int32_t>(record, 16), -3);
    record = WriteOne(false, kValueTypeInt, 1, 0, {5.0f});
    EXPECT_EQ(Read<int32_t>(record, 0), 5);
}

TEST_F(D3D12ParameterTest, VectorArraysTakeTheirColumnsOfTheLastElement)
{
    for (int32_t columns = 2; columns <= 4; ++columns)
        for (int32_t count : {1, 3})
        {
            SCOPED_TRACE(std::to_string(columns) + " columns, " + std::to_string(count));
            D3D12ConstantBufferRecord* record =
                WriteOne(false, kValueTypeFloat, columns, count == 1 ? 0 : count, Sequence(size_t(count) * 4));
            // The stream carries four floats an element whatever the column count, but the last
            // element writes only its columns. Three elements of two columns end at 48 + 8 - 16 =
            // 40.
            EXPECT_EQ(WrittenEnd(record), uint32_t(count * 16 + columns * 4 - 16));
            // The last element's first component: with three elements that is offset 32, holding 4
            // * 2 + 1 = 9.
            EXPECT_EQ(Read<float>(record, uint32_t(16 * (count - 1))), float(4 * (count - 1) + 1));
        }
}

TEST_F(D3D12ParameterTest, IntegerVectorsConvertEveryComponent)
{
    D3D12ConstantBufferRecord* record =
        WriteOne(false, kValueTypeInt, 4, 2, {1.5f, 2.5f, -3.5f, 4.0f, 5.9f, 6.0f, 7.0f, 8.0f});
    const int32_t expected[8] = {1, 2, -3, 4, 5, 6, 7, 8};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(Read<int32_t>(record, 4 * i), expected[i]) << i;
    // Values out of range saturate, NaN gives 0.
    record = WriteOne(false, kValueTypeInt, 2, 0, {3e10f, __builtin_nanf(""), 0, 0});
    EXPECT_EQ(Read<int32_t>(record, 0), INT32_MAX);
    EXPECT_EQ(Read<int32_t>(record, 4), 0);
    // Two columns take 8 bytes, although the record supplied four values.
    EXPECT_EQ(WrittenEnd(record), 8u);
}

TEST_F(D3D12ParameterTest, MatricesCopySixtyFourBytesAnElement)
{
    // 32 floats make two matrices of 64 bytes; the last float, 32, therefore sits at 124.
    D3D12ConstantBufferRecord* record = WriteOne(true, kValueTypeFloat, 4, 2, Sequence(32));
    EXPECT_EQ(WrittenEnd(record), 128u);
    EXPECT_EQ(Read<float>(record, 124), 32.0f);
}

TEST_F(D3D12ParameterTest, EachSegmentReachesItsBufferAndMissingBuffersArePassedOver)
{
    parameters.AddConstantBuffer("TestFirst", kBufferSize, 0, kConstantBufferOrdinary);
    parameters.AddConstantBuffer("TestMissing", 256, 1, kConstantBufferOrdinary);
    parameters.AddConstantBuffer("TestLast", 256, 2, kConstantBufferOrdinary);
    parameters.AddVectorParam("TestA", 16, 0, kValueTypeFloat, 4, 0, nullptr);
    parameters.AddMatrixParam("TestB", 64, 0, kValueTypeFloat, 4, 4, 1, kValueParameterMatrix, nullptr);
    parameters.AddVectorParam("TestC", 32, 0, kValueTypeFloat, 1, 2, nullptr);
    parameters.Finalize();
    // Only two of the three declared buffers are created; TestMissing stays out of the set on
    // purpose.
    D3D12ConstantBufferRecord* first = MakeBuffer("TestFirst");
    D3D12ConstantBufferRecord* last = MakeBuffer("TestLast", 256);

    Stream stream;
    stream.End();
    stream.Record(0, 1, {1, 2, 3, 4});
    stream.End();
    // The sixteen floats for the missing buffer must still be stepped over, or the next segment
    // would be read from the wrong place. Record indices start again at 0 in each segment.
    stream.Record(0, 1, Sequence(16));
    stream.End();
    stream.Record(0, 1, {9});
    stream.End();
    stream.NoBindings();
    PrintCapture print;
    Program().ApplyParameters(parameters, stream.bytes.data(), set, nullptr);
    EXPECT_TRUE(first->changed);
    // The vector starts at 16, so its fourth component lies at 16 + 12 = 28.
    EXPECT_EQ(Read<float>(first, 28), 4.0f);
    EXPECT_TRUE(last->changed);
    EXPECT_EQ(Read<float>(last, 32), 9.0f);
    EXPECT_EQ(WrittenEnd(last), 36u);
    // The one line is for the missing buffer; the other two segments are applied silently.
    EXPECT_EQ(PrintCapture::Lines().size(), 1u);
    EXPECT_EQ(set.Count(), 2u) << "the missing buffer is not made by applying";
}

TEST_F(D3D12ParameterTest, ValuesOutsideTheirBufferAreLeftOut)
{
    parameters.AddConstantBuffer("TestSmall", 32, 0, kConstantBufferOrdinary);
    // Two elements from offset 16 would end at 48, beyond the 32 bytes of the buffer.
    parameters.AddVectorParam("TestFar", 16, 2, kValueTypeFloat, 4, 0, nullptr);
    parameters.AddVectorParam("TestNear", 0, 0, kValueTypeFloat, 4, 0, nullptr);
    parameters.Finalize();
    D3D12ConstantBufferRecord* small = MakeBuffer("TestSmall", 32);
    // The index is looked up by name instead of assuming that the parameters keep the order in
    // which they were added. With two of them, the other one is 1 - far.
    int32_t far = 0;
    const ValueParameterArray& values = parameters.GetConstantBuffers()[0].values;
    for (uint32_t i = 0; i < values.size(); ++i)
        if (values[i].nameId == GetShaderPropertyId("TestFar"))
            far = int32_t(i);
    Stream stream;
    stream.End();
    stream.Record(far, 2, Sequence(8));
    stream.Record(1 - far, 1, {5, 6, 7, 8});
    stream.End();
    stream.NoBindings();
    PrintCapture print;
    Program().ApplyParameters(parameters, stream.bytes.data(), set, nullptr);
    EXPECT_EQ(PrintCapture::Lines().size(), 1u);
    EXPECT_EQ(Read<float>(small, 0), 5.0f) << "the value after it still lands";
    // Nothing from byte 16 on has changed: the array is left out as a whole, even its first
    // element, which would have fitted.
    EXPECT_EQ(WrittenEnd(small, 16), 16u);

    // A record naming no parameter ends the stream.
    Stream bad;
    bad.End();
    // Index 7 does not exist among the two parameters. The size of its values cannot be looked up,
    // so there is no way to step over it and go on.
    bad.Record(7, 1, {1, 2, 3, 4});
    bad.End();
    bad.NoBindings();
    PrintCapture again;
    Program().ApplyParameters(parameters, bad.bytes.data(), set, nullptr);
    EXPECT_EQ(PrintCapture::Lines().size(), 1u);
}

// ---- the constant-buffer set -------------------------------------------------------------------

TEST(D3D12ConstantBufferSet, RecordsByKeyWithTheirFrameState)
{
    // Size in the upper half, name in the lower: 256 and 0x1234 give 0x01001234.
    EXPECT_EQ(D3D12ConstantBufferSet::MakeKey(0x1234, 256), (256u << 16) | 0x1234u);
    D3D12ConstantBufferSet set;
    const uint32_t key = D3D12ConstantBufferSet::MakeKey(5, 64);
    uint8_t initial[64];
    for (int i = 0; i < 64; ++i)
        initial[i] = uint8_t(i);
    uint8_t* data = set.GetOrCreate(key, 64, initial);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
    EXPECT_EQ(std::memcmp(data, initial, 64), 0);
    D3D12ConstantBufferRecord* record = set.Find(key);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->changed);
    EXPECT_EQ(record->gpuAddress, 0u);
    EXPECT_EQ(set.GetOrCreate(key, 64, nullptr), data) << "found again, contents kept";
    EXPECT_EQ(data[63], 63);
    uint8_t* zeroed = set.GetOrCreate(D3D12ConstantBufferSet::MakeKey(6, 32), 32, nullptr);
    EXPECT_EQ(zeroed[31], 0);

    // Both fields are moved away from their starting values, so the checks after ResetForFrame
    // prove that it puts them back.
    record->changed = false;
    record->gpuAddress = 0x1000;
    set.ResetForFrame();
    EXPECT_TRUE(record->changed);
    EXPECT_EQ(record->gpuAddress, 0u);

    D3D12ConstantBufferSet clone;
    clone.CopyFrom(set);
    EXPECT_EQ(clone.Count(), 2u);
    ASSERT_NE(clone.Find(key), nullptr);
    // The clone has storage of its own with equal contents, so later writes to one set do not show
    // in the other.
    EXPECT_NE(clone.Find(key)->data, record->data);
    EXPECT_EQ(std::memcmp(clone.Find(key)->data, initial, 64), 0);

    // Clear must alter this number, which lets a caller that kept the old one notice that its
    // records are gone.
    const uint32_t generation = set.GetGeneration();
    set.Clear();
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_NE(set.GetGeneration(), generation);
}

// ---- vertex declarations -------------------------------------------------------------------

VertexChannelLayout PositionOnly()
{
    // The channel fields are stream, offset, type and dimension. Zeroing the rest leaves the other
    // channels with dimension 0, which means absent.
    VertexChannelLayout layout = {};
    layout.channels[0] = {0, 0, 0, 3};
    return layout;
}

TEST(D3D12VertexDeclarations, EveryChannelKeepsItsElement)
{
    VertexChannelLayout layout = PositionOnly();
    layout.channels[0] = {1, 12, 0, 3};
    D3D12VertexDeclaration declaration(layout);
    const std::vector<D3D12_INPUT_ELEMENT_DESC>& elements = declaration.GetBaseElements();
    ASSERT_EQ(elements.size(), 8u);
    EXPECT_STREQ(elements[0].SemanticName, "POSITION");
    EXPECT_EQ(elements[0].InputSlot, 1u);
    EXPECT_EQ(elements[0].AlignedByteOffset, 12u);
    EXPECT_EQ(elements[0].Format, DXGI_FORMAT(6));
    // Absent channels still get an element, all with one fallback format, and each reads from the
    // slot that equals its own index.
    for (size_t i = 1; i < 8; ++i)
    {
        EXPECT_EQ(elements[i].Format, DXGI_FORMAT(28)) << i;
        EXPECT_EQ(elements[i].AlignedByteOffset, 0u) << i;
        EXPECT_EQ(elements[i].InputSlot, i) << "where the draw binds the channel's default stream";
    }
}

TEST(D3D12VertexDeclarations, ChannelFormats)
{
    struct Case
    {
        uint8_t type, dimension;
        uint32_t format;
    };
    // Format 0 marks combinations that have no format, and just those log a line. Type 2 gives the
    // same format for one component as for four.
    const Case cases[] = {{0, 1, 41}, {0, 2, 16}, {0, 3, 6}, {0, 4, 2}, {1, 2, 34}, {1, 4, 10},
                          {2, 4, 28}, {2, 1, 28}, {3, 4, 31}, {1, 3, 0}, {1, 1, 0}, {7, 2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + "x" + std::to_string(c.dimension));
        VertexChannelLayout layout = PositionOnly();
        // Channel 0 keeps its valid position, so a logged line can only concern the channel set
        // here.
        layout.channels[3] = {0, 24, c.type, c.dimension};
        PrintCapture print;
        D3D12VertexDeclaration declaration(layout);
        EXPECT_EQ(uint32_t(declaration.GetBaseElements()[3].Format), c.format);
        EXPECT_EQ(PrintCapture::Lines().size(), c.format == 0 ? 1u : 0u);
    }
}

TEST(D3D12VertexDeclarations, ExtraStreamVariantsAreMadeOnce)
{
    D3D12VertexDeclaration declaration(PositionOnly());
    const struct
    {
        // Only codes 1, 2 and 4 add elements; 3 and 9 are no valid codes and fall back to the
        // eight base elements.
        uint32_t code;
        uint32_t extra;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 2}, {3, 0}, {9, 0}};
    for (const auto& c : cases)
    {
        const D3D12VertexDeclaration::Layout layout = declaration.GetLayout(c.code);
        EXPECT_EQ(layout.count, 8u + c.extra) << c.code;
        // Asking twice must return the same array, not an equal copy, so the pointer can be kept
        // and compared.
        EXPECT_EQ(declaration.GetLayout(c.code).elements, layout.elements) << c.code;
        EXPECT_EQ(std::memcmp(layout.elements, declaration.GetBaseElements().data(), 8 * sizeof(layout.elements[0])),
                  0);
    }
    // Indices 0 to 7 are the channels, so 8 is the first element that comes from the extra stream.
    EXPECT_STREQ(declaration.GetLayout(1).elements[8].SemanticName, "BLENDINDICES");
    EXPECT_EQ(declaration.GetLayout(1).elements[8].InputSlot, kD3D12SkinSlot);
    // The pipeline key's variants are the same arrays.
    for (uint32_t variant = 0; variant < uint32_t(kD3D12InputLayoutVariants); ++variant)
        EXPECT_EQ(declaration.GetVertexLayout().variants[variant].pInputElementDescs,
                  declaration.GetLayout(variant).elements);
}

TEST(D3D12VertexDeclarations, OnePerChannelLayout)
{
    D3D12VertexDeclarationCache cache;
    VertexChannelLayout other = PositionOnly();
    other.channels[2] = {0, 12, 2, 4};
    D3D12VertexDeclaration* first = cache.Get(PositionOnly());
    // Each call passes a separate temporary, so a match proves that the lookup goes by content and
    // not by address.
    EXPECT_EQ(cache.Get(PositionOnly()), first);
    EXPECT_NE(cache.Get(other), first);
    EXPECT_EQ(cache.Count(), 2u);
    const VertexChannelLayout position = PositionOnly();
    // A comparison of raw bytes works here because the declaration keeps the channel layout
    // exactly as it was passed in.
    EXPECT_EQ(std::memcmp(&first->GetChannels(), &position, sizeof(VertexChannelLayout)), 0);
}

} // namespace
