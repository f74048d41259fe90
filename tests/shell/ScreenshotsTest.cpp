/*
 * Drives the screenshot path from request to PNG file and checks the result pixel by pixel. A fake
 * graphics device stamps each pixel it reads back with the number of the read and the pixel's own
 * coordinates, so a finished image shows which tile each pixel came from. The fixture installs
 * that device, a 6 x 4 display and a camera hook that counts renders, then puts the shared state
 * back. Some cases capture directly into an image. Others queue a request, take it inside a frame
 * tick and wait for the background writer before they look at the file or the log.
 */
#include "app/FrameHooks.h"
#include "app/ScreenshotWriter.h"
#include "app/SharedOperations.h"
#include "files/FileConveniences.h"
#include "files/FileSystem.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/view/CameraManager.h"
#include "registration/RegisterAllTypes.h"
#include "images/Image.h"
#include "gfx/textures/Texture.h"
#include "object/ObjectTestSupport.h"
#include "shell/Screenshots.h"
#include "shell/ShellFrameSteps.h"
#include "support/FixedDisplay.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Fills every read-back with (read number, x, y, 255) per pixel and fails the
// read-backs it is told to.
class ReadBackDevice : public NullGraphicsDevice
{
public:
    bool ReadPixels(intptr_t a, intptr_t, intptr_t, intptr_t w, intptr_t h) override
    {
        // Counts the call before deciding whether it fails, so a refused read-back still shows in
        // reads. Numbers start at 0, and a test that sets reads back to 0 also restarts the
        // numbering that failAt is compared with.
        const int32_t number = reads++;
        if (number == failAt || failAll)
            return false;
        // The first argument carries the address of the target ImageRef as an integer. The pixels
        // are written straight into that image, at 4 bytes each.
        const ImageRef& target = *reinterpret_cast<const ImageRef*>(a);
        for (int32_t y = 0; y < int32_t(h); ++y)
        {
            for (int32_t x = 0; x < int32_t(w); ++x)
            {
                uint8_t* p = target.GetRowPtr(y) + x * 4;
                p[0] = uint8_t(number);
                p[1] = uint8_t(x);
                p[2] = uint8_t(y);
                p[3] = 255;
            }
        }
        return true;
    }

    // Keeps the flag in a plain member so that a test can set it before a capture and see
    // afterwards whether the capture put it back.
    void SetSRGBWrite(bool value) override { overlayFlag = value; }
    bool GetSRGBWrite() override { return overlayFlag; }

    bool overlayFlag = false;
    int32_t reads = 0;
    // Read numbers are never negative here, so -1 means that no single read fails.
    int32_t failAt = -1;
    bool failAll = false;
};

// Lives outside the fixture because the camera hook is a lambda without captures. SetUp sets it to
// 0 after installing the hook, so counts do not carry over between tests.
int s_Renders = 0;

struct DecodedPng
{
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = -1;
    std::vector<uint8_t> rows;
};

// The file read with the reference library: size, colour type and RGB rows, first file row first.
bool ReadPng(const std::string& path, DecodedPng& out)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so a damaged or truncated file lands in
    // this branch, which frees both structures and closes the file.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.colorType = png_get_color_type(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // The rows are packed without gaps and keep the file's own pixel format, as no conversion is
    // requested. An RGB file 12 pixels wide with 8 bits per channel takes 36 bytes per row.
    out.rows.assign(rowBytes * out.height, 0);
    for (uint32_t y = 0; y < out.height; ++y)
        png_read_row(png, out.rows.data() + y * rowBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

class ScreenshotsTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        CreateFileSystem();
        SetDisplayManager(&display);
        SetGraphicsDevice(&device);
        // The copy must be taken before renderCameras is replaced on the next line, or TearDown
        // would put the test's own hook back.
        services = GetShellFrameServices();
        GetShellFrameServices().renderCameras = [](int32_t) { ++s_Renders; };
        s_Renders = 0;
        // Requests are taken only inside a frame tick; with the flag at 0, TakePendingScreenshot
        // leaves them waiting.
        GetFrameTickFlag() = 1;
    }
    void TearDown() override
    {
        // A write may still be running on the writer, so it has to finish before the file system
        // below is destroyed.
        WaitForScreenshotWriter();
        String path;
        int32_t factor;
        // Takes a request that a test may have left pending, so that the next test does not start
        // with it. The result is ignored because usually there is none.
        TakeScreenshotRequest(path, factor);
        GetFrameTickFlag() = 0;
        GetShellFrameServices() = services;
        SetGraphicsDevice(nullptr);
        SetDisplayManager(nullptr);
        ResetCurrentDirectory();
        DestroyFileSystem();
        ObjectSystemTest::TearDown();
    }

    // The sides differ, so a mix-up of width and height changes the results.
    FixedDisplay display{6, 4};
    ReadBackDevice device;
    ShellFrameServices services;
};

