// The streamed texture base: the YUV tables and conversion, the frame buffer,
// device uploads and the registry the audio module walks.

#include "gfx/textures/TextureTestSupport.h"
#include "object/types/TypeRegistry.h"
#include "support/LogCapture.h"
#include "audio/video/StreamedTexture.h"
#include "audio/video/StreamedTextureRegistry.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

namespace
{

// Keeps the region uploads in a list apart from the full uploads that the base class records, so a
// test can tell which of the two paths an upload took.
class StreamedRecordingDevice : public TextureRecordingDevice
{
public:
    void UploadTextureSubImage2D(int32_t textureId, const TextureUploadParameters& parameters,
                                 const uint8_t* pixels) override
    {
        // Stores the pixel pointer and copies no pixels, so a record is good for checking identity
        // and sizes but must not be read through once the texture is gone.
        regions.push_back({textureId, parameters, pixels, {}});
    }
    std::vector<UploadRecord> regions;
};

// Counts the calls the registry walks make.
class CountingStreamedTexture : public StreamedTexture
{
public:
    using StreamedTexture::StreamedTexture;
    // Each override adds one letter, so a single string shows both which calls came and in what
    // order. Pause and Stop also run the base version to keep the play state right; the others
    // only record and touch no device.
    void Update() override { calls.push_back('u'); }
    void Pause() override
    {
        calls.push_back('p');
        StreamedTexture::Pause();
    }
    void Stop() override
    {
        calls.push_back('s');
        StreamedTexture::Stop();
    }
    // The letter tells the argument apart: F for a forced unload, d for an ordinary one.
    void UnloadFromDevice(bool force) override { calls.push_back(force ? 'F' : 'd'); }
    void UploadToDevice() override { calls.push_back('t'); }
    void WalkFirst() override { calls.push_back('1'); }
    void WalkSecond() override { calls.push_back('2'); }
    std::string calls;
};

class StreamedTextureTest : public TextureTestBase
{
protected:
    void SetUp() override
    {
        registerMore = &RegisterStreamedTextureClass;
        TextureTestBase::SetUp();
        // The global pointer is cleared before the old device is deleted and set again once the
        // new one exists, so it does not point to freed memory in between. The recorder is the
        // same object as device, kept under its own type to reach the region list.
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
        recorder = NewTagged<StreamedRecordingDevice>(kGraphicsDeviceCategory);
        device = recorder;
        SetMainGraphicsDevice(device);
    }
    void TearDown() override
    {
        // Textures still listed are dropped from the front until none is left, so the next test
        // starts with an empty registry.
        while (GetStreamedTextureCount() > 0)
            RemoveStreamedTexture(GetStreamedTexture(0));
        TextureTestBase::TearDown();
    }
    StreamedRecordingDevice* recorder = nullptr;
};

// The bytes of a buffer pixel: alpha, red, green, blue.
std::array<uint8_t, 4> Bytes(const StreamedTexture& texture, int32_t x, int32_t row)
{
    // Row -1 is a valid argument after an allocation: it reads the spare row that the buffer keeps
    // in front of the picture.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(texture.GetPixels() + intptr_t(row) * texture.GetWidth() + x);
    return {p[0], p[1], p[2], p[3]};
}

// Planes of one colour for a picture of the given size, with a padded row
// below it as coded frames have.
struct Planes
{
    // The strides are one byte wider than the rows, so code that mixes up width and stride reads
    // the wrong bytes. For 2 x 2 the luma plane has 3 x 4 = 12 bytes and each chroma plane 2 x 3 =
    // 6.
    Planes(int32_t w, int32_t h, uint8_t yv, uint8_t uv, uint8_t vv)
        : yStride(w + 1), uvStride(w / 2 + 1), y(size_t(yStride) * (h + 2), yv),
          u(size_t(uvStride) * (h / 2 + 2), uv), v(size_t(uvStride) * (h / 2 + 2), vv), width(w), height(h)
    {
    }
    // The frame borrows pointers into this object's vectors, so the object must outlive the use of
    // the frame. The picture offsets keep their defaults.
    YuvFrame Frame() const
    {
        YuvFrame f;
        f.y = y.data();
        f.u = u.data();
        f.v = v.data();
        f.width = width;
        f.height = height;
        f.yStride = yStride;
        f.uvStride = uvStride;
        return f;
    }
    // The strides must stay declared before the planes. Members are initialised in the order of
    // declaration, and the sizes of y, u and v are computed from the strides.
    int32_t yStride, uvStride;
    std::vector<uint8_t> y, u, v;
    int32_t width, height;
};

TEST_F(StreamedTextureTest, TheTablesFollowTheirFormulasWithArithmeticShifts)
{
    BuildYuvTables();
    const YuvTables& t = GetYuvTables();
    for (int32_t i : {0, 1, 16, 128, 235, 255})
    {
        EXPECT_EQ(t.luma[i], (298 * i - 4768) >> 8) << i;
        EXPECT_EQ(t.redFromV[i], (409 * i - 52224) >> 8) << i;
        EXPECT_EQ(t.greenFromV[i], (208 * i - 26496) >> 8) << i;
        EXPECT_EQ(t.greenFromU[i], (100 * i - 12672) >> 8) << i;
        EXPECT_EQ(t.blueFromU[i], (516 * i - 65920) >> 8) << i;
    }
    // -4768 / 256 is -18.6: the shift rounds down, not toward zero.
    EXPECT_EQ(t.luma[0], -19);
    // The pointer leads into the middle of the table, which makes negative indices valid. By the
    // formulas above, the sums range from -277 (blue at luma 0, U 0) to 534 (blue at luma 255, U
    // 255), well inside the tested -384 to 639.
    const uint8_t* c = t.Clamp();
    EXPECT_EQ(c[-384], 0);
    EXPECT_EQ(c[-1], 0);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[200], 200);
    EXPECT_EQ(c[255], 255);
    EXPECT_EQ(c[256], 255);
    EXPECT_EQ(c[639], 255);
}

