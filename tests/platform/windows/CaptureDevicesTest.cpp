/*
 * Runs the capture device manager against a synthetic capture source, so no real camera is needed.
 * The fixture installs the source and owns the manager. Each test sets up a device, pushes samples
 * through the stream the source opened last, and polls the manager for the result. A sample goes
 * from Deliver into the device's waiting frame, IsFrameNew reports it, and GetPixels converts it
 * and uses it up. The final test calls the pixel conversion directly, without a device.
 */
#include "platform/windows/CaptureDevices.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The two sizes lie far enough apart for the nearest-size choice to be unambiguous. Their
// intervals are in 100 ns units, so 333333 is about 30 fps and 1000000 is 10 fps.
const CaptureCapability kTwoSizes[] = {
    {640, 640, 1, 480, 480, 1, 333333, 1000000, 1},
    {1280, 1280, 1, 720, 720, 1, 333333, 1000000, 2},
};
const int32_t kConnectors[] = {2, 11};

class CaptureFixture : public ::testing::Test
{
protected:
    // Older sources stay in the vector when a test installs another one, so a pointer taken from
    // an earlier source stays valid until the fixture is destroyed.
    void Install(const SyntheticCaptureSource::Device* devices, uint32_t count)
    {
        m_Source.emplace_back(new SyntheticCaptureSource(devices, count));
        SetCaptureSource(m_Source.back().get());
    }
    void SetUp() override
    {
        // Static, so the address handed to the source outlives SetUp.
        static const SyntheticCaptureSource::Device camera{"Camera", kTwoSizes, 2, 0x11, kConnectors, 2};
        Install(&camera, 1);
    }
    void TearDown() override
    {
        // The manager goes first, while the source it opened its streams from is still installed
        // and alive.
        m_Manager.reset();
        SetCaptureSource(nullptr);
    }
    // Fetch this again after each setup, because it follows the most recent open and not a
    // particular device.
    SyntheticCaptureSource::Stream* Stream() { return m_Source.back()->GetLastOpened(); }

    std::vector<std::unique_ptr<SyntheticCaptureSource>> m_Source;
    std::unique_ptr<CaptureDeviceManager> m_Manager = std::make_unique<CaptureDeviceManager>();
};

// The size distance is the sum of the width and height differences: 1000x700 is 280 + 20 = 300
// from 1280x720 and 360 + 220 = 580 from 640x480. The interval is 10000000 / fps, held to the
// capability's minimum, and a rate of -1 leaves it at -1.
TEST_F(CaptureFixture, SizeRequestsPickTheNearestCapability)
{
    struct Case
    {
        int32_t width, height, fps;
        int32_t expectWidth, expectHeight;
        int32_t expectInterval;
    } cases[] = {
        {0, 0, -1, 640, 480, -1},            // the first capability's largest
        {1000, 700, -1, 1280, 720, -1},      // distance 300 beats 580
        {640, 480, 60, 640, 480, 333333},    // 166666 raised to the minimum
        {700, 500, 10, 640, 480, 1000000},   // exactly the 10 fps interval
    };
    for (const Case& c : cases)
    {
        // The rate has to be set before SetupDevice, which turns it into the requested interval.
        m_Manager->SetIdealFrameRate(0, c.fps);
        ASSERT_TRUE(m_Manager->SetupDevice(0, c.width, c.height)) << c.width;
        EXPECT_EQ(m_Manager->GetWidth(0), c.expectWidth) << c.width;
        EXPECT_EQ(m_Manager->GetHeight(0), c.expectHeight) << c.width;
        EXPECT_EQ(m_Manager->GetPixelByteCount(0), c.expectWidth * c.expectHeight * 4);
        EXPECT_EQ(m_Manager->GetDevice(0)->requestedInterval, c.expectInterval) << c.width;
        EXPECT_EQ(Stream()->GetApplied().width, c.expectWidth);
        // A device that is still running refuses another setup, so each case has to stop it for
        // the next one.
        m_Manager->StopDevice(0);
    }
    EXPECT_EQ(m_Manager->GetWidth(0), 0);
}

TEST_F(CaptureFixture, SettingUpTwiceOrPastTheDevicesFails)
{
    LogCapture log;
    ASSERT_TRUE(m_Manager->SetupDevice(0, 640, 480, 3));
    // Connection type 3 ends up on input 11, the second entry of kConnectors.
    EXPECT_EQ(Stream()->GetInput(), 11);
    SyntheticCaptureSource::Stream* running = Stream();
    EXPECT_FALSE(m_Manager->SetupDevice(0, 1280, 720));
    // The same stream pointer shows that the refused call opened nothing new, and the width below
    // shows that it left the running size alone.
    EXPECT_EQ(Stream(), running);
    EXPECT_EQ(m_Manager->GetWidth(0), 640);
    // 20 is past the last device slot, while 1 is a valid slot with no device behind it. Both are
    // refused.
    EXPECT_FALSE(m_Manager->SetupDevice(20, 640, 480));
    EXPECT_FALSE(m_Manager->SetupDevice(1, 640, 480));
    ASSERT_FALSE(LogCapture::Records().empty());
    // Log records are matched by the line number they carry, so this number has to change together
    // with the logging call.
    EXPECT_EQ(LogCapture::Records().back().line, 1436);
    EXPECT_EQ(m_Manager->IsFrameNew(1), 0);
}

