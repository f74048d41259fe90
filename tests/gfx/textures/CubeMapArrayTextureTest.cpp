/*
 * Drives a cube map array texture through creation, pixel access, upload, extraction, waking and
 * its stored form with a recording device in place of a real one. The fixture installs that device
 * and sets the capability limits which creation checks, so each refusal can be matched to the
 * number of its log message. Faces are laid out cube after cube, six to a cube, and many expected
 * offsets rest on that order. The final test works on the global upload service table, which it
 * saves first and puts back at the end.
 */
#include "TextureTestSupport.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "../../support/LogCapture.h"
#include "gfx/textures/CubeMapArrayTexture.h"

#include <vector>

namespace {

struct ArrayUpload
{
    // The address is recorded and not the bytes, so a test can tell whether the device was given
    // the texture's own storage. It must not be read after the texture drops its pixels.
    const uint8_t* pixels;
    int32_t faceBytes, faceSize, cubeCount, format, mipCount;
};

class ArrayRecordingDevice : public TextureRecordingDevice
{
public:
    // The first and the last two arguments are unnamed and not recorded, so expectations can only
    // cover the six values in ArrayUpload.
    void UploadCubemapArray(int32_t, const uint8_t* pixels, int32_t faceBytes, int32_t faceSize, int32_t cubeCount,
                            int32_t format, int32_t mipCount, int32_t, int32_t) override
    {
        arrays.push_back({pixels, faceBytes, faceSize, cubeCount, format, mipCount});
    }
    std::vector<ArrayUpload> arrays;
};

class CubeMapArrayTextureTest : public TextureTestBase
{
protected:
    // The registration hook is set before the base set-up so that it is in place when that runs.
    // The device and the limits follow, since they replace what the base set-up has prepared.
    void SetUp() override
    {
        registerMore = &RegisterCubeMapArrayTextureClass;
        TextureTestBase::SetUp();
        arrayDevice = UseDevice<ArrayRecordingDevice>();
        GetGraphicsCaps().supportsCubeArrayTextures = true;
        GetGraphicsCaps().maxCubemapSize = 256;
        // Each cube takes six layers, so 20 layers hold 20 / 6 = 3 whole cubes. This is where the
        // "1 to 3" in the expected messages comes from; a fourth cube would need 24 layers.
        GetGraphicsCaps().maxTextureArrayLayers = 20;
    }

