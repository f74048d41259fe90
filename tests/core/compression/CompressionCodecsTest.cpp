/*
 * Checks the codec factories, the LZ4 and LZMA codecs they make and the raw LZ4 block functions,
 * on data built in memory. LZ4 data is packed by the compressor under test, while LZMA data comes
 * from the LZMA SDK's encoder, as the factory makes no LZMA compressor. Codec sizes passed by
 * pointer go in as room or bytes available and come back as bytes used, so they are set again
 * between calls. A stream runs from BeginStream through one or more DecodeStream calls, and one
 * state slot serves several streams before EndStream releases it.
 */
#include "core/compression/CompressionCodecs.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

extern "C" {
#include <lzma/LzmaEnc.h>
}

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The first parameter is the allocator object the LZMA SDK passes along; malloc has no use for it.
void* TestAlloc(void*, size_t size)
{
    return std::malloc(size);
}
void TestFree(void*, void* address)
{
    std::free(address);
}
// LzmaEncode takes one allocator for small blocks and one for large ones; this serves as both.
ISzAlloc g_TestAllocator = {&TestAlloc, &TestFree};

// Gives the same bytes on each run, as the seed is fixed. In each 97 bytes the first 60 cycle
// through 'a' to 'g' by index (i = 8 gives 'b') and the other 37 take the generator's top byte.
std::vector<uint8_t> SampleBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t seed = 12345;
    for (size_t i = 0; i < size; ++i)
    {
        // Stepped for each byte, used or not; unsigned overflow simply wraps.
        seed = seed * 1103515245u + 12345u;
        // Repetitive enough to compress, varied enough to exercise matches.
        bytes[i] = uint8_t((i % 97 < 60) ? 'a' + (i % 7) : (seed >> 24));
    }
    return bytes;
}

// The 5 property bytes followed by the LZMA stream, as the one-call decoder expects.
std::vector<uint8_t> LzmaEncodeForTest(const std::vector<uint8_t>& input, bool endMark)
{
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 5;
    // 65536 bytes, less than the 70000 of the streaming test, so that test decodes past one full
    // dictionary.
    props.dictSize = 1 << 16;
    // Half as much again plus 1024, since poorly compressible data can grow: 50000 bytes of input
    // get 76024.
    std::vector<uint8_t> out(input.size() + input.size() / 2 + 1024);
    SizeT propsSize = 5;
    // The room left behind the 5 property bytes; the encoder replaces it with the length it wrote.
    SizeT destLen = out.size() - 5;
    // The encoder hands out stream and properties separately; pointing them at offsets 5 and 0
    // joins them without a copy.
    EXPECT_EQ(LzmaEncode(out.data() + 5, &destLen, input.data(), input.size(), &props, out.data(), &propsSize,
                         endMark ? 1 : 0, nullptr, &g_TestAllocator, &g_TestAllocator),
              SZ_OK);
    out.resize(destLen + 5);
    return out;
}

// Lets unique_ptr return a codec through DestroyCodec, the counterpart of the factories, instead
// of plain delete. Taking the base type makes it fit compressors and decompressors alike.
struct CodecDeleter
{
    void operator()(Codec* codec) const { DestroyCodec(codec); }
};

TEST(CompressionCodecsTest, TypeTableCreatesOrRefusesCodecs)
{
    struct Case
    {
        int32_t type;
        bool compressor;
        bool decompressor;
    };
    // Type 2 alone works both ways; 1 and 3 only decompress. 0 makes nothing silently, while 4 and
    // 17 are refused both ways.
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, true},
                          {3, false, true},  {4, false, false}, {17, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        for (bool compressor : {true, false})
        {
            // A capture for each creation, so the count below belongs to this one call.
            LogCapture log;
            // The two factories return different pointer types; the cast to the base gives the
            // conditional expression a common one.
            std::unique_ptr<Codec, CodecDeleter> codec(compressor ? static_cast<Codec*>(CreateCompressor(
                                                                        c.type, MemoryCategory::Default))
                                                                  : CreateDecompressor(c.type, MemoryCategory::Default));
            const bool made = compressor ? c.compressor : c.decompressor;
            EXPECT_EQ(codec != nullptr, made);
            // Type 0 is "no compression", never an error.
            const bool refused = !made && c.type != 0;
            // Stops the test on a wrong count, because record 0 is read next.
            ASSERT_EQ(LogCapture::Records().size(), refused ? 1u : 0u);
            if (refused)
            {
                EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
                EXPECT_NE(LogCapture::Records()[0].message.find(std::to_string(c.type)), std::string::npos);
            }
        }
    }
}

