/*
 * Builds texture streams with a test writer, sometimes damages them, and compares what the decoder
 * returns with the blocks the writer meant. The symbol model test instead feeds hand-written code
 * lengths and bits straight to the model functions. Whole streams go through Decompress, which
 * wraps DecompressTextureStream, while single levels go through open, unpack and close calls on a
 * decoder. A failed whole decode is told by its null result and by the logged line: 24 for the
 * header, 69 for models and palettes, 59 for levels. Log records and the decoder's memory callback
 * are shared state, so tests set them up before decoding.
 */
#include "images/CompressedTextureStream.h"

#include "support/LogCapture.h"
#include "TextureStreamWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using stream_writer::Content;
using stream_writer::RandomContent;

// A record counts only if its mode is 1 as well as its line matching. The records are read through
// the class rather than an object, so each caller creates a LogCapture before it runs the decode.
bool Logged(int line)
{
    for (const LogCapture::Record& r : LogCapture::Records())
        if (r.line == line && r.mode == 1)
            return true;
    return false;
}

// Copy of a decode's outcome that outlives the decoder's own buffer. ok separates a null result
// from a decode, and format holds whatever the call left in its format argument.
struct Decoded
{
    std::vector<uint8_t> bytes;
    bool ok = false;
    TextureFormat format = 0;
};

Decoded Decompress(const std::vector<uint8_t>& stream, int32_t mips, int32_t width, int32_t height, int32_t faces,
                   TextureFormat format = kTexFormatTranscodedRGB)
{
    Decoded result;
    // Goes in as the stream length and comes back as the decoded length, which is why the copy
    // below can end at data + size. A 1 x 1 BC1 stream, for example, comes back as 8.
    uint32_t size = uint32_t(stream.size());
    result.format = format;
    void* data = DecompressTextureStream(stream.data(), size, result.format, mips, width, height, faces,
                                         MemoryCategory::Default);
    if (data)
    {
        result.ok = true;
        result.bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        // Freed under the category it was requested with, and only after the bytes have been
        // copied out.
        FreeTagged(data, MemoryCategory::Default);
    }
    return result;
}

struct RoundTripCase
{
    uint32_t format, width, height, levels, faces, palette;
    TextureFormat output;
};

class StreamRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

// Every block of every face and level comes back as the writer meant it, in a chain of
// the output format: odd sizes (the right and bottom blocks of the last chunks are
// skipped), one-block levels, six faces, and palettes large enough for table look-ups
// and long codes.
TEST_P(StreamRoundTrip, DecodesEveryBlock)
{
    const RoundTripCase& c = GetParam();
    // The last argument is computed from the case, so a run can be repeated: 16 wide with palette
    // 8 gives 16 x 31 + 8 = 504.
    const Content content = RandomContent(c.width, c.height, c.levels, c.faces, c.format, c.palette, c.width * 31 + c.palette);
    const std::vector<uint8_t> stream = stream_writer::Write(content);
    LogCapture log;
    // The BC1 cases ask for the RGBA format too. The format that comes back follows the stream, 0
    // giving BC1 and 2 giving BC3, not the request.
    const Decoded decoded = Decompress(stream, int32_t(c.levels), int32_t(c.width), int32_t(c.height),
                                       int32_t(c.faces), kTexFormatTranscodedRGBA);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.format, c.output);
    const std::vector<uint8_t> expected = stream_writer::Expected(content);
    // For the 8 x 8 BC1 case the levels take 4 + 1 + 1 + 1 blocks of 8 bytes, 56 per face and 336
    // for six faces.
    EXPECT_EQ(decoded.bytes.size(), size_t(c.faces) * size_t(CalculateFullMipChainByteSize(int32_t(c.width), int32_t(c.height), c.output)));
    EXPECT_EQ(decoded.bytes, expected);
    EXPECT_TRUE(LogCapture::Records().empty());
}