TEST_F(StreamedTextureTest, ConvertsOneColourPerBlockThroughTheClampTable)
{
    struct Case
    {
        uint8_t y, u, v;
        std::array<uint8_t, 3> rgb;
    };
    const Case cases[] = {
        {16, 128, 128, {0, 0, 0}},       {235, 128, 128, {254, 254, 254}}, {236, 128, 128, {255, 255, 255}},
        {255, 128, 128, {255, 255, 255}}, {255, 255, 255, {255, 125, 255}}, {0, 0, 0, {0, 134, 0}},
        {0, 255, 255, {183, 0, 237}},     {81, 90, 240, {255, 0, 0}},
    };
    StreamedTexture texture(MemoryCategory::Default, 0);
    texture.AllocatePixels(2, 2);
    for (const Case& k : cases)
    {
        // A 2 x 2 picture shares one chroma sample, so all four pixels must come out in the same
        // colour.
        Planes planes(2, 2, k.y, k.u, k.v);
        texture.ConvertYuvFrame(planes.Frame());
        // Every value is computed from the tables; the listed ones are their known results.
        const YuvTables& t = GetYuvTables();
        const uint8_t* c = t.Clamp();
        const int32_t l = t.luma[k.y];
        const std::array<uint8_t, 3> expected = {c[l + t.redFromV[k.v]],
                                                 c[l - t.greenFromU[k.u] - t.greenFromV[k.v]],
                                                 c[l + t.blueFromU[k.u]]};
        for (int32_t row = 0; row < 2; ++row)
            for (int32_t x = 0; x < 2; ++x)
            {
                const auto b = Bytes(texture, x, row);
                EXPECT_EQ(b[0], 255) << "alpha stays";
                EXPECT_EQ((std::array<uint8_t, 3>{b[1], b[2], b[3]}), expected) << int(k.y);
            }
        // For these greys the literals are compared as well. Chroma 128 adds 0 in every chroma
        // table, so luma decides alone: 235 gives (70030 - 4768) >> 8 = 254, and 236 gives 256,
        // which the clamp holds at 255.
        if (k.y == 16 || k.y == 235 || k.y == 236)
        {
            EXPECT_EQ(expected, k.rgb) << int(k.y);
        }
    }
}