TEST(CompressionCodecsTest, Lz4RoundTripsIncludingEmptyBlocksAndTheSecondDecoderType)
{
    std::unique_ptr<Compressor, CodecDeleter> compressor(CreateCompressor(kCompressionLz4, MemoryCategory::Default));
    ASSERT_TRUE(compressor);
    // Both decoder types must read what the one compressor wrote.
    for (int32_t decoderType : {kCompressionLz4, kCompressionLz4HC})
    {
        std::unique_ptr<Decompressor, CodecDeleter> decompressor(
            CreateDecompressor(decoderType, MemoryCategory::Default));
        ASSERT_TRUE(decompressor);
        for (size_t size : {size_t(0), size_t(1), size_t(100000)})
        {
            SCOPED_TRACE(size);
            const std::vector<uint8_t> input = SampleBytes(size);
            // The bound has to leave room even for size 0, because an empty input still packs to
            // at least one byte, as checked below.
            std::vector<uint8_t> packed(compressor->CompressBound(size));
            size_t packedSize = packed.size();
            ASSERT_TRUE(compressor->Compress(input.data(), input.size(), packed.data(), &packedSize, 9));
            ASSERT_GT(packedSize, 0u);
            // 16 spare bytes make sure the decoder reports the size it wrote, not the capacity it
            // was given. They also keep the output non-empty for size 0.
            std::vector<uint8_t> output(size + 16);
            size_t inSize = packedSize;
            size_t outSize = output.size();
            ASSERT_TRUE(decompressor->Decompress(packed.data(), &inSize, output.data(), &outSize));
            ASSERT_EQ(outSize, size);
            EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin()));
        }
    }
}

TEST(CompressionCodecsTest, Lz4RefusesOversizedAndBrokenInput)
{
    std::unique_ptr<Compressor, CodecDeleter> compressor(CreateCompressor(kCompressionLz4, MemoryCategory::Default));
    std::unique_ptr<Decompressor, CodecDeleter> decompressor(
        CreateDecompressor(kCompressionLz4, MemoryCategory::Default));
    uint8_t buffer[64] = {};
    // The limits are checked before any byte is touched.
    size_t big = kCodecSizeLimit;
    size_t small = sizeof(buffer);
    // A size equal to the limit is already refused. The buffer has just 64 bytes, so the code must
    // not act on the size it is told here.
    EXPECT_FALSE(compressor->Compress(buffer, kCodecSizeLimit, buffer, &small, 0));
    EXPECT_FALSE(compressor->Compress(buffer, 4, buffer, &big, 0));
    // The sizes are in-out values, so both are restored before each further call.
    small = sizeof(buffer);
    big = kCodecSizeLimit;
    EXPECT_FALSE(decompressor->Decompress(buffer, &big, buffer, &small));
    small = sizeof(buffer);
    big = kCodecSizeLimit;
    EXPECT_FALSE(decompressor->Decompress(buffer, &small, buffer, &big));

    // A destination too small for the compressed data, and a block that promises more than it has.
    const std::vector<uint8_t> input = SampleBytes(4096);
    // 4096 sample bytes don't fit in 8 packed; the compressor must fail rather than write past the
    // room given.
    size_t tiny = 8;
    EXPECT_FALSE(compressor->Compress(input.data(), input.size(), buffer, &tiny, 0));
    const uint8_t truncated[] = {0xF0, 0xFF, 0x10};
    size_t inSize = sizeof(truncated);
    size_t outSize = sizeof(buffer);
    EXPECT_FALSE(decompressor->Decompress(truncated, &inSize, buffer, &outSize));
    // Empty input is no valid block: even empty data packs to at least one byte.
    inSize = 0;
    outSize = sizeof(buffer);
    EXPECT_FALSE(decompressor->Decompress(buffer, &inSize, buffer, &outSize));
    // LZ4 has no stream interface here.
    LzmaStreamState* state = nullptr;
    EXPECT_FALSE(decompressor->BeginStream(&state));
}