// The level count of a case has to be the full chain down to 1 x 1, because the size check above
// compares with a full chain. 20 x 12 shrinks through widths 20, 10, 5, 2, 1, hence 5 levels.
INSTANTIATE_TEST_SUITE_P(Streams, StreamRoundTrip,
                         ::testing::Values(RoundTripCase{0, 16, 16, 5, 1, 8, kTexFormatBC1},
                                           RoundTripCase{0, 9, 5, 4, 1, 5, kTexFormatBC1},
                                           RoundTripCase{0, 1, 1, 1, 1, 1, kTexFormatBC1},
                                           RoundTripCase{0, 8, 8, 4, 6, 3, kTexFormatBC1},
                                           RoundTripCase{2, 32, 8, 6, 1, 20, kTexFormatBC3},
                                           RoundTripCase{2, 64, 64, 7, 1, 300, kTexFormatBC3},
                                           RoundTripCase{2, 20, 12, 5, 6, 40, kTexFormatBC3}));

// Formats without an output texture format of their own are unpacked level by level; a
// wider row pitch leaves its padding alone, and a level writes its block columns only.
TEST(CompressedTextureStream, UnpacksAlphaFormatsAtAPitch)
{
    for (uint32_t format : {7u, 9u, 0u})
        for (uint32_t width : {5u, 9u})
        {
            SCOPED_TRACE(testing::Message() << "format " << format << " width " << width);
            const Content content = RandomContent(width, 7, 1, 1, format, 6, format + width);
            const std::vector<uint8_t> stream = stream_writer::Write(content);
            StreamDecoder* decoder = OpenStreamDecoder(stream.data(), uint32_t(stream.size()));
            ASSERT_NE(decoder, nullptr);
            const uint32_t blockBytes = stream_writer::BlockBytes(format);
            // Partial blocks count as whole ones: widths 5 and 9 give 2 and 3 columns, and the
            // height of 7 gives (7 + 3) / 4 = 2 rows.
            const uint32_t blocksX = (width + 3) / 4, blocksY = 2;
            const uint32_t pitch = blocksX * blockBytes + 8;
            // Format 0 at width 9 has 24 bytes of blocks in a pitch of 32, so bytes 24 to 31 and
            // 56 to 63 are padding and 64 to 79 a tail past the last row. The 0xA5 fill reveals a
            // stray write in either.
            std::vector<uint8_t> out(pitch * blocksY + 16, 0xA5);
            void* faces[1] = {out.data()};
            // One byte short of pitch times rows is refused, even though that byte is only padding
            // of the last row. The next call uses the same decoder, so a refusal must leave it
            // usable.
            EXPECT_FALSE(UnpackStreamLevel(decoder, faces, pitch * blocksY - 1, pitch, 0));
            ASSERT_TRUE(UnpackStreamLevel(decoder, faces, pitch * blocksY, pitch, 0));
            const std::vector<uint8_t> expected = stream_writer::ExpectedLevel(content, 0, 0);
            for (uint32_t y = 0; y < blocksY; ++y)
            {
                const uint8_t* row = out.data() + y * pitch;
                // The writer's expected level is tightly packed, so its rows step by the block
                // bytes alone while the output steps by the pitch.
                EXPECT_EQ(std::vector<uint8_t>(row, row + blocksX * blockBytes),
                          std::vector<uint8_t>(expected.begin() + y * blocksX * blockBytes,
                                               expected.begin() + (y + 1) * blocksX * blockBytes));
                for (uint32_t i = blocksX * blockBytes; i < pitch; ++i)
                    EXPECT_EQ(row[i], 0xA5);
            }
            for (size_t i = pitch * blocksY; i < out.size(); ++i)
                EXPECT_EQ(out[i], 0xA5);
            // The huge size rules out a short buffer as the cause, leaving the level index.
            EXPECT_FALSE(UnpackStreamLevel(decoder, faces, ~0u, pitch, 1)); // the stream has one level
            CloseStreamDecoder(decoder);
        }
}