const uint8_t* PixelOf(const Image& image, int32_t x, int32_t y)
{
    return image.GetRowPtr(y) + x * 4;
}

} // namespace

TEST_F(ScreenshotsTest, FactorsBelowTwoReadTheScreenOnce)
{
    for (int32_t factor : {0, 1})
    {
        device.reads = 0;
        Image* image = CaptureScreenImage(factor);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), 6);
        EXPECT_EQ(image->GetHeight(), 4);
        EXPECT_EQ(image->GetFormat(), kTexFormatR8G8B8A8);
        EXPECT_EQ(device.reads, 1);
        // Without super-sizing the capture reads what is already on the screen and renders no
        // camera again.
        EXPECT_EQ(s_Renders, 0);
        DestroyScreenshotImage(image);
    }
    // A negative request is stored as 0 and 17 as 16.
    RequestScreenshot("a.png", -5);
    String path;
    // Neither expected value is -1, so the checks below also prove that the call wrote the factor.
    int32_t factor = -1;
    ASSERT_TRUE(TakeScreenshotRequest(path, factor));
    EXPECT_EQ(factor, 0);
    RequestScreenshot("a.png", 17);
    ASSERT_TRUE(TakeScreenshotRequest(path, factor));
    EXPECT_EQ(factor, 16);
}

TEST_F(ScreenshotsTest, SuperSizeInterleavesTheTilesPixelByPixel)
{
    int32_t minimum = 0;
    int32_t maximum = 0;
    GetAnisoClampRange(minimum, maximum);
    // The device's flag starts as false, so a capture that merely cleared it would fail the check
    // at the end.
    device.SetSRGBWrite(true);
    for (int32_t n : {2, 3})
    {
        device.reads = 0;
        s_Renders = 0;
        Image* image = CaptureScreenImage(n);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetWidth(), 6 * n);
        ASSERT_EQ(image->GetHeight(), 4 * n);
        EXPECT_EQ(device.reads, n * n);
        EXPECT_EQ(s_Renders, n * n);
        // Read number r is tile row r / n, column r % n.
        for (int32_t y = 0; y < 4 * n; ++y)
        {
            for (int32_t x = 0; x < 6 * n; ++x)
            {
                const uint8_t* p = PixelOf(*image, x, y);
                // For n = 3, pixel (4, 5) must come from read (5 % 3) * 3 + 4 % 3 = 7 and hold
                // source pixel (4 / 3, 5 / 3) = (1, 1).
                ASSERT_EQ(p[0], (y % n) * n + x % n) << x << "," << y;
                ASSERT_EQ(p[1], x / n);
                ASSERT_EQ(p[2], y / n);
            }
        }
        if (n == 2)
        {
            EXPECT_EQ(PixelOf(*image, 2 * 1 + 1, 2 * 1)[0], 1); // j = 1, i = 0
        }
        DestroyScreenshotImage(image);
    }
    // The overlay-pass flag and the anisotropy limits are as they were.
    EXPECT_TRUE(device.GetSRGBWrite());
    int32_t minimumAfter = 0;
    int32_t maximumAfter = 0;
    GetAnisoClampRange(minimumAfter, maximumAfter);
    EXPECT_EQ(minimumAfter, minimum);
    EXPECT_EQ(maximumAfter, maximum);
}

TEST_F(ScreenshotsTest, TheMipBiasGrowsWithTheLogarithmOfTheFactor)
{
    // The expected values follow log2(factor) - 1: 2 gives 0, 4 gives 1 and 16 gives 3.
    EXPECT_FLOAT_EQ(ComputeSuperSizeMipBias(2), 0.0f);
    EXPECT_FLOAT_EQ(ComputeSuperSizeMipBias(4), 1.0f);
    EXPECT_FLOAT_EQ(ComputeSuperSizeMipBias(16), 3.0f);
}

TEST_F(ScreenshotsTest, AnOversizeRequestIsRefusedBeforeAnyRendering)
{
    // 40000 x 16 pixels a side does not fit one image of 4-byte pixels.
    display.width = 40000;
    display.height = 40000;
    LogCapture log;
    // The image would be 640000 pixels a side, about 1.6 * 10^12 bytes, far beyond a 32-bit size.
    // The zero counters below show that the refusal comes before the first tile.
    EXPECT_EQ(CaptureScreenImage(16), nullptr);
    EXPECT_EQ(device.reads, 0);
    EXPECT_EQ(s_Renders, 0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kScreenshotTooLargeLine);
}

