/*
 * Tests the decoder of compressed SPIR-V and the look-up of shader stages in a program blob.
 * Hand-written byte streams pin down single rules, while shaders run through Encode and back check
 * whole modules. Decode wraps the output in guard words, so each test that uses it also checks for
 * writes past the decoded size. Damaged containers and blob entries that do not fit must be
 * refused within their buffers.
 */
#include "gfx/vulkan/spirv/CompressedSpirv.h"

#include "CompressedSpirvEncoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

using namespace spirv_test;

namespace
{
// The five words that open a SPIR-V module: magic, version 1.0, generator, an id bound of 40 and
// the schema. Expected modules below start with them.
const std::vector<uint32_t> kHeader = {kSpirvMagic, 0x00010000, 0x00080001, 40, 0};

// The decoded size is given by the caller and not derived from the stream, so a test can make the
// two disagree.
std::vector<uint8_t> ContainerWith(const std::vector<uint8_t>& stream, uint32_t decodedSize,
                                   uint32_t version = 0x00010000)
{
    std::vector<uint32_t> header = kHeader;
    header[1] = version;
    std::vector<uint8_t> bytes = ContainerHeader(header, decodedSize);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

// Decodes into an output of exactly the decoded size, followed by guard words
// that must stay untouched.
bool Decode(const std::vector<uint8_t>& container, std::vector<uint32_t>& words)
{
    const uint32_t size = GetCompressedSpirvDecodedSize(container.data(), container.size());
    // Rounded up, because a damaged header can state a size that is no multiple of four.
    const size_t decodedWords = (size + 3) / 4;
    std::vector<uint32_t> output(decodedWords + 4, 0xA5A5A5A5u);
    const bool ok = DecodeCompressedSpirv(container.data(), container.size(), output.data(), size);
    // Starts at the first word not wholly inside the size: for 6 bytes, word 1 must stay untouched
    // as well.
    for (size_t i = size / 4; i < output.size(); ++i)
        EXPECT_EQ(output[i], 0xA5A5A5A5u) << "a word past the decoded size was written";
    output.resize(size / 4);
    words = output;
    return ok;
}

const char* const kShaders[] = {"passthrough.vert", "color.frag", "uniform.frag", "swizzle.frag"};

// Gives an empty vector when the file cannot be read, so callers that need a module have to check
// its size.
std::vector<uint32_t> LoadShader(const char* name)
{
    return ReadSpirvFile((std::string(GANNET_VULKAN_TEST_SHADER_DIR) + "/" + name + ".spv").c_str());
}
} // namespace

TEST(CompressedSpirvTest, OpcodeTableIsTheProjectsCopyOfThePublishedTable)
{
    std::ifstream file(GANNET_SPIRV_OPCODE_TABLE);
    ASSERT_TRUE(file.good());
    std::string line;
    int rows = 0;
    while (std::getline(file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int opcode, result, type, delta, rest;
        fields >> opcode >> result >> type >> delta >> rest;
        // An assertion, since the number indexes the table on the next line. It also requires the
        // rows to run from 0 without gaps or repeats.
        ASSERT_EQ(opcode, rows);
        const CompressedSpirvOpcode& row = kCompressedSpirvOpcodes[opcode];
        EXPECT_EQ(row.hasResult, result) << opcode;
        EXPECT_EQ(row.hasType, type) << opcode;
        EXPECT_EQ(row.deltaCount, delta) << opcode;
        EXPECT_EQ(row.varintRest, rest) << opcode;
        ++rows;
    }
    // Opcodes 0 to 330, one row each.
    EXPECT_EQ(rows, 331);
}

TEST(CompressedSpirvTest, VarintsZigzagAndRemapping)
{
    // The first byte stands alone. The next three give 0x65 + (0x0E << 7) + (0x26 << 14) = 624485,
    // and the last two announce a byte that never comes.
    const uint8_t bytes[] = {0x7F, 0xE5, 0x8E, 0x26, 0x80, 0x80};
    const uint8_t* at = bytes;
    EXPECT_EQ(ReadSpirvVarint(at, bytes + 6), 0x7Fu);
    EXPECT_EQ(ReadSpirvVarint(at, bytes + 6), 624485u);
    // Cut off by the end: what was read so far, and then 0 at the end.
    EXPECT_EQ(ReadSpirvVarint(at, bytes + 6), 0u);
    EXPECT_EQ(at, bytes + 6);
    EXPECT_EQ(ReadSpirvVarint(at, bytes + 6), 0u);
    const uint8_t cut[] = {0x81, 0x81};
    at = cut;
    // Both bytes ask for more, but their bits are kept: 1 + (1 << 7) is 0x81.
    EXPECT_EQ(ReadSpirvVarint(at, cut + 2), 0x81u);

    EXPECT_EQ(DecodeZigzag(1), -1);
    EXPECT_EQ(DecodeZigzag(3), -2);
    EXPECT_EQ(DecodeZigzag(2), 1);
    EXPECT_EQ(DecodeZigzag(0), 0);
    // The mapping is its own inverse, which lets the encoder and the decoder share one function.
    for (uint32_t value : {0u, 71u, 4u, 79u, 13u, 15u, 127u, 248u, 8u, 500u})
        EXPECT_EQ(RemapCompressedOpcode(RemapCompressedOpcode(value)), value);
    EXPECT_EQ(RemapCompressedOpcode(0), 71u);
    EXPECT_EQ(RemapCompressedOpcode(13), 13u);
}

// Twenty bytes are the five header words, which come from the container's header alone. A size of
// 24 promises a sixth word that the empty stream cannot supply.
TEST(CompressedSpirvTest, HeaderOnlyContainerSucceedsOnlyWithDecodedSize20)
{
    std::vector<uint32_t> words;
    EXPECT_TRUE(Decode(ContainerWith({}, 20), words));
    EXPECT_EQ(words, kHeader);
    EXPECT_FALSE(Decode(ContainerWith({}, 24), words));
}

TEST(CompressedSpirvTest, DataThatIsNotAContainerIsPassedOnAsPlainSpirv)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> wrongMagic = ContainerWith({}, 20);
    wrongMagic[0] = 0x4D;
    std::vector<uint8_t> shortOne = ContainerWith({}, 20);
    // One byte short of the 24-byte header.
    shortOne.resize(23);
    const Case cases[] = {{"version", ContainerWith({}, 20, 0x00010200)},
                          {"magic", wrongMagic},
                          {"under 24 bytes", shortOne},
                          {"decoded size 0", ContainerWith({0x01, 0x02}, 0)}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetCompressedSpirvDecodedSize(c.bytes.data(), c.bytes.size()), 0u) << c.what;
        std::vector<uint8_t> blob(kProgramBlobHeaderSize, 0);
        const uint32_t offset = kProgramBlobHeaderSize, size = uint32_t(c.bytes.size());
        // Stage 1 has its offset at byte 12 and its size at byte 16, since each stage entry takes
        // 8 bytes after the first 4.
        std::memcpy(&blob[12], &offset, 4);
        std::memcpy(&blob[16], &size, 4);
        blob.insert(blob.end(), c.bytes.begin(), c.bytes.end());
        SpirvScratch scratch(MemoryCategory(1));
        const ProgramStageCode code = GetProgramStageSpirv(blob.data(), blob.size(), 1, scratch);
        EXPECT_EQ(code.status, ProgramStageStatus::Plain) << c.what;
        // Plain code is handed out as a pointer into the blob itself, so the blob has to outlive
        // its use.
        EXPECT_EQ(code.data, blob.data() + offset) << c.what;
        EXPECT_EQ(code.size, size) << c.what;
        uint32_t out[8];
        // The decoder must refuse such data on its own too, even when the caller did not ask for
        // the decoded size first.
        EXPECT_FALSE(DecodeCompressedSpirv(c.bytes.data(), c.bytes.size(), out, sizeof(out))) << c.what;
    }
}

