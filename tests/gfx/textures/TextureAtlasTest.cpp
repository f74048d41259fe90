/*
 * Builds atlases from small textures filled with constant bytes, so that one pixel or block read
 * back tells which source it came from. The fixture makes the sources, BuildTextureAtlas packs
 * them and reports one rectangle for each array entry, and the tests multiply these fractions by
 * the atlas's data size to get pixels again. The inner pieces, FillTextureAtlas, AtlasNode and
 * CommitPixelChanges, are also called directly. The graphics caps are global state shared with the
 * code under test, so a test that raises a limit puts it back before its later steps.
 */
#include "TextureTestSupport.h"

#include "../../support/LogCapture.h"
#include "gfx/textures/TextureAtlas.h"

#include <cstring>
#include <vector>

namespace {

class TextureAtlasTest : public TextureTestBase
{
protected:
    void SetUp() override
    {
        TextureTestBase::SetUp();
        // Set after the base class's own set-up, so that these values are the last ones written.
        // The expected atlas formats below depend on the device accepting them.
        for (TextureFormat f : {kTexFormatBC1, kTexFormatBC3, kTexFormatA8R8G8B8, kTexFormatR8G8B8A8})
            GetGraphicsCaps().textureFormatSupported[f] = true;
    }
    // A texture whose every pixel is (value, value, value, 255).
    Texture2D* MakeRgba(int32_t width, int32_t height, uint8_t value, uint32_t flags = 0)
    {
        Texture2D* texture = Make();
        // EXPECT and not ASSERT, because the fatal macros of GoogleTest return without a value and
        // so cannot stand in a function that returns a pointer.
        EXPECT_TRUE(texture->Reinitialize(width, height, kTexFormatR8G8B8A8, flags, 1, -1, nullptr));
        TexturePixelStorage& storage = *texture->GetPixelStorage();
        // The bound stops before an incomplete pixel: 64 bytes of a 4 x 4 image give the offsets 0
        // to 60.
        for (uint32_t i = 0; i + 4 <= uint32_t(storage.imageBytes); i += 4)
        {
            storage.GetBytes()[i] = storage.GetBytes()[i + 1] = storage.GetBytes()[i + 2] = value;
            storage.GetBytes()[i + 3] = 255;
        }
        return texture;
    }
    // Block texture whose blocks all hold `fill`.
    Texture2D* MakeBlocks(int32_t width, int32_t height, TextureFormat format, uint8_t fill, uint32_t flags = 0)
    {
        Texture2D* texture = Make();
        EXPECT_TRUE(texture->Reinitialize(width, height, format, flags, 1, -1, nullptr));
        TexturePixelStorage& storage = *texture->GetPixelStorage();
        // Fills the whole buffer, so every level of a mip chain gets the same blocks too.
        std::memset(storage.GetBytes(), fill, storage.bytes.size());
        return texture;
    }
    static bool Logged(const char* part)
    {
        for (const LogCapture::Record& r : LogCapture::Records())
            if (r.message.find(part) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(TextureAtlasTest, SourcesShareRectanglesAndPixelsLandInThem)
{
    Texture2D* big = MakeRgba(8, 8, 200);
    Texture2D* small = MakeRgba(4, 4, 50);
    Texture2D* atlas = Make();
    // The order is deliberate: the smaller texture comes first, so packing by array order would
    // fail, and a null entry and a repeated one sit among the others.
    Texture2D* sources[] = {small, big, nullptr, big};
    Rect rects[4];
    // A value no packing produces, which shows that the null entry's rectangle is actively written
    // as zero.
    rects[2] = Rect(9, 9, 9, 9);
    ASSERT_TRUE(BuildTextureAtlas(atlas, 2048, 4, sources, rects, 0, false, false));
    const float w = float(atlas->GetDataWidth()), h = float(atlas->GetDataHeight());
    EXPECT_EQ(rects[2], Rect(0, 0, 0, 0));
    EXPECT_EQ(rects[1], rects[3]) << "packed once";
    // The largest comes first, at the corner.
    EXPECT_EQ(rects[1], Rect(0, 0, 8 / w, 8 / h));
    EXPECT_FLOAT_EQ(rects[0].width, 4 / w);
    EXPECT_EQ(atlas->GetTextureFormat(), kTexFormatA8R8G8B8);
    const Color inBig = atlas->GetPixel(0, 3, 3);
    // The tolerance is below one 8-bit step (1 / 255 is about 0.0039), so 199 or 201 would fail.
    EXPECT_NEAR(inBig.r, 200 / 255.0f, 1e-3);
    // One pixel inside the rectangle, so a product that truncates just below the whole number, say
    // 7.9999 to 7, still reads from the small source.
    const Color inSmall = atlas->GetPixel(0, int32_t(rects[0].x * w) + 1, int32_t(rects[0].y * h) + 1);
    EXPECT_NEAR(inSmall.r, 50 / 255.0f, 1e-3);
    EXPECT_TRUE(atlas->IsReadable());

    // Only nulls: nothing packed, still a success.
    Texture2D* none[] = {nullptr};
    Rect one(1, 1, 1, 1);
    EXPECT_TRUE(BuildTextureAtlas(Make(), 2048, 1, none, &one, 0, false, false));
    EXPECT_EQ(one, Rect(0, 0, 0, 0));
}

TEST_F(TextureAtlasTest, OversizeSourcesAreHalvedAndCopiedAsPixels)
{
    Texture2D* wide = MakeBlocks(64, 8, kTexFormatBC1, 0);
    Texture2D* atlas = Make();
    Rect rect;
    // Only the side that is too long shrinks: the width goes 64, 32, 16 while the height stays 8,
    // as the two rectangle checks show.
    ASSERT_TRUE(BuildTextureAtlas(atlas, 16, 1, &wide, &rect, 0, false, false));
    EXPECT_EQ(atlas->GetDataWidth(), 16);
    EXPECT_EQ(atlas->GetTextureFormat(), kTexFormatA8R8G8B8) << "halving forces a pixel copy";
    EXPECT_EQ(rect.width, 1.0f);
    EXPECT_EQ(rect.height * float(atlas->GetDataHeight()), 8.0f);

    // Never below 4 pixels, whatever the maximum (raised to 8 at least).
    Texture2D* tall = MakeRgba(4, 64, 1);
    // The maximum of 2 acts as 8, so the height goes 64, 32, 16, 8 and the width of 4 is left
    // alone. The atlas still holds the previous result, which a new build replaces.
    ASSERT_TRUE(BuildTextureAtlas(atlas, 2, 1, &tall, &rect, 0, false, false));
    EXPECT_EQ(rect.width * float(atlas->GetDataWidth()), 4.0f);
    EXPECT_EQ(rect.height * float(atlas->GetDataHeight()), 8.0f);
}

TEST_F(TextureAtlasTest, BlockFormatsChooseTheAtlasFormat)
{
    // Each row gives the formats and flags of two sources and the atlas format they must lead to.
    // Block copies need DXT sources that agree on mip maps; otherwise the atlas falls back to
    // plain pixels.
    const struct
    {
        const char* what;
        TextureFormat first, second;
        uint32_t firstFlags, secondFlags;
        TextureFormat atlas;
    } cases[] = {
        {"all DXT1", kTexFormatBC1, kTexFormatBC1, 0, 0, kTexFormatBC1},
        {"DXT1 and DXT5", kTexFormatBC1, kTexFormatBC3, 0, 0, kTexFormatBC3},
        {"mip maps mixed", kTexFormatBC1, kTexFormatBC1, kTexture2DMipMaps, 0, kTexFormatA8R8G8B8},
        {"not a DXT format", kTexFormatBC1, kTexFormatR8G8B8A8, 0, 0, kTexFormatA8R8G8B8},
    };
    for (const auto& c : cases)
    {
        // The first source is the larger one, so it is packed at the corner and the atlas's first
        // block is known to be its own.
        Texture2D* a = MakeBlocks(16, 16, c.first, 0x11, c.firstFlags);
        Texture2D* b = c.second == kTexFormatR8G8B8A8 ? MakeRgba(8, 8, 3) : MakeBlocks(8, 8, c.second, 0x22, c.secondFlags);
        Texture2D* atlas = Make();
        Texture2D* sources[] = {a, b};
        Rect rects[2];
        ASSERT_TRUE(BuildTextureAtlas(atlas, 2048, 2, sources, rects, 0, false, false)) << c.what;
        EXPECT_EQ(atlas->GetTextureFormat(), c.atlas) << c.what;
        if (c.atlas == kTexFormatBC3 && c.first == kTexFormatBC1)
        {
            // The DXT1 blocks of the first source sit at the corner behind an opaque alpha half.
            const uint8_t* block = atlas->GetPixelStorage()->GetBytes();
            // A DXT5 block is 8 bytes of alpha followed by 8 bytes laid out like a DXT1 block.
            // With every alpha byte 0xFF both end points are 255 and every index is 7, which
            // decodes to 255.
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(block[i], 0xFF) << i;
            for (int i = 8; i < 16; ++i)
                EXPECT_EQ(block[i], 0x11) << i;
        }
        if (c.atlas == kTexFormatBC1)
        {
            // 0x11 is the first source's fill and 0x22 the second's, so this also proves the order
            // of packing.
            EXPECT_EQ(atlas->GetPixelStorage()->GetBytes()[0], 0x11) << c.what;
        }
    }
}

TEST_F(TextureAtlasTest, BlockAlignedSplitsAreMultiplesOfFour)
{
    AtlasNode* root = AtlasNode::Create(0, 0, 64, 64);
    // Mostly sizes that are not multiples of four, so an unrounded split would leave later nodes
    // at odd positions.
    const float items[][2] = {{5, 7}, {9, 3}, {13, 13}, {4, 4}, {6, 1}, {8, 8}};
    for (const auto& item : items)
    {
        // The returned node stays part of the tree: only the root is handed to Delete.
        AtlasNode* node = root->Insert(item[0], item[1], 1, 1, true);
        ASSERT_NE(node, nullptr);
        for (float v : {node->x, node->y, node->width, node->height})
            EXPECT_EQ(int32_t(v) % 4, 0) << item[0] << " x " << item[1] << ": " << v;
    }
    AtlasNode::Delete(root);

    // Rounding up to blocks can give the leaf's own width: the leaf is taken
    // instead of being split into itself for ever.
    AtlasNode* leaf = AtlasNode::Create(0, 0, 12, 12);
    // The same pointer coming back shows that the whole 12 x 12 leaf was given to the 8 x 8 item.
    EXPECT_EQ(leaf->Insert(8, 8, 1, 1, true), leaf);
    AtlasNode::Delete(leaf);
}

TEST_F(TextureAtlasTest, FailuresWriteNothingOrLogAndStillReport)
{
    // Five 4 x 4 sources never fit an 8 x 8 atlas and are too small to shrink.
    std::vector<Texture2D*> sources;
    // An 8 x 8 atlas has 64 / 16 = 4 places of this size, so the fifth source has none.
    for (int i = 0; i < 5; ++i)
        sources.push_back(MakeRgba(4, 4, uint8_t(i)));
    Texture2D* atlas = Make();
    // Marker values that must survive, since a failed build leaves the caller's rectangles alone.
    std::vector<Rect> rects(5, Rect(7, 7, 7, 7));
    EXPECT_FALSE(BuildTextureAtlas(atlas, 8, 5, sources.data(), rects.data(), 0, true, false));
    EXPECT_EQ(rects[0], Rect(7, 7, 7, 7));
    EXPECT_EQ(atlas->GetPixelStorage(), nullptr);

    // Storage that cannot be made (a device that claims sides past the texture
    // class's 16384): logged and false.
    GetGraphicsCaps().maxTextureSize = 32768;
    Texture2D* huge = Make();
    // 20000 is within the claimed 32768, so the packing itself succeeds and only the atlas's
    // storage fails.
    huge->InitStorage(20000, 4, kTexFormatR8G8B8A8, 0, kTexture2DExternal, 1, 1);
    Rect rect(7, 7, 7, 7);
    {
        LogCapture log;
        EXPECT_FALSE(BuildTextureAtlas(atlas, 32768, 1, &huge, &rect, 0, false, false));
        EXPECT_TRUE(Logged("atlas's pixel storage"));
    }
    EXPECT_EQ(rect, Rect(7, 7, 7, 7)) << "the entry passes on nothing of a failed packing";
    EXPECT_EQ(atlas->GetPixelStorage(), nullptr) << "the atlas is unchanged";
    // The inner function differs from the entry here: it fails as well, but has already written
    // its rectangles.
    EXPECT_FALSE(FillTextureAtlas(atlas, 32768, 1, &huge, &rect, 0, false));
    EXPECT_EQ(rect.x, 0.0f);
    // An exact comparison is fine: dividing by 32768, a power of two, only changes the exponent of
    // 20000.
    EXPECT_EQ(rect.width * 32768.0f, 20000.0f) << "the packer's own rectangles are written first";
    // Put back before the next part, which would otherwise run with the raised limit.
    GetGraphicsCaps().maxTextureSize = 16384;

    // A block source without pixels: named in the log, its area left zero, its rectangle reported.
    Texture2D* gone = MakeBlocks(8, 8, kTexFormatBC1, 0x55);
    gone->SetName("gone");
    // The pixels go but the size stays, which is why a rectangle 8 pixels wide is still expected.
    gone->DropStorageAndDeviceTextures();
    Texture2D* kept = MakeBlocks(8, 8, kTexFormatBC1, 0x66);
    Texture2D* both[] = {gone, kept};
    Rect two[2];
    {
        LogCapture log;
        ASSERT_TRUE(BuildTextureAtlas(atlas, 2048, 2, both, two, 0, false, false));
        EXPECT_TRUE(Logged("'gone'"));
    }
    EXPECT_EQ(two[0].width * float(atlas->GetDataWidth()), 8.0f);
    const TexturePixelStorage& storage = *atlas->GetPixelStorage();
    // A DXT1 block covers 4 x 4 pixels in 8 bytes, so an atlas 16 pixels wide has 32 bytes in a
    // row of blocks. Positions are divided by 4 for the same reason.
    const int32_t rowBytes = atlas->GetDataWidth() / 4 * 8;
    const int32_t goneX = int32_t(two[0].x * float(atlas->GetDataWidth())) / 4;
    const int32_t goneY = int32_t(two[0].y * float(atlas->GetDataHeight())) / 4;
    EXPECT_EQ(storage.GetBytes()[goneY * rowBytes + goneX * 8], 0);
    const int32_t keptX = int32_t(two[1].x * float(atlas->GetDataWidth())) / 4;
    const int32_t keptY = int32_t(two[1].y * float(atlas->GetDataHeight())) / 4;
    EXPECT_EQ(storage.GetBytes()[keptY * rowBytes + keptX * 8], 0x66);
}

TEST_F(TextureAtlasTest, EdgeSizesStayInsideTheMaximum)
{
    // Only empty textures: a 1 x 1 start instead of a division by zero.
    Texture2D* empty[] = {Make(), Make()};
    Rect rects[2];
    Texture2D* atlas = Make();
    ASSERT_TRUE(BuildTextureAtlas(atlas, 2048, 2, empty, rects, 0, false, false));
    EXPECT_EQ(rects[0].width, 0.0f);

    // A maximum that is not a power of two: growth stops at it.
    Texture2D* bars[] = {MakeRgba(70, 10, 1), MakeRgba(10, 70, 2)};
    ASSERT_TRUE(BuildTextureAtlas(atlas, 100, 2, bars, rects, 0, false, false));
    EXPECT_LE(atlas->GetDataWidth(), 100);
    EXPECT_LE(atlas->GetDataHeight(), 100);
    // The small excess over 1 allows for rounding in the divisions.
    for (const Rect& r : rects)
        EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= 1.0001f && r.y + r.height <= 1.0001f);
}

TEST_F(TextureAtlasTest, CommitRebuildsMipsDropsReadabilityAndUploads)
{
    // The colour starts at 0, so a 255 in level 1 later can only come from the rebuild.
    Texture2D* texture = MakeRgba(4, 4, 0, kTexture2DMipMaps);
    ImageRef level0;
    ASSERT_TRUE(texture->GetWritableImage(level0, 0, 0));
    // Written row by row through GetRowPtr, 4 pixels of 4 bytes each, which assumes nothing about
    // the distance between rows.
    for (int32_t y = 0; y < 4; ++y)
        std::memset(level0.GetRowPtr(y), 255, 16);
    const size_t uploads = device->uploads.size();
    texture->CommitPixelChanges(false);
    EXPECT_NEAR(texture->GetPixel(0, 0, 0).r, 1.0f, 1e-3);
    ImageRef level1;
    ASSERT_TRUE(texture->GetWritableImage(level1, 0, 1));
    EXPECT_EQ(level1.GetRowPtr(0)[0], 255) << "the chain was rebuilt from level 0";
    EXPECT_GT(device->uploads.size(), uploads);
    EXPECT_TRUE(texture->IsReadable());

    texture->SetDataReleased(true);
    // Passing true turns readability off, and the commit also clears the released mark set just
    // before.
    texture->CommitPixelChanges(true);
    EXPECT_FALSE(texture->IsReadable());
    EXPECT_FALSE(texture->IsDataReleased());

    // Block formats keep their chain: no rebuild is attempted.
    Texture2D* blocks = MakeBlocks(8, 8, kTexFormatBC1, 0, kTexture2DMipMaps);
    LogCapture log;
    blocks->CommitPixelChanges(false);
    EXPECT_FALSE(Logged("Mip maps"));

    // The atlas entry commits its result.
    Texture2D* atlas = Make();
    Rect rect;
    // The source is no longer readable after the commit above, and packing it still succeeds.
    ASSERT_TRUE(BuildTextureAtlas(atlas, 2048, 1, &texture, &rect, 0, true, true));
    EXPECT_FALSE(atlas->IsReadable());
}

} // namespace