TEST(CompressionCodecsTest, LzmaOneCallDecodeCountsThePropertiesAsConsumed)
{
    std::unique_ptr<Decompressor, CodecDeleter> decompressor(
        CreateDecompressor(kCompressionLzma, MemoryCategory::Default));
    ASSERT_TRUE(decompressor);
    const std::vector<uint8_t> input = SampleBytes(50000);
    for (bool endMark : {false, true})
    {
        SCOPED_TRACE(endMark);
        const std::vector<uint8_t> packed = LzmaEncodeForTest(input, endMark);
        // Room beyond the data lets the decoder reach the end mark; data without one needs its exact size.
        std::vector<uint8_t> output(input.size() + (endMark ? 64 : 0));
        // Goes in as the bytes available and comes back as the bytes consumed, the 5 property
        // bytes included, hence the comparison with the whole packed size.
        size_t inSize = packed.size();
        size_t outSize = output.size();
        ASSERT_TRUE(decompressor->Decompress(packed.data(), &inSize, output.data(), &outSize));
        EXPECT_EQ(inSize, packed.size());
        ASSERT_EQ(outSize, input.size());
        EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin()));
    }

    // Short input, unsupported properties and damaged data give false.
    std::vector<uint8_t> output(input.size());
    // One byte short of the five property bytes.
    const uint8_t four[4] = {0x5D, 0, 0, 1};
    size_t inSize = sizeof(four);
    size_t outSize = output.size();
    EXPECT_FALSE(decompressor->Decompress(four, &inSize, output.data(), &outSize));
    std::vector<uint8_t> badProps = LzmaEncodeForTest(input, true);
    // The first property byte packs three settings and must be below 9 * 5 * 5 = 225, so 255 is
    // out of range.
    badProps[0] = 0xFF;
    inSize = badProps.size();
    outSize = output.size();
    EXPECT_FALSE(decompressor->Decompress(badProps.data(), &inSize, output.data(), &outSize));
    std::vector<uint8_t> cut = LzmaEncodeForTest(input, true);
    // Half the stream, without its end mark, can't fill the full-size output offered.
    cut.resize(cut.size() / 2);
    inSize = cut.size();
    outSize = output.size();
    EXPECT_FALSE(decompressor->Decompress(cut.data(), &inSize, output.data(), &outSize));
}

// Feeds the packed data in chunks of chunkSize into an output window of outChunk bytes at a time.
std::vector<uint8_t> StreamDecode(Decompressor& decompressor, LzmaStreamState** slot,
                                  const std::vector<uint8_t>& packed, size_t chunkSize, size_t expectedSize)
{
    EXPECT_TRUE(decompressor.BeginStream(slot));
    std::vector<uint8_t> output(expectedSize);
    size_t in = 0;
    size_t out = 0;
    // Bounds the loop, so a decoder that reports success without progress fails the test instead
    // of hanging it.
    int rounds = 0;
    while (out < expectedSize && rounds++ < 100000)
    {
        // The final chunk may be shorter: 20 packed bytes in chunks of 7 go in as 7, 7 and 6, and
        // the last flag is set with the 6.
        const size_t available = std::min(chunkSize, packed.size() - in);
        const bool last = in + available == packed.size();
        size_t inSize = available;
        // All the output still missing is offered in each call; the decoder answers how much it
        // filled. Input it did not take is offered again in the next round.
        size_t outSize = expectedSize - out;
        if (!decompressor.DecodeStream(*slot, packed.data() + in, &inSize, output.data() + out, &outSize, last))
        {
            ADD_FAILURE() << "decode failed at " << in;
            break;
        }
        in += inSize;
        out += outSize;
        // All input is taken and nothing came out, so another round could not add anything.
        if (last && inSize == available && outSize == 0)
            break;
    }
    // Cut to what was really decoded, so a short result differs in size from the expected data.
    output.resize(out);
    return output;
}