TEST(CompressedSpirvTest, SingleInstructionRules)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> stream;
        std::vector<uint32_t> expected;
    };
    // Streams are written by hand, so a mistake shared by encoder and decoder would still show. In
    // the compact case 0x4D holds opcode 13 and length 4, which makes 4 + 4 + 1 = 9 words. Result
    // 0x0A is zigzag for 5, the deltas 1 and 2 give 4 and 3, and 0x1B unpacks to 0, 1, 2, 3.
    const Case cases[] = {
        // Opcode bits 0: OpDecorate, stored length 0 -> 3 words; the target is
        // a delta from the last decoration id, the decoration a varint.
        {"decorate", {0x00, 0x05, 0x21}, {(3u << 16) | 71, 5, 0x21}},
        // OpLoad (stored 1) with length 0 -> 4 words: type, result (zigzag 8 ->
        // 4), pointer as a delta below the result.
        {"load", {0x01, 0x07, 0x08, 0x01}, {(4u << 16) | 61, 7, 4, 3}},
        // Negative result delta: zigzag 1 is -1 from the last result 0.
        {"negative result", {0x01, 0x07, 0x01, 0x00}, {(4u << 16) | 61, 7, 0xFFFFFFFFu, 0xFFFFFFFFu}},
        // OpAccessChain (stored 3) adds 3 as well; its base is a plain varint.
        {"access chain", {0x03, 0x02, 0x0A, 0x01}, {(4u << 16) | 65, 2, 5, 1}},
        // OpVectorShuffle (stored 4) adds 4: length 0 -> 5 words.
        {"shuffle", {0x04, 0x02, 0x0A, 0x01, 0x02}, {(5u << 16) | 79, 2, 5, 4, 3}},
        // Compact shuffle with N = 9: four components from one byte.
        {"compact N=9", {0x4D, 0x02, 0x0A, 0x01, 0x02, 0x1B}, {(9u << 16) | 79, 2, 5, 4, 3, 0, 1, 2, 3}},
        // Opcodes above 330 keep all their operands as raw words.
        {"opcode 400", {0x90, 0x32, 0x78, 0x56, 0x34, 0x12}, {(2u << 16) | 400, 0x12345678}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> expected = kHeader;
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        std::vector<uint32_t> words;
        // The decoded size covers header and instruction together: a 4-word load makes (5 + 4) * 4
        // = 36 bytes.
        EXPECT_TRUE(Decode(ContainerWith(c.stream, uint32_t(expected.size() * 4)), words)) << c.what;
        EXPECT_EQ(words, expected) << c.what;
    }
    // N = 10 is an ordinary shuffle: five raw-or-varint literals follow.
    std::vector<uint32_t> module = kHeader;
    // Five components do not fit the single byte of the compact form, although each index but the
    // last would.
    module.insert(module.end(), {(10u << 16) | 79, 2, 5, 4, 3, 0, 1, 2, 3, 7});
    std::vector<uint32_t> words;
    EXPECT_TRUE(Decode(Encode(module), words));
    EXPECT_EQ(words, module);
}