TEST_F(CaptureFixture, NamesFillTwentySlotsAndKeepUtf8)
{
    std::vector<SyntheticCaptureSource::Device> devices(21, {"Kamera \xC3\xBC", kTwoSizes, 2, 0, nullptr, 0});
    std::string longName(300, 'a');
    // The two-byte character takes up bytes 252 and 253 of the 300, right across the point where
    // the stored name is cut.
    longName.replace(252, 2, "\xC3\xBC");
    devices[1].name = longName.c_str();
    Install(devices.data(), 21);
    EXPECT_EQ(ListCaptureDevices(), 21);
    EXPECT_STREQ(GetCaptureDeviceName(0), "Kamera \xC3\xBC");
    // 253 bytes would cut the two-byte character in half.
    EXPECT_EQ(std::string(GetCaptureDeviceName(1)), longName.substr(0, 252));
    // All 21 devices are counted, but names exist just for slots 0 to 19.
    EXPECT_NE(GetCaptureDeviceName(19), nullptr);
    EXPECT_EQ(GetCaptureDeviceName(20), nullptr);
}

TEST_F(CaptureFixture, AnalogStandardsFollowTheTable)
{
    // The order matters, since callers pass an index into this table. It is not ascending:
    // 0x100000 sits at index 8, and 0x2 and 0x4 come last.
    const uint32_t expected[] = {0x1,    0x10,   0x20,   0x40,    0x80,    0x100,   0x200, 0x400, 0x100000,
                                 0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x20000, 0x40000, 0x2,  0x4};
    EXPECT_EQ(std::vector<uint32_t>(kAnalogVideoStandards, kAnalogVideoStandards + kAnalogStandardCount),
              std::vector<uint32_t>(expected, expected + 18));
    ASSERT_TRUE(m_Manager->SetupDevice(0, 640, 480));
    // The camera's mask 0x11 holds 0x1 and 0x10. Index 1 is 0x10 and is accepted, index 2 is 0x20
    // and is not in the mask, and index 18 is one past the table.
    EXPECT_TRUE(m_Manager->SetAnalogStandard(0, 1));
    EXPECT_EQ(Stream()->GetStandard(), 0x10u);
    EXPECT_FALSE(m_Manager->SetAnalogStandard(0, 2));
    EXPECT_FALSE(m_Manager->SetAnalogStandard(0, 18));
}

// Neighbouring bytes differ by 7, so swapped channels show up: the first pixel is 1, 8, 15, 22.
// The pattern repeats every 256 bytes, which is 64 pixels.
std::vector<uint8_t> Frame(int32_t width, int32_t height)
{
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + 1);
    return frame;
}

TEST_F(CaptureFixture, FramesAreConvertedIntoTheCallersRows)
{
    ASSERT_TRUE(m_Manager->SetupDevice(0, 640, 480));
    std::vector<uint8_t> first = Frame(640, 480);
    // A uniform 0x55 would show in the checks below if this sample replaced the first one. Deliver
    // returns true even for a sample that is dropped.
    std::vector<uint8_t> second(first.size(), 0x55);
    EXPECT_EQ(m_Manager->IsFrameNew(0), 0);
    ASSERT_TRUE(Stream()->Deliver(first.data(), static_cast<uint32_t>(first.size())));
    // Waiting frame: the next sample is dropped.
    ASSERT_TRUE(Stream()->Deliver(second.data(), static_cast<uint32_t>(second.size())));
    EXPECT_EQ(m_Manager->IsFrameNew(0), 1);

    // Each row has 2560 bytes of pixels and 8 bytes of gap. The last pixel ends 8 bytes before the
    // end of the buffer, so a size reduced by 9 is one byte short.
    const uint32_t pitch = 640 * 4 + 8;
    std::vector<uint8_t> pixels(pitch * 480, 0xAB);
    // Too small for a frame of this size: refused, the buffer and the frame stay.
    EXPECT_FALSE(m_Manager->GetPixels(0, pixels.data(), pitch, pixels.size() - 9));
    // Byte 1 is checked because byte 0 of a pixel is left alone even by a successful copy.
    EXPECT_EQ(pixels[1], 0xAB);
    ASSERT_TRUE(m_Manager->GetPixels(0, pixels.data(), pitch, pixels.size()));
    // The four corners catch a wrong pitch or a missed last row or column. For the first pixel,
    // source bytes 1, 8, 15 become 0xAB, 15, 8, 1.
    for (int32_t y : {0, 479})
        for (int32_t x : {0, 639})
        {
            const uint8_t* s = &first[(static_cast<size_t>(y) * 640 + x) * 4];
            const uint8_t* d = &pixels[static_cast<size_t>(y) * pitch + x * 4];
            EXPECT_EQ(d[0], 0xAB);
            EXPECT_EQ(d[1], s[2]);
            EXPECT_EQ(d[2], s[1]);
            EXPECT_EQ(d[3], s[0]);
        }
    for (uint32_t gap = 640 * 4; gap < pitch; ++gap)
        EXPECT_EQ(pixels[gap], 0xAB);
    EXPECT_EQ(m_Manager->IsFrameNew(0), 0);

    // Once taken, the next sample is stored again.
    ASSERT_TRUE(Stream()->DeliverPattern());
    EXPECT_EQ(m_Manager->IsFrameNew(0), 1);
}

