// The capture texture on the test-pattern capture source: device names and
// the device list, creation, play, per-frame poll and upload, stop, the pixel
// reads and their refusals, and a captured frame read back from the OpenGL
// device.

#include "app/UserAuthorization.h"
#include "gfx/textures/TextureTestSupport.h"
#include "platform/capture/MjpegFrame.h"
#include "platform/windows/CaptureDevices.h"
#include "support/LogCapture.h"
#include "support/MjpegTestFrames.h"
#include "support/OpenGLTestDevice.h"
#include "audio/video/CaptureTexture.h"
#include "audio/video/StreamedTextureRegistry.h"

#include "VideoTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <limits>
#include <memory>
#include <vector>

namespace
{
// One size only, 32 by 16, which equals what Create asks for by default. Tests that expect a width
// of 32 or count pixels in rows of 32 depend on it.
const CaptureCapability kSmall[] = {{32, 32, 1, 16, 16, 1, 333333, 1000000, 1}};
const int32_t kConnectors[] = {2};
// Both cameras offer the same capability, so only the name tells them apart. Install exposes the
// first count entries of this table, so count may be 0, 1 or 2.
const SyntheticCaptureSource::Device kCameras[] = {{"Test camera", kSmall, 1, 0, kConnectors, 1},
                                                   {"Second camera", kSmall, 1, 0, kConnectors, 1}};

void RegisterCaptureClasses()
{
    RegisterStreamedTextureClass();
    RegisterCaptureTextureClass();
}

// The texture MakeFromSource built last. It outlives a single test, so a test sets it to null
// before checking that the factory was not called.
CaptureTexture* g_SourceMade = nullptr;
// Factory handed to AddCaptureSource. It leaves its result in g_SourceMade, so a test can tell a
// texture built here from one made the ordinary way.
CaptureTexture* MakeFromSource()
{
    g_SourceMade = static_cast<CaptureTexture*>(
        CreateObjectOfType(CaptureTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    return g_SourceMade;
}

// Fixture with a synthetic capture source of two cameras and the webcam already granted. Tests put
// frames into the opened device by hand and then run UpdateAllStreamedTextures, so nothing depends
// on real hardware or timing.
class CaptureTextureTest : public TextureTestBase
{
protected:
    void SetUp() override
    {
        // Assigned ahead of the base SetUp so that the hook is already in place while that runs.
        registerMore = &RegisterCaptureClasses;
        TextureTestBase::SetUp();
        Install(2);
        // The user allowed the webcam (nothing is granted at start).
        GetUserAuthorization().granted = kUserAuthorizationWebcam;
    }
    // Undoes the global state a test leaves behind: the grant, the registered sources, the
    // streamed texture list and the installed source. The source goes last, once the textures that
    // might still use it are off the list, and before the fixture's own pointer frees it.
    void TearDown() override
    {
        GetUserAuthorization().granted = 0;
        ClearCaptureSources();
        TextureTestBase::TearDown();
        // Removes entry 0 until the list is empty, because the remaining entries move as the list
        // shrinks.
        while (GetStreamedTextureCount() > 0)
            RemoveStreamedTexture(GetStreamedTexture(0));
        SetCaptureSource(nullptr);
    }
    // Replaces the installed source and destroys the former one. Textures capturing from the old
    // source must be stopped first, or the old source moved out and kept alive, as the test of the
    // lost camera does.
    void Install(uint32_t count)
    {
        source = std::make_unique<SyntheticCaptureSource>(kCameras, count);
        SetCaptureSource(source.get());
    }
    // Makes a texture asking for 30 frames a second and notes it in made for clean-up. A test that
    // destroys its texture itself has to take it out of made first.
    CaptureTexture* Create(const std::string& name, int32_t width = 32, int32_t height = 16)
    {
        CaptureTexture* texture = CreateCaptureTexture(name, width, height, 30.0f);
        made.push_back(texture);
        return texture;
    }
    std::unique_ptr<SyntheticCaptureSource> source;
};

// The empty name is resolved at creation, not at Play: with cameras present it becomes the first
// device's name, and with none it becomes the default name.
TEST_F(CaptureTextureTest, AnEmptyNameTakesTheFirstDeviceOrTheDefaultName)
{
    CaptureTexture* texture = Create("");
    EXPECT_EQ(texture->GetDeviceName(), "Test camera");
    EXPECT_EQ(texture->GetRequestedWidth(), 32);
    EXPECT_EQ(texture->GetRequestedHeight(), 16);
    EXPECT_FLOAT_EQ(texture->GetRequestedFrameRate(), 30.0f);
    EXPECT_EQ(texture->GetMemoryCategory(), MemoryCategory(50));
    EXPECT_NE(texture->GetInstanceId(), 0);
    // Creation alone puts the texture on the streamed list; Play has not been called yet.
    EXPECT_TRUE(IsStreamedTextureRegistered(texture)) << "woken";
    Install(0);
    CaptureTexture* none = Create("");
    EXPECT_EQ(none->GetDeviceName(), kDefaultCaptureDeviceName);
    EXPECT_EQ(std::string(kDefaultCaptureDeviceName).size(), 20u);
}

// A playing capture texture destroyed stops its camera and leaves the list
// the frame walks, so the next frame's update does not reach it.
TEST_F(CaptureTextureTest, ADestroyedCaptureTextureLeavesTheStreamedTextures)
{
    CaptureTexture* texture = Create("Test camera");
    texture->Play();
    ASSERT_TRUE(texture->IsCapturing());
    const int listed = GetStreamedTextureCount();
    // Taken out of made first, otherwise clean-up would destroy the same object a second time.
    made.erase(std::find(made.begin(), made.end(), texture));
    DestroySceneObject(texture);
    EXPECT_EQ(GetStreamedTextureCount(), listed - 1);
    // Were the texture still listed, this update would call into a destroyed object.
    UpdateAllStreamedTextures();
}

TEST_F(CaptureTextureTest, TheDeviceListNamesSystemDevicesOnceAndRegisteredSourcesAfterThem)
{
    // Same name as a system camera, so the list must not show it twice: two system devices and
    // three registered sources give four entries, not five.
    AddCaptureSource("Test camera", false, &MakeFromSource);
    AddCaptureSource("Screen", true, &MakeFromSource);
    AddCaptureSource("Tablet", false, &MakeFromSource);
    std::vector<CaptureDeviceEntry> devices = GetSystemCaptureDevices();
    AppendCaptureSources(devices);
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].name, "Test camera");
    // The registered "Test camera" passed false, so the flag still being set shows that the system
    // entry was the one kept.
    EXPECT_EQ(devices[0].flags, kCaptureDeviceFlag);
    EXPECT_EQ(devices[1].name, "Second camera");
    EXPECT_EQ(devices[2].name, "Screen");
    EXPECT_EQ(devices[2].flags, kCaptureDeviceFlag);
    EXPECT_EQ(devices[3].name, "Tablet");
    EXPECT_EQ(devices[3].flags, 0u);

    // A registered name creates through its factory; letter case counts.
    CaptureTexture* screen = Create("Screen");
    EXPECT_EQ(screen, g_SourceMade);
    EXPECT_EQ(screen->GetDeviceName(), "Screen");
    // Cleared so that the next creation can show whether the factory ran.
    g_SourceMade = nullptr;
    // "screen" does not match the registered "Screen", so the factory stays unused, yet a texture
    // is still returned.
    CaptureTexture* lower = Create("screen");
    EXPECT_EQ(g_SourceMade, nullptr);
    EXPECT_NE(lower, nullptr);
}

// The grant is a set of bits. The microphone bit alone must not open a camera, and the refusal
// comes before the source is asked for a device, so GetLastOpened stays null.
TEST_F(CaptureTextureTest, WithoutTheWebcamGrantPlayOpensNoDeviceAndSaysWhy)
{
    CaptureTexture* texture = Create("Second camera");
    UserAuthorization& authorization = GetUserAuthorization();
    authorization.granted = kUserAuthorizationMicrophone;
    {
        LogCapture capture;
        texture->Play();
        EXPECT_FALSE(texture->IsCapturing());
        EXPECT_EQ(source->GetLastOpened(), nullptr);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find("authorized"), std::string::npos);
        EXPECT_EQ(LogCapture::Records()[0].line, kCaptureNotAuthorizedLine);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    }
    authorization.granted = kUserAuthorizationMicrophone | kUserAuthorizationWebcam;
    // The same texture plays once the webcam bit is added, so an earlier refusal leaves nothing
    // behind that blocks it.
    texture->Play();
    EXPECT_TRUE(texture->IsCapturing());
    texture->Stop();
}