TEST(CompressedSpirvTest, TestShadersRoundTripWordForWord)
{
    for (const char* name : kShaders)
    {
        const std::vector<uint32_t> module = LoadShader(name);
        // More than the five header words, so an unreadable file fails here instead of passing as
        // an empty round trip.
        ASSERT_GT(module.size(), 5u) << name;
        const std::vector<uint8_t> container = Encode(module);
        EXPECT_LT(container.size(), module.size() * 4) << name;
        std::vector<uint32_t> words;
        EXPECT_TRUE(Decode(container, words)) << name;
        EXPECT_EQ(words, module) << name;
    }
}

// Each stream breaks one rule, and the sizes are chosen so that nothing else is wrong. For the cut
// raw word, 28 bytes are the header and the two words the instruction would need.
TEST(CompressedSpirvTest, MalformedStreamsFailInsideTheirBuffers)
{
    std::vector<uint32_t> words;
    // A raw word cut off, a compact-shuffle byte missing, a stream longer than
    // its decoded size, and a decoded size that is not reached.
    EXPECT_FALSE(Decode(ContainerWith({0x90, 0x32, 0x78, 0x56}, 28), words));
    // 56 bytes are 5 header words and 9 shuffle words, so only the component byte is lacking.
    EXPECT_FALSE(Decode(ContainerWith({0x4D, 0x02, 0x0A, 0x01, 0x02}, 56), words));
    // The instruction needs 28 bytes in all. A size of 24 has room for one word of it, and 40
    // would still be waiting for three more.
    EXPECT_FALSE(Decode(ContainerWith({0x90, 0x32, 0x78, 0x56, 0x34, 0x12}, 24), words));
    EXPECT_FALSE(Decode(ContainerWith({0x90, 0x32, 0x78, 0x56, 0x34, 0x12}, 40), words));
    // An output smaller than the decoded size is refused outright.
    const std::vector<uint8_t> container = ContainerWith({}, 20);
    uint32_t small[4];
    EXPECT_FALSE(DecodeCompressedSpirv(container.data(), container.size(), small, sizeof(small)));
    EXPECT_FALSE(DecodeCompressedSpirv(container.data(), container.size(), nullptr, 64));

    // Random damage to real containers: the guard words and the address
    // sanitizer see any access outside the buffers.
    std::mt19937 random(236);
    const std::vector<uint8_t> real = Encode(LoadShader("swizzle.frag"));
    for (int round = 0; round < 400; ++round)
    {
        std::vector<uint8_t> damaged = real;
        // Overwrites one to four bytes behind the header, leaving the header intact so that
        // decoding still starts.
        for (int flips = 1 + int(random() % 4); flips > 0; --flips)
            damaged[kCompressedSpirvHeaderSize + random() % (damaged.size() - kCompressedSpirvHeaderSize)] =
                uint8_t(random());
        // Every third round also cuts the stream, possibly down to the bare header.
        if (round % 3 == 0)
            damaged.resize(kCompressedSpirvHeaderSize + random() % (damaged.size() - kCompressedSpirvHeaderSize));
        if (round % 5 == 0)
        {
            // Byte 20 is the decoded size, the last word of the header. Values below 4096 need not
            // be multiples of four, which is what the rounding in Decode is for.
            const uint32_t size = uint32_t(random() % 4096);
            std::memcpy(&damaged[20], &size, 4);
        }
        // The result is ignored because some damage still decodes. What counts is that the guard
        // words hold.
        Decode(damaged, words);
    }
}