TEST_F(StreamedTextureTest, ThePictureIsFlippedChromaIsOffsetAndOddSizesStayInside)
{
    // 3 x 3: an odd width and height; the picture sits at (2, 2) in its planes.
    StreamedTexture texture(MemoryCategory::Default, 0);
    texture.AllocatePixels(3, 3);
    ASSERT_NE(texture.GetPixels(), nullptr);
    const int32_t stride = 8, uvStride = 4;
    std::vector<uint8_t> y(size_t(stride) * 8, 16), u(size_t(uvStride) * 4, 128), v(size_t(uvStride) * 4, 128);
    // Picture row r has luma 16 + 50 r (row 3 is the padding the last pair reads).
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t x = 0; x < 3; ++x)
            y[size_t(stride) * (2 + r) + 2 + x] = uint8_t(16 + 50 * r);
    // The chroma of the second column pair is saturated red: it sits at
    // (offset y / 2) x stride + offset x / 2 + 1.
    v[size_t(uvStride) * 1 + 1 + 1] = 255;
    v[size_t(uvStride) * 2 + 1 + 1] = 255;
    // Alpha bytes keep what they hold.
    uint8_t* raw = reinterpret_cast<uint8_t*>(texture.GetPixels() - 3);
    for (int32_t i = 0; i < 4 * 3; ++i)
        raw[size_t(i) * 4] = 0x55;
    YuvFrame frame;
    frame.y = y.data();
    frame.u = u.data();
    frame.v = v.data();
    frame.width = 3;
    frame.height = 3;
    frame.yStride = stride;
    frame.uvStride = uvStride;
    frame.offsetX = 2;
    frame.offsetY = 2;
    EXPECT_EQ(texture.ConvertYuvFrame(frame), 12);
    const YuvTables& t = GetYuvTables();
    for (int32_t r = 0; r < 3; ++r)
    {
        // Picture row 0 lands in the last buffer row. The greys for rows 0, 1 and 2 are 0, 58 and
        // 116, so a missing flip would show at once.
        const int32_t row = 2 - r;
        const uint8_t grey = t.Clamp()[t.luma[16 + 50 * r]];
        EXPECT_EQ(Bytes(texture, 0, row), (std::array<uint8_t, 4>{0x55, grey, grey, grey})) << r;
        EXPECT_EQ(Bytes(texture, 1, row), (std::array<uint8_t, 4>{0x55, grey, grey, grey})) << r;
        // The last column of the odd width takes the second pair's chroma.
        EXPECT_EQ(Bytes(texture, 2, row)[1], t.Clamp()[t.luma[16 + 50 * r] + t.redFromV[255]]) << r;
        EXPECT_GT(Bytes(texture, 2, row)[1], grey) << r;
        EXPECT_EQ(Bytes(texture, 2, row)[0], 0x55) << r;
    }
    // The odd height's extra row went into the spare row in front.
    const uint8_t spare = t.Clamp()[t.luma[166]];
    EXPECT_EQ(Bytes(texture, 0, -1)[1], spare);
}

TEST_F(StreamedTextureTest, NothingIsConvertedWithoutAUPlane)
{
    StreamedTexture texture(MemoryCategory::Default, 0);
    texture.AllocatePixels(2, 2);
    Planes planes(2, 2, 235, 128, 128);
    YuvFrame frame = planes.Frame();
    // The luma plane alone would give a grey of 254, so pixels that are still black prove that the
    // whole conversion was skipped.
    frame.u = nullptr;
    texture.ConvertYuvFrame(frame);
    EXPECT_EQ(Bytes(texture, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 0}));
}