TEST_F(ScreenshotsTest, AFailedReadBackFailsTheCapture)
{
    device.SetSRGBWrite(true);
    // Read 2 is the third one, which for a factor of 2 is the first tile of the second tile row.
    device.failAt = 2;
    EXPECT_EQ(CaptureScreenImage(2), nullptr);
    // The capture stops at the failed tile and puts the state back.
    EXPECT_EQ(device.reads, 3);
    // Each tile is rendered before it is read, so the tile whose read-back failed is counted as
    // well.
    EXPECT_EQ(s_Renders, 3);
    EXPECT_TRUE(device.GetSRGBWrite());
    // Restarts the read numbers so that failAt = 0 hits the one read of a capture without tiles.
    device.reads = 0;
    device.failAt = 0;
    EXPECT_EQ(CaptureScreenImage(1), nullptr);
    EXPECT_EQ(device.reads, 1);
}

TEST_F(ScreenshotsTest, TheHookWritesTheLaterRequestAsAnRgbPngThroughTheFileSystem)
{
    TempDir dir;
    ASSERT_TRUE(SetCurrentDirectory(dir.Path().c_str()));
    // The relative paths resolve against the file system's current directory.
    RequestScreenshot("first.png", 0);
    // Only one request can wait: this one replaces the first, whose file must not appear.
    RequestScreenshot("second.png", 2);
    EXPECT_TRUE(IsScreenshotPending());
    TakePendingScreenshot();
    EXPECT_FALSE(IsScreenshotPending());
    // The request is no longer pending once its capture is done, but the file is only certain to
    // be complete after this wait.
    WaitForScreenshotWriter();

    EXPECT_FALSE(std::filesystem::exists(dir / "first.png"));
    DecodedPng png;
    ASSERT_TRUE(ReadPng(dir / "second.png", png));
    EXPECT_EQ(png.width, 12u);
    EXPECT_EQ(png.height, 8u);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
    // The file's first row is the image's last (rows are bottom-up): image
    // row 7 is tile row 1 (reads 2 and 3) at source row 3.
    const uint8_t* top = png.rows.data();
    // Image pixel (0, 7) comes from read (7 % 2) * 2 + 0 = 2 at source pixel (0, 3), which gives
    // the bytes 2, 0, 3.
    EXPECT_EQ(top[0], 2);
    EXPECT_EQ(top[1], 0);
    EXPECT_EQ(top[2], 3);
    // The file has 3 bytes per pixel, so byte 3 is the red of the second pixel, which comes from
    // read 3.
    EXPECT_EQ(top[3], 3);
}

TEST_F(ScreenshotsTest, TwoScreenshotsInARowWriteBothFiles)
{
    TempDir dir;
    RequestScreenshot((dir / "one.png").c_str(), 0);
    TakePendingScreenshot();
    RequestScreenshot((dir / "two.png").c_str(), 0);
    // Taken without waiting for the first file, so the second image may reach the writer while the
    // first is still in work.
    TakePendingScreenshot();
    WaitForScreenshotWriter();
    DecodedPng png;
    EXPECT_TRUE(ReadPng(dir / "one.png", png));
    EXPECT_TRUE(ReadPng(dir / "two.png", png));
    EXPECT_EQ(png.width, 6u);
}

TEST_F(ScreenshotsTest, TheNullDeviceGivesTheSameBlackFileEveryTime)
{
    // Nothing is drawn on the null device: its screenshots hold black pixels,
    // never whatever the capture's memory held before.
    NullGraphicsDevice null;
    SetGraphicsDevice(&null);
    TempDir dir;
    for (const char* name : {"one.png", "two.png"})
    {
        RequestScreenshot((dir / name).c_str(), 0);
        TakePendingScreenshot();
    }
    WaitForScreenshotWriter();
    // The null device is local to this test, so the fixture's device goes back in before it is
    // destroyed.
    SetGraphicsDevice(&device);
    String first;
    String second;
    ASSERT_TRUE(ReadFileToString(first, (dir / "one.png").c_str()));
    ASSERT_TRUE(ReadFileToString(second, (dir / "two.png").c_str()));
    // Compares the whole files, so the encoded bytes must match and not just the decoded pixels.
    EXPECT_TRUE(first == second);
    DecodedPng png;
    ASSERT_TRUE(ReadPng(dir / "one.png", png));
    EXPECT_EQ(png.width, 6u);
    EXPECT_EQ(png.height, 4u);
    ASSERT_EQ(png.rows.size(), 6u * 4u * 3u);
    for (size_t i = 0; i < png.rows.size(); ++i)
        ASSERT_EQ(png.rows[i], 0) << "byte " << i;
}

