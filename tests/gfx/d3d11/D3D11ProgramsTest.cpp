/*
 * Checks the way from program data to a shader object: choosing a level from kind and feature
 * level, removing the header, patching level-9 token streams and creating the shader for its
 * stage. The early tests call the preparation and the strip function directly on byte arrays, and
 * the later ones build whole programs through the device or the constructor. Calls and created
 * bytecode are read back from the fake runtime, and failures are told apart by the program's level
 * and its log records. Tests that depend on a feature level set it in the caps first.
 */
#include "D3D11ProgramFixture.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d11/D3D11Programs.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{

constexpr const char kPixelProgram[] = "ps_5_0\noutput o0 SV_Target0\nmov o0, l(1, 0, 0, 1)\nret\n";

uint32_t Word(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

bool ChecksumHolds(const std::vector<uint8_t>& container)
{
    uint8_t digest[16];
    // The digest fills bytes 4 to 19, after the tag, and covers everything from byte 20 on. The
    // container must have at least 20 bytes, or the unsigned length would wrap around.
    ComputeDxbcChecksum(container.data() + 20, container.size() - 20, digest);
    return std::memcmp(digest, container.data() + 4, 16) == 0;
}

// The same pixel bytecode serves every kind, so the result can depend only on the kind and the
// caps.
TEST_F(D3D11ProgramTest, LevelsByKindAndFeatureLevel)
{
    const std::vector<uint8_t> data = MakeProgramData(AssembleProgram(kPixelProgram));
    struct Case
    {
        int32_t kind;
        int32_t featureLevel;
        int32_t level;
        bool logged;
    };
    // Kinds 15, 17 and 19 give level 4, kinds 16, 18 and 20 to 22 give 7, and 13 and 14 give 1.
    // The last row holds the mismatches: 19 at feature level 2, 13 at feature level 5 and the
    // unlisted kind 23 fall back to 1 with one log record.
    const Case cases[] = {
        {15, 5, 4, false}, {17, 3, 4, false}, {19, 6, 4, false}, {16, 5, 7, false}, {18, 5, 7, false},
        {20, 3, 7, false}, {21, 5, 7, false}, {22, 6, 7, false}, {13, 0, 1, false}, {14, 2, 1, false},
        {19, 2, 1, true},  {13, 5, 1, true},  {23, 5, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at level " << c.featureLevel);
        GetGraphicsCaps().direct3D11.featureLevelIndex = c.featureLevel;
        GetGraphicsCaps().direct3D11.lowLevelRendererFlag = false;
        LogCapture log;
        DynamicArray<uint8_t> bytecode(MemoryCategory::Temporary);
        EXPECT_EQ(PrepareD3D11ShaderBytecode(c.kind, data.data(), data.size(), bytecode), c.level);
        EXPECT_EQ(LogCapture::Records().size(), c.logged ? 1u : 0u);
        // The bytecode is copied out even in the logged cases; 6 is the version byte plus the five
        // counts.
        EXPECT_EQ(bytecode.size(), data.size() - 6);
    }
}

TEST_F(D3D11ProgramTest, BytecodeStartsAfterTheHeaderAndShortDataIsRefused)
{
    const std::vector<uint8_t> container = AssembleProgram(kPixelProgram);
    // Version 0 has a 1-byte header, 1 and 7 the 6-byte one; all three must yield the same
    // container.
    for (uint8_t version : {0, 1, 7})
    {
        SCOPED_TRACE(int(version));
        const std::vector<uint8_t> data = MakeProgramData(container, version);
        DynamicArray<uint8_t> bytecode(MemoryCategory::Temporary);
        EXPECT_EQ(PrepareD3D11ShaderBytecode(17, data.data(), data.size(), bytecode), 4);
        EXPECT_EQ(std::vector<uint8_t>(bytecode.begin(), bytecode.end()), container);
    }
    // Both arrays are a complete header with no bytecode behind it. The third entry below passes a
    // valid pointer with size 0.
    const uint8_t headerOnly[6] = {1, 0, 0, 0, 0, 0};
    const uint8_t versionOnly[1] = {0};
    for (const auto& [bytes, size] : {std::pair<const uint8_t*, size_t>{headerOnly, 6},
                                      std::pair<const uint8_t*, size_t>{versionOnly, 1},
                                      std::pair<const uint8_t*, size_t>{headerOnly, 0}})
    {
        SCOPED_TRACE(size);
        LogCapture log;
        DynamicArray<uint8_t> bytecode(MemoryCategory::Temporary);
        EXPECT_EQ(PrepareD3D11ShaderBytecode(17, bytes, size, bytecode), kD3D11ProgramRejected);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
}

// The level-9 chunk: three words, then the offset (from the chunk's data
// start + 4) of the token stream, then the tokens.
std::vector<uint8_t> Level9Container(std::initializer_list<uint32_t> tokens, uint32_t streamOffset = 12)
{
    // With the default offset of 12 the stream starts at 4 + 12 = 16, right behind these four
    // words.
    std::vector<uint8_t> data = Words({0x11111111, 0x22222222, 0x33333333, streamOffset});
    const std::vector<uint8_t> tokenBytes = Words(tokens);
    data.insert(data.end(), tokenBytes.begin(), tokenBytes.end());
    // The level-9 chunk comes second, so it has to be found by its tag, and its tokens are the
    // last bytes of the container.
    return MakeContainer({MakeChunk("SHDR", Words({0x40, 2})), MakeChunk("Aon9", data)});
}

// The bit that the strip clears in destination tokens.
constexpr uint32_t kBit21 = 0x200000;

std::vector<uint8_t> TruncatedLevel9Container()
{
    // The stream is one complete four-token instruction followed by only two bytes of a next
    // token.
    std::vector<uint8_t> data = Words({1, 2, 3, 12, 0x03000005, kBit21, 0, 0});
    data.insert(data.end(), {0x05, 0x00});
    return MakeContainer({MakeChunk("Aon9", data)});
}

TEST_F(D3D11ProgramTest, StripClearsPartialPrecisionOfDestinationsAndResigns)
{
    // mul (opcode 5, three more tokens), texld-like 31 with two more, an
    // untouched opcode (26), an instruction with one more token, the end.
    std::vector<uint8_t> container = Level9Container({
        0x03000005, 0x800F0000 | kBit21, 0x80E40001 | kBit21, 0x80E40002,
        0x0200001F, 0x80000000 | kBit21, 0x900F0000 | kBit21,
        0x0200001A, 0x800F0003 | kBit21, 0x80E40004,
        0x01000002, 0x800F0005 | kBit21,
        0x0000FFFF,
    });
    // The 13 tokens end the container, so they start 52 bytes before its end.
    const size_t tokens = container.size() - 13 * 4;
    DynamicArray<uint8_t> bytecode(MemoryCategory::Temporary);
    bytecode.ResizeUninitialized(uint32_t(container.size()));
    std::memcpy(bytecode.data(), container.data(), container.size());
    EXPECT_TRUE(StripLevel9PartialPrecision(bytecode));
    const std::vector<uint8_t> after(bytecode.begin(), bytecode.end());
    // The bit goes from the first token after opcode 5 but from the second after opcode 31. Source
    // tokens, opcode 26 and the instruction with a single extra token keep it.
    const uint32_t expected[13] = {
        0x03000005, 0x800F0000, 0x80E40001 | kBit21, 0x80E40002,
        0x0200001F, 0x80000000 | kBit21, 0x900F0000,
        0x0200001A, 0x800F0003 | kBit21, 0x80E40004,
        0x01000002, 0x800F0005 | kBit21,
        0x0000FFFF,
    };
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(Word(after.data() + tokens + 4 * i), expected[i]) << "token " << i;
    EXPECT_TRUE(ChecksumHolds(after));
    // A digest that holds and differs from the old one shows that it was computed again after the
    // change.
    EXPECT_NE(std::memcmp(after.data() + 4, container.data() + 4, 16), 0);
}

// In each case the bytes must come back identical, digest included, whatever the return value is.
TEST_F(D3D11ProgramTest, StripLeavesOtherContainersAlone)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> container;
        bool result;
    };
    const Case cases[] = {
        {"no level-9 chunk", MakeContainer({MakeChunk("SHDR", Words({0x40, 2, 0x03000005, kBit21}))}), false},
        {"chunk too small", MakeContainer({MakeChunk("Aon9", Words({1, 2, 3}))}), false},
        {"stream at the chunk end", Level9Container({0x03000005, kBit21, 0, 0}, 28), true},
        // Damaged streams: the walk stops before anything is written.
        {"destination past the end", Level9Container({0x03000005, kBit21, 0, 0, 0x02000007}), false},
        {"token cut short", TruncatedLevel9Container(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DynamicArray<uint8_t> bytecode(MemoryCategory::Temporary);
        bytecode.ResizeUninitialized(uint32_t(c.container.size()));
        std::memcpy(bytecode.data(), c.container.data(), c.container.size());
        EXPECT_EQ(StripLevel9PartialPrecision(bytecode), c.result);
        EXPECT_EQ(std::vector<uint8_t>(bytecode.begin(), bytecode.end()), c.container);
    }
}

// Prepares the same program with the renderer flag off and on; the bit may disappear only when it
// is on.
TEST_F(D3D11ProgramTest, Level9PixelProgramsArePatchedOnlyWhereTheAdapterNeedsIt)
{
    const std::vector<uint8_t> container = Level9Container({0x03000005, 0x800F0000 | kBit21, 0, 0, 0x0000FFFF});
    const std::vector<uint8_t> data = MakeProgramData(container);
    GetGraphicsCaps().direct3D11.featureLevelIndex = 1;
    for (bool flag : {false, true})
    {
        SCOPED_TRACE(flag);
        GetGraphicsCaps().direct3D11.lowLevelRendererFlag = flag;
        DynamicArray<uint8_t> bytecode(MemoryCategory::Temporary);
        EXPECT_EQ(PrepareD3D11ShaderBytecode(14, data.data(), data.size(), bytecode), 1);
        // The destination is the second of five tokens, four tokens or 16 bytes before the end.
        const uint32_t destination = Word(bytecode.data() + bytecode.size() - 16);
        EXPECT_EQ((destination & kBit21) != 0, !flag);
    }
}

// Creates one program per stage through the device and checks the factory call, the bytecode
// passed on, the debug name and the release.
TEST_F(D3D11ProgramTest, EachStageMakesItsShaderThroughTheProgramFactory)
{
    const std::vector<uint8_t> vertex = MakeProgramData(AssembleProgram(kPositionColorVertexProgram));
    const std::vector<uint8_t> pixel = MakeProgramData(AssembleProgram(kPixelProgram));
    // Geometry, hull and domain programs: containers of a token chunk.
    const std::vector<uint8_t> other =
        MakeProgramData(MakeContainer({MakeChunk("SHEX", Words({0x00020050, 3, 0x0100003E}))}));
    struct Case
    {
        int32_t kind;
        const std::vector<uint8_t>* data;
        const char* call;
        int32_t stage;
    };
    const Case cases[] = {
        {16, &vertex, "CreateVertexShader", kProgramStageVertex},
        {18, &pixel, "CreatePixelShader", kProgramStageFragment},
        {20, &other, "CreateGeometryShader", kProgramStageGeometry},
        {21, &other, "CreateHullShader", kProgramStageHull},
        {22, &other, "CreateDomainShader", kProgramStageDomain},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        Mark();
        DeviceProgram* made = device->CreateGpuProgram(c.kind, c.data->data(), int32_t(c.data->size()));
        ASSERT_NE(made, nullptr);
        auto* program = static_cast<D3D11GpuProgram*>(made);
        EXPECT_EQ(program->stage, c.stage);
        EXPECT_EQ(program->shaderLevel, 7);
        EXPECT_FALSE(program->Failed());
        ASSERT_NE(program->GetShader(), nullptr);
        const std::vector<std::string> sent = Sent();
        // The logged call carries the bytecode length, which is the data size without the 6-byte
        // header.
        EXPECT_NE(std::find(sent.begin(), sent.end(),
                            "device." + std::string(c.call) + "(" + std::to_string(c.data->size() - 6) + ")"),
                  sent.end());
        std::vector<uint8_t> created;
        ASSERT_TRUE(FakeD3D11GetShaderBytecode(program->GetShader(), created));
        EXPECT_EQ(created, std::vector<uint8_t>(c.data->begin() + 6, c.data->end()));
        EXPECT_FALSE(FakeD3D11DebugName(program->GetShader()).empty());
        // The pointer is taken before the program is deleted and afterwards serves only to look up
        // the count. Zero means that the program held the last reference.
        const void* shader = program->GetShader();
        device->DeleteGpuProgram(made);
        EXPECT_EQ(FakeD3D11RefCount(shader), 0);
    }
}

// A program that cannot be made is still an object, with a failed state and no shader. Its level
// tells whether the data was refused or the creation failed.
TEST_F(D3D11ProgramTest, RefusedDataAndFailedCreationLeaveAFailedProgram)
{
    const std::vector<uint8_t> pixel = MakeProgramData(AssembleProgram(kPixelProgram));
    const uint8_t headerOnly[6] = {1, 0, 0, 0, 0, 0};
    {
        LogCapture log;
        auto program = std::make_unique<D3D11GpuProgram>(kProgramStageFragment, 18, headerOnly, 6);
        EXPECT_TRUE(program->Failed());
        EXPECT_EQ(program->shaderLevel, kD3D11ProgramRejected);
        EXPECT_EQ(program->GetShader(), nullptr);
        // The refusal of the data logs first, then the program adds its own record with the size.
        ASSERT_EQ(LogCapture::Records().size(), 2u);
        EXPECT_NE(LogCapture::Records()[1].message.find("6 bytes"), std::string::npos);
    }
    {
        FakeD3D11GetScript().failingCalls.insert("CreatePixelShader");
        LogCapture log;
        auto program = std::make_unique<D3D11GpuProgram>(kProgramStageFragment, 18, pixel.data(), pixel.size());
        EXPECT_TRUE(program->Failed());
        // The data was prepared normally, so the level stays 7 although no shader exists.
        EXPECT_EQ(program->shaderLevel, 7);
        EXPECT_EQ(program->GetShader(), nullptr);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find("0x8007000e"), std::string::npos);
    }
    {
        // A container whose checksum is wrong is refused by the runtime.
        std::vector<uint8_t> damaged = pixel;
        // Skipping the 6 header bytes and the 4-byte tag reaches the first byte of the digest.
        damaged[6 + 4] ^= 1;
        LogCapture log;
        auto program = std::make_unique<D3D11GpuProgram>(kProgramStageFragment, 18, damaged.data(), damaged.size());
        EXPECT_TRUE(program->Failed());
    }
}

// Falling back to level 1 is not a rejection: the mismatch is logged once and the shader is still
// created for the geometry stage.
TEST_F(D3D11ProgramTest, AGeometryProgramOnALevel9DeviceIsLoggedAndStillCreated)
{
    GetGraphicsCaps().direct3D11.featureLevelIndex = 2;
    const std::vector<uint8_t> data =
        MakeProgramData(MakeContainer({MakeChunk("SHEX", Words({0x00020050, 3, 0x0100003E}))}));
    LogCapture log;
    D3D11GpuProgram program(kProgramStageGeometry, 19, data.data(), data.size());
    EXPECT_EQ(program.shaderLevel, 1);
    EXPECT_FALSE(program.Failed());
    EXPECT_NE(program.GetShader(), nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

} // namespace
