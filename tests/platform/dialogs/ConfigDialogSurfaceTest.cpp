/*
 * Tests scaling and loading of banner images, then the headless way of running the configuration
 * dialog. The banner tests build their own input, either a one-colour image in memory or a small
 * bitmap file written to a temporary folder. The dialog test counts the messages that reach a
 * procedure.
 */
#include "platform/dialogs/BannerBitmap.h"
#include "platform/dialogs/RecordingConfigDialog.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace
{

// Four bytes per pixel, all equal, so blending neighbours while scaling cannot change the value
// the test looks for.
BannerImage Solid(int32_t width, int32_t height, uint8_t value)
{
    BannerImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * size_t(height) * 4, value);
    return image;
}

// A 24-bit bitmap file, bottom row first, rows padded to 4 bytes.
std::vector<uint8_t> BitmapFile(int32_t width, int32_t height, uint8_t blue, uint8_t green, uint8_t red)
{
    // Rounds the row up to a multiple of 4: width 3 needs 9 bytes and takes 12, so a 3 by 2 file
    // has 54 + 24 = 78 bytes.
    const uint32_t row = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t size = 54 + row * uint32_t(height);
    std::vector<uint8_t> file(size, 0);
    // Header numbers are little-endian, lowest byte first.
    auto put32 = [&](size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, size);
    // The pixels start at 54, after a file header of 14 bytes and an info header of 40.
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    file[26] = 1;
    file[28] = 24;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t* p = &file[54 + row * uint32_t(y) + uint32_t(x) * 3];
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
    return file;
}

} // namespace

TEST(BannerBitmapTest, ScalingKeepsTheAspectRatioWithARoundedWidth)
{
    struct Case
    {
        int32_t width, height, target, scaledWidth;
    };
    // Width times target over height, rounded to nearest: 3 * 3 / 2 = 4.5 becomes 5, and 100 * 100
    // / 300 = 33.3 becomes 33.
    const Case cases[] = {{400, 100, 50, 200}, {3, 2, 3, 5}, {100, 300, 100, 33}, {1, 1, 7, 7}};
    for (const Case& c : cases)
    {
        const BannerImage scaled = ScaleBannerToHeight(Solid(c.width, c.height, 200), c.target);
        EXPECT_EQ(scaled.width, c.scaledWidth) << c.width << "x" << c.height << " to " << c.target;
        EXPECT_EQ(scaled.height, c.target);
        ASSERT_EQ(scaled.pixels.size(), size_t(scaled.width) * size_t(c.target) * 4);
        EXPECT_EQ(scaled.pixels[0], 200);
        EXPECT_EQ(scaled.pixels.back(), 200);
    }
    EXPECT_TRUE(ScaleBannerToHeight(Solid(4, 4, 1), 0).IsEmpty());
    EXPECT_TRUE(ScaleBannerToHeight(BannerImage(), 10).IsEmpty());
}

TEST(BannerBitmapTest, BitmapFilesLoadAndOthersAreRefused)
{
    TempDir dir;
    const std::vector<uint8_t> file = BitmapFile(3, 2, 10, 20, 30);
    const auto write = [&](const char* name, size_t bytes)
    {
        // The stream is a temporary, so the file is flushed and closed before its path is returned
        // for loading.
        std::ofstream(dir.Path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(bytes));
        return (dir.Path() / name).string();
    };
    BannerImage image;
    ASSERT_TRUE(LoadBannerBitmap(write("good.bmp", file.size()).c_str(), image));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    // The file stores blue, green, red; the loaded image has red first and an added opaque alpha.
    EXPECT_EQ(image.pixels[0], 30);
    EXPECT_EQ(image.pixels[1], 20);
    EXPECT_EQ(image.pixels[2], 10);
    EXPECT_EQ(image.pixels[3], 255);

    // 30 bytes end inside the 54-byte header. The image still held the good bitmap, and a failed
    // load must empty it.
    EXPECT_FALSE(LoadBannerBitmap(write("header.bmp", 30).c_str(), image));
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_FALSE(LoadBannerBitmap((dir.Path() / "missing.bmp").c_str(), image));
    EXPECT_FALSE(LoadBannerBitmap(nullptr, image));
}

namespace
{

// The procedure receives no context argument, so it counts in globals.
int s_Inits = 0;
int s_Commands = 0;
bool CountingProcedure(ConfigDialogSurface& dialog, uint32_t message, uintptr_t wParam, intptr_t)
{
    if (message == kDialogMessageInit)
        ++s_Inits;
    if (message == kDialogMessageCommand)
    {
        ++s_Commands;
        // The low 16 bits of wParam carry the control id.
        if ((wParam & 0xFFFF) == kDialogResultOk)
            dialog.End(kDialogResultOk);
    }
    return true;
}

} // namespace

// Without a desktop front end the dialog is filled and confirmed as it stands.
TEST(ConfigDialogFrontEndTest, HeadlessFrontEndInitialisesThenPressesOk)
{
    SetConfigDialogFrontEnd(nullptr);
    // The result is the value the procedure passed to End, reached by one init message and one OK
    // command.
    EXPECT_EQ(GetConfigDialogFrontEnd().Run(9, CountingProcedure), kDialogResultOk);
    EXPECT_EQ(s_Inits, 1);
    EXPECT_EQ(s_Commands, 1);
}