// Follows one texture through its whole life: reads refused before Play, size known after Play,
// pixels available after a delivered frame and an update, reads refused again while pixels are not
// kept, then Stop.
TEST_F(CaptureTextureTest, PlayPollsAndUploadsFramesAndStopCloses)
{
    CaptureTexture* texture = Create("Second camera");
    {
        LogCapture capture;
        // Each refused read logs one line, so these two calls account for the two records checked
        // below.
        EXPECT_EQ(texture->GetPixel(0, 0).a, 0.0f) << "not capturing";
        EXPECT_FALSE(texture->GetPixels(0, 0, 1, 1, nullptr));
        ASSERT_EQ(LogCapture::Records().size(), 2u);
        EXPECT_EQ(LogCapture::Records()[0].line, kCaptureNotCapturingLine);
    }
    texture->Play();
    ASSERT_TRUE(texture->IsCapturing());
    EXPECT_TRUE(texture->QueryFirst());
    // Stays false after Play and turns true only when a delivered frame has been picked up by an
    // update.
    EXPECT_FALSE(texture->QuerySecond());
    EXPECT_EQ(texture->GetWidth(), 32);
    EXPECT_EQ(texture->GetHeight(), 16);
    ASSERT_NE(source->GetLastOpened(), nullptr);
    // Delivery only hands the frame to the device; the texture takes it over in the update that
    // follows.
    ASSERT_TRUE(source->GetLastOpened()->DeliverPattern());
    UpdateAllStreamedTextures();
    EXPECT_TRUE(texture->QuerySecond());
    EXPECT_TRUE(texture->IsUploaded());
    // Pattern pixel (x, y) is B x, G y, R x + y, rows top down; the frame
    // buffer keeps the bottom row first.
    const Color c = texture->GetPixel(3, 16 - 1 - 5);
    EXPECT_NEAR(c.r, (3 + 5) / 255.0f, 1e-4f);
    EXPECT_NEAR(c.g, 5 / 255.0f, 1e-4f);
    EXPECT_NEAR(c.b, 3 / 255.0f, 1e-4f);

    std::vector<uint8_t> rgba(32 * 16 * 4);
    {
        LogCapture capture;
        // The whole picture needs 32 * 16 * 4 = 2048 bytes. A size of 2047 is refused with one log
        // line rather than filled in part.
        EXPECT_FALSE(texture->GetPixels32(kTexFormatR8G8B8A8, rgba.data(), uint32_t(rgba.size() - 1)));
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    ASSERT_TRUE(texture->GetPixels32(kTexFormatR8G8B8A8, rgba.data(), uint32_t(rgba.size())));
    // Row 10 from the bottom is picture row 5, so the pixel starts at byte (10 * 32 + 3) * 4 =
    // 1292 and holds R 3 + 5 = 8, G 5, B 3.
    const uint8_t* p = &rgba[(size_t(16 - 1 - 5) * 32 + 3) * 4];
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[1], 5);
    EXPECT_EQ(p[2], 3);
    EXPECT_EQ(p[3], 255);
    std::vector<Color> block(4);
    EXPECT_TRUE(texture->GetPixels(0, 0, 0, 2, block.data())) << "a zero width reads nothing";

    // Reads are refused while this is off even though the texture is capturing and has a frame.
    texture->SetKeepsPixels(false);
    {
        LogCapture capture;
        EXPECT_FALSE(texture->CanReadPixels());
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kCaptureNoPixelsLine);
    }
    texture->SetKeepsPixels(true);
    texture->Stop();
    EXPECT_FALSE(texture->IsCapturing());
    EXPECT_FALSE(texture->IsPlaying());
}