TEST(CompressedTextureStream, ReportsItsInfo)
{
    Content content = RandomContent(20, 12, 3, 6, 2, 4, 7);
    std::vector<uint8_t> stream = stream_writer::Write(content);
    // Byte 28 is the lowest byte of the value, which therefore reads back as 0x2A and not shifted.
    // It is patched after writing, and the info call still has to succeed.
    stream[28] = 0x2A; // user value 0
    TextureStreamInfo info = {};
    // The caller states the record's size before the call. The same stream is refused at the end
    // when this says 35.
    info.recordSize = kTextureStreamInfoSize;
    ASSERT_TRUE(GetTextureStreamInfo(stream.data(), uint32_t(stream.size()), &info));
    EXPECT_EQ(info.width, 20u);
    EXPECT_EQ(info.height, 12u);
    EXPECT_EQ(info.levelCount, 3u);
    EXPECT_EQ(info.faceCount, 6u);
    EXPECT_EQ(info.bytesPerBlock, 16u);
    EXPECT_EQ(info.streamFormat, 2u);
    EXPECT_EQ(info.userValue0, 0x2Au);
    info.recordSize = 35;
    EXPECT_FALSE(GetTextureStreamInfo(stream.data(), uint32_t(stream.size()), &info));
}

// A header that cannot be read: null and line 24, whatever the rest holds.
TEST(CompressedTextureStream, RefusesBadHeaders)
{
    const std::vector<uint8_t> good = stream_writer::Write(RandomContent(8, 8, 1, 1, 0, 2, 3));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> stream;
        uint32_t size;
    };
    std::vector<Case> cases;
    // Each damaged copy starts again from the good stream, so a case carries a single fault.
    std::vector<uint8_t> stream = good;
    cases.push_back({"73 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 73), 73});
    stream[1] = 0x79;
    cases.push_back({"signature", stream, uint32_t(stream.size())});
    stream = good;
    stream[2] = 0;
    // Bytes 2 and 3 hold the header size, high byte first; 73 is one less than the 74 bytes of a
    // one-level header.
    stream[3] = 73;
    cases.push_back({"header size", stream, uint32_t(stream.size())});
    stream = good;
    // The stream claims one byte more than the caller hands over.
    stream_writer::PutBE(stream, 6, uint32_t(stream.size() + 1), 4);
    cases.push_back({"total size", stream, uint32_t(stream.size())});
    stream = good;
    stream[16] = 2; // two level offsets do not fit a 74-byte header
    cases.push_back({"level table", stream, uint32_t(stream.size())});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(ValidateStreamHeader(c.stream.data(), c.size), nullptr);
        EXPECT_EQ(OpenStreamDecoder(c.stream.data(), c.size), nullptr);
        uint32_t size = c.size;
        TextureFormat format = kTexFormatTranscodedRGB;
        EXPECT_EQ(DecompressTextureStream(c.stream.data(), size, format, 1, 8, 8, 1, MemoryCategory::Default), nullptr);
        EXPECT_TRUE(Logged(24));
        EXPECT_EQ(format, kTexFormatTranscodedRGB);
    }
    // The undamaged stream passes, so the refusals above come from the patches.
    EXPECT_NE(ValidateStreamHeader(good.data(), uint32_t(good.size())), nullptr);
}