TEST_F(ScreenshotsTest, FailuresAreLoggedAndTheRequestIsDropped)
{
    TempDir dir;
    LogCapture log;
    // Nothing happens outside a frame tick; the request waits.
    GetFrameTickFlag() = 0;
    RequestScreenshot((dir / "x.png").c_str(), 0);
    TakePendingScreenshot();
    EXPECT_TRUE(IsScreenshotPending());
    EXPECT_EQ(device.reads, 0);
    GetFrameTickFlag() = 1;

    device.failAll = true;
    // Takes the request that waited above, now inside a tick. The failed capture drops it instead
    // of leaving it for another try.
    TakePendingScreenshot();
    EXPECT_FALSE(IsScreenshotPending());
    // A single record also shows that the skipped attempt outside the tick logged nothing.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kScreenshotCaptureFailedLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);

    device.failAll = false;
    RequestScreenshot((dir / "missing-folder/x.png").c_str(), 0);
    TakePendingScreenshot();
    // The capture itself succeeds this time; the failure arises in the writer, so its record is
    // only certain to exist after the wait.
    WaitForScreenshotWriter();
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[1].line, kScreenshotWriteFailedLine);
    // The step that failed and the system's reason.
    EXPECT_NE(LogCapture::Records()[1].message.find("opening for writing " + (dir / "missing-folder/x.png")),
              std::string::npos)
        << LogCapture::Records()[1].message;
}

TEST_F(ScreenshotsTest, SuperSizeJittersEachCameraByAFractionOfAPixelAndPutsItBack)
{
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    CreateCameraManager();
    auto* camera = static_cast<Camera*>(CreateObjectOfType(Camera::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ASSERT_NE(camera, nullptr);
    camera->Reset();
    // The left half of the 6 x 4 screen gives a viewport of 3 x 4 pixels, so the horizontal and
    // vertical offsets differ.
    camera->SetViewportFraction(Rect(0, 0, 0.5f, 1));
    GetCameraManager().AddCamera(camera);
    camera->ResetProjectionMatrix();
    const Matrix4x4 computed = camera->GetProjectionMatrix();
    // The hook below captures nothing, and a lambda can use static locals without a capture. They
    // outlive the test body, so both are set afresh before the capture.
    static Camera* s_Camera;
    static std::vector<std::pair<float, float>> s_Offsets;
    s_Camera = camera;
    s_Offsets.clear();
    ASSERT_EQ(GetCameraManager().GetScreenCameras().size(), 1u);
    ASSERT_EQ(CameraManager::ResolveCamera(camera->GetInstanceId()), static_cast<CameraView*>(camera));
    GetShellFrameServices().renderCameras = [](int32_t) {
        // Elements 8 and 9 are the ones the jitter shifts. They are recorded during each tile's
        // render, as the capture restores the matrix afterwards.
        s_Offsets.emplace_back(s_Camera->GetProjectionMatrix()[8], s_Camera->GetProjectionMatrix()[9]);
    };
    Image* image = CaptureScreenImage(2);
    ASSERT_NE(image, nullptr);
    DestroyScreenshotImage(image);
    // The viewport is 3 x 4 pixels: offsets of -1/4 and 0 of a pixel, 2 / 3 and 2 / 4 clip units each.
    const Rect pixels = camera->GetViewportPixels();
    ASSERT_EQ(s_Offsets.size(), 4u);
    // With a width of 3 the first offset is -0.5 / 1.5 = -1/3, and with a height of 4 it is -0.5 /
    // 2 = -1/4. The second tile in each direction is not shifted.
    const float dx[2] = {float(-0.5 / (pixels.width * 0.5)), 0.0f};
    const float dy[2] = {float(-0.5 / (pixels.height * 0.5)), 0.0f};
    // The column changes fastest, as with the read numbers: t = 1 is column 1 of row 0 and expects
    // no horizontal shift but a vertical one of -1/4.
    for (int32_t t = 0; t < 4; ++t)
    {
        EXPECT_FLOAT_EQ(s_Offsets[size_t(t)].first, computed[8] + dx[t % 2]) << t;
        EXPECT_FLOAT_EQ(s_Offsets[size_t(t)].second, computed[9] + dy[t / 2]) << t;
    }
    EXPECT_EQ(camera->GetViewportFraction(), Rect(0, 0, 0.5f, 1));
    // Compares exactly, not within a tolerance, so even a small leftover of the jitter fails.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(camera->GetProjectionMatrix()[i], computed[i]) << i;
    // The camera leaves the manager before it is destroyed, so the manager does not keep a pointer
    // to a dead object.
    GetCameraManager().RemoveCamera(camera);
    DestroySceneObject(camera);
    DestroyCameraManager();
}