// Two cameras of one model: the list tells them apart by a number and each
// name opens its own device; no camera at all, or a name none has, logs and
// leaves the texture stopped.
TEST_F(CaptureTextureTest, CamerasOfOneNameListAndOpenApartAndMissingOnesSayWhy)
{
    // A size unlike the other two cameras and unlike the requested 32 by 16, so the dimensions
    // reveal which device was opened. The tables are static and so outlast the test body, as the
    // fixture's source does.
    static const CaptureCapability kWide[] = {{48, 48, 1, 8, 8, 1, 333333, 1000000, 1}};
    static const SyntheticCaptureSource::Device kTwins[] = {{"Cam", kSmall, 1, 0, kConnectors, 1},
                                                            {"Cam", kWide, 1, 0, kConnectors, 1},
                                                            {"Cam", kSmall, 1, 0, kConnectors, 1}};
    source = std::make_unique<SyntheticCaptureSource>(kTwins, 3);
    SetCaptureSource(source.get());
    const std::vector<CaptureDeviceEntry> devices = GetSystemCaptureDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "Cam");
    EXPECT_EQ(devices[1].name, "Cam1");
    // For the third camera "Cam" and "Cam1" are taken, and 2 is added to the text "Cam1", which
    // gives "Cam12" and not "Cam2".
    EXPECT_EQ(devices[2].name, "Cam12") << "each number goes after the text built so far";
    CaptureTexture* second = Create("Cam1");
    second->Play();
    ASSERT_TRUE(second->IsCapturing());
    // The device's own 48 by 8 wins over the 32 by 16 asked for.
    EXPECT_EQ(second->GetWidth(), 48);
    EXPECT_EQ(second->GetHeight(), 8);
    // Play on a texture that is already playing must not open the device again, hence the count of
    // 1.
    second->Play();
    EXPECT_EQ(source->GetOpenCount(), 1u) << "a playing texture keeps its device";
    // Stopped here because the loop below replaces the source that owns this camera.
    second->Stop();

    struct Case
    {
        uint32_t cameras;
        const char* name;
        int line;
    };
    for (const Case& c : {Case{2, "Third camera", kCaptureUnknownDeviceLine}, Case{0, "", kCaptureNoDeviceLine}})
    {
        Install(c.cameras);
        CaptureTexture* texture = Create("");
        // Set after creation, since creating with an empty name would already have resolved it.
        // This way Play meets exactly the unknown or empty name.
        texture->SetDeviceName(c.name);
        // Begun after the creation so that only what Play logs is counted.
        LogCapture capture;
        texture->Play();
        EXPECT_FALSE(texture->IsCapturing()) << c.name;
        EXPECT_FALSE(texture->IsPlaying()) << c.name;
        ASSERT_EQ(LogCapture::Records().size(), 1u) << c.name;
        EXPECT_EQ(LogCapture::Records()[0].line, c.line) << c.name;
    }
}

