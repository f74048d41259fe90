/*
 * Drives CopyTexture, CopyTextureElement and CopyTextureRegion over flat textures, texture arrays
 * and volumes, and checks two results of a copy: the bytes in the processor-side pixel storage and
 * the call recorded on the graphics device. The fixture swaps the base fixture's device for one
 * that keeps copy calls, and fills textures with bytes that follow from their offset, so a test
 * can compute what should sit anywhere. Refusals are told apart by the source line of the captured
 * log message. The line numbers in the case tables must therefore follow the log calls in the copy
 * code whenever those move.
 */
#include "TextureTestSupport.h"

#include "../../support/LogCapture.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/TextureCopy.h"
#include "gfx/textures/VolumeTexture.h"

#include <cstring>
#include <vector>

namespace {

// Keeps the three kinds of copy call in separate lists, so a test can tell which entry point
// reached the device and that a refused copy reached none. Nothing is copied here, so changed
// bytes in a texture come from the processor-side mirror.
class CopyRecordingDevice : public TextureRecordingDevice
{
public:
    void CopyTexture(int32_t source, int32_t destination) override { wholeCopies.push_back({source, destination}); }
    void CopyTextureElement(const TextureElementCopy& copy) override { elementCopies.push_back(copy); }
    void CopyTextureRegion(const TextureRegionCopy& copy) override { regionCopies.push_back(copy); }

    std::vector<std::pair<int32_t, int32_t>> wholeCopies;
    std::vector<TextureElementCopy> elementCopies;
    std::vector<TextureRegionCopy> regionCopies;
};

// Adds the array and volume classes and the copy-recording device to the base fixture. Textures
// made through it are destroyed by the base TearDown.
class TextureCopyTest : public TextureTestBase
{
protected:
    void SetUp() override
    {
        // Has to be set before the base SetUp runs, because that call registers the classes and
        // then builds the id tables; a class added later would be absent from them.
        registerMore = [] {
            RegisterTextureArrayClass();
            RegisterVolumeTextureClass();
        };
        TextureTestBase::SetUp();
        // The base SetUp has already installed its own device. It is unhooked before it is deleted
        // so that the global pointer does not refer to a freed object.
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
        copies = NewTagged<CopyRecordingDevice>(kGraphicsDeviceCategory);
        // The base TearDown deletes whatever `device` points to, so the replacement is stored
        // there as well as in `copies`.
        device = copies;
        SetMainGraphicsDevice(device);
    }

    // A texture whose every byte holds its offset plus the seed.
    Texture2D* MakeFilled(int32_t width, int32_t height, TextureFormat format, int32_t mipCount, uint8_t seed,
                          int32_t imageCount = 1)
    {
        // Make() also lists the texture for destruction in TearDown, so callers don't free it.
        Texture2D* texture = Make();
        EXPECT_TRUE(texture->Reinitialize(width, height, format, mipCount > 1 ? uint32_t(kTexture2DMipMaps) : 0u, imageCount,
                                          mipCount, nullptr));
        TexturePixelStorage* storage = texture->GetPixelStorage();
        // Covers the whole storage: every level, every image and whatever follows them. The value
        // wraps at 256, so with seed 1 byte 255 holds 0 and byte 256 holds 1 again.
        for (size_t i = 0; i < storage->bytes.size(); ++i)
            storage->GetBytes()[i] = uint8_t(i + seed);
        return texture;
    }
    // Reads the storage afresh at each call, so the pointer is valid only while the texture keeps
    // that storage.
    static const uint8_t* Bytes(Texture2D* texture) { return texture->GetPixelStorage()->GetBytes(); }
    // Takes the place of the base fixture's Logged here and filters on mode bits instead of text.
    // A record counts if it shares at least one bit with `mode`; the tests use 1 for errors and
    // 512 for warnings.
    static bool Logged(int line, uint32_t mode = 1)
    {
        for (const LogCapture::Record& r : LogCapture::Records())
            if (r.line == line && (r.mode & mode) != 0)
                return true;
        return false;
    }

