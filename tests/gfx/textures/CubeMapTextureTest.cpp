/*
 * Checks a cube map's creation, edge smoothing, upload, device description, mip rebuild and stored
 * form against a recording device. An upload may release or replace the pixels it was given, so
 * the device records the pointer for null checks and identity and copies the bytes for comparison.
 * Expected sizes follow one layout: six images in a row, each holding its full mip chain. Several
 * tests reuse one device or one cube for consecutive steps, so the order of the steps and the
 * clearing of records matter.
 */
#include "TextureTestSupport.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "../../images/TextureStreamWriter.h"
#include "../../support/LogCapture.h"
#include "images/ImagePixels.h"
#include "gfx/textures/CubeMapTexture.h"

#include <cmath>
#include <vector>

namespace {

struct CubeUpload
{
    int32_t textureId;
    // This may point at released memory once the upload has returned, so it is only compared with
    // null here. Contents are compared through lastPixels.
    const uint8_t* pixels;
    int32_t totalBytes, faceBytes, width, format, mipCount;
    uint32_t flags;
};

class CubeRecordingDevice : public TextureRecordingDevice
{
public:
    void UploadCubemap(int32_t textureId, const uint8_t* pixels, int32_t totalBytes, int32_t faceBytes,
                       int32_t width, int32_t format, int32_t mipCount, uint32_t flags, int32_t) override
    {
        cubes.push_back({textureId, pixels, totalBytes, faceBytes, width, format, mipCount, flags});
        // A cube without storage uploads a null pointer. The bytes of the last upload that had
        // pixels then stay in lastPixels.
        if (pixels)
            lastPixels.assign(pixels, pixels + totalBytes);
    }
    std::vector<CubeUpload> cubes;
    std::vector<uint8_t> lastPixels;
};

class CubeMapTextureTest : public TextureTestBase
{
protected:
    void SetUp() override
    {
        // The hook has to be set before the base set-up runs; the recording device is installed
        // after it.
        registerMore = &RegisterCubeMapTextureClass;
        TextureTestBase::SetUp();
        cubeDevice = UseDevice<CubeRecordingDevice>();
    }

    CubeRecordingDevice* cubeDevice = nullptr;
    LogCapture log;
};

TEST_F(CubeMapTextureTest, CreateWantsSquarePowerOfTwoFaces)
{
    CubeMapTexture* cube = Make<CubeMapTexture>();
    // 64 x 32 has two powers of two and fails only for not being square, while 48 x 48 is square
    // and fails the power-of-two rule. Zero and negative sizes are refused with the same message
    // as 48.
    const struct
    {
        int32_t width, height;
        int line;
    } refused[] = {{64, 32, 8902}, {48, 48, 8901}, {0, 0, 8901}, {-4, -4, 8901}};
    for (const auto& c : refused)
    {
        LogCapture::Records().clear();
        EXPECT_FALSE(cube->Create(c.width, c.height, kTexFormatR8G8B8A8, 0, 1, nullptr)) << c.width;
        EXPECT_TRUE(Logged(c.line)) << c.width;
    }
    EXPECT_EQ(cube->GetPixelStorage(), nullptr);
    // A mip count of -1 with the mip map flag asks for the full chain: 16, 8, 4, 2 and 1 make 5
    // levels.
    ASSERT_TRUE(cube->Create(16, 16, kTexFormatR8G8B8A8, kTexture2DMipMaps, -1, nullptr));
    EXPECT_EQ(cube->GetImageCount(), 6);
    EXPECT_EQ(cube->GetMipLevelCount(), 5);
    EXPECT_EQ(cube->GetDimension(), kTexDimCube);
    EXPECT_EQ(cube->GetFaceSources().size(), 6u);
}

// Each face texel holds a smooth function of its direction; where the cube's
// edges and corners are paired correctly, smoothing only nudges the border
// texels, while a wrong pairing would move them by whole units.
TEST_F(CubeMapTextureTest, EdgeFilterJoinsNeighbouringFacesAndCapsTheWidth)
{
    constexpr int32_t d = 32;
    // Turns a face and a position s, t from -1 to 1 into a unit direction, with the faces in the
    // order +x, -x, +y, -y, +z, -z. Shared edges agree: face 0 at s = 1 and face 5 at s = -1 both
    // give (1, -t, -1) before scaling.
    const auto direction = [](int face, float s, float t, float out[3]) {
        const float table[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
        const float length = std::sqrt(table[face][0] * table[face][0] + table[face][1] * table[face][1] +
                                       table[face][2] * table[face][2]);
        for (int i = 0; i < 3; ++i)
            out[i] = table[face][i] / length;
    };
    std::vector<float> before(6 * d * d), after, capped;
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < d; ++y)
            for (int x = 0; x < d; ++x)
            {
                float v[3];
                // These are texel centres, so for 32 texels they run from -0.96875 to 0.96875 and
                // never reach the edge itself. Texels on both sides of an edge therefore differ
                // slightly, which leaves the filter something to smooth.
                direction(f, (2.0f * x + 1) / d - 1, (2.0f * y + 1) / d - 1, v);
                // The three axes have different weights, so a swapped or mirrored axis in the edge
                // pairing changes the value.
                before[(f * d + y) * d + x] = v[0] + 2 * v[1] + 3 * v[2];
            }
    const auto run = [&](int32_t width, std::vector<float>& out) {
        // The copy comes first because it may reallocate the output, and the face pointers must
        // point into its final buffer.
        out = before;
        float* faces[6];
        for (int f = 0; f < 6; ++f)
            faces[f] = out.data() + f * d * d;
        FilterCubemapEdges(faces, d, 1, 2, width);
    };
    run(4, after);
    float largest = 0;
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i)
    {
        largest = std::max(largest, std::fabs(after[i] - before[i]));
        changed += after[i] != before[i];
    }
    EXPECT_LT(largest, 0.3f);
    // The faces have 24 borders with 30 texels each between the corners, which is 720. A larger
    // count means that more than those outermost texels changed.
    EXPECT_GT(changed, size_t(6 * 4 * (d - 2))) << "borders and their inner rows moved";