TEST(CompressionCodecsTest, LzmaStreamedDecodeOverChunksEqualsTheOneCallDecode)
{
    std::unique_ptr<Decompressor, CodecDeleter> decompressor(
        CreateDecompressor(kCompressionLzma, MemoryCategory::Default));
    const std::vector<uint8_t> input = SampleBytes(70000);
    LzmaStreamState* state = nullptr;
    for (bool endMark : {false, true})
    {
        const std::vector<uint8_t> packed = LzmaEncodeForTest(input, endMark);
        // 7 is small but still brings the five property bytes in the first chunk; a first call
        // with 4 fails, as the next test shows. The last size passes everything at once.
        for (size_t chunk : {size_t(7), size_t(4096), packed.size()})
        {
            SCOPED_TRACE(testing::Message() << "end mark " << endMark << " chunk " << chunk);
            // The same state slot serves each new stream.
            EXPECT_EQ(StreamDecode(*decompressor, &state, packed, chunk, input.size()), input);
        }
    }

    // A stream without end mark handed over whole with room to spare ends instead of looping.
    const std::vector<uint8_t> packed = LzmaEncodeForTest(input, false);
    ASSERT_TRUE(decompressor->BeginStream(&state));
    std::vector<uint8_t> roomy(input.size() + 100);
    size_t inSize = packed.size();
    size_t outSize = roomy.size();
    // The input is not marked as last, yet the decoder must stop at 70000 bytes and leave the 100
    // spare ones unreported.
    ASSERT_TRUE(decompressor->DecodeStream(state, packed.data(), &inSize, roomy.data(), &outSize, false));
    EXPECT_EQ(outSize, input.size());
    EXPECT_EQ(inSize, packed.size());
    // A final call with no input must succeed with 0 bytes written, which is how a caller learns
    // that the stream is over.
    inSize = 0;
    outSize = roomy.size() - input.size();
    EXPECT_TRUE(decompressor->DecodeStream(state, packed.data(), &inSize, roomy.data(), &outSize, true));
    EXPECT_EQ(outSize, 0u);
    // One call is enough for all the streams above, since they shared this state.
    decompressor->EndStream(state);
}

TEST(CompressionCodecsTest, LzmaStreamNeedsTheFivePropertyBytesFirst)
{
    std::unique_ptr<Decompressor, CodecDeleter> decompressor(
        CreateDecompressor(kCompressionLzma, MemoryCategory::Default));
    const std::vector<uint8_t> input = SampleBytes(3000);
    const std::vector<uint8_t> packed = LzmaEncodeForTest(input, true);
    LzmaStreamState* state = nullptr;
    ASSERT_TRUE(decompressor->BeginStream(&state));
    std::vector<uint8_t> output(input.size());
    size_t inSize = 4;
    size_t outSize = output.size();
    EXPECT_FALSE(decompressor->DecodeStream(state, packed.data(), &inSize, output.data(), &outSize, false));
    // On this failure the sizes come back as they went in, rather than as amounts used, so outSize
    // still fits the next call.
    EXPECT_EQ(inSize, 4u);
    EXPECT_EQ(outSize, output.size());
    // Nothing was consumed: the whole stream still decodes from its start.
    inSize = packed.size();
    // The state still waits for the properties, so no new BeginStream is needed.
    ASSERT_TRUE(decompressor->DecodeStream(state, packed.data(), &inSize, output.data(), &outSize, true));
    EXPECT_EQ(inSize, packed.size());
    EXPECT_EQ(output, input);

    // Damaged data is an error, not a loop.
    std::vector<uint8_t> damaged = packed;
    // Starts behind the properties, so these stay valid and the error has to come from the data.
    for (size_t i = 5; i < damaged.size(); ++i)
        damaged[i] ^= 0xA5;
    // The state has finished a stream and must be begun again before it takes another.
    ASSERT_TRUE(decompressor->BeginStream(&state));
    inSize = damaged.size();
    outSize = output.size();
    EXPECT_FALSE(decompressor->DecodeStream(state, damaged.data(), &inSize, output.data(), &outSize, true));
    decompressor->EndStream(state);
}