TEST_F(StreamedTextureTest, ANewTextureIsSixteenSquareWithoutPixels)
{
    StreamedTexture texture(MemoryCategory::Default, 0);
    EXPECT_EQ(texture.GetWidth(), 16);
    EXPECT_EQ(texture.GetHeight(), 16);
    EXPECT_EQ(texture.GetPixels(), nullptr);
    EXPECT_FALSE(texture.IsPlaying());
    EXPECT_TRUE(texture.KeepsPixels());
    EXPECT_EQ(texture.GetDataSize(), 16u * 16u * 4u);
    // Without pixels: a texture that keeps pixels reports the failure.
    EXPECT_FALSE(texture.UploadPixels());
    EXPECT_FALSE(texture.IsUploaded());
    // With no pixels to keep, an upload without a buffer counts as done, whereas the same call
    // before this line had to fail.
    texture.SetKeepsPixels(false);
    EXPECT_TRUE(texture.UploadPixels());
    EXPECT_TRUE(texture.IsUploaded());
    ImageRef image;
    EXPECT_FALSE(texture.ExtractImage(image, 0, false, 0));
    texture.Play();
    EXPECT_TRUE(texture.IsPlaying());
    texture.Stop();
    EXPECT_FALSE(texture.IsPlaying());
}

TEST_F(StreamedTextureTest, AllocationUploadsBlackPixelsAndSendsTheSampler)
{
    // Turns off support for sizes that are not powers of two, so that allocating 300 x 200 logs
    // its one message.
    GetGraphicsCaps().nonPowerOfTwoTextures = 0;
    StreamedTexture texture(MemoryCategory::Default, 0);
    LogCapture log;
    texture.AllocatePixels(300, 200);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, kStreamedNonPowerOfTwoMode);
    ASSERT_NE(texture.GetPixels(), nullptr);
    EXPECT_EQ(Bytes(texture, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 0}));
    EXPECT_EQ(Bytes(texture, 299, 199), (std::array<uint8_t, 4>{255, 0, 0, 0}));
    EXPECT_FLOAT_EQ(texture.GetTexelWidth(), 1.0f / 300.0f);
    EXPECT_FLOAT_EQ(texture.GetTexelHeight(), 1.0f / 200.0f);
    EXPECT_TRUE(texture.IsUploaded());

    const int32_t id = texture.GetTextureId();
    ASSERT_EQ(recorder->deleted, std::vector<int32_t>{id});
    ASSERT_EQ(recorder->uploads.size(), 1u);
    const UploadRecord& up = recorder->uploads[0];
    EXPECT_EQ(up.textureId, id);
    EXPECT_EQ(up.parameters.format, kStreamedTextureFormat);
    EXPECT_EQ(up.parameters.width, 300);
    EXPECT_EQ(up.parameters.height, 200);
    EXPECT_EQ(up.parameters.mipCount, 1);
    EXPECT_EQ(up.parameters.dataSize, 300u * 200u * 4u);
    EXPECT_EQ(up.pixels, reinterpret_cast<const uint8_t*>(texture.GetPixels()));
    EXPECT_EQ(FindTextureById(id), &texture);
    ASSERT_EQ(recorder->samplers.size(), 1u);
    EXPECT_EQ(recorder->samplers[0], (SamplerRecord{id, kTexDim2D, 1, 1, 1, 0.0f, false, 0, 2}));

    // A whole-image region at mip 0; the id stays listed once.
    EXPECT_TRUE(texture.UploadPixels());
    ASSERT_EQ(recorder->regions.size(), 1u);
    EXPECT_EQ(recorder->regions[0].parameters.width, 300);
    EXPECT_EQ(recorder->regions[0].parameters.dataSize, 300u * 200u * 4u);
    texture.ApplySettings();
    EXPECT_EQ(recorder->deleted.size(), 2u) << "every full upload deletes first";
    EXPECT_EQ(FindTextureById(id), &texture);
    TextureIdMapRemove(id);
}

TEST_F(StreamedTextureTest, OversizedAllocationsLogOnceAndLeaveNoBuffer)
{
    struct Case
    {
        int32_t width, height;
        int line;
    };
    // Each case passes the checks before its own. 65536 x 65536 is 2^32 pixels, too many for 32
    // bits. 32768 x 32768 is 2^30 pixels, which fits, but at 4 bytes each it is 2^32 bytes, which
    // does not.
    const Case cases[] = {
        {4, INT_MAX, kStreamedHeightTooLargeLine},
        {65536, 65536, kStreamedPixelCountOverflowLine},
        {32768, 32768, kStreamedByteSizeOverflowLine},
    };
    for (const Case& k : cases)
    {
        StreamedTexture texture(MemoryCategory::Default, 0);
        recorder->samplers.clear();
        LogCapture log;
        texture.AllocatePixels(k.width, k.height);
        ASSERT_EQ(LogCapture::Records().size(), 1u) << k.width;
        EXPECT_EQ(LogCapture::Records()[0].line, k.line);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        EXPECT_EQ(texture.GetPixels(), nullptr);
        EXPECT_FALSE(texture.UploadPixels());
        EXPECT_TRUE(recorder->samplers.empty());
    }
}