    // The same object as `device`, typed so that the copy lists can be reached; the base fixture
    // owns it.
    CopyRecordingDevice* copies = nullptr;
    // As a fixture member it is built before SetUp and destroyed after TearDown, so it spans the
    // whole test.
    LogCapture log;
};

TEST_F(TextureCopyTest, WholeCopyMirrorsThePixelsAndCopiesOnTheDevice)
{
    Texture2D* a = MakeFilled(8, 8, kTexFormatR8G8B8A8, 4, 1);
    Texture2D* b = MakeFilled(8, 8, kTexFormatR8G8B8A8, 4, 100);
    ASSERT_TRUE(CopyTexture(a, b));
    // The seeds 1 and 100 make the two storages differ at every byte beforehand, so equality over
    // the full size shows that all four levels were mirrored.
    EXPECT_EQ(std::memcmp(Bytes(a), Bytes(b), a->GetPixelStorage()->bytes.size()), 0);
    ASSERT_EQ(copies->wholeCopies.size(), 1u);
    EXPECT_EQ(copies->wholeCopies[0], std::make_pair(a->GetTextureId(), b->GetTextureId()));
}

TEST_F(TextureCopyTest, WholeCopyRefusesMismatchesAndItself)
{
    Texture2D* a = MakeFilled(8, 8, kTexFormatR8G8B8A8, 4, 1);
    Texture2D* smaller = MakeFilled(8, 4, kTexFormatR8G8B8A8, 4, 1);
    Texture2D* twoImages = MakeFilled(8, 8, kTexFormatR8G8B8A8, 4, 1, 2);
    Texture2D* fewerMips = MakeFilled(8, 8, kTexFormatR8G8B8A8, 2, 1);
    Texture2D* otherFormat = MakeFilled(8, 8, kTexFormatA8, 4, 1);
    // Each pair breaks one requirement: a null side, the size, the image count, the mip count, the
    // same texture twice, or the format. Size and image count are reported from the same line.
    const struct
    {
        Texture* source;
        Texture* destination;
        int line;
    } cases[] = {
        {nullptr, a, 15},   {a, nullptr, 20},   {a, smaller, 246}, {a, twoImages, 246},
        {a, fewerMips, 252}, {a, a, 261},        {a, otherFormat, 123},
    };
    for (const auto& c : cases)
    {
        // Without clearing, a message from an earlier case with the same line, such as 246, could
        // satisfy this one.
        LogCapture::Records().clear();
        EXPECT_FALSE(CopyTexture(c.source, c.destination)) << c.line;
        EXPECT_TRUE(Logged(c.line)) << c.line;
    }
    EXPECT_TRUE(copies->wholeCopies.empty());
}

TEST_F(TextureCopyTest, TexturesWithoutPixelsCopyOnlyOnTheDevice)
{
    Texture2D* a = MakeFilled(8, 8, kTexFormatR8G8B8A8, 1, 1);
    Texture2D* b = MakeFilled(8, 8, kTexFormatR8G8B8A8, 1, 9);
    // From here b has no processor-side bytes. It then serves as destination, as source and as
    // destination again, so a mirror that is missing on either side is covered.
    b->DropStorageAndDeviceTextures();
    EXPECT_TRUE(CopyTexture(a, b));
    EXPECT_TRUE(CopyTextureElement(b, 0, 0, a, 0, 0));
    EXPECT_TRUE(CopyTextureRegion(a, 0, 0, 0, 0, 2, 2, b, 0, 0, 1, 1));
    // Seed 1 puts 1 at offset 0, and the element copy from b had `a` as its destination, so a
    // stray mirror write would show here.
    EXPECT_EQ(Bytes(a)[0], 1) << "the side with pixels is untouched";
    EXPECT_EQ(copies->wholeCopies.size(), 1u);
    EXPECT_EQ(copies->elementCopies.size(), 1u);
    EXPECT_EQ(copies->regionCopies.size(), 1u);
}

TEST_F(TextureCopyTest, ElementCopyMovesOneLevelAndRefusesItsOwnLevel)
{
    Texture2D* big = MakeFilled(8, 8, kTexFormatR8G8B8A8, 4, 1, 2);
    Texture2D* small = MakeFilled(4, 4, kTexFormatR8G8B8A8, 3, 50);

    // Element 1, mip 1 of the big one (4 x 4) onto mip 0 of the small one.
    ASSERT_TRUE(CopyTextureElement(big, 1, 1, small, 0, 0));
    // Skips image 0 entirely, then mip 0 of image 1, which takes 8 * 8 * 4 = 256 bytes.
    const int32_t offset = big->GetPixelStorage()->imageBytes + 8 * 8 * 4;
    EXPECT_EQ(std::memcmp(Bytes(small), Bytes(big) + offset, 4 * 4 * 4), 0);
    // Mip 0 of the small texture ends at byte 64. That byte still holds its fill value 64 + 50 =
    // 114, so the copy stopped at the level's end.
    EXPECT_EQ(Bytes(small)[4 * 4 * 4], uint8_t(4 * 4 * 4 + 50)) << "the next level stays";
    ASSERT_EQ(copies->elementCopies.size(), 1u);
    const TextureElementCopy& record = copies->elementCopies[0];
    EXPECT_EQ(record.sourceId, big->GetTextureId());
    EXPECT_EQ(record.sourceElement, 1);
    EXPECT_EQ(record.sourceMip, 1);
    EXPECT_EQ(record.sourceMipCount, 4);
    EXPECT_EQ(record.destinationId, small->GetTextureId());
    EXPECT_EQ(record.destinationMipCount, 3);

    // Onto itself: the same element at the same mip is refused, another element works.
    EXPECT_FALSE(CopyTextureElement(big, 0, 2, big, 0, 2));
    EXPECT_TRUE(Logged(65));
    ASSERT_TRUE(CopyTextureElement(big, 0, 2, big, 1, 2));
    // Mip 2 starts after 256 bytes of mip 0 and 64 bytes of mip 1, at 320 within its image, and is
    // 2 x 2 pixels or 16 bytes long.
    const int32_t level2 = 8 * 8 * 4 + 4 * 4 * 4;
    EXPECT_EQ(std::memcmp(Bytes(big) + big->GetPixelStorage()->imageBytes + level2, Bytes(big) + level2, 2 * 2 * 4),
              0);
}

// Texture arrays mirror copies slice by slice, volumes level by level with every depth
// slice; textures of different families copy on the device only.
TEST_F(TextureCopyTest, ArraysAndVolumesMirrorTheirOwnPixels)
{
    // The capabilities are set before the Create calls below, which are expected to succeed with
    // them; the limit of 8 leaves room for the 4 x 4 x 4 volumes.
    GetGraphicsCaps().supports2DArrayTextures = true;
    GetGraphicsCaps().max3DTextureSize = 8;
    // Two fills with different seeds differ at every offset, as the seed is just added modulo 256.
    // Any byte that matches the source afterwards must have been copied.
    const auto fill = [](uint8_t* bytes, uint32_t size, uint8_t seed) {
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(i * 7 + seed);
    };
    auto* arrayA = Make<TextureArray>();
    auto* arrayB = Make<TextureArray>();
    ASSERT_TRUE(arrayA->Create(4, 4, 2, kTexFormatR8G8B8A8, true));
    ASSERT_TRUE(arrayB->Create(4, 4, 2, kTexFormatR8G8B8A8, true));
    fill(arrayA->GetPixelData(), arrayA->GetDataSize(), 1);
    ASSERT_TRUE(CopyTexture(arrayA, arrayB));
    EXPECT_EQ(std::memcmp(arrayA->GetPixelData(), arrayB->GetPixelData(), arrayA->GetDataSize()), 0);
    // The whole copy has made B equal to A, so B gets new contents; otherwise the element copy
    // below could not be observed.
    fill(arrayB->GetPixelData(), arrayB->GetDataSize(), 3);
    // Slice 1, mip 1 (2 x 2) onto slice 0, mip 1.
    ASSERT_TRUE(CopyTextureElement(arrayA, 1, 1, arrayB, 0, 1));
    // Offset of mip 1 inside one slice: 4 x 4 pixels of 4 bytes, 64. The source adds a full slice
    // size to reach slice 1, the destination does not.
    const int32_t mip1 = 4 * 4 * 4;
    EXPECT_EQ(std::memcmp(arrayB->GetPixelData() + mip1, arrayA->GetPixelData() + arrayA->GetSliceSize() + mip1, 16),
              0);
    // Mip 1 takes 16 bytes, so mip 2 starts at 80 and must keep B's fill: 80 * 7 + 3 = 563, stored
    // as 51.
    EXPECT_EQ(arrayB->GetPixelData()[mip1 + 16], uint8_t((mip1 + 16) * 7 + 3)) << "mip 2 stays";

    auto* volumeA = Make<VolumeTexture>();
    auto* volumeB = Make<VolumeTexture>();
    ASSERT_TRUE(volumeA->Create(4, 4, 4, kTexFormatR8G8B8A8, true));
    ASSERT_TRUE(volumeB->Create(4, 4, 4, kTexFormatR8G8B8A8, true));
    fill(volumeA->GetPixelData(), volumeA->GetDataSize(), 1);
    fill(volumeB->GetPixelData(), volumeB->GetDataSize(), 5);
    // Mip 1 is 2 x 2 x 2 at byte 256.
    ASSERT_TRUE(CopyTextureElement(volumeA, 0, 1, volumeB, 0, 1));
    // All 2 x 2 x 2 texels of 4 bytes are compared, 32 bytes, which shows that both depth slices
    // of the level were moved.
    EXPECT_EQ(std::memcmp(volumeB->GetPixelData() + 256, volumeA->GetPixelData() + 256, 32), 0);
    EXPECT_NE(volumeB->GetPixelData()[0], volumeA->GetPixelData()[0]) << "mip 0 stays";
    // Texel (1, 0) of mip 0 in all four depth slices, and nothing beside it.
    ASSERT_TRUE(CopyTextureRegion(volumeA, 0, 0, 1, 0, 1, 1, volumeB, 0, 0, 1, 0));
    for (int32_t slice = 0; slice < 4; ++slice)
    {
        // A depth slice of mip 0 is 4 * 4 * 4 = 64 bytes and texel (1, 0) lies 4 bytes into it, so
        // slice 2 gives 132. The texel behind it, at 136, must still hold B's own fill.
        const int32_t texel = slice * 64 + 4;
        EXPECT_EQ(std::memcmp(volumeB->GetPixelData() + texel, volumeA->GetPixelData() + texel, 4), 0) << slice;
        EXPECT_EQ(volumeB->GetPixelData()[texel + 4], uint8_t((texel + 4) * 7 + 5)) << slice;
    }

    Texture2D* flat = MakeFilled(4, 4, kTexFormatR8G8B8A8, 3, 9);
    const std::vector<uint8_t> before(Bytes(flat), Bytes(flat) + 64);
    EXPECT_TRUE(CopyTextureElement(arrayA, 0, 0, flat, 0, 0));
    EXPECT_EQ(std::memcmp(Bytes(flat), before.data(), 64), 0) << "another family: the device copies";
    // One array copy, one volume copy and the array-to-flat copy; the whole and region copies went
    // to the other two lists.
    EXPECT_EQ(copies->elementCopies.size(), 3u);
}

TEST_F(TextureCopyTest, ElementAndRegionArgumentsAreChecked)
{
    Texture2D* a = MakeFilled(8, 8, kTexFormatR8G8B8A8, 4, 1);
    Texture2D* b = MakeFilled(8, 8, kTexFormatR8G8B8A8, 4, 1);
    Texture2D* rgb = MakeFilled(8, 8, kTexFormatR8G8B8, 4, 1);
    // Both functions are run on each row and must log the same line, so the argument checks have
    // to agree. With four mips, 3 is the last valid index and 4 the first refused; with one image,
    // element 1 is already out of range.
    const struct
    {
        Texture* source;
        int32_t sourceElement, sourceMip;
        Texture* destination;
        int32_t destinationElement, destinationMip;
        int line;
    } cases[] = {
        {nullptr, 0, 0, b, 0, 0, 15}, {a, 0, 0, nullptr, 0, 0, 20}, {a, 0, 4, b, 0, 0, 36},
        {a, 0, -1, b, 0, 0, 36},      {a, 0, 0, b, 0, 4, 42},       {a, 1, 0, b, 0, 0, 50},
        {a, 0, 0, b, -1, 0, 56},      {a, 0, 1, a, 0, 1, 65},
    };
    for (const auto& c : cases)
    {
        LogCapture::Records().clear();
        EXPECT_FALSE(
            CopyTextureElement(c.source, c.sourceElement, c.sourceMip, c.destination, c.destinationElement,
                               c.destinationMip))
            << c.line;
        EXPECT_TRUE(Logged(c.line)) << c.line;
        LogCapture::Records().clear();
        EXPECT_FALSE(CopyTextureRegion(c.source, c.sourceElement, c.sourceMip, 0, 0, 1, 1, c.destination,
                                       c.destinationElement, c.destinationMip, 0, 0))
            << c.line;
        EXPECT_TRUE(Logged(c.line)) << c.line;
    }
    LogCapture::Records().clear();
    // The indices are valid but mip 0 is 8 x 8 and mip 1 is 4 x 4, so the level sizes disagree.
    EXPECT_FALSE(CopyTextureElement(a, 0, 0, b, 0, 1));
    EXPECT_TRUE(Logged(290));
    LogCapture::Records().clear();
    // Both levels are 8 x 8, yet one takes 256 bytes and the other 192, so a plain byte copy
    // cannot serve.
    EXPECT_FALSE(CopyTextureElement(a, 0, 0, rgb, 0, 0)) << "same size, different level bytes";
    EXPECT_TRUE(Logged(179));

    const struct
    {
        int32_t sourceMip, sourceX, sourceY, width, height, destinationX, destinationY;
        int line;
    } regions[] = {
        {0, -1, 0, 1, 1, 0, 0, 323}, {0, 0, 0, 1, -1, 0, 0, 323}, {0, 0, 0, 1, 1, 0, -2, 323},
        {0, 7, 0, 2, 1, 0, 0, 333},  {2, 0, 0, 3, 1, 0, 0, 333},  {0, 0, 0, 2, 2, 7, 7, 343},
        {0, 0, 0, 0x7FFFFFFF, 1, 0, 0, 333},
    };
    for (const auto& r : regions)
    {
        LogCapture::Records().clear();
        EXPECT_FALSE(CopyTextureRegion(a, 0, r.sourceMip, r.sourceX, r.sourceY, r.width, r.height, b, 0, 0,
                                       r.destinationX, r.destinationY))
            << r.line;
        EXPECT_TRUE(Logged(r.line)) << r.line;
    }
    EXPECT_TRUE(copies->elementCopies.empty());
    EXPECT_TRUE(copies->regionCopies.empty());
}

TEST_F(TextureCopyTest, RegionCopyConvertsThePixelsOfTheRectangle)
{
    Texture2D* source = MakeFilled(8, 8, kTexFormatR8G8B8A8, 1, 0);
    Texture2D* destination = MakeFilled(8, 8, kTexFormatR8G8B8, 1, 200);
    // A snapshot of the 192 bytes of the only level, taken before the copy because the destination
    // is changed in place.
    std::vector<uint8_t> before(Bytes(destination), Bytes(destination) + 8 * 8 * 3);
    ASSERT_TRUE(CopyTextureRegion(source, 0, 0, 1, 2, 3, 2, destination, 0, 0, 4, 5));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
        {
            const uint8_t* got = Bytes(destination) + (y * 8 + x) * 3;
            const bool inside = x >= 4 && x < 7 && y >= 5 && y < 7;
            // Maps a destination pixel back to its source: (4, 5) comes from (1, 2), pixel 2 * 8 +
            // 1 = 17, byte 68. Pixels outside the 3 x 2 rectangle are compared with the snapshot.
            const uint8_t* want =
                inside ? Bytes(source) + ((y - 5 + 2) * 8 + (x - 4 + 1)) * 4 : before.data() + (y * 8 + x) * 3;
            // Only three bytes are compared, since the destination format has no alpha and the
            // source's fourth byte is dropped.
            EXPECT_EQ(std::memcmp(got, want, 3), 0) << x << "," << y;
        }
    ASSERT_EQ(copies->regionCopies.size(), 1u);
    const TextureRegionCopy& r = copies->regionCopies[0];
    EXPECT_EQ(r.sourceId, source->GetTextureId());
    EXPECT_EQ(r.sourceX, 1);
    EXPECT_EQ(r.sourceY, 2);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.destinationId, destination->GetTextureId());
    EXPECT_EQ(r.destinationX, 4);
    EXPECT_EQ(r.destinationY, 5);
}

TEST_F(TextureCopyTest, CompressedRegionsSkipTheProcessorCopyWithAWarning)
{
    Texture2D* bc1 = MakeFilled(8, 8, kTexFormatBC1, 1, 0);
    Texture2D* other = MakeFilled(8, 8, kTexFormatBC1, 1, 77);
    Texture2D* plain = MakeFilled(8, 8, kTexFormatR8G8B8A8, 1, 0);
    // Covers a compressed source and a compressed destination on their own lines. Both calls
    // return true, because the device copy still takes place.
    const struct
    {
        Texture2D* source;
        Texture2D* destination;
        int line;
    } cases[] = {{bc1, other, 204}, {plain, other, 209}};
    for (const auto& c : cases)
    {
        LogCapture::Records().clear();
        EXPECT_TRUE(CopyTextureRegion(c.source, 0, 0, 0, 0, 4, 4, c.destination, 0, 0, 4, 4)) << c.line;
        EXPECT_TRUE(Logged(c.line, 512)) << c.line;
        EXPECT_FALSE(Logged(c.line, 1)) << "a warning, not an error";
    }
    EXPECT_EQ(Bytes(other)[0], 77);
    EXPECT_EQ(copies->regionCopies.size(), 2u);
}

} // namespace