    // Half a face is 16 texels. The results for 16 and 1000 must be equal to the last bit, since
    // both runs start from the same input.
    run(d / 2, capped);
    run(1000, after);
    EXPECT_EQ(after, capped) << "an edge width above half a face uses half";

    run(0, after);
    EXPECT_EQ(after, before);
}

TEST_F(CubeMapTextureTest, SmoothingDownToOneTexelMakesTheLastLevelsMean)
{
    CubeMapTexture* cube = Make<CubeMapTexture>();
    ASSERT_TRUE(cube->Create(4, 4, kTexFormatR8G8B8A8, kTexture2DMipMaps, -1, nullptr));
    ASSERT_EQ(cube->GetMipLevelCount(), 3);
    // Each face has one flat colour on all its levels. Red runs from 0 to 1 in steps of 0.2 and
    // blue from 1 down to 0.5, so their means over six faces are 0.5 and 0.75.
    for (int face = 0; face < 6; ++face)
        for (int mip = 0; mip < 3; ++mip)
        {
            ImageRef view;
            ASSERT_TRUE(cube->GetWritableImage(view, face, mip));
            for (int y = 0; y < view.GetHeight(); ++y)
                for (int x = 0; x < view.GetWidth(); ++x)
                    SetImagePixel(view, x, y, true, Color(face * 0.2f, 0.5f, 1.0f - face * 0.1f, 1.0f));
        }
    cube->SmoothEdges(2);
    for (int face = 0; face < 6; ++face)
    {
        ImageRef view;
        // The single texel of level 2 touches every edge of its face, so smoothing has to give all
        // six faces the same mean. The tolerance of 1 covers rounding of 127.5 and 191.25.
        ASSERT_TRUE(cube->GetWritableImage(view, face, 2));
        const uint8_t* texel = view.GetImageData();
        EXPECT_NEAR(texel[0], 0.5 * 255, 1) << face;
        EXPECT_NEAR(texel[2], 0.75 * 255, 1) << face;
    }
}