    ArrayRecordingDevice* arrayDevice = nullptr;
    LogCapture log;
};

TEST_F(CubeMapArrayTextureTest, CreateChecksTheDeviceLimitsInOrder)
{
    CubeMapArrayTexture* texture = Make<CubeMapArrayTexture>();
    // Each row gives the arguments, the expected message number and a piece of text expected in
    // it, or null where only the number matters. Width and height have separate messages: 512 x 64
    // stops at the width and 64 x 512 at the height.
    const struct
    {
        int32_t width, height, cubes;
        TextureFormat format;
        int line;
        const char* text;
    } refused[] = {
        {0, 0, 1, kTexFormatR8G8B8A8, 18804, nullptr},   // 0 passes the power-of-two test
        {48, 48, 1, kTexFormatR8G8B8A8, 18802, nullptr}, {64, 64, 1, 37, 18803, "37"},
        {512, 64, 1, kTexFormatR8G8B8A8, 18804, "256"},  {64, 512, 1, kTexFormatR8G8B8A8, 18805, "256"},
        {64, 64, 0, kTexFormatR8G8B8A8, 18806, "1 to 3"}, {64, 64, 4, kTexFormatR8G8B8A8, 18806, "1 to 3"},
    };
    for (const auto& c : refused)
    {
        // 18804 and 18806 are each expected from more than one row, so a record left from an
        // earlier row could satisfy a later check.
        LogCapture::Records().clear();
        EXPECT_FALSE(texture->Create(c.width, c.height, c.cubes, c.format, false)) << c.line;
        EXPECT_TRUE(Logged(c.line, c.text)) << c.line;
    }
    EXPECT_EQ(texture->GetPixelData(), nullptr);

    // The arguments are valid here, so the missing device support is the only reason to refuse.
    // The flag is set again for the successful creation below.
    GetGraphicsCaps().supportsCubeArrayTextures = false;
    EXPECT_FALSE(texture->Create(64, 64, 1, kTexFormatR8G8B8A8, false));
    EXPECT_TRUE(Logged(18801));
    GetGraphicsCaps().supportsCubeArrayTextures = true;

    // The height of 64 is accepted but does not shape the faces: the storage is 6 x 256 x 256 x 4
    // = 1572864 bytes.
    ASSERT_TRUE(texture->Create(256, 64, 1, kTexFormatR8G8B8A8, false));
    EXPECT_EQ(texture->GetDataWidth(), 256);
    EXPECT_EQ(texture->GetDataHeight(), 256) << "faces are width x width";
    EXPECT_EQ(texture->GetImageCount(), 6);
    EXPECT_EQ(texture->GetDataSize(), 6u * 256 * 256 * 4);
    const uint8_t* data = texture->GetPixelData();
    // New storage is filled with 0xFF, which is opaque white in this format.
    EXPECT_TRUE(std::all_of(data, data + texture->GetDataSize(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(CubeMapArrayTextureTest, TotalsBeyond31BitsAreRefusedBeforeAllocating)
{
    // Both limits are raised so that the size total is what refuses the call. 2048 layers allow
    // 341 cubes, so two cubes pass the layer check.
    GetGraphicsCaps().maxCubemapSize = 16384;
    GetGraphicsCaps().maxTextureArrayLayers = 2048;
    CubeMapArrayTexture* texture = Make<CubeMapArrayTexture>();
    // 6 x 2 faces of 16384 x 16384 x 16 bytes: far above 2 GiB.
    EXPECT_FALSE(texture->Create(16384, 16384, 2, kTexFormatR32G32B32A32F, false));
    // One face is 2^14 x 2^14 x 2^4 = 2^32 bytes, which leaves 0 in 32 bits. The total has to be
    // computed in a wider type, or this request would look tiny.
    EXPECT_TRUE(Logged(18807));
    EXPECT_EQ(texture->GetPixelData(), nullptr);
}

TEST_F(CubeMapArrayTextureTest, PixelAccessChecksFaceCubeMipAndCount)
{
    CubeMapArrayTexture* texture = Make<CubeMapArrayTexture>();
    ASSERT_TRUE(texture->Create(4, 4, 2, kTexFormatR8G8B8A8, true));
    // The levels are 4, 2 and 1 texels wide, which makes mip 2 the last valid index.
    ASSERT_EQ(texture->GetMipLevelCount(), 3);
    // One colour more than the 16 texels of the top level. Green is twice the index, so a texel
    // read from the wrong place shows.
    std::vector<PackedColor> colors(17);
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = PackedColor{uint8_t(i), uint8_t(2 * i), 3, 4};

    // s x s + 1 colours: the write is refused, the read is fine.
    const std::vector<uint8_t> before(texture->GetPixelData(), texture->GetPixelData() + texture->GetDataSize());
    // Writing needs the exact count, while reading accepts a larger buffer. The comparison with
    // the earlier copy shows that the refusal comes before any byte is written.
    texture->SetPixels32(17, colors.data(), 1, 1, 0);
    EXPECT_TRUE(Logged(18812));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), texture->GetPixelData()));
    std::vector<PackedColor> read(17);
    EXPECT_TRUE(texture->GetPixels32(17, read.data(), 1, 1, 0));

    texture->SetPixels32(16, colors.data(), 1, 1, 0);
    // Face 1 of cube 1 has 1 + 6 = 7 whole faces before it. Face bytes cover a face's full mip
    // chain, so this product lands on its top level.
    const uint8_t* level = texture->GetPixelData() + (1 + 6) * texture->GetFaceBytes();
    // Texel 5 starts at byte 20 and green is the byte after it, so the value is 2 x 5 = 10.
    EXPECT_EQ(level[5 * 4 + 1], 10);
    ASSERT_TRUE(texture->GetPixels32(16, read.data(), 1, 1, 0));
    EXPECT_EQ(read[5].g, 10);
    std::vector<Color> floats(16);
    ASSERT_TRUE(texture->GetPixels(16, floats.data(), 1, 1, 0));
    EXPECT_NEAR(floats[5].g, 10 / 255.0f, 1e-6);
    std::vector<Color> one(1, Color(1, 0, 0, 1));
    EXPECT_TRUE(texture->SetPixels(1, one.data(), 0, 0, 2)) << "the 1 x 1 level";

    // Each row breaks one argument and leaves the others valid: faces 0 to 5, cubes 0 to 1, mips 0
    // to 2 and at least 16 colours for the top level.
    const struct
    {
        int32_t face, index, mip, count;
        int line;
    } refused[] = {
        {6, 0, 0, 16, 18809}, {-1, 0, 0, 16, 18809}, {0, -1, 0, 16, 18810}, {0, 2, 0, 16, 18810},
        {0, 0, 3, 16, 18811}, {0, 0, 0, 15, 18812},
    };
    for (const auto& c : refused)
    {
        LogCapture::Records().clear();
        EXPECT_FALSE(texture->GetPixels32(c.count, read.data(), c.face, c.index, c.mip)) << c.line;
        EXPECT_TRUE(Logged(c.line)) << c.line;
    }
    EXPECT_FALSE(texture->GetPixels32(0, read.data(), 0, 0, 0)) << "no colours, no message";
}

TEST_F(CubeMapArrayTextureTest, UploadKeepsThePixelsAndSkipsWithoutFaceBytes)
{
    CubeMapArrayTexture* texture = Make<CubeMapArrayTexture>();
    ASSERT_TRUE(texture->Create(8, 8, 2, kTexFormatR8G8B8A8, true));
    texture->Apply(true);
    ASSERT_EQ(arrayDevice->arrays.size(), 1u);
    // The device gets the texture's own storage, and the storage is still there after the upload.
    EXPECT_EQ(arrayDevice->arrays[0].pixels, texture->GetPixelData());
    EXPECT_EQ(arrayDevice->arrays[0].faceBytes, texture->GetFaceBytes());
    EXPECT_EQ(arrayDevice->arrays[0].cubeCount, 2);
    // Faces of 8 texels have the levels 8, 4, 2 and 1.
    EXPECT_EQ(arrayDevice->arrays[0].mipCount, 4);
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_EQ(FindTextureById(texture->GetTextureId()), texture);
    // Unloading gives up the device texture under the same id that the upload used.
    texture->UnloadFromDevice(false);
    EXPECT_FALSE(texture->IsUploaded());
    EXPECT_EQ(device->deleted.back(), texture->GetTextureId());
}

TEST_F(CubeMapArrayTextureTest, ExtractsTheFirstFaceAndIsReadableWhileItHoldsPixels)
{
    CubeMapArrayTexture* texture = Make<CubeMapArrayTexture>();
    const Texture& base = *texture;
    std::vector<uint8_t> out(4 * 4 * 4, 0);
    // Rows are 4 texels of 4 bytes, hence the 16 bytes per row over a 64-byte buffer.
    const ImageRef destination(4, 4, 16, kTexFormatR8G8B8A8, out.data());
    EXPECT_FALSE(base.ExtractImage(destination, 0, false, 0)) << "no pixels";
    EXPECT_FALSE(base.IsReadable()) << "no pixels and no file";

    ASSERT_TRUE(texture->Create(4, 4, 2, kTexFormatR8G8B8A8, true));
    std::vector<PackedColor> colors(16, PackedColor{1, 2, 3, 4});
    // One texel differs from the rest, so a wrong row length or texel offset shows up at byte 5 x
    // 4 = 20.
    colors[5] = PackedColor{9, 8, 7, 6};
    texture->SetPixels32(16, colors.data(), 0, 0, 0);
    // The neighbouring face and the next cube are filled with 50, so extraction from either would
    // be visible in the output.
    std::vector<PackedColor> other(16, PackedColor{50, 50, 50, 50});
    texture->SetPixels32(16, other.data(), 1, 0, 0);
    texture->SetPixels32(16, other.data(), 0, 1, 0);
    // The image index is not used: always face 0 of cube 0.
    EXPECT_TRUE(base.ExtractImage(destination, 0, true, 3));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(out[5 * 4], 9);
    EXPECT_EQ(out[5 * 4 + 3], 6);
    EXPECT_EQ(out[15 * 4], 1);
    EXPECT_TRUE(base.IsReadable());
}

TEST_F(CubeMapArrayTextureTest, WakingUploadsUnlessMadeInCodeWithoutPixels)
{
    // Modes 0 and 4 are run with and without pixels, and only the pixels decide whether they
    // upload.
    const struct
    {
        int32_t mode;
        bool withPixels;
        bool uploads;
    } cases[] = {{0, false, false}, {4, false, false}, {0, true, true}, {4, true, true}, {1, true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        CubeMapArrayTexture* texture = Make<CubeMapArrayTexture>();
        if (c.withPixels)
        {
            ASSERT_TRUE(texture->Create(4, 4, 1, kTexFormatR8G8B8A8, false));
        }
        // The device is shared by the whole loop, so records from earlier steps have to go before
        // the waking call is counted.
        arrayDevice->arrays.clear();
        static_cast<SceneObject*>(texture)->WakeAfterLoad(c.mode);
        EXPECT_EQ(arrayDevice->arrays.size(), c.uploads ? 1u : 0u);
        EXPECT_EQ(texture->IsUploaded(), c.uploads);
    }
}

TEST_F(CubeMapArrayTextureTest, StoredFormRoundTripsAndOddCountsTruncateTheFaceBytes)
{
    CubeMapArrayTexture* source = Make<CubeMapArrayTexture>();
    ASSERT_TRUE(source->Create(4, 4, 2, kTexFormatR8G8B8A8, false));
    std::vector<PackedColor> colors(16, PackedColor{9, 8, 7, 6});
    // Face 3 of cube 1 is the tenth of the twelve faces. Writing there makes the comparison depend
    // on data well past the first cube, where the rest is still 0xFF.
    source->SetPixels32(16, colors.data(), 3, 1, 0);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { source->Transfer(w); });

    CubeMapArrayTexture* copy = Make<CubeMapArrayTexture>();
    ReadWith(bytes, [&](auto& r) { copy->Transfer(r); });
    ASSERT_EQ(copy->GetDataSize(), source->GetDataSize());
    EXPECT_EQ(copy->GetFaceBytes(), 64);
    EXPECT_TRUE(std::equal(source->GetPixelData(), source->GetPixelData() + source->GetDataSize(),
                           copy->GetPixelData()));

    // The stored count sits just before the bytes; 7 fewer bytes than six faces per cube.
    std::vector<uint8_t> odd = bytes;
    const size_t countAt = bytes.size() - source->GetDataSize() - 4;
    // The twelve faces of 64 bytes make 768, so the shortened count is 761 and the face bytes
    // become 761 / 12 = 63. A level needs 64, which is why the upload below is skipped.
    uint32_t count = source->GetDataSize() - 7;
    std::memcpy(odd.data() + countAt, &count, 4);
    // The buffer shrinks by the same 7 bytes, so the count still matches what follows it.
    odd.resize(odd.size() - 7);
    ReadWith(odd, [&](auto& r) { copy->Transfer(r); });
    EXPECT_EQ(copy->GetFaceBytes(), int32_t(count / 12));
    LogCapture::Records().clear();
    copy->UploadData();
    EXPECT_EQ(arrayDevice->arrays.size(), 0u) << "face bytes below the levels' size are not handed over";

    // A cube count that the bytes cannot hold: face bytes 0, no upload, no level.
    std::vector<uint8_t> many = bytes;
    const int32_t cubes = 1000;
    // Before the count: readable and padding, colour space, the sampler (16), data size, mips, format.
    std::memcpy(many.data() + countAt - 40, &cubes, 4);
    ReadWith(many, [&](auto& r) { copy->Transfer(r); });
    ASSERT_EQ(copy->GetCubeCount(), 1000);
    std::vector<PackedColor> read(16);
    // Face 5 of cube 999 is in range for the stored count of 1000. The read is refused because 768
    // / 6000 gives 0 bytes per face.
    EXPECT_FALSE(copy->GetPixels32(16, read.data(), 5, 999, 0));
    copy->UploadData();
    EXPECT_EQ(arrayDevice->arrays.size(), 0u);
}

} // namespace

#include "gfx/textures/TextureUploadBindings.h"
#include "resources/upload/TextureUploadQueue.h"

namespace {

TEST_F(CubeMapArrayTextureTest, UploadQueueFindsTheProcessorCopiesOfTextures)
{
    // The table is copied by value, since installing the bindings changes the global one.
    const TextureUploadServices saved = GetTextureUploadServices();
    InstallTextureUploadBindings();
    const TextureUploadServices& services = GetTextureUploadServices();
    ASSERT_NE(services.getCpuImage, nullptr);
    CubeMapArrayTexture* array = Make<CubeMapArrayTexture>();
    ASSERT_TRUE(array->Create(4, 4, 1, kTexFormatR8G8B8A8, false));
    Texture2D* plain = Make();
    // Two images of 8 x 4 one-byte texels take 32 bytes each, which the size and face byte checks
    // below rely on.
    ASSERT_TRUE(plain->Reinitialize(8, 4, kTexFormatA8, 0, 2, 1, nullptr));

    TextureCpuImage image;
    ASSERT_TRUE(services.getCpuImage(static_cast<SceneObject*>(array), image));
    EXPECT_EQ(image.data, array->GetPixelData());
    EXPECT_EQ(image.size, 6u * 64);
    EXPECT_EQ(image.faceBytes, 64u);
    ASSERT_TRUE(services.getCpuImage(static_cast<SceneObject*>(plain), image));
    EXPECT_EQ(image.size, 2u * 32);
    EXPECT_EQ(image.faceBytes, 32u);
    EXPECT_EQ(image.format, kTexFormatA8);
    plain->DropStorageAndDeviceTextures();
    // With its storage dropped the texture has no processor copy to offer, and a null object is
    // answered with false as well.
    EXPECT_FALSE(services.getCpuImage(static_cast<SceneObject*>(plain), image));
    EXPECT_FALSE(services.getCpuImage(nullptr, image));

    // Both start at 1, so the zero sum proves that the call wrote them.
    uint32_t first = 1, second = 1;
    GetTextureUploadSizes(array, first, second);
    EXPECT_EQ(first + second, 0u) << "not a 2D texture";
    GetTextureUploadServices() = saved;
}

} // namespace