// A camera that froze and cannot be opened again stops its texture with one
// line instead of being polled for ever.
TEST_F(CaptureTextureTest, ACameraThatCannotComeBackStopsTheTexture)
{
    CaptureTexture* texture = Create("Test camera");
    texture->Play();
    ASSERT_TRUE(texture->IsCapturing());
    // The camera goes away: reopening it finds no device.
    std::unique_ptr<SyntheticCaptureSource> gone = std::move(source);
    Install(0);
    LogCapture capture;
    // No frame is ever delivered, so the camera looks frozen. The limit of 500 updates makes a
    // texture that never gives up fail the checks below instead of hanging the run.
    for (int frame = 0; frame < 500 && texture->IsCapturing(); ++frame)
        UpdateAllStreamedTextures();
    EXPECT_FALSE(texture->IsCapturing());
    EXPECT_FALSE(texture->IsPlaying());
    // Other lines may be logged on the way; only the frame error line has to appear exactly once.
    size_t frameErrors = 0;
    for (const auto& record : LogCapture::Records())
        frameErrors += record.line == kCaptureFrameErrorLine;
    EXPECT_EQ(frameErrors, 1u);
    // A further update after the texture has given up must do no harm.
    UpdateAllStreamedTextures();
}

// A camera that sends MJPEG without Huffman tables: the texture gets the
// decoded colours, and a truncated frame is dropped with one line and leaves
// the last picture.
TEST_F(CaptureTextureTest, MjpegFramesReachTheTextureAsColours)
{
    static const CaptureCapability kMjpeg[] = {{32, 32, 1, 16, 16, 1, 333333, 1000000, kCaptureFormatMjpeg}};
    static const SyntheticCaptureSource::Device kMjpegCamera[] = {{"MJPEG camera", kMjpeg, 1, 0, kConnectors, 1}};
    source = std::make_unique<SyntheticCaptureSource>(kMjpegCamera, 1);
    SetCaptureSource(source.get());
    CaptureTexture* texture = Create("MJPEG camera");
    texture->Play();
    ASSERT_TRUE(texture->IsCapturing());
    ASSERT_NE(source->GetLastOpened(), nullptr);
    // Shows that the device was really set to MJPEG, so the colours below come through the
    // decoder.
    EXPECT_EQ(source->GetLastOpened()->GetApplied().subtype, kCaptureFormatMjpeg);
    // The encoder writes its Huffman tables into the frame and they are then cut out, so the
    // decoder has to supply tables of its own.
    const std::vector<uint8_t> frame = StripMjpegHuffmanTables(EncodeMjpegTestFrame(MjpegTestPicture(32, 16), 32, 16));
    ASSERT_TRUE(source->GetLastOpened()->Deliver(frame.data(), uint32_t(frame.size())));
    UpdateAllStreamedTextures();
    ASSERT_TRUE(texture->QuerySecond());
    // Run after the good frame and again after the broken one. JPEG is lossy, so each channel may
    // be off by 6 of 255, and the samples at x 4 and 27 lie well away from the colour edge at x
    // 16.
    const auto expectColours = [&] {
        // Left half B 60, G 40, R 200; right half B 220, G 180, R 30.
        const Color left = texture->GetPixel(4, 7);
        const Color right = texture->GetPixel(27, 7);
        EXPECT_NEAR(left.r, 200 / 255.0f, 6 / 255.0f);
        EXPECT_NEAR(left.g, 40 / 255.0f, 6 / 255.0f);
        EXPECT_NEAR(left.b, 60 / 255.0f, 6 / 255.0f);
        EXPECT_NEAR(right.r, 30 / 255.0f, 6 / 255.0f);
        EXPECT_NEAR(right.g, 180 / 255.0f, 6 / 255.0f);
        EXPECT_NEAR(right.b, 220 / 255.0f, 6 / 255.0f);
    };
    expectColours();
    {
        LogCapture capture;
        // Half of the frame is still accepted for delivery, but the one log line appears already
        // here, before any update.
        ASSERT_TRUE(source->GetLastOpened()->Deliver(frame.data(), uint32_t(frame.size() / 2)));
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    UpdateAllStreamedTextures();
    expectColours();
    texture->Stop();
}

// Runs the capture fixture on a real OpenGL device in place of the recording one, and skips where
// OpenGL is not available.
class CaptureTextureOnOpenGLTest : public CaptureTextureTest
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        CaptureTextureTest::SetUp();
        // The recording device is unset as the main device before it is deleted, so the global
        // never points to freed memory.
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
        device = nullptr;
        BeginOpenGLDeviceTest();
        CreateTextureIdMap();
        gl = MakeOpenGLTestDevice();
        ASSERT_NE(gl, nullptr);
        SetMainGraphicsDevice(gl);
    }
    void TearDown() override
    {
        // googletest calls TearDown even when SetUp skipped, so gl can be null here and there is
        // then nothing of OpenGL to undo.
        if (gl != nullptr)
        {
            // The textures go while their OpenGL device is still the main one, because they hold
            // objects that belong to it. Clearing made afterwards leaves no dead pointers for the
            // base TearDown.
            for (SceneObject* object : made)
                DestroySceneObject(object);
            made.clear();
            SetMainGraphicsDevice(nullptr);
            DestroyOpenGLTestDevice(gl);
            EndOpenGLDeviceTest();
            DestroyTextureIdMap();
        }
        if (device == nullptr)
        {
            // Puts a recording device back, so that the base TearDown finds the kind of device its
            // own SetUp left.
            device = NewTagged<TextureRecordingDevice>(kGraphicsDeviceCategory);
            SetMainGraphicsDevice(device);
        }
        CaptureTextureTest::TearDown();
    }
    OpenGLDevice* gl = nullptr;
};