TEST_F(StreamedTextureTest, TheRegistryListsOnceAndIsWalkedInOrder)
{
    CountingStreamedTexture a(MemoryCategory::Default, 0), b(MemoryCategory::Default, 0),
        c(MemoryCategory::Default, 0);
    a.Register();
    b.Register();
    // Registering again neither adds an entry nor moves the texture to the end, so a stays first
    // and the count is 3 after four calls.
    a.Register();
    c.Register();
    ASSERT_EQ(GetStreamedTextureCount(), 3);
    EXPECT_EQ(GetStreamedTexture(0), &a);
    EXPECT_EQ(GetStreamedTexture(2), &c);

    a.AllocatePixels(2, 2);
    b.AllocatePixels(2, 2);
    ASSERT_TRUE(a.IsUploaded() && b.IsUploaded());
    b.Play();
    UpdateAllStreamedTextures();
    // Uploaded is cleared for every texture, playing or not.
    EXPECT_FALSE(a.IsUploaded());
    EXPECT_FALSE(b.IsUploaded());
    EXPECT_EQ(a.calls, "");
    EXPECT_EQ(b.calls, "u");

    b.calls.clear();
    // Each listed texture is stopped, unloaded without force and uploaded again, in that order,
    // even if it was not playing.
    StopAllStreamedTextures();
    EXPECT_EQ(a.calls, "sdt");
    EXPECT_EQ(b.calls, "sdt");
    PauseAllStreamedTextures();
    WalkStreamedTexturesFirst();
    WalkStreamedTexturesSecond();
    EXPECT_EQ(c.calls, "sdtp12");

    RemoveStreamedTexture(&b);
    ASSERT_EQ(GetStreamedTextureCount(), 2);
    EXPECT_EQ(GetStreamedTexture(0), &a);
    EXPECT_EQ(GetStreamedTexture(1), &c);
    // The textures are locals that end before TearDown runs, so they leave the registry here;
    // otherwise it would hold pointers to destroyed objects.
    RemoveStreamedTexture(&a);
    RemoveStreamedTexture(&c);
    TextureIdMapRemove(a.GetTextureId());
    TextureIdMapRemove(b.GetTextureId());
}

TEST_F(StreamedTextureTest, TheClassIsAbstractWithoutAnInstanceFactory)
{
    const TypeInfo* type = StreamedTexture::GetClassTypeInfo();
    EXPECT_EQ(type->persistentClassId, kStreamedTextureClassId);
    EXPECT_EQ(type->isAbstract, 1);
    EXPECT_EQ(type->parent, Texture::GetClassTypeInfo());
    EXPECT_EQ(CreateObjectOfType(type, 0, MemoryCategory::Default, 0), nullptr);
}

TEST_F(StreamedTextureTest, ExtractImageCopiesThePixels)
{
    StreamedTexture texture(MemoryCategory::Default, 0);
    texture.AllocatePixels(2, 2);
    Planes planes(2, 2, 235, 128, 128);
    texture.ConvertYuvFrame(planes.Frame());
    std::vector<uint8_t> out(16, 0);
    // Wraps the output vector with a row stride of 2 x 4 = 8 bytes. The vector starts as zeros, so
    // alpha 255 and red 254, the grey of luma 235, can come only from the copy.
    const ImageRef image(2, 2, 8, kTexFormatA8R8G8B8, out.data());
    ASSERT_TRUE(texture.ExtractImage(image, 0, false, 0));
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 254);
    TextureIdMapRemove(texture.GetTextureId());
}

} // namespace