TEST(CompressedSpirvTest, ProgramBlobStagesAreCheckedAgainstTheBlob)
{
    const std::vector<uint32_t> module = LoadShader("color.frag");
    const std::vector<uint8_t> container = Encode(module);
    std::vector<uint8_t> blob(kProgramBlobHeaderSize, 0);
    // Refers to the blob by reference and indexes it anew on each call, so it stays usable after
    // the blob has grown.
    auto place = [&](int stage, uint32_t offset, uint32_t size) {
        std::memcpy(&blob[4 + 8 * stage], &offset, 4);
        std::memcpy(&blob[8 + 8 * stage], &size, 4);
    };
    place(0, kProgramBlobHeaderSize, uint32_t(container.size()));
    blob.insert(blob.end(), container.begin(), container.end());
    place(1, uint32_t(blob.size()) - 8, 64);               // runs past the end
    // Added in 32 bits, 0xFFFFFFF0 + 0x20 gives 0x10, which would look like an end inside the
    // blob.
    place(2, 0xFFFFFFF0u, 0x20);                           // wraps in 32 bits
    place(3, kProgramBlobHeaderSize, 0);                   // absent
    SpirvScratch scratch(MemoryCategory(1));
    const ProgramStageCode vertex = GetProgramStageSpirv(blob.data(), blob.size(), 0, scratch);
    ASSERT_EQ(vertex.status, ProgramStageStatus::Decoded);
    // The size is asserted first because the comparison below reads that many bytes from the
    // module.
    ASSERT_EQ(vertex.size, module.size() * 4);
    EXPECT_EQ(std::memcmp(vertex.data, module.data(), vertex.size), 0);
    EXPECT_EQ(GetProgramStageSpirv(blob.data(), blob.size(), 1, scratch).status, ProgramStageStatus::Invalid);
    EXPECT_EQ(GetProgramStageSpirv(blob.data(), blob.size(), 2, scratch).status, ProgramStageStatus::Invalid);
    EXPECT_EQ(GetProgramStageSpirv(blob.data(), blob.size(), 3, scratch).status, ProgramStageStatus::Absent);
    // A blob cut to 43 bytes counts as having no stage, even though its entry for stage 0 is
    // filled in.
    EXPECT_EQ(GetProgramStageSpirv(blob.data(), 43, 0, scratch).status, ProgramStageStatus::Absent);

    // A container that does not decode is not handed on as partial words.
    std::vector<uint8_t> broken = blob;
    // Drops the last three bytes of the container. The entry is shortened to match, so it passes
    // the range check and the failure has to come from decoding.
    broken.resize(kProgramBlobHeaderSize + container.size() - 3);
    place(0, kProgramBlobHeaderSize, uint32_t(container.size() - 3));
    // The copy was made before place changed the entry, and place writes only to blob, so the
    // header has to be carried over.
    std::memcpy(broken.data(), blob.data(), kProgramBlobHeaderSize);
    EXPECT_EQ(GetProgramStageSpirv(broken.data(), broken.size(), 0, scratch).status, ProgramStageStatus::Invalid);
}