// Checks each texel on the device itself, not the texture's copy of the pixels.
TEST_F(CaptureTextureOnOpenGLTest, ACapturedFrameReadsBackFromTheDevice)
{
    CaptureTexture* texture = Create("Test camera");
    texture->Play();
    ASSERT_TRUE(texture->IsCapturing());
    ASSERT_TRUE(source->GetLastOpened()->DeliverPattern());
    UpdateAllStreamedTextures();
    ASSERT_TRUE(texture->QuerySecond());
    auto& api = gl->GetApi().gl;
    const std::vector<uint8_t> texels = ReadBackTexture(gl, texture->GetTextureId(), 32, 16);
    ASSERT_EQ(api.glGetError(), 0u);
    // Texture row 0 is the picture's bottom row (pattern row 15).
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 32; ++x)
        {
            // Four bytes a texel, red first. At row 0 and x 3 the pattern row is 15, so the bytes
            // are 18, 15 and 3. The largest sum, 31 + 15 = 46, fits a byte.
            const uint8_t* t = &texels[(size_t(row) * 32 + x) * 4];
            const int y = 15 - row;
            ASSERT_EQ(t[0], uint8_t(x + y)) << x << "," << row;
            ASSERT_EQ(t[1], uint8_t(y));
            ASSERT_EQ(t[2], uint8_t(x));
        }
    texture->Stop();
}
} // namespace
