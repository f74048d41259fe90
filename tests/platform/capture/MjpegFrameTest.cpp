// MJPEG frames of the capture layer: decoding with and without the frame's
// own Huffman tables, the standard tables against the ones libjpeg writes,
// and frames through the test-pattern device into its sink, the damaged ones
// dropped with one line.

#include "platform/capture/CaptureSource.h"
#include "platform/capture/MjpegFrame.h"
#include "support/LogCapture.h"
#include "support/MjpegTestFrames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// The size has to agree with the single mode in kMjpeg: the fixture's stream delivers frames of 32
// x 16 and drops the 16 x 16 one.
constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 16;
// JPEG is lossy, so a colour channel may differ from the source picture by up to 6 levels.
constexpr int kTolerance = 6;

// Up-sampled chroma blends the two colours in the columns next to the edge.
void ExpectPicture(const uint8_t* bgrx, const std::vector<uint8_t>& expected)
{
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
    {
        // With a width of 32 this leaves out columns 14 to 17 of each row, two on either side of
        // the middle.
        if (i % kWidth >= kWidth / 2 - 2 && i % kWidth < kWidth / 2 + 2)
            continue;
        // Only the three colour bytes get the tolerance; the fourth must be exactly 0xFF. A
        // failing ASSERT here leaves just this helper, so the calling test still runs on.
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(bgrx[i * 4 + c], expected[i * 4 + c], kTolerance) << "pixel " << i << " channel " << c;
        ASSERT_EQ(bgrx[i * 4 + 3], 0xFF) << "pixel " << i;
    }
}

TEST(MjpegFrameTest, FramesDecodeWithTheirOwnOrTheStandardHuffmanTables)
{
    const std::vector<uint8_t> picture = MjpegTestPicture(kWidth, kHeight);
    const std::vector<uint8_t> full = EncodeMjpegTestFrame(picture, kWidth, kHeight);
    const std::vector<uint8_t> bare = StripMjpegHuffmanTables(full);
    // If stripping did nothing, the second pass below would repeat the first and prove nothing
    // about the standard tables.
    ASSERT_LT(bare.size(), full.size());
    for (const auto& segment : MjpegTestSegments(bare))
        ASSERT_NE(segment.first, 0xC4) << "the stripped frame still has a table";
    for (const std::vector<uint8_t>* frame : {&full, &bare})
    {
        // A fresh zeroed buffer for each frame keeps pixels of the first decode from passing as
        // the result of the second.
        std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4, 0);
        ASSERT_TRUE(DecodeMjpegFrame(frame->data(), frame->size(), kWidth, kHeight, out.data()));
        ExpectPicture(out.data(), picture);
    }
}

// A camera's frames leave out exactly the tables libjpeg writes by default,
// so each table segment of an encoded frame must hold our table byte for byte.
TEST(MjpegFrameTest, TheStandardTablesAreTheOnesTheEncoderWrites)
{
    const std::vector<uint8_t> frame = EncodeMjpegTestFrame(MjpegTestPicture(kWidth, kHeight), kWidth, kHeight);
    int seen = 0;
    for (const auto& [marker, lengthAt] : MjpegTestSegments(frame))
    {
        if (marker != 0xC4)
            continue;
        // The segment length is big-endian and counts its own two bytes. A table with 12 symbols
        // gives 00 1F, which is 31 = 2 + 17 + 12, so end is the first byte after the segment.
        const size_t end = lengthAt + ((size_t(frame[lengthAt]) << 8) | frame[lengthAt + 1]);
        // One segment may hold several tables, so the step is taken at the end of the body, once
        // the symbol count is known.
        for (size_t at = lengthAt + 2; at < end;)
        {
            // The high four bits are the table class, 0 for DC and 1 for AC; the low four are the
            // table id.
            const uint8_t klass = frame[at] >> 4;
            const uint8_t id = frame[at] & 15;
            const MjpegHuffmanTable& table = GetDefaultMjpegHuffmanTable(klass == 0, id);
            uint32_t count = 0;
            for (int i = 0; i < 16; ++i)
            {
                EXPECT_EQ(frame[at + 1 + i], table.counts[i]) << int(klass) << "/" << int(id) << " length " << i + 1;
                count += frame[at + 1 + i];
            }
            // This must stop the test on a mismatch, because memcmp then reads count bytes from
            // our table's symbols.
            ASSERT_EQ(count, table.symbolCount);
            EXPECT_EQ(std::memcmp(&frame[at + 17], table.symbols, count), 0) << int(klass) << "/" << int(id);
            at += 17 + count;
            ++seen;
        }
    }
    // Luma and chroma each have a DC and an AC table. Without this check a frame with no table
    // segment would pass with nothing compared.
    EXPECT_EQ(seen, 4);
}