TEST(CompressionCodecsTest, LzmaStreamRefusesADictionaryAboveTheLimit)
{
    std::unique_ptr<Decompressor, CodecDeleter> decompressor(
        CreateDecompressor(kCompressionLzma, MemoryCategory::Default));
    const std::vector<uint8_t> input = SampleBytes(3000);
    std::vector<uint8_t> packed = LzmaEncodeForTest(input, true);
    std::vector<uint8_t> output(input.size());
    LzmaStreamState* state = nullptr;
    // The dictionary size is bytes 1 to 4 of the properties, little-endian.
    for (uint32_t dictionary : {kLzmaStreamDictionaryLimit + 1, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(dictionary);
        // Lowest byte first: 0x12345678 would be stored as 78 56 34 12 in bytes 1 to 4.
        for (int i = 0; i < 4; ++i)
            packed[1 + i] = uint8_t(dictionary >> (8 * i));
        ASSERT_TRUE(decompressor->BeginStream(&state));
        // Opened after BeginStream, so the one record counted comes from DecodeStream.
        LogCapture log;
        size_t inSize = packed.size();
        size_t outSize = output.size();
        // The size declared in the properties decides, even though the data itself decodes to just
        // 3000 bytes.
        EXPECT_FALSE(decompressor->DecodeStream(state, packed.data(), &inSize, output.data(), &outSize, true));
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kLzmaDictionaryLine);
    }
    decompressor->EndStream(state);
}

} // namespace

TEST(CompressionCodecsTest, RawLz4BlocksRoundTripAndRefuseBadSizes)
{
    std::vector<uint8_t> data(5000);
    // Repeats every 13 bytes (0, 7, 1, 8, 2 and so on), so it packs well.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t((i * 7) % 13);
    const int32_t bound = LZ4CompressBound(int32_t(data.size()));
    ASSERT_GT(bound, int32_t(data.size()));
    std::vector<uint8_t> packed(static_cast<size_t>(bound));
    const int32_t size = LZ4CompressBlock(data.data(), packed.data(), int32_t(data.size()), bound);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> back(data.size());
    // These functions return the size written instead of using in-out sizes. Failure is 0 when
    // compressing and negative when decompressing, as the checks below show.
    EXPECT_EQ(LZ4DecompressBlock(packed.data(), back.data(), size, int32_t(back.size())), int32_t(data.size()));
    EXPECT_EQ(back, data);
    // One byte too little room is an error, not a shortened result.
    EXPECT_LT(LZ4DecompressBlock(packed.data(), back.data(), size, int32_t(back.size()) - 1), 0)
        << "too small a capacity";
    EXPECT_LT(LZ4DecompressBlock(packed.data(), back.data(), size - 1, int32_t(back.size())), 0) << "cut input";
    EXPECT_EQ(LZ4CompressBlock(data.data(), packed.data(), int32_t(data.size()), 1), 0) << "no room";
    // A negative size gives a bound of 0, and the two block functions refuse it with their usual
    // failure values.
    EXPECT_EQ(LZ4CompressBound(-1), 0);
    EXPECT_EQ(LZ4CompressBlock(data.data(), packed.data(), -1, bound), 0);
    EXPECT_LT(LZ4DecompressBlock(packed.data(), back.data(), -1, 10), 0);
}