// A readable header over models or palettes that are not: opening fails, and the whole
// decode ends with line 69.
TEST(CompressedTextureStream, RefusesBadModelsAndPalettes)
{
    // A row either sets the writer's count of code-length codes or overwrites header bytes
    // afterwards. patchAt 0 means no patch.
    struct Case
    {
        const char* name;
        int lengthCodes;
        size_t patchAt;
        uint32_t patch;
    };
    const Case cases[] = {
        {"no code-length codes", 0, 0, 0},
        {"22 code-length codes", 22, 0, 0},
        {"colour endpoints outside", -1, 33, 0xFFFFFF},
        {"empty colour selector segment", -1, 44, 0},
        {"models outside", -1, 67, 0xFFFFFF},
        {"neither colour nor alpha", -1, 39, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Content content = RandomContent(8, 8, 1, 1, 0, 3, 5);
        // Has to be set before Write, since it shapes the stream being written; the patches edit
        // finished bytes and so come after.
        content.lengthCodeCount = c.lengthCodes;
        std::vector<uint8_t> stream = stream_writer::Write(content);
        if (c.patchAt)
            stream_writer::PutBE(stream, c.patchAt, c.patch, c.patchAt == 39 ? 2 : 3);
        LogCapture log;
        EXPECT_EQ(OpenStreamDecoder(stream.data(), uint32_t(stream.size())), nullptr);
        EXPECT_FALSE(Decompress(stream, 1, 8, 8, 1).ok);
        EXPECT_TRUE(Logged(69));
    }
}

// Levels that cannot be decoded fail the whole decode with line 59, and nothing is
// written outside the buffer the decode made.
TEST(CompressedTextureStream, FailsBadLevels)
{
    const Content one = RandomContent(1, 1, 1, 1, 0, 1, 1);
    const std::vector<uint8_t> oneBlock = stream_writer::Write(one);
    const Content chain = RandomContent(16, 16, 5, 1, 0, 4, 2);
    const std::vector<uint8_t> full = stream_writer::Write(chain);
    Content wrapped = chain;
    wrapped.endpointDeltaWraps = 2;
    struct Case
    {
        const char* name;
        const std::vector<uint8_t>* stream;
        int32_t mips, width, height, faces;
    };
    const std::vector<uint8_t> wrappedStream = stream_writer::Write(wrapped);
    // Six levels are a full chain for 32 x 32, so that request is consistent in itself and fails
    // against a 16 x 16 stream with five levels. The last row asks for exactly what the stream
    // holds, leaving the delta as the cause.
    const Case cases[] = {
        {"17 levels", &oneBlock, 17, 1, 1, 1},
        {"more levels than the stream", &full, 6, 32, 32, 1},
        {"stream wider than the texture", &full, 5, 8, 16, 1},
        {"faces differ", &full, 5, 16, 16, 6},
        {"endpoint delta leaves the palette", &wrappedStream, 5, 16, 16, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(Decompress(*c.stream, c.mips, c.width, c.height, c.faces).ok);
        EXPECT_TRUE(Logged(59));
    }

    // A 1 x 1 texture is one block, whose models hold no symbols at all.
    const Decoded single = Decompress(oneBlock, 1, 1, 1, 1);
    // This is the stream that failed above when 17 levels were asked for, so the fault there lay
    // in the request.
    ASSERT_TRUE(single.ok);
    EXPECT_EQ(single.bytes, stream_writer::Expected(one));
    EXPECT_EQ(single.bytes.size(), 8u);
}

// Sets the code lengths but builds no tables. The caller runs BuildDecoderTables before decoding
// and frees the model, also when building fails.
SymbolModel ModelOf(const std::vector<uint8_t>& lengths)
{
    SymbolModel model = {};
    EXPECT_TRUE(InitSymbolModel(model, uint32_t(lengths.size())));
    std::memcpy(model.codeLengths, lengths.data(), lengths.size());
    return model;
}

// Codes that no symbol has decode as 0 and leave the bits in place; lengths that no
// prefix code can have are refused before any table is filled.
TEST(CompressedTextureStream, SymbolModelEdges)
{
    // Lengths 1 and 2 give symbol 0 the code 0 and symbol 1 the code 10. Symbol 2 has no code, so
    // 11 stays unassigned.
    SymbolModel incomplete = ModelOf({1, 2, 0});
    ASSERT_TRUE(BuildDecoderTables(incomplete));
    // Read from the high bit down, the first byte splits into 0, 10, 10, 11 and a spare 0.
    const uint8_t bits[] = {0b01010110, 0b00000000};
    StreamBitReader reader;
    StartBits(reader, bits, sizeof bits);
    EXPECT_EQ(DecodeSymbol(reader, incomplete), 0u); // 0
    EXPECT_EQ(DecodeSymbol(reader, incomplete), 1u); // 10
    EXPECT_EQ(DecodeSymbol(reader, incomplete), 1u); // 10
    EXPECT_EQ(DecodeSymbol(reader, incomplete), 0u); // 11: no symbol, nothing consumed
    EXPECT_EQ(ReadBits(reader, 2), 3u);
    FreeSymbolModel(incomplete);

    // Three one-bit codes exceed the two that exist, and forty five-bit codes exceed 32. In the
    // middle set the codes would fit, as 1/4 + 1/2 leaves room, so there the length 17 itself is
    // refused.
    for (const std::vector<uint8_t>& lengths : {std::vector<uint8_t>{1, 1, 1}, std::vector<uint8_t>{2, 17, 1},
                                                std::vector<uint8_t>(40, 5)})
    {
        SymbolModel bad = ModelOf(lengths);
        EXPECT_FALSE(BuildDecoderTables(bad));
        FreeSymbolModel(bad);
    }

    // A model of no symbols is a valid model that decodes 0 without reading.
    const uint8_t empty[] = {0, 0, 0xFF};
    // The ones in the third byte expose overreading: had the decode consumed even one bit, the
    // final two-bit read would give 1 instead of 0.
    StartBits(reader, empty, sizeof empty);
    SymbolModel none = {};
    ASSERT_TRUE(ReadSymbolModel(reader, none));
    EXPECT_EQ(none.symbolCount, 0u);
    EXPECT_EQ(DecodeSymbol(reader, none), 0u);
    EXPECT_EQ(ReadBits(reader, 2), 0u); // the two bits left of the 14-bit count
    FreeSymbolModel(none);
}

// Every decoder buffer comes through the replaceable callback; when it refuses, opening
// fails cleanly and gives back what it had.
TEST(CompressedTextureStream, DecoderMemoryComesFromTheCallback)
{
    // left is how many more requests will be served, and live goes up with each served request and
    // down with each release.
    struct Budget
    {
        int left;
        int live;
    } budget{0, 0};
    auto reallocate = [](void* pointer, size_t size, size_t* actual, bool, void* user) -> void* {
        auto* b = static_cast<Budget*>(user);
        if (actual)
            *actual = size;
        // Size 0 is a release. It does not use up the budget, so cleanup works after a refusal.
        if (size == 0)
        {
            --b->live;
            std::free(pointer);
            return nullptr;
        }
        // With a budget of 1 the first request passes and the second is refused. left then keeps
        // falling below zero, so later requests are refused too.
        if (b->left-- <= 0)
            return nullptr;
        ++b->live;
        return pointer ? std::realloc(pointer, size) : std::malloc(size);
    };
    const std::vector<uint8_t> stream = stream_writer::Write(RandomContent(8, 8, 1, 1, 2, 4, 9));
    // The budgets stop opening at its first request and at later stages. As 12 must still fail,
    // opening needs more than 12 requests; a leaner decoder would need smaller numbers here.
    for (int allowed : {0, 1, 5, 12, 1000})
    {
        budget = {allowed, 0};
        SetStreamDecoderReallocator(reallocate, &budget);
        StreamDecoder* decoder = OpenStreamDecoder(stream.data(), uint32_t(stream.size()));
        EXPECT_EQ(decoder != nullptr, allowed == 1000) << allowed;
        // Also called with null for the refused cases; live must be zero either way.
        CloseStreamDecoder(decoder);
        EXPECT_EQ(budget.live, 0) << allowed;
    }
    // The callback holds a pointer to the local budget, so it must be detached before the test
    // returns. The loop uses EXPECT checks, which carry on after a failure, so this line is still
    // reached.
    SetStreamDecoderReallocator(nullptr, nullptr);
}

} // namespace