TEST_F(CaptureFixture, WrongLengthSamplesAndMissingFramesGiveNothing)
{
    LogCapture log;
    ASSERT_TRUE(m_Manager->SetupDevice(0, 640, 480));
    // One pixel short of a full 640x480 frame. The size is still recorded in lastSampleSize, but
    // no frame becomes available.
    std::vector<uint8_t> shortFrame(640 * 480 * 4 - 4);
    ASSERT_TRUE(Stream()->Deliver(shortFrame.data(), static_cast<uint32_t>(shortFrame.size())));
    EXPECT_EQ(m_Manager->GetDevice(0)->grabber->lastSampleSize, static_cast<int32_t>(shortFrame.size()));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, 136);
    EXPECT_EQ(m_Manager->IsFrameNew(0), 0);
    std::vector<uint8_t> pixels(640 * 480 * 4);
    EXPECT_FALSE(m_Manager->GetPixels(0, pixels.data(), 640 * 4, pixels.size()));
}

TEST_F(CaptureFixture, FrozenDeviceRestartsAfterPoll400)
{
    ASSERT_TRUE(m_Manager->SetupDevice(0, 1280, 720));
    std::vector<uint8_t> frame = Frame(1280, 720);
    // Read before the first 350 polls, so a restart during those would be reported as poll 350 and
    // fail the check for 410.
    uint32_t opens = m_Source.back()->GetOpenCount();
    // A frame at poll 350 keeps the device fresh until 60 polls later.
    for (int poll = 0; poll < 350; ++poll)
        EXPECT_EQ(m_Manager->IsFrameNew(0) >= 0, true);
    ASSERT_TRUE(Stream()->Deliver(frame.data(), static_cast<uint32_t>(frame.size())));
    int restartedAt = -1;
    for (int poll = 350; poll < 500 && restartedAt < 0; ++poll)
    {
        m_Manager->IsFrameNew(0);
        if (m_Source.back()->GetOpenCount() != opens)
            restartedAt = poll;
    }
    // Freeze counter 1 at poll 350, above 60 at poll 410.
    EXPECT_EQ(restartedAt, 410);
    // The restart brings the device back at the size it was set up with.
    EXPECT_EQ(m_Manager->GetWidth(0), 1280);
    EXPECT_EQ(m_Manager->GetDevice(0)->autoReconnect, 1);
}

} // namespace

namespace {

// Odd widths leave a remainder for any conversion that handles several pixels at once. The pitch
// of width * 4 + 3 also starts the second row off a four-byte boundary: at byte 7 for width 1.
TEST(ConvertFramePixelsTest, OddWidthsKeepByteZeroAndRowGaps)
{
    for (int32_t width : {1, 5, 7})
    {
        const int32_t height = 2;
        const uint32_t pitch = static_cast<uint32_t>(width) * 4 + 3;
        std::vector<uint8_t> source(static_cast<size_t>(width) * height * 4);
        // At most 56 bytes are filled, so the values 1 to 56 are all different and none equals the
        // 0xCD filler.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<uint8_t>(i + 1);
        std::vector<uint8_t> destination(pitch * height, 0xCD);
        ConvertFramePixels(source.data(), destination.data(), width, height, pitch);
        for (int32_t y = 0; y < height; ++y)
        {
            for (int32_t x = 0; x < width; ++x)
            {
                const uint8_t* s = &source[(static_cast<size_t>(y) * width + x) * 4];
                const uint8_t* d = &destination[y * pitch + x * 4];
                EXPECT_EQ(d[0], 0xCD);
                EXPECT_EQ(d[1], s[2]) << width << " " << x;
                EXPECT_EQ(d[2], s[1]);
                EXPECT_EQ(d[3], s[0]);
            }
            for (uint32_t gap = static_cast<uint32_t>(width) * 4; gap < pitch; ++gap)
                EXPECT_EQ(destination[y * pitch + gap], 0xCD);
        }
    }
}

} // namespace