TEST_F(CubeMapTextureTest, UploadSendsSixFacesAndANonReadableCubeKeepsNoPixels)
{
    CubeMapTexture* cube = Make<CubeMapTexture>();
    ASSERT_TRUE(cube->Create(8, 8, kTexFormatR8G8B8A8, 0, 1, nullptr));
    // This has to precede the upload, because it is the upload that drops the storage of a cube
    // that is not readable.
    cube->SetReadable(false);
    cube->UploadToDevice();
    ASSERT_EQ(cubeDevice->cubes.size(), 1u);
    EXPECT_NE(cubeDevice->cubes[0].pixels, nullptr);
    EXPECT_EQ(cubeDevice->cubes[0].faceBytes, 8 * 8 * 4);
    EXPECT_EQ(cubeDevice->cubes[0].totalBytes, 6 * 8 * 8 * 4);
    EXPECT_EQ(cubeDevice->cubes[0].width, 8);
    EXPECT_EQ(cubeDevice->cubes[0].format, kTexFormatR8G8B8A8);
    EXPECT_EQ(cube->GetPixelStorage(), nullptr);
    EXPECT_EQ(cube->GetSamplerSettings().wrapMode, 1) << "cube maps clamp";
    EXPECT_TRUE(cube->IsUploaded());
    EXPECT_EQ(FindTextureById(cube->GetTextureId()), cube);

    // With no storage left the cube still calls the device, passing a null pointer and zero sizes.
    cube->UploadData();
    ASSERT_EQ(cubeDevice->cubes.size(), 2u);
    EXPECT_EQ(cubeDevice->cubes[1].pixels, nullptr);
    EXPECT_EQ(cubeDevice->cubes[1].totalBytes, 0);
    EXPECT_EQ(cubeDevice->cubes[1].faceBytes, 0);
}