struct RecordingSink : CaptureSampleSink
{
    // The bytes are copied so that a test can look at them after the call. Tests read samples
    // without the lock, which relies on Deliver handing over the sample before it returns.
    void OnSample(const uint8_t* data, uint32_t length) override
    {
        std::lock_guard<std::mutex> guard(lock);
        samples.emplace_back(data, data + length);
    }
    std::mutex lock;
    std::vector<std::vector<uint8_t>> samples;
};

const CaptureCapability kMjpeg[] = {{32, 32, 1, 16, 16, 1, 333333, 333333, kCaptureFormatMjpeg}};
const SyntheticCaptureSource::Device kCamera[] = {{"MJPEG camera", kMjpeg, 1, 0, nullptr, 0}};

class MjpegDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cast gives access to Deliver and is unchecked, so it holds only while the source
        // opens streams of its own type. The unique_ptr takes ownership.
        stream.reset(static_cast<SyntheticCaptureSource::Stream*>(source.Open(0)));
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(stream->Start(&sink));
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp failed, and then stream may be null.
        if (stream)
            stream->Stop();
    }
    // Members are destroyed in reverse order, so the stream goes before the source that opened it.
    // The sink goes first of all, which is why TearDown stops the stream beforehand.
    SyntheticCaptureSource source{kCamera, 1};
    std::unique_ptr<SyntheticCaptureSource::Stream> stream;
    RecordingSink sink;
};

TEST_F(MjpegDeviceTest, ADecodedFrameReachesTheSinkAsFourBytePixels)
{
    const std::vector<uint8_t> picture = MjpegTestPicture(kWidth, kHeight);
    const std::vector<uint8_t> frame =
        StripMjpegHuffmanTables(EncodeMjpegTestFrame(picture, kWidth, kHeight));
    LogCapture capture;
    ASSERT_TRUE(stream->Deliver(frame.data(), uint32_t(frame.size())));
    EXPECT_TRUE(LogCapture::Records().empty());
    ASSERT_EQ(sink.samples.size(), 1u);
    ASSERT_EQ(sink.samples[0].size(), size_t(kWidth) * kHeight * 4);
    ExpectPicture(sink.samples[0].data(), picture);
}

TEST_F(MjpegDeviceTest, ADamagedFrameIsDroppedWithOneLine)
{
    const std::vector<uint8_t> picture = MjpegTestPicture(kWidth, kHeight);
    const std::vector<uint8_t> good = EncodeMjpegTestFrame(picture, kWidth, kHeight);
    std::vector<uint8_t> noisy = good;
    // The last two bytes, the end-of-image marker, are kept, so this frame has damaged contents
    // but a proper end, unlike the truncated ones.
    for (size_t i = noisy.size() / 2; i < noisy.size() - 2; ++i)
        noisy[i] = 0xFF;
    std::vector<uint8_t> wrongTable = good;
    for (const auto& segment : MjpegTestSegments(good))
        if (segment.first == 0xDB)
        {
            // The offset points at the length field, so adding 2 reaches the byte with precision
            // and id. 0x07 means precision 0 and id 7, while JPEG allows ids 0 to 3.
            wrongTable[segment.second + 2] = 0x07; // a quantisation table id out of range
            break;
        }
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated in the scan", std::vector<uint8_t>(good.begin(), good.begin() + good.size() * 2 / 3)},
        {"truncated in the header", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"no image at all", std::vector<uint8_t>(64, 0x5A)},
        {"scan overwritten", noisy},
        {"bad table", wrongTable},
        {"another size", EncodeMjpegTestFrame(MjpegTestPicture(16, 16), 16, 16)},
    };
    for (const auto& c : cases)
    {
        // The capture lives for one pass, so the count of one line below applies to this case
        // alone.
        LogCapture capture;
        // Deliver returns true for a dropped frame too; the drop shows only in the empty sink and
        // the log line.
        ASSERT_TRUE(stream->Deliver(c.bytes.data(), uint32_t(c.bytes.size())));
        EXPECT_TRUE(sink.samples.empty()) << c.name;
        ASSERT_EQ(LogCapture::Records().size(), 1u) << c.name;
        EXPECT_NE(LogCapture::Records()[0].message.find("MJPEG"), std::string::npos) << c.name;
        EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u) << c.name;
    }
    // The stream goes on with the next good frame.
    ASSERT_TRUE(stream->Deliver(good.data(), uint32_t(good.size())));
    // The sink is not cleared between cases, so exactly one sample means that none of the damaged
    // frames got through.
    ASSERT_EQ(sink.samples.size(), 1u);
    ExpectPicture(sink.samples[0].data(), picture);
}

} // namespace