TEST_F(CubeMapTextureTest, CompressedStreamFacesReachTheDeviceAsBlocks)
{
    // Stream format 0 holds colour blocks only, format 2 alpha and colour.
    const struct
    {
        TextureFormat format;
        uint32_t streamFormat;
        TextureFormat expected;
    } cases[] = {{kTexFormatTranscodedRGB, 0, kTexFormatBC1}, {kTexFormatTranscodedRGBA, 2, kTexFormatBC3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        // The content has 5 levels for each of six faces, matching the full chain of a 16 texel
        // face.
        const stream_writer::Content content = stream_writer::RandomContent(16, 16, 5, 6, c.streamFormat, 6, 3);
        const std::vector<uint8_t> stream = stream_writer::Write(content);
        CubeMapTexture* cube = Make<CubeMapTexture>();
        // The stream of all six faces is the storage's one image size.
        cube->InitStorage(16, 16, c.format, int32_t(stream.size()), kTexture2DMipMaps, kCubeFaceCount, 5);
        TexturePixelStorage* storage = cube->GetPixelStorage();
        ASSERT_NE(storage, nullptr);
        // The copy below writes the whole stream, so the storage has to be at least that long.
        ASSERT_GE(storage->bytes.size(), stream.size());
        std::copy(stream.begin(), stream.end(), storage->GetBytes());

        cubeDevice->cubes.clear();
        cube->UploadData();
        ASSERT_EQ(cubeDevice->cubes.size(), 1u);
        const CubeUpload& upload = cubeDevice->cubes[0];
        EXPECT_EQ(upload.format, c.expected);
        EXPECT_EQ(upload.mipCount, 5);
        EXPECT_EQ(upload.totalBytes, 6 * upload.faceBytes);
        // The device must receive the decoded blocks and not the stream, so the copied bytes are
        // compared with the expected blocks.
        EXPECT_EQ(cubeDevice->lastPixels, stream_writer::Expected(content));
    }

    // A stream that does not decode uploads nothing.
    CubeMapTexture* broken = Make<CubeMapTexture>();
    // The 80 bytes are never filled with a stream, so decoding fails. The cube then stays without
    // a device texture.
    broken->InitStorage(16, 16, kTexFormatTranscodedRGB, 80, kTexture2DMipMaps, kCubeFaceCount, 5);
    cubeDevice->cubes.clear();
    broken->UploadData();
    EXPECT_TRUE(cubeDevice->cubes.empty());
    EXPECT_TRUE(Logged(8908));
    EXPECT_FALSE(broken->IsUploaded());
}

TEST_F(CubeMapTextureTest, DeviceDescriptionCountsSixImagesAndMarksACube)
{
    CubeMapTexture* cube = Make<CubeMapTexture>();
    ASSERT_TRUE(cube->Create(8, 8, kTexFormatR8G8B8A8, kTexture2DMipMaps, -1, nullptr));
    DeviceTextureDescription description;
    // Starting with all bits set shows which ones the description clears: 0x9B in the top byte
    // means that 0x64 was removed.
    description.flags = 0xFFFFFFFFu;
    cube->DescribeForDevice(description);
    // The four levels have 64 + 16 + 4 + 1 = 85 texels, so one face takes 340 bytes and the cube
    // 2040.
    const uint32_t chain = uint32_t(CalculateMipLevelsByteSize(8, 8, kTexFormatR8G8B8A8, 4));
    EXPECT_EQ(description.imageBytes, chain);
    EXPECT_EQ(description.totalBytes, 6 * chain);
    EXPECT_EQ(description.width, 8);
    EXPECT_EQ(description.height, 8);
    EXPECT_EQ(description.depth, 1);
    EXPECT_EQ(description.flags, 0x9BFFFFFFu);
    // Starting from zero shows the bits that are set, here only 0x02000000. The bits outside these
    // two groups keep the caller's values.
    description.flags = 0;
    cube->DescribeForDevice(description);
    EXPECT_EQ(description.flags, 0x02000000u);
    EXPECT_EQ(cube->GetSamplerSettings().wrapMode, 1);
}

TEST_F(CubeMapTextureTest, MipRebuildRefusesCompressedAndNonCubeStorage)
{
    CubeMapTexture* cube = Make<CubeMapTexture>();
    ASSERT_TRUE(cube->Create(8, 8, kTexFormatBC1, kTexture2DMipMaps, -1, nullptr));
    cube->UpdateMipMaps();
    EXPECT_TRUE(Logged(8903));

    // Creating again on the same object replaces the compressed storage with one that can be
    // rebuilt.
    ASSERT_TRUE(cube->Create(8, 8, kTexFormatR8G8B8A8, kTexture2DMipMaps, -1, nullptr));
    ImageRef top;
    // Only the top level of the last face is painted, so the red texel at level 3 proves that the
    // rebuild reaches face 5 and runs down to 1 x 1.
    ASSERT_TRUE(cube->GetWritableImage(top, 5, 0));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            SetImagePixel(top, x, y, true, Color(1, 0, 0, 1));
    cube->UpdateMipMaps();
    ImageRef smallest;
    ASSERT_TRUE(cube->GetWritableImage(smallest, 5, 3));
    EXPECT_EQ(smallest.GetImageData()[0], 255);
    EXPECT_EQ(smallest.GetImageData()[1], 0);
}

TEST_F(CubeMapTextureTest, StoredFormRoundTripsTheFacesAndTheirSources)
{
    CubeMapTexture* source = Make<CubeMapTexture>();
    ASSERT_TRUE(source->Create(4, 4, kTexFormatR8G8B8A8, kTexture2DMipMaps, -1, nullptr));
    TexturePixelStorage* storage = source->GetPixelStorage();
    // Multiplying by 13 repeats only after 256 bytes, so the faces, 84 bytes apart, all differ and
    // a swapped or shifted face fails the comparison.
    for (size_t i = 0; i < storage->bytes.size(); ++i)
        storage->GetBytes()[i] = uint8_t(i * 13);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { source->Transfer(w); });

    CubeMapTexture* copy = Make<CubeMapTexture>();
    ReadWith(bytes, [&](auto& r) { copy->Transfer(r); });
    ASSERT_NE(copy->GetPixelStorage(), nullptr);
    EXPECT_EQ(copy->GetImageCount(), 6);
    EXPECT_EQ(copy->GetMipLevelCount(), source->GetMipLevelCount());
    ASSERT_EQ(copy->GetPixelStorage()->bytes.size(), storage->bytes.size());
    EXPECT_EQ(std::memcmp(copy->GetPixelStorage()->GetBytes(), storage->GetBytes(), size_t(6 * storage->imageBytes)), 0)
        << "the six faces (the tail after them is not stored)";
    EXPECT_EQ(copy->GetFaceSources().size(), 6u);
    EXPECT_EQ(copy->GetDimension(), kTexDimCube);
}

} // namespace
