// The OpenGL device's texture records, uploads, copies and sparse tiles, its
// render surfaces, resolves and pixel reads, compute and GPU skinning on
// llvmpipe.

#include "RecordingGLTable.h"

#include "platform/common/CommandLine.h"
#include "core/memory/Allocation.h"
#include "gfx/device/ComputeDeviceTypes.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/Image.h"
#include "gfx/opengl/GLBuffer.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLDeviceBuffer.h"
#include "gfx/opengl/GLSkinning.h"
#include "math/Matrix4x4.h"
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ComputeShader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Color.h"
#include "platform/gl/GLWindowSystem.h"
#include "support/OpenGLTestDevice.h"
#include "support/LogCapture.h"
#include "support/TestCacheRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Checks an OpenGL device by driving its public calls on a real context, then looking at three
// things: the values it returns, its own records, and what GL was told or now holds. The fixture
// builds a new device and texture id map for a test and tears them down after it, along with the
// textures and surfaces the test registered. A recording table can be installed over the device's
// GL functions, so a test counts calls and reads their arguments; tests usually install or clear
// it just before the step they measure. Capabilities are plain fields that tests overwrite to
// force a path, while tests that need a real feature skip when it is absent. Pixel, compute and
// skinning tests read results back and compare them with values worked out by hand or on the CPU.
constexpr GLenum kTexture2D = 0x0DE1;
constexpr GLenum kMinFilter = 0x2801;
constexpr GLenum kLinear = 0x2601;
constexpr GLenum kRgba = 0x1908;

// Checks the format choice alone, with no context: what a format turns into and whether its pixels
// are sent as they are, converted, or decoded from blocks.
TEST(GLUploadFormat, SubstitutesWhatTheContextLacks)
{
    struct Case
    {
        int32_t format;
        // The same A8 input tells the levels apart: at 12 with channel order 0 it is converted to
        // R8G8B8A8, at 3 it stays A8.
        int32_t level;
        // Only the A8 rows vary this. At level 12, order 2 keeps A8 as it is while order 0 forces
        // a conversion.
        int32_t channelOrder;
        std::vector<int32_t> supported;
        int32_t expected;
        int32_t conversion;
    };
    // Fallbacks run from closest to plainest. BC6H decodes to half floats if those are supported
    // and otherwise to R8G8B8A8; A32R32G32B32F stays, then becomes R32G32B32A32F, then R8G8B8A8.
    // Some results, such as R4G4B4A4 for A4R4G4B4, are expected even though the supported list is
    // empty.
    const Case cases[] = {
        {kTexFormatBC1, 12, 0, {}, kTexFormatR8G8B8A8, kGLUploadDecode},
        {kTexFormatBC6H, 12, 0, {kTexFormatR16G16B16A16F}, kTexFormatR16G16B16A16F, kGLUploadDecode},
        {kTexFormatBC6H, 12, 0, {}, kTexFormatR8G8B8A8, kGLUploadDecode},
        {kTexFormatBC1, 12, 0, {kTexFormatBC1}, kTexFormatBC1, kGLUploadAsIs},
        {kTexFormatA8, 12, 0, {}, kTexFormatR8G8B8A8, kGLUploadConvert},
        {kTexFormatA8, 12, 2, {}, kTexFormatA8, kGLUploadAsIs},
        {kTexFormatA8, 3, 0, {}, kTexFormatA8, kGLUploadAsIs},
        {kTexFormatA4R4G4B4, 12, 0, {}, kTexFormatR4G4B4A4, kGLUploadConvert},
        {kTexFormatA8R8G8B8, 12, 0, {}, kTexFormatR8G8B8A8, kGLUploadConvert},
        {kTexFormatA32R32G32B32F, 12, 0, {kTexFormatA32R32G32B32F}, kTexFormatA32R32G32B32F, kGLUploadAsIs},
        {kTexFormatA32R32G32B32F, 12, 0, {kTexFormatR32G32B32A32F}, kTexFormatR32G32B32A32F, kGLUploadConvert},
        {kTexFormatA32R32G32B32F, 12, 0, {}, kTexFormatR8G8B8A8, kGLUploadConvert},
        {kTexFormatR8G8B8Alt, 12, 0, {}, kTexFormatR8G8B8, kGLUploadConvert},
        {kTexFormatB8G8R8A8, 12, 0, {kTexFormatB8G8R8A8}, kTexFormatB8G8R8A8, kGLUploadAsIs},
        {kTexFormatB8G8R8A8, 12, 0, {}, kTexFormatR8G8B8A8, kGLUploadConvert},
        {kTexFormatR8G8B8, 12, 0, {}, kTexFormatR8G8B8, kGLUploadAsIs},
    };
    for (const Case& c : cases)
    {
        // Built anew for each case, so a format marked as supported in one row cannot leak into
        // the next.
        bool supported[kTextureFormatCount] = {};
        for (int32_t f : c.supported)
            supported[f] = true;
        int32_t conversion = -1;
        EXPECT_EQ(ChooseGLUploadFormat(c.format, c.level, c.channelOrder, supported, conversion), c.expected)
            << "format " << c.format << " level " << c.level;
        EXPECT_EQ(conversion, c.conversion) << "format " << c.format;
    }
}

// Fixture that owns one device per test. Surfaces and texture ids registered through its helpers
// are released in TearDown, so a test body may return early from a failed ASSERT without releasing
// them itself.
class GLDeviceTexturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GoogleTest still runs TearDown after a skip here, with device null and both lists empty.
        // That is why TearDown tests the device before using it.
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        BeginOpenGLDeviceTest();
        // Texture records live in this map, and an upload without it makes no record, so it exists
        // before the device is made and goes after the device is destroyed.
        CreateTextureIdMap();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        // Comes first so that the releases below go through the device's own GL functions. It also
        // runs for tests that never installed the table or already took it off.
        table.Uninstall();
        // Surfaces go before the texture ids they were made on, and both go before the device that
        // has to release them.
        for (RenderSurface* surface : surfaces)
        {
            // A local copy is passed, so whatever the call does to its pointer leaves the list
            // entry alone.
            RenderSurface* s = surface;
            device->DestroyRenderSurface(s);
        }
        if (device)
        {
            // Some tests have already deleted an id that is still listed here, so DeleteTexture
            // has to accept an id for the second time.
            for (int32_t id : textures)
                device->DeleteTexture(id);
            DestroyOpenGLTestDevice(device);
        }
        DestroyTextureIdMap();
        EndOpenGLDeviceTest();
    }
    GLCaps& Caps() { return device->GetApi().GetCaps(); }
    // Registers the id for TearDown at once, before any upload, so ids that never receive a GL
    // texture are deleted as well.
    int32_t NewId()
    {
        const int32_t id = device->CreateTextureId(nullptr);
        textures.push_back(id);
        return id;
    }
    // Returns null when creation fails and then registers nothing, so callers assert on the
    // result. A textureId of 0 means the surface belongs to no texture, as the multisampled tests
    // use it. Format 0 is 8-bit RGBA.
    GLRenderSurface* MakeColor(int32_t textureId, int32_t width, int32_t height, int32_t samples, int32_t format = 0)
    {
        RenderSurface* surface = device->CreateRenderColorSurface(textureId, width, height, samples, 1,
                                                                  kGLTextureKind2D, format, 0);
        if (surface)
            surfaces.push_back(surface);
        return static_cast<GLRenderSurface*>(surface);
    }
    // Binds a single colour surface and leaves every field not set here at zero, so there is no
    // depth surface. Clears and pixel reads that follow work on this target.
    void Target(RenderSurface* color)
    {
        RenderTargetSetup setup = {};
        setup.colors[0] = color;
        setup.colorCount = 1;
        setup.cubeFace = -1;
        setup.flags = 0x10;
        device->SetRenderTargetsDesc(setup);
    }

    // Null when SetUp skipped or could not make a device.
    OpenGLDevice* device = nullptr;
    // Recording starts at Install, not at construction, so setup work done before it is not
    // counted.
    RecordingGLTable table;
    std::vector<int32_t> textures;
    // Surfaces created directly on the device must be pushed here by the test, as the depth and
    // mipped ones are.
    std::vector<RenderSurface*> surfaces;
};

// ---- texture records ----------------------------------------------------------------------------

TEST_F(GLDeviceTexturesTest, UploadsRecordTheShapeAndAnswerTheBytesSent)
{
    // A cube counts its six faces in both answers: 6 faces of 4 x 4 texels at 4 bytes are 384
    // bytes sent, and the record's depth becomes 6.
    const int32_t cube = NewId();
    std::vector<uint8_t> pixels(6 * 4 * 4 * 4, 0x80);
    EXPECT_EQ(device->UploadTexture(cube, kGLTextureKindCube, kTexFormatR8G8B8A8, pixels.data(), 4, 4, 1, 1, 0, false),
              6 * 64);
    ASSERT_NE(LookupTextureRecord(cube), nullptr);
    EXPECT_EQ(LookupTextureRecord(cube)->depth, 6);
    EXPECT_NE(device->GetNativeTexture(cube), 0u);

    // Four levels of a 1 x 1 texture are four 1 x 1 uploads where storage is
    // not immutable; immutable storage keeps the one level the size allows.
    GLEnumTables& tables = device->GetApi().GetEnumTables();
    const int32_t row = tables.GetTextureFormatRow(kTexFormatR8G8B8A8, false);
    // The row is edited in place to force each storage path, so the original flags are kept and
    // written back after the loop.
    const uint32_t flags = tables.rows[row].flags;
    table.Install(device->GetApi());
    for (const bool immutable : {false, true})
    {
        tables.rows[row].flags = immutable ? flags | kGLFormatImmutableStorage : flags & ~kGLFormatImmutableStorage;
        const int32_t tiny = NewId();
        // Cleared after the id is made, so only the upload's own calls are searched below.
        table.Clear();
        // Four levels of one 4-byte texel each. Mutable storage sends all 16 bytes; immutable
        // storage has one level for a 1 x 1 size and sends 4.
        const uint8_t texels[16] = {};
        EXPECT_EQ(device->UploadTexture(tiny, kGLTextureKind2D, kTexFormatR8G8B8A8, texels, 1, 1, 1, 4, 0, false),
                  immutable ? 4 : 16);
        int levels = 0;
        // Both entry points are searched, because the storage path decides which one carries the
        // pixels. The last argument is the pixel pointer, and a call with a null one only reserves
        // storage, so it is not counted as an upload.
        for (const char* name : {"glTexSubImage2D", "glTexImage2D"})
            for (const auto& call : table.Named(name))
                if (call.arguments[0] == kTexture2D && call.arguments[call.arguments.size() - 1] != 0)
                {
                    // Width and height sit at arguments 4 and 5 of glTexSubImage2D, after its two
                    // offsets, and at 3 and 4 of glTexImage2D, after its internal format.
                    const bool sub = std::strcmp(name, "glTexSubImage2D") == 0;
                    EXPECT_EQ(call.arguments[sub ? 4 : 3], 1);
                    EXPECT_EQ(call.arguments[sub ? 5 : 4], 1);
                    ++levels;
                }
        EXPECT_EQ(levels, immutable ? 1 : 4);
        EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
    }
    tables.rows[row].flags = flags;

    // A format GL lacks goes through a conversion and still sends its level.
    const int32_t converted = NewId();
    // Only the first texel is given; the other three are zero. The test checks the byte count, 2 x
    // 2 x 4 = 16, and not the converted colours.
    const uint8_t argb[4 * 4] = {255, 1, 2, 3};
    EXPECT_EQ(device->UploadTexture(converted, kGLTextureKind2D, kTexFormatA8R8G8B8, argb, 2, 2, 1, 1, 0, false), 16);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
}

// One valid update and several refused ones go to the same texture, and a full read-back then
// shows that just the valid one landed.
TEST_F(GLDeviceTexturesTest, RegionUpdatesReachTheTopLevelOnlyInsideTheTexture)
{
    const int32_t id = NewId();
    std::vector<uint8_t> pixels(8 * 8 * 4, 0);
    ASSERT_EQ(device->UploadTexture(id, kGLTextureKind2D, kTexFormatR8G8B8A8, pixels.data(), 8, 8, 1, 1, 0, false),
              256);
    // 2 x 3 texels of 4 bytes, so 24 bytes. The value 0xC0 differs from the texture's zeros and
    // from the read buffer's 0xEE.
    std::vector<uint8_t> patch(2 * 3 * 4, 0xC0);
    // Inside, then ones that would write past an edge, start outside or have no pixels: refused.
    device->UpdateTextureRegion(TextureRegionUpdate{id, 5, 4, 2, 3, uint32_t(patch.size())}, patch.data());
    // Column 7 plus width 2 ends at 9, past the 8 texels of the row. The next call does the same
    // vertically: row 6 plus height 3 is also 9.
    device->UpdateTextureRegion(TextureRegionUpdate{id, 7, 0, 2, 3, uint32_t(patch.size())}, patch.data());
    device->UpdateTextureRegion(TextureRegionUpdate{id, 0, 6, 2, 3, uint32_t(patch.size())}, patch.data());
    device->UpdateTextureRegion(TextureRegionUpdate{id, -1, 0, 2, 3, uint32_t(patch.size())}, patch.data());
    device->UpdateTextureRegion(TextureRegionUpdate{id, 0, 0, 2, 3, uint32_t(patch.size())}, nullptr);
    // An id with no record is refused as well. The GL error check after it shows that the refusals
    // happen before GL is asked, since GL would flag the out-of-range ones.
    device->UpdateTextureRegion(TextureRegionUpdate{id + 1000, 0, 0, 2, 3, uint32_t(patch.size())}, patch.data());
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);

    GLApi& api = device->GetApi();
    GLContextName framebuffer = api.GenFramebuffer();
    api.BindFramebuffer(1, framebuffer);
    // Attaches level 0 of the texture to the first colour attachment, so the texels are read from
    // GL itself and not through the device's ReadPixels.
    api.gl.glFramebufferTexture2D(gl::kReadFramebuffer, 0x8CE0, gl::kTexture2D, device->GetNativeTexture(id), 0);
    // Filled with 0xEE, so a texel that glReadPixels did not write matches neither expected value.
    std::vector<uint8_t> read(8 * 8 * 4, 0xEE);
    api.gl.glReadPixels(0, 0, 8, 8, kRgba, gl::kUnsignedByte, read.data());
    api.DeleteFramebuffer(framebuffer, {0, uintptr_t(-1)});
    // Compares the first byte of each texel. The patch placed at (5, 4) covers columns 5 and 6 and
    // rows 4 to 6; the rest must still be zero.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(read[size_t(y * 8 + x) * 4], x >= 5 && x < 7 && y >= 4 && y < 7 ? 0xC0 : 0)
                << x << ", " << y;
}

TEST_F(GLDeviceTexturesTest, WithoutTheIdMapNoRecordOrTextureIsMade)
{
    // A record the map cannot keep used to be made, given a GL texture and
    // lost at every call.
    const int32_t id = NewId();
    // The map is removed while the device is alive, and the id was made while it still existed.
    // From here the device can find no record for it.
    DestroyTextureIdMap();
    table.Install(device->GetApi());
    const uint8_t texels[4] = {};
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(device->UploadTexture(id, kGLTextureKind2D, kTexFormatR8G8B8A8, texels, 1, 1, 1, 1, 0, false), 0);
    // Two refused uploads must leave no GL texture name behind. With no record to hold it, such a
    // name could not be found again to be deleted.
    EXPECT_TRUE(table.Named("glGenTextures").empty());
    EXPECT_EQ(LookupTextureRecord(id), nullptr);
    table.Uninstall();
    // Puts the map back so that TearDown can delete the id and destroy the map in its usual order.
    CreateTextureIdMap();
}

TEST_F(GLDeviceTexturesTest, BlocksTheContextLacksAreDecodedBeforeUpload)
{
    // A reference into the global capability table, not the device's own, so the old value has to
    // be restored for later tests.
    bool& supported = GetGraphicsCaps().textureFormatSupported[kTexFormatBC1];
    const bool was = supported;
    supported = false;
    // One BC1 block: both end colours white.
    const uint8_t block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    const int32_t full = NewId();
    // The answer counts decoded bytes, 16 texels of 4 bytes, and not the 8 bytes of the block
    // passed in.
    EXPECT_EQ(device->UploadTexture(full, kGLTextureKind2D, kTexFormatBC1, block, 4, 4, 1, 1, 0, false), 4 * 4 * 4);
    // A 2 x 2 texture still decodes its whole block and sends its own four texels.
    const int32_t small = NewId();
    EXPECT_EQ(device->UploadTexture(small, kGLTextureKind2D, kTexFormatBC1, block, 2, 2, 1, 1, 0, false), 2 * 2 * 4);
    // Restored right after the uploads, before the checks, which need only what the uploads
    // recorded.
    supported = was;
    // The record names the row of the format that was sent, R8G8B8A8, not the BC1 that was asked
    // for.
    EXPECT_EQ(LookupTextureRecord(small)->formatRow,
              device->GetApi().GetEnumTables().GetTextureFormatRow(kTexFormatR8G8B8A8, false));
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
}

// The id has had no upload, so its texture has no mips. A mipmapping minification filter would
// make such a texture incomplete in GL, and the filter must come out as plain GL_LINEAR.
TEST_F(GLDeviceTexturesTest, TrilinearWithoutMipsFiltersBilinearly)
{
    const int32_t id = NewId();
    table.Install(device->GetApi());
    device->SetTextureParams(id, kGLTextureKind2D, 2, 0, 1, 0.0f, false, 2);
    bool sawLinear = false;
    // Each write of the minification filter overwrites the flag, so the last one sent decides the
    // result, as it does in GL.
    for (const auto& call : table.Named("glTexParameteri"))
        if (call.arguments[1] == kMinFilter)
            sawLinear = call.arguments[2] == kLinear;
    EXPECT_TRUE(sawLinear);
}

// glCopyImageSubData needs formats of one texel size. The device has to turn away an unknown id
// and a mismatched pair itself, each with a log record, before any GL copy.
TEST_F(GLDeviceTexturesTest, CopiesNeedTwoTexturesOfOneClass)
{
    // Forced on so that the copy path is taken whatever the context reports.
    Caps().copyImage = true;
    const int32_t a = NewId(), b = NewId(), c = NewId();
    // Sized for the largest format, 16 bytes a texel in R32G32B32A32F; the two 4-byte uploads read
    // just its first quarter.
    std::vector<uint8_t> pixels(4 * 4 * 16, 0);
    device->UploadTexture(a, kGLTextureKind2D, kTexFormatR8G8B8A8, pixels.data(), 4, 4, 1, 1, 0, false);
    device->UploadTexture(b, kGLTextureKind2D, kTexFormatR8G8B8A8, pixels.data(), 4, 4, 1, 1, 0, false);
    device->UploadTexture(c, kGLTextureKind2D, kTexFormatR32G32B32A32F, pixels.data(), 4, 4, 1, 1, 0, false);
    table.Install(device->GetApi());
    // Started after the uploads, so the three records counted below come from the three refused
    // copies.
    LogCapture log;
    device->CopyTexture(a, 9999);
    device->CopyTexture(9998, a);
    // Both textures exist here, but a has 4 bytes a texel and c has 16, which are different copy
    // classes.
    device->CopyTexture(a, c);
    EXPECT_EQ(table.Count("glCopyImageSubData"), 0);
    ASSERT_EQ(LogCapture::Records().size(), 3u);
    for (const auto& record : LogCapture::Records())
        EXPECT_EQ(record.mode, 1u);
    device->CopyTexture(a, b);
    EXPECT_EQ(table.Count("glCopyImageSubData"), 1);
}

// GL drops a deleted texture from its units and may hand the same name out again. A cached name
// that stayed behind could then make a needed bind look redundant, so the cache entry must be
// reset.
TEST_F(GLDeviceTexturesTest, DeletingATextureForgetsItsUnitsWithoutACall)
{
    const int32_t id = NewId();
    const uint8_t texel[4] = {};
    device->UploadTexture(id, kGLTextureKind2D, kTexFormatR8G8B8A8, texel, 1, 1, 1, 1, 0, false);
    const GLuint name = device->GetNativeTexture(id);
    // Unit 3 gets a real texture and unit 5 an id without a record, which has to bind as name 0
    // and not be left as it was.
    DeviceTextureBinding bindings[2] = {{3, 0, id}, {5, 0, 424242}};
    device->SetTextures(2, bindings);
    EXPECT_EQ(device->GetStateCache().GetUnit(3).name, name);
    EXPECT_EQ(device->GetStateCache().GetUnit(5).name, 0u);
    table.Install(device->GetApi());
    device->DeleteTexture(id);
    // All bits set marks the unit as unknown. It differs from 0, which the cache uses for a unit
    // with nothing bound, as unit 5 showed.
    EXPECT_EQ(device->GetStateCache().GetUnit(3).name, GLuint(-1));
    EXPECT_EQ(device->GetStateCache().GetUnit(3).samplerOverride, 4);
    EXPECT_EQ(device->GetStateCache().GetUnit(3).kind, 0);
    EXPECT_EQ(table.Count("glDeleteTextures"), 1);
    EXPECT_EQ(LookupTextureRecord(id), nullptr);
}

// A colour texture takes the label it is given, while a texture behind a depth surface stays
// unlabelled and still raises no GL error.
TEST_F(GLDeviceTexturesTest, LabelsNameTexturesButNotDepthOnlyOnes)
{
    if (!Caps().debugLabels)
        GTEST_SKIP() << "no debug labels";
    const int32_t color = NewId();
    const uint8_t texel[4] = {};
    device->UploadTexture(color, kGLTextureKind2D, kTexFormatR8G8B8A8, texel, 1, 1, 1, 1, 0, false);
    device->SetTextureName(color, "Albedo");
    char label[128] = {};
    GLsizei length = 0;
    device->GetApi().GetObjectLabel(kGLLabelTexture, device->GetNativeTexture(color), 128, &length, label);
    EXPECT_STREQ(label, "Albedo");

    const int32_t depthId = NewId();
    RenderSurface* depth = device->CreateRenderDepthSurface(depthId, 4, 4, 1, kGLTextureKind2D, 1, 0);
    ASSERT_NE(depth, nullptr);
    surfaces.push_back(depth);
    ASSERT_NE(device->GetNativeTexture(depthId), 0u);
    device->SetTextureName(depthId, "Shadow");
    // Label and length are reset so that the answer for the first texture cannot be mistaken for
    // one about the depth texture.
    label[0] = '\0';
    length = 0;
    device->GetApi().GetObjectLabel(kGLLabelTexture, device->GetNativeTexture(depthId), 128, &length, label);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
}

// Page edge that the fake query reports. It is a global because the fake is a plain function
// pointer and cannot capture; a test that changes it must set it back.
int32_t s_PageSize = 128;
// Ignores what is asked and writes one integer, so page width and page height come out equal.
void FakeInternalformat(GLenum, GLenum, GLenum, GLsizei, GLint* params)
{
    *params = s_PageSize;
}
// Answers 2 to any texture parameter query. The test relies on it as the number of levels that are
// sparse, which makes level 2 the start of the mip tail.
void FakeSparseLevels(GLenum, GLenum, GLint* value)
{
    *value = 2;
}

// Runs against faked queries and canned answers, which is why it does not skip on a missing
// capability. The checks are about the arguments the device computes for its tiles.
TEST_F(GLDeviceTexturesTest, SparseTilesCommitReleaseAndUpload)
{
    table.Install(device->GetApi());
    for (const char* name : {"glTexParameteri", "glTexStorage2D", "glTexPageCommitment", "glTexSubImage2D"})
        table.answers[name] = 0;
    GetRecordedRealFunctions().glGetInternalformativ = &FakeInternalformat;
    GetRecordedRealFunctions().glGetTexParameteriv = &FakeSparseLevels;
    const int32_t id = NewId();
    int32_t pageWidth = 0, pageHeight = 0;
    // The four levels are 512 x 256, 256 x 128, 128 x 64 and 64 x 32. With two sparse levels,
    // levels 2 and 3 form the tail, which is committed at creation because its levels have no
    // pages of their own.
    device->CreateSparseTexture(id, 512, 256, kTexFormatR8G8B8A8, 4, pageWidth, pageHeight);
    EXPECT_EQ(pageWidth, 128);
    EXPECT_EQ(pageHeight, 128);
    ASSERT_NE(device->FindSparseTexture(id), nullptr);
    // The mip tail below the two sparse levels was committed once.
    ASSERT_EQ(table.Count("glTexPageCommitment"), 1);
    // Argument 1 is the level, so the commitment starts at the first level of the tail.
    EXPECT_EQ(table.Named("glTexPageCommitment")[0].arguments[1], 2);

    table.Clear();
    std::vector<uint8_t> tile(128 * 128 * 4, 7);
    device->UpdateSparseTextureTile(id, 1, 1, 0, tile.data());
    ASSERT_EQ(table.Count("glTexPageCommitment"), 1);
    // The arguments are target, level, x, y, z, width, height, depth and commit. Tile (1, 1) with
    // pages of 128 starts at texel (128, 128) and covers one whole page.
    EXPECT_EQ(table.Named("glTexPageCommitment")[0].arguments,
              (std::vector<double>{double(kTexture2D), 0, 128, 128, 0, 128, 128, 1, 1}));
    ASSERT_EQ(table.Count("glTexSubImage2D"), 1);
    // A deep mip clamps the region to the level's size.
    table.Clear();
    device->UpdateSparseTextureTile(id, 0, 0, 3, tile.data());
    ASSERT_EQ(table.Count("glTexSubImage2D"), 1);
    // 512 and 256 halved three times are 64 and 32, so the upload is smaller than the 128 x 128
    // tile passed in. A full tile would run past the level's edge.
    EXPECT_EQ(table.Named("glTexSubImage2D")[0].arguments[4], 64);
    EXPECT_EQ(table.Named("glTexSubImage2D")[0].arguments[5], 32);
    // No data releases the pages and uploads nothing.
    table.Clear();
    device->UpdateSparseTextureTile(id, 1, 0, 0, nullptr);
    ASSERT_EQ(table.Count("glTexPageCommitment"), 1);
    // Argument 8 is the commit flag; 0 gives the page's memory back.
    EXPECT_EQ(table.Named("glTexPageCommitment")[0].arguments[8], 0);
    EXPECT_EQ(table.Count("glTexSubImage2D"), 0);

    // A size that is not made of pages fails with the pair {1, 1} and no entry.
    s_PageSize = 96;
    const int32_t other = NewId();
    LogCapture log;
    // Neither 512 nor 256 divides by 96, as 5 pages make 480 and 6 make 576, so creation must
    // fail. It still writes both outputs, which a caller may go on to use as divisors.
    device->CreateSparseTexture(other, 512, 256, kTexFormatR8G8B8A8, 1, pageWidth, pageHeight);
    EXPECT_EQ(pageWidth, 1);
    EXPECT_EQ(pageHeight, 1);
    EXPECT_EQ(device->FindSparseTexture(other), nullptr);
    // The global outlives this test, so the usual page size is put back.
    s_PageSize = 128;
    device->DeleteTexture(id);
    EXPECT_EQ(device->FindSparseTexture(id), nullptr);
}

// ---- render surfaces ----------------------------------------------------------------------------

TEST_F(GLDeviceTexturesTest, SamplesClampAndAliasesShareTheBacking)
{
    // Lowered by hand so that the request for 16 samples is over the limit on any context and must
    // come back as 4.
    Caps().maxSamples = 4;
    GLRenderSurface* multisampled = MakeColor(0, 8, 8, 16);
    ASSERT_NE(multisampled, nullptr);
    EXPECT_EQ(multisampled->samples, 4);
    // With texture id 0 there is no texture to draw into, so the surface is backed by a
    // renderbuffer.
    EXPECT_NE(multisampled->renderbuffer, 0u);

    const int32_t id = NewId();
    GLRenderSurface* surface = MakeColor(id, 8, 8, 1);
    ASSERT_NE(surface, nullptr);
    const GLuint name = device->GetNativeTexture(id);
    ASSERT_NE(name, 0u);
    const int32_t aliasId = NewId();
    device->AliasSurface(surface, aliasId);
    // The count is reached through a pointer, so surfaces on the same GL texture see one number: 1
    // for the surface itself and 1 for the alias.
    EXPECT_EQ(*surface->sharedCount, 2);
    EXPECT_EQ(device->GetNativeTexture(aliasId), name);
    // A copy of the surface under the alias id shares its count pointer. Destroying it must drop
    // only the alias's record and one share, 2 to 1; deleting the GL texture here would pull it
    // away from the first surface.
    GLRenderSurface alias = *surface;
    alias.textureId = aliasId;
    table.Install(device->GetApi());
    device->DestroySurface(&alias);
    EXPECT_EQ(table.Count("glDeleteTextures"), 0);
    EXPECT_EQ(LookupTextureRecord(aliasId), nullptr);
    EXPECT_EQ(device->GetNativeTexture(id), name);
    EXPECT_EQ(*surface->sharedCount, 1);
}

TEST_F(GLDeviceTexturesTest, ResolvingSurfacesNotCreatedWarns)
{
    // Zeroed records that never went through the device's creation calls. The resolve must log one
    // record and stop before using their empty names.
    GLRenderSurface made = {};
    GLRenderSurface other = {};
    LogCapture log;
    device->ResolveColorSurface(&made, &other);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
}

// The refusals have to come before glReadPixels, because GL would write into the caller's memory
// without knowing the size of the image behind it.
TEST_F(GLDeviceTexturesTest, ReadPixelsRefusesFormatsAndRegionsItCannotFill)
{
    const int32_t id = NewId();
    GLRenderSurface* surface = MakeColor(id, 8, 8, 1);
    ASSERT_NE(surface, nullptr);
    Target(surface);
    table.Install(device->GetApi());
    // Larger than either image and filled with 0xEE, so a write past the smaller one stays inside
    // the buffer and can be seen.
    std::vector<uint8_t> storage(8 * 8 * 4 + 64, 0xEE);
    ImageRef unsupported(8, 8, 16, kTexFormatA4R4G4B4, storage.data());
    EXPECT_FALSE(device->ReadPixels(unsupported, 0, 0, 8, 8, 0, 0));
    EXPECT_EQ(table.Count("glReadPixels"), 0);

    ImageRef image(4, 4, 16, kTexFormatR8G8B8A8, storage.data());
    // Opened after the unsupported format was tried, so it counts the region refusals alone, one
    // record for each.
    LogCapture log;
    struct Region
    {
        int32_t width, height, x, y;
    };
    // In order: wider than the image, pushed past its right edge (1 + 4 = 5), zero width, negative
    // height, negative column, and past both edges (3 + 2 = 5). The image is 4 x 4.
    for (const Region& r : {Region{5, 4, 0, 0}, Region{4, 4, 1, 0}, Region{0, 4, 0, 0}, Region{2, -1, 0, 0},
                            Region{2, 2, -1, 0}, Region{2, 2, 3, 3}})
        EXPECT_FALSE(device->ReadPixels(image, 0, 0, r.width, r.height, r.x, r.y));
    EXPECT_EQ(LogCapture::Records().size(), 6u);
    EXPECT_EQ(table.Count("glReadPixels"), 0);
    // Byte 65 lies just behind the 64 bytes of the 4 x 4 image and must keep its fill.
    EXPECT_EQ(storage[4 * 4 * 4 + 1], 0xEE);
}

// One cleared target is read into four image formats in turn, each with its own size and row
// length, to check both the converted values and the limits of what is written.
TEST_F(GLDeviceTexturesTest, ARenderedTextureReadsBackThroughTheRightPath)
{
    const int32_t id = NewId();
    GLRenderSurface* surface = MakeColor(id, 4, 4, 1);
    ASSERT_NE(surface, nullptr);
    Target(surface);
    // The half in green falls between two 8-bit values, since 0.5 x 255 is 127.5, so green is
    // compared with a tolerance of 1.
    device->Clear(1, Color(1.0f, 0.5f, 0.0f, 1.0f), 1.0f, 0);

    // RGB images read RGBA through a temporary image of 8-bit RGBA.
    table.Install(device->GetApi());
    std::vector<uint8_t> rgb(4 * 4 * 3 + 32, 0);
    ImageRef image(4, 4, 12, kTexFormatR8G8B8, rgb.data());
    ASSERT_TRUE(device->ReadPixels(image, 0, 0, 4, 4, 0, 0));
    ASSERT_EQ(table.Count("glReadPixels"), 1);
    // Argument 4 of glReadPixels is the format, which stays RGBA although the image has three
    // bytes a pixel.
    EXPECT_EQ(table.Named("glReadPixels")[0].arguments[4], kRgba);
    table.Clear();
    EXPECT_EQ(rgb[0], 255);
    EXPECT_NEAR(rgb[1], 128, 1);
    EXPECT_EQ(rgb[2], 0);
    // Red of the last pixel, byte 45. It holds 255 only if the rows were packed at 12 bytes each,
    // not at the 16 of the temporary image.
    EXPECT_EQ(rgb[3 * 15], 255);

    // A 16-bit image is written at its own two bytes a pixel, never past its rows.
    std::vector<uint8_t> packed(4 * 4 * 2 + 16, 0xEE);
    ImageRef small(4, 4, 8, kTexFormatR5G6B5, packed.data());
    ASSERT_TRUE(device->ReadPixels(small, 0, 0, 4, 4, 0, 0));
    uint16_t first = 0;
    std::memcpy(&first, packed.data(), 2);
    // Red fills the top five bits, so full red is 31; blue fills the low five and is 0.
    EXPECT_EQ(first >> 11, 31);
    EXPECT_EQ(first & 31, 0);
    // Byte 32 is the first behind 16 pixels of two bytes. A read that wrote four bytes a pixel
    // would overwrite it.
    EXPECT_EQ(packed[32], 0xEE);
    // Half-float images convert from what GL reads and keep to their own 8 bytes a pixel.
    std::vector<uint16_t> halves(4 * 4 * 4 + 8, 0xABCD);
    ImageRef half(4, 4, 32, kTexFormatR16G16B16A16F, halves.data());
    ASSERT_TRUE(device->ReadPixels(half, 0, 0, 4, 4, 0, 0));
    // 0x3C00 is 1.0 as a half float. Element 64 is the first behind 16 pixels of four halves and
    // must keep its fill.
    EXPECT_EQ(halves[0], 0x3C00);
    EXPECT_EQ(halves[2], 0);
    EXPECT_EQ(halves[64], 0xABCD);
    table.Clear();

    // RGBA images of the full width read straight in; a sub-region lands at its place.
    std::vector<uint8_t> rgba(8 * 8 * 4, 0);
    ImageRef wide(8, 8, 32, kTexFormatR8G8B8A8, rgba.data());
    // Reads 2 x 2 pixels from (1, 1) of the target into the image at (3, 4), so columns 3 and 4 of
    // rows 4 and 5 are filled. The next checks look inside that block, one pixel to its left, and
    // in row 6 below it.
    ASSERT_TRUE(device->ReadPixels(wide, 1, 1, 2, 2, 3, 4));
    EXPECT_EQ(rgba[(4 * 8 + 3) * 4], 255);
    EXPECT_EQ(rgba[(4 * 8 + 2) * 4], 0);
    EXPECT_EQ(rgba[(6 * 8 + 3) * 4], 0);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
}

// A target with automatic mips gets them when the device moves on to another
// target: its first mip holds the colour it was cleared to.
TEST_F(GLDeviceTexturesTest, RenderedMipsAreGeneratedWhenTheTargetMovesOn)
{
    // The framebuffers reach the active device's list.
    InstallOpenGLDeviceCreators();
    SetMainGraphicsDevice(device);
    const int32_t id = NewId();
    // Created directly and not through MakeColor, because it needs the two mip flags; it is
    // therefore added to the release list by hand.
    RenderSurface* mipped = device->CreateRenderColorSurface(id, 4, 4, 1, 1, kGLTextureKind2D, 0,
                                                             kGLSurfaceMips | kGLSurfaceAutoMips);
    ASSERT_NE(mipped, nullptr);
    surfaces.push_back(mipped);
    GLRenderSurface* other = MakeColor(NewId(), 4, 4, 1);
    ASSERT_NE(other, nullptr);
    Target(mipped);
    device->Clear(1, Color(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0);
    // Drawing into the surface puts it on the list of those whose mips are now out of date.
    EXPECT_EQ(device->GetSurfacesToRestore().size(), 1u);
    // Leaving the target and drawing into the next one is what triggers the generation, so level 1
    // is not read before both have happened.
    Target(other);
    device->Clear(1, Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);

    const GLTextureRecord* record = LookupTextureRecord(id);
    ASSERT_NE(record, nullptr);
    auto& gl = device->GetApi().gl;
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(gl::kFramebuffer, framebuffer);
    constexpr GLenum kColorAttachment0 = 0x8CE0;
    // The last argument is the level. Level 1 of the 4 x 4 texture is 2 x 2, and nothing was drawn
    // to it directly, so green there can only come from generated mips.
    gl.glFramebufferTexture2D(gl::kFramebuffer, kColorAttachment0, gl::kTexture2D, record->name, 1);
    std::vector<uint8_t> level1(2 * 2 * 4, 0);
    gl.glReadPixels(0, 0, 2, 2, kRgba, gl::kUnsignedByte, level1.data());
    gl.glBindFramebuffer(gl::kFramebuffer, 0);
    gl.glDeleteFramebuffers(1, &framebuffer);
    // The raw calls above changed the framebuffer binding without the device knowing. Without this
    // its cache could skip a bind it needs.
    device->ForgetCachedState();
    for (int pixel = 0; pixel < 4; ++pixel)
    {
        EXPECT_EQ(level1[pixel * 4 + 0], 0) << pixel;
        EXPECT_EQ(level1[pixel * 4 + 1], 255) << pixel;
    }
    EXPECT_TRUE(device->GetSurfacesToRestore().empty()) << "the list is emptied once generated";
    // Clears the global pointer before TearDown destroys the device it names.
    SetMainGraphicsDevice(nullptr);
}

// GL refuses glReadPixels on a multisampled framebuffer, so the device has to blit into a
// single-sampled one first. The blit count shows that it did so, once.
TEST_F(GLDeviceTexturesTest, AMultisampledTargetResolvesBeforeItIsRead)
{
    if (Caps().maxSamples < 4 || !Caps().multisampledRenderTargets)
        GTEST_SKIP() << "no multisampled render targets";
    GLRenderSurface* surface = MakeColor(0, 4, 4, 4);
    ASSERT_NE(surface, nullptr);
    Target(surface);
    device->Clear(1, Color(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0);
    table.Install(device->GetApi());
    std::vector<uint8_t> rgba(4 * 4 * 4, 0);
    ImageRef image(4, 4, 16, kTexFormatR8G8B8A8, rgba.data());
    ASSERT_TRUE(device->ReadPixels(image, 0, 0, 4, 4, 0, 0));
    EXPECT_EQ(table.Count("glBlitFramebuffer"), 1);
    EXPECT_EQ(rgba[1], 255);
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);

    // A resolve into a texture surface gives the drawn pixels to the texture.
    const int32_t id = NewId();
    GLRenderSurface* resolved = MakeColor(id, 4, 4, 1);
    ASSERT_NE(resolved, nullptr);
    device->ResolveColorSurface(surface, resolved);
    Target(resolved);
    // Wipes the green left by the first read, so the last check can pass only if the resolved
    // texture holds it.
    std::fill(rgba.begin(), rgba.end(), 0);
    ASSERT_TRUE(device->ReadPixels(image, 0, 0, 4, 4, 0, 0));
    EXPECT_EQ(rgba[1], 255);
}

// A multisampled source cannot be read by glCopyTexSubImage2D, so the grab must resolve and copy
// in the same single blit.
TEST_F(GLDeviceTexturesTest, AGrabOfTheWholeSurfaceIsOneBlit)
{
    if (Caps().maxSamples < 4 || !Caps().multisampledRenderTargets)
        GTEST_SKIP() << "no multisampled render targets";
    GLRenderSurface* source = MakeColor(0, 4, 4, 4);
    const int32_t id = NewId();
    GLRenderSurface* destination = MakeColor(id, 4, 4, 1);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    Target(source);
    device->Clear(1, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    table.Install(device->GetApi());
    device->GrabIntoTexture(destination, 0, 0, 4, 4);
    EXPECT_EQ(table.Count("glBlitFramebuffer"), 1);
    EXPECT_EQ(table.Count("glCopyTexSubImage2D"), 0);
    Target(destination);
    std::vector<uint8_t> rgba(4 * 4 * 4, 0);
    ImageRef image(4, 4, 16, kTexFormatR8G8B8A8, rgba.data());
    ASSERT_TRUE(device->ReadPixels(image, 0, 0, 4, 4, 0, 0));
    EXPECT_EQ(rgba[2], 255);
}

// Counts three GL entry points for each case and expects exactly one of them, called once: a plain
// copy for equal formats, a blit for RG32I to RGBA32I, and a read through memory when blits are
// off and the formats differ.
TEST_F(GLDeviceTexturesTest, GrabsPickACopyABlitOrTheEightBitFallback)
{
    struct Case
    {
        int32_t level;
        bool blit;
        int32_t sourceFormat;
        int32_t destinationFormat;
        const char* expected;
    };
    // 0 8-bit RGBA, 2 half RGBA, 17 RGBA32I, 18 RG32I render-texture formats.
    const Case cases[] = {
        {12, true, 0, 0, "glCopyTexSubImage2D"},
        {3, true, 18, 17, "glBlitFramebuffer"},
        {3, false, 0, 2, "glReadPixels"},
    };
    const int32_t level = Caps().level;
    const bool blit = Caps().framebufferBlit;
    for (const Case& c : cases)
    {
        GLRenderSurface* source = MakeColor(0, 4, 4, 1, c.sourceFormat);
        const int32_t id = NewId();
        GLRenderSurface* destination = MakeColor(id, 4, 4, 1, c.destinationFormat);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(destination, nullptr);
        Target(source);
        table.Install(device->GetApi());
        // Drops calls recorded in earlier rounds, so the counts belong to this grab alone.
        table.Clear();
        // The capabilities are faked for the grab only and restored right after it, so that
        // creating and targeting surfaces in the next round runs with the context's real ones.
        Caps().level = c.level;
        Caps().framebufferBlit = c.blit;
        // The grabbed region starts at (1, 1) and covers 2 x 2 of the 4 x 4 surface.
        device->GrabIntoTexture(destination, 1, 1, 2, 2);
        Caps().level = level;
        Caps().framebufferBlit = blit;
        for (const char* name : {"glCopyTexSubImage2D", "glBlitFramebuffer", "glReadPixels"})
            EXPECT_EQ(table.Count(name), std::strcmp(name, c.expected) == 0 ? 1 : 0)
                << name << " for formats " << c.sourceFormat << " to " << c.destinationFormat;
        table.Uninstall();
        EXPECT_EQ(device->GetApi().gl.glGetError(), 0u) << c.expected;
    }
}

// ---- compute ------------------------------------------------------------------------------------

constexpr const char* kFill = "#version 430\n"
                              "layout(local_size_x = 4) in;\n"
                              "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
                              "layout(binding = 0, offset = 0) uniform atomic_uint counter;\n"
                              "void main() {\n"
                              "  values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u + 1u;\n"
                              "  atomicCounterIncrement(counter);\n"
                              "}\n";

// Four groups of four invocations write 16 values and count 16 times. The counter starts at 5, so
// it must end at 21.
TEST_F(GLDeviceTexturesTest, AComputeProgramFillsABufferAndCounts)
{
    if (!Caps().compute)
        GTEST_SKIP() << "no compute";
    GLComputeProgram* program = device->CreateComputeProgram(kFill);
    ASSERT_NE(program, nullptr);
    device->CreateComputeBuffer(7, 16, 4, 0x2);
    device->SetComputeBufferCounterValue(7, 5);
    device->SetComputeBuffer(7, 0, 0, 0, true, true);
    device->DispatchCompute(program, 4, 1, 1);
    uint32_t values[16] = {};
    device->GetComputeBufferData(7, values, sizeof(values));
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(values[i], i * 3 + 1);
    // The counter's value goes home when another buffer takes its slot.
    device->CreateComputeBuffer(8, 4, 4, 0x2);
    // Binding buffer 8 to the counter slot that buffer 7 holds forces 7's count out of the shared
    // counter buffer. The copy below then has to find it in 7's own storage.
    device->SetComputeBuffer(8, 0, 0, 0, true, true);
    device->CreateComputeBuffer(9, 4, 4, 0);
    device->CopyComputeBufferCount(7, 9, 0);
    uint32_t count = 0;
    device->GetComputeBufferData(9, &count, 4);
    EXPECT_EQ(count, 21u);
    // Asking for more than the buffer holds copies only what it holds.
    uint32_t large[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    device->GetComputeBufferData(9, large, sizeof(large));
    // Buffer 9 holds 16 bytes and 32 were asked for, so elements 0 to 3 are overwritten and
    // element 4 keeps its 1.
    EXPECT_EQ(large[0], 21u);
    EXPECT_EQ(large[4], 1u);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
    device->DestroyComputeProgram(program);
    // The destroy call takes the pointer by reference and clears it, so the caller is not left
    // with a dangling one.
    EXPECT_EQ(program, nullptr);
}

// Counters of bound buffers live in one shared buffer, one 4-byte slot each. When a slot changes
// hands, the old owner's value must be saved before the new one is copied in, or it would be lost.
TEST_F(GLDeviceTexturesTest, CounterSlotsMoveValuesHomeFirst)
{
    if (!Caps().compute)
        GTEST_SKIP() << "no compute";
    device->CreateComputeBuffer(1, 4, 4, 0x2);
    device->CreateComputeBuffer(2, 4, 4, 0x2);
    // The counter offset is in bytes: 8 / 4 gives slot 2.
    device->SetComputeBuffer(1, 0, 0, 8, false, false);
    const GLComputeBufferRecord* first = device->FindComputeBuffer(1);
    const GLComputeBufferRecord* second = device->FindComputeBuffer(2);
    EXPECT_EQ(first->counterSlot, 2);
    EXPECT_EQ(device->GetCounterSlot(2), first);
    table.Install(device->GetApi());
    device->SetComputeBuffer(2, 0, 0, 8, false, false);
    // First the held value back into the first buffer's own counter, then the second one's in.
    const auto copies = table.Named("glCopyBufferSubData");
    ASSERT_EQ(copies.size(), 2u);
    // Arguments 2 and 3 are the read and write offsets. The first copy goes from shared offset 8
    // to the start of the old owner's counter, the second from the start of the new owner's
    // counter to offset 8.
    EXPECT_EQ(copies[0].arguments[2], 8);
    EXPECT_EQ(copies[0].arguments[3], 0);
    EXPECT_EQ(copies[1].arguments[2], 0);
    EXPECT_EQ(copies[1].arguments[3], 8);
    // A slot of -1 means the buffer's count is back in its own storage.
    EXPECT_EQ(first->counterSlot, -1);
    EXPECT_EQ(second->counterSlot, 2);

    // An offset outside the shared buffer is refused with one error.
    table.Clear();
    LogCapture log;
    device->SetComputeBuffer(1, 0, 0, 1024, false, false);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(table.Count("glCopyBufferSubData"), 0);
    // Only the counter part is refused; the buffer itself is still bound to its storage binding.
    EXPECT_EQ(table.Count("glBindBufferBase"), 1);
}

// GL does not order shader storage writes against later shader reads by itself. The device tracks
// writes per buffer and issues a barrier only when a written buffer is used again.
TEST_F(GLDeviceTexturesTest, AWrittenBufferGetsAStorageBarrierOnce)
{
    if (!Caps().compute)
        GTEST_SKIP() << "no compute";
    GLComputeProgram* program = device->CreateComputeProgram(
        "#version 430\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer B { uint v[]; };\n"
        "void main() { v[0] += 1u; }\n");
    ASSERT_NE(program, nullptr);
    device->CreateComputeBuffer(3, 4, 4, 0);
    table.Install(device->GetApi());
    // The two -1 values mean no counter. The last flag marks the binding as written, and nothing
    // has written the buffer yet, so this dispatch needs no barrier.
    device->SetComputeBuffer(3, 0, -1, -1, true, true);
    device->DispatchCompute(program, 1, 1, 1);
    EXPECT_EQ(table.Count("glMemoryBarrier"), 0);
    device->SetComputeBuffer(3, 0, -1, -1, true, false);
    device->DispatchCompute(program, 1, 1, 1);
    ASSERT_EQ(table.Count("glMemoryBarrier"), 1);
    EXPECT_EQ(table.Named("glMemoryBarrier")[0].arguments[0], double(GetGLBarrierBits(12)));
    // A buffer only uploaded before the last storage barrier needs none.
    device->CreateComputeBuffer(4, 4, 4, 0);
    const uint32_t zero = 0;
    device->SetComputeBufferData(4, &zero, 4);
    device->SetComputeBuffer(3, 0, -1, -1, true, true);
    device->DispatchCompute(program, 1, 1, 1);
    // Cleared after the dispatch on buffer 3, so the count that follows covers just the use of
    // buffer 4.
    table.Clear();
    device->SetComputeBuffer(4, 0, -1, -1, true, false);
    device->DispatchCompute(program, 1, 1, 1);
    EXPECT_EQ(table.Count("glMemoryBarrier"), 0);
    device->DestroyComputeProgram(program);
}

// Takes the route of the shared device interface: source as bytes, buffers by handle, constants by
// slot and bindings as parallel arrays. The kernel's result, i x 7, is right only if each of them
// reached its binding.
TEST_F(GLDeviceTexturesTest, AKernelRunsThroughTheDeviceLayerWithItsConstants)
{
    if (!Caps().compute)
        GTEST_SKIP() << "no compute";
    const char source[] = "#version 430\nlayout(local_size_x = 4) in;\n"
                          "layout(std140, binding = 2) uniform Params { uint scale; };\n"
                          "layout(std430, binding = 1) buffer Out { uint values[]; };\n"
                          "void main() { values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * scale; }\n";
    void* result = nullptr;
    // The length leaves out the terminating zero, so the device cannot rely on finding one within
    // the bytes it is given.
    device->CreateComputeProgram(&result, reinterpret_cast<const uint8_t*>(source), int32_t(sizeof(source) - 1));
    ASSERT_NE(result, nullptr);
    const int32_t handle = device->CreateComputeBufferHandle(ComputeBufferDescription{8, 4, 0});
    ASSERT_NE(handle, 0);
    // The block holds one uint, but std140 rounds a block up to 16 bytes, which is why the buffer
    // and the data are that size.
    const int32_t sizes[1] = {16};
    void* constants[1] = {};
    device->CreateComputeConstantBuffers(1, sizes, constants);
    ASSERT_NE(constants[0], nullptr);
    const uint32_t params[4] = {7, 0, 0, 0};
    const int32_t offsets[1] = {0};
    // Slot 2 has to match the uniform block's binding in the source, just as bind point 1 matches
    // the storage buffer's.
    const int32_t slots[1] = {2};
    device->UpdateComputeConstantBuffers(1, constants, 1, 16, reinterpret_cast<const uint8_t*>(params), sizes,
                                         offsets, slots);
    ComputeResourceTables tables = {};
    const int32_t handles[1] = {handle};
    const int32_t points[1] = {1};
    const ComputeBindingExtra extras[1] = {{-1, -1}};
    tables.bufferCount = 1;
    tables.bufferHandles = handles;
    tables.bufferBindPoints = points;
    tables.bufferExtras = extras;
    device->SetComputeResources(tables);
    device->DispatchCompute(static_cast<DeviceComputeProgram*>(result), 2, 1, 1);
    uint32_t values[8] = {};
    device->GetComputeBufferData(handle, values, sizeof(values));
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], i * 7);
    // The constant buffers and the program are released by hand, since TearDown knows only
    // textures and surfaces.
    device->DestroyComputeConstantBuffers(1, constants);
    device->DeleteComputeProgram(result);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
}

// A storage or image binding as GL holds it now.
GLint IndexedBinding(GLenum name, GLuint index)
{
    using Query = void (*)(GLenum, GLuint, GLint*);
    // Asks the driver directly, past the device's caches and its function table, so the answer is
    // GL's real state. If the query is missing the result stays -1, which fails a comparison with
    // 0.
    auto query = reinterpret_cast<Query>(GetGLWindowSystem()->GetProcAddress("glGetIntegeri_v"));
    GLint value = -1;
    if (query)
        query(name, index, &value);
    return value;
}

// GL_SHADER_STORAGE_BUFFER_BINDING; the constant after it is GL_IMAGE_BINDING_NAME. Both are
// queried per index, and 0 means nothing is bound there.
constexpr GLenum kStorageBinding = 0x90D3;
constexpr GLenum kImageBindingName = 0x8F3A;

// Returns null if the device leaves the result unset. The caller owns the program and hands it to
// DeleteComputeProgram.
DeviceComputeProgram* MakeKernel(OpenGLDevice& device, const char* source)
{
    void* result = nullptr;
    device.CreateComputeProgram(&result, reinterpret_cast<const uint8_t*>(source), int32_t(std::strlen(source)));
    return static_cast<DeviceComputeProgram*>(result);
}

// The tables of one buffer bound for random writes at a binding.
struct RandomWriteTable
{
    int32_t handle;
    int32_t textureId = 0;
    int32_t dimension = 0;
    uint32_t point;
    ComputeBindingExtra extra = {-1, -1};
    // The returned tables point into this object's own fields, so the object must stay alive while
    // the device reads them.
    ComputeResourceTables Tables() const
    {
        ComputeResourceTables tables = {};
        tables.randomWriteCount = 1;
        tables.randomWriteBufferHandles = &handle;
        tables.randomWriteTextureIds = &textureId;
        tables.randomWriteTextureDimensions = &dimension;
        tables.randomWriteBindPoints = &point;
        tables.randomWriteExtras = &extra;
        return tables;
    }
};

// Uniforms outside a block are reported as loose parameters and set one by one. The kernel adds
// them into its output, so each buffer value shows which ones arrived.
TEST_F(GLDeviceTexturesTest, AKernelValueOutsideConstantBuffersChangesWhatItWrites)
{
    if (!Caps().compute)
        GTEST_SKIP() << "no compute";
    // The records are matched by property id, so the name table has to exist before the kernel is
    // resolved.
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    DeviceComputeProgram* program =
        MakeKernel(*device, "#version 430\nlayout(local_size_x = 4) in;\n"
                            "uniform uint scale;\nuniform vec2 shift;\n"
                            "layout(std430, binding = 1) buffer Out { uint values[]; };\n"
                            "void main() { uint i = gl_GlobalInvocationID.x;\n"
                            "  values[i] = i * scale + uint(shift.y); }\n");
    ASSERT_NE(program, nullptr);
    ComputeKernel kernel;
    ComputeLooseParameterList loose(kComputeShaderCategory);
    device->ResolveComputeProgramBindings(program, kernel, nullptr, 0, loose, 0);
    ASSERT_EQ(loose.size(), 2u);
    // Found by name id and not by position, because GL sets no order for active uniforms. The
    // pointers aim into the list, which must stay unchanged while they are in use.
    const ComputeLooseParameter* scale = nullptr;
    const ComputeLooseParameter* shift = nullptr;
    for (const ComputeLooseParameter& record : loose)
    {
        if (record.nameId == GetShaderPropertyId("scale"))
            scale = &record;
        if (record.nameId == GetShaderPropertyId("shift"))
            shift = &record;
    }
    ASSERT_NE(scale, nullptr);
    ASSERT_NE(shift, nullptr);

    const int32_t handle = device->CreateComputeBufferHandle(ComputeBufferDescription{8, 4, 0});
    const int32_t points[1] = {1};
    ComputeResourceTables tables = {};
    tables.bufferCount = 1;
    tables.bufferHandles = &handle;
    tables.bufferBindPoints = points;
    // Sets scale on each run but shift only when a vector is given, which lets a later run show
    // whether an old value survives.
    const auto run = [&](uint32_t factor, const float* vector, int32_t vectorBytes) {
        device->SetComputeProgramParameter(program, *scale, 4, &factor);
        if (vector)
            device->SetComputeProgramParameter(program, *shift, vectorBytes, vector);
        device->SetComputeResources(tables);
        device->DispatchCompute(program, 2, 1, 1);
        // Starts as all ones, so an element the read-back misses cannot pass for a result.
        std::vector<uint32_t> values(8, 0xFFFFFFFFu);
        device->GetComputeBufferData(handle, values.data(), 32);
        return values;
    };
    // A vector set from four floats fills only the two the uniform holds.
    const float shiftBy[4] = {0.0f, 3.0f, 100.0f, 100.0f};
    // 16 bytes are sent to a vec2 that holds 8. The shader adds shift.y, so the values are i x 5 +
    // 3, and the two 100s must not spill anywhere.
    std::vector<uint32_t> values = run(5, shiftBy, 16);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], i * 5 + 3) << i;
    // A new value reaches the next dispatch; the one not set again keeps its value.
    values = run(2, nullptr, 0);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], i * 2 + 3) << i;
    // A record that names another value, or none, changes nothing.
    ComputeLooseParameter stranger = *scale;
    // Now the name belongs to shift while the location data still belongs to scale. The device
    // must notice the mismatch instead of writing 9 to either.
    stranger.nameId = shift->nameId;
    const uint32_t nine = 9;
    device->SetComputeProgramParameter(program, stranger, 4, &nine);
    stranger = *scale;
    stranger.deviceWords[0] = 99;
    device->SetComputeProgramParameter(program, stranger, 4, &nine);
    device->DispatchCompute(program, 2, 1, 1);
    device->GetComputeBufferData(handle, values.data(), 32);
    // Scale 2 and shift 3 give 1 x 2 + 3 = 5. Had the 9 reached scale, this would be 12.
    EXPECT_EQ(values[1], 5u);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
    device->ReleaseComputeBuffer(handle);
    device->DeleteComputeProgram(program);
}

// Describing asks GL what the linked program contains and sorts it into loose values, constant
// buffers, textures, images and storage buffers.
TEST_F(GLDeviceTexturesTest, DescribingAKernelFindsItsBindingsAndWorkGroupSize)
{
    if (!Caps().compute)
        GTEST_SKIP() << "no compute";
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    // The shader reads weights[2], the last element. GL may report an array only up to the highest
    // element in use, so reading a lower one could shrink the expected size.
    GLComputeProgram* program = device->CreateComputeProgram(
        "#version 430\nlayout(local_size_x = 8, local_size_y = 2) in;\n"
        "uniform mat4 frame;\nuniform float weights[3];\n"
        "layout(std140, binding = 3) uniform Settings { vec4 tint; float gain; };\n"
        "layout(binding = 2) uniform sampler2D source;\n"
        "layout(rgba8, binding = 1) writeonly uniform image2D target;\n"
        "layout(std430, binding = 4) buffer Out { vec4 values[]; };\n"
        "void main() { vec4 v = frame * texture(source, vec2(0.5)) * weights[2] * tint * gain;\n"
        "  imageStore(target, ivec2(gl_GlobalInvocationID.xy), v); values[gl_LocalInvocationIndex] = v; }\n");
    ASSERT_NE(program, nullptr);
    device->DescribeComputeProgram(*program);
    EXPECT_EQ(program->workGroupSize[0], 8);
    EXPECT_EQ(program->workGroupSize[1], 2);
    EXPECT_EQ(program->workGroupSize[2], 1);
    // Only the values outside the block are the program's own.
    ASSERT_EQ(program->values.size(), 2u);
    uint32_t bytes = 0;
    for (const GLComputeValue& value : program->values)
        bytes += value.byteSize;
    // A mat4 takes 64 bytes and three floats take 12. The value storage has exactly that sum, with
    // no padding between the entries.
    EXPECT_EQ(bytes, 64u + 12u);
    EXPECT_EQ(program->valueBytes.size(), bytes);
    ASSERT_EQ(program->constantBuffers.size(), 1u);
    EXPECT_EQ(program->constantBuffers[0].nameId, GetShaderPropertyId("Settings"));
    // The block's members, tint and gain, are counted here and must not also appear among the
    // loose values.
    EXPECT_EQ(program->constantBuffers[0].memberCount, 2);
    ASSERT_EQ(program->textures.size(), 1u);
    EXPECT_EQ(program->textures[0].nameId, GetShaderPropertyId("source"));
    ASSERT_EQ(program->images.size(), 1u);
    EXPECT_EQ(program->images[0].binding, 1);
    ASSERT_EQ(program->buffers.size(), 1u);
    EXPECT_EQ(program->buffers[0].binding, 4);
    // Described again, it keeps what it found.
    device->DescribeComputeProgram(*program);
    // A second call must not append everything again, which would double each list.
    EXPECT_EQ(program->values.size(), 2u);
    EXPECT_EQ(program->buffers.size(), 1u);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
    device->DestroyComputeProgram(program);
}

// The kernel adds 1 on each run, so the buffer's value tells how many dispatches really had it
// bound.
TEST_F(GLDeviceTexturesTest, AKernelsRandomWriteBufferIsUnboundAfterItsDispatch)
{
    if (!Caps().compute)
        GTEST_SKIP() << "no compute";
    DeviceComputeProgram* program =
        MakeKernel(*device, "#version 430\nlayout(local_size_x = 1) in;\n"
                            "layout(std430, binding = 2) buffer B { uint v[]; };\nvoid main() { v[0] += 1u; }\n");
    ASSERT_NE(program, nullptr);
    const int32_t handle = device->CreateComputeBufferHandle(ComputeBufferDescription{4, 4, 0});
    const uint32_t zero = 0;
    device->SetComputeBufferBytes(handle, &zero, 4);
    // This local hides the fixture's recording table of the same name. It stays alive through the
    // test, as the tables it hands out point into it.
    const RandomWriteTable table{handle, 0, 0, 2};
    device->SetComputeResources(table.Tables());
    device->DispatchCompute(program, 1, 1, 1);
    EXPECT_EQ(IndexedBinding(kStorageBinding, 2), 0);
    // A second dispatch that binds nothing does not write into the first one's buffer.
    device->DispatchCompute(program, 1, 1, 1);
    uint32_t value = 0;
    device->GetComputeBufferBytes(handle, &value, 4);
    // Still 1: the second dispatch found nothing at binding 2, so its increment did not reach this
    // buffer.
    EXPECT_EQ(value, 1u);
    // The bindings last for one dispatch, so the tables must be set again before the next run can
    // write.
    device->SetComputeResources(table.Tables());
    device->DispatchCompute(program, 1, 1, 1);
    device->GetComputeBufferBytes(handle, &value, 4);
    EXPECT_EQ(value, 2u);
    device->ReleaseComputeBuffer(handle);
    device->DeleteComputeProgram(program);
}

// Checks GL's own bindings and the device's highest used slot together, since both must follow
// when a target is cleared or its buffer is released.
TEST_F(GLDeviceTexturesTest, AClearedDrawRandomWriteTargetLeavesGLsBinding)
{
    if (!Caps().compute)
        GTEST_SKIP() << "no compute";
    const int32_t first = device->CreateComputeBufferHandle(ComputeBufferDescription{4, 4, 0});
    const int32_t second = device->CreateComputeBufferHandle(ComputeBufferDescription{4, 4, 0});
    device->SetRandomWriteTarget(1, first);
    device->SetRandomWriteTarget(3, second);
    // Setting a target only records it; this call makes the GL bindings. Clearing is different and
    // reaches GL without it, as the checks below show.
    device->BindRandomWriteTargets();
    EXPECT_EQ(IndexedBinding(kStorageBinding, 1), GLint(device->GetNativeComputeBuffer(first)));
    EXPECT_EQ(IndexedBinding(kStorageBinding, 3), GLint(device->GetNativeComputeBuffer(second)));
    // Scripts clear a target with no buffer: GL lets go of it and the highest slot comes down.
    device->SetRandomWriteTarget(3, 0);
    EXPECT_EQ(IndexedBinding(kStorageBinding, 3), 0);
    // The highest slot falls from 3 to 1, not to 2, because it skips slots that are empty. With no
    // slot in use it is -1.
    EXPECT_EQ(device->GetHighestRandomWriteSlot(), 1);
    device->SetRandomWriteTarget(1, 0);
    EXPECT_EQ(IndexedBinding(kStorageBinding, 1), 0);
    EXPECT_EQ(device->GetHighestRandomWriteSlot(), -1);
    // A released buffer leaves the slots that name it.
    device->SetRandomWriteTarget(0, first);
    device->BindRandomWriteTargets();
    // GL would drop a deleted buffer from its binding, but the device's slot would still name it
    // and bind it again before the next draw.
    device->ReleaseComputeBuffer(first);
    EXPECT_EQ(IndexedBinding(kStorageBinding, 0), 0);
    EXPECT_EQ(device->GetHighestRandomWriteSlot(), -1);
    device->ReleaseComputeBuffer(second);
}

// Images and buffers share one set of slot numbers but sit on different GL binding points, so a
// clear has to release both kinds.
TEST_F(GLDeviceTexturesTest, ClearingRandomWriteBindingsUnbindsImagesAndBuffers)
{
    if (!Caps().compute)
        GTEST_SKIP() << "no compute";
    const int32_t textureId = NewId();
    // The upload-free way to give the id a GL texture: the surface creates one, and the image
    // binding needs it.
    ASSERT_NE(MakeColor(textureId, 4, 4, 1), nullptr);
    const int32_t handle = device->CreateComputeBufferHandle(ComputeBufferDescription{4, 4, 0});
    EXPECT_FALSE(device->HasRandomWriteBindings());
    device->SetRandomWriteTargetTexture(0, textureId);
    device->SetRandomWriteTargetBuffer(2, handle);
    device->BindRandomWriteTargets();
    EXPECT_TRUE(device->HasRandomWriteBindings());
    EXPECT_NE(IndexedBinding(kImageBindingName, 0), 0);
    EXPECT_EQ(IndexedBinding(kStorageBinding, 2), GLint(device->GetNativeComputeBuffer(handle)));
    device->ClearRandomWriteBindings();
    EXPECT_FALSE(device->HasRandomWriteBindings());
    EXPECT_EQ(device->GetHighestRandomWriteSlot(), -1);
    EXPECT_EQ(IndexedBinding(kImageBindingName, 0), 0);
    EXPECT_EQ(IndexedBinding(kStorageBinding, 2), 0);
    // Nothing is bound again before the next draw.
    device->BindRandomWriteTargets();
    EXPECT_EQ(IndexedBinding(kStorageBinding, 2), 0);
    // A slot that changes kind lets go of the other kind.
    device->SetRandomWriteTargetTexture(1, textureId);
    device->BindRandomWriteTargets();
    // The image is released as soon as the slot is given a buffer, before any new bind. Otherwise
    // image unit 1 would keep a writable texture that no slot names.
    device->SetRandomWriteTargetBuffer(1, handle);
    EXPECT_EQ(IndexedBinding(kImageBindingName, 1), 0);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
    device->ClearRandomWriteBindings();
    device->ReleaseComputeBuffer(handle);
}

TEST_F(GLDeviceTexturesTest, RandomWriteSlotsStopAtSeven)
{
    LogCapture log;
    // Slot 7 is the last of eight. No buffer has the handle 5, yet setting it logs nothing, as the
    // handle is only stored here.
    device->SetRandomWriteTargetBuffer(7, 5);
    EXPECT_EQ(LogCapture::Records().size(), 0u);
    device->SetRandomWriteTargetTexture(8, 5);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
    // The refused slot 8 leaves the highest used slot where it was.
    EXPECT_EQ(device->GetHighestRandomWriteSlot(), 7);
}

// ---- GPU skinning -------------------------------------------------------------------------------

TEST(GLSkinningKeys, KeysKeepEveryFieldApartInSixtyFourBits)
{
    // The fields start at bits 0, 16, 19 and 25. A field that outgrew its room would run into the
    // next one and make two different programs share a key.
    EXPECT_EQ(MakeSkinningProgramKey(0x83, 4, 1, 8), 0x83u + (4ull << 16) + (1ull << 19) + (8ull << 25));
    // 1024 bones reach past 32 bits and stay distinct.
    EXPECT_EQ(MakeSkinningProgramKey(1, 1, 0, 1024) >> 35, 1u);
    // 1024 shifted by 25 is bit 35. In a 32-bit key it would be lost, and both of these keys would
    // be equal.
    EXPECT_NE(MakeSkinningProgramKey(1, 1, 0, 1024), MakeSkinningProgramKey(1, 1, 0, 0));
    // With 1024 uniform components 82 bones fit, fewer than the 85 that 12 floats each would allow
    // if nothing else needed room.
    EXPECT_EQ(GetUniformArrayBoneLimit(1024), 82);
}

// Get takes row, then column, so the offset sits in the fourth column of the first three rows.
Matrix4x4 Translation(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetIdentity();
    m.Get(0, 3) = x;
    m.Get(1, 3) = y;
    m.Get(2, 3) = z;
    return m;
}

// Counts are rounded up to a multiple of 8, and the rounded count then picks the storage: a
// uniform array if it fits, else a uniform buffer, else a texture.
TEST_F(GLDeviceTexturesTest, BoneCountsRoundToEightAndPickTheirStorage)
{
    // The limits are set by hand to fix both thresholds: 82 bones for the uniform array, and 88
    // bones of 48 bytes, 4224 bytes, for the block.
    Caps().vertexUniformComponents = 1024;
    Caps().uniformBuffers = true;
    Caps().maxUniformBlockSize = 88 * 48;
    GLSkinning& skinning = device->GetSkinning();
    GLBoneMatrixHolder holder;
    const Matrix4x4 bone = Translation(1.0f, 2.0f, 3.0f);
    skinning.UploadBoneMatrices(holder, &bone, 1);
    ASSERT_NE(holder.storage, nullptr);
    EXPECT_EQ(holder.count, 8);
    EXPECT_EQ(holder.storage->GetKind(), kBoneStorageUniformArray);
    // A bone is stored as three rows of four floats, so the offset lands in elements 3, 7 and 11.
    // The last row of the matrix is not kept.
    const float* rows = holder.storage->GetRows();
    EXPECT_EQ(rows[3], 1.0f);
    EXPECT_EQ(rows[7], 2.0f);
    EXPECT_EQ(rows[11], 3.0f);
    // The seven bones added by rounding are zeroed, so they hold no leftover memory.
    for (int i = kBoneFloats; i < 8 * kBoneFloats; ++i)
        EXPECT_EQ(rows[i], 0.0f);

    std::vector<Matrix4x4> bones(88, bone);
    // 80 is the largest multiple of 8 that is not above the limit of 82. One bone more rounds to
    // 88, passes that limit, and exactly fills the block.
    skinning.UploadBoneMatrices(holder, bones.data(), 80);
    EXPECT_EQ(holder.count, 80);
    EXPECT_EQ(holder.storage->GetKind(), kBoneStorageUniformArray);
    skinning.UploadBoneMatrices(holder, bones.data(), 81);
    EXPECT_EQ(holder.count, 88);
    EXPECT_EQ(holder.storage->GetKind(), kBoneStorageUniformBuffer);
    // Past the block size: a texture.
    GLBoneMatrixHolder large;
    std::vector<Matrix4x4> many(96, bone);
    // 96 x 48 is 4608 bytes, over the block size of 4224.
    skinning.UploadBoneMatrices(large, many.data(), 96);
    EXPECT_EQ(large.storage->GetKind(), kBoneStorageTexture);
    // A holder is released by an explicit call, not when it goes out of scope.
    DestroyBoneMatrixHolder(holder);
    DestroyBoneMatrixHolder(large);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
}

TEST_F(GLDeviceTexturesTest, AUniformBufferStorageReusesOrReturnsItsBuffer)
{
    // Keeps the uniform array limit at 82, so 88 bones move on to the uniform buffer. The other
    // two limits are left real, because this test depends on buffers the context supports.
    Caps().vertexUniformComponents = 1024;
    if (!Caps().uniformBuffers || Caps().maxUniformBlockSize < 88 * 48)
        GTEST_SKIP() << "no uniform buffers of 88 bones";
    GLSkinning& skinning = device->GetSkinning();
    GLBoneMatrixHolder holder;
    std::vector<Matrix4x4> bones(88, Translation(1, 1, 1));
    skinning.UploadBoneMatrices(holder, bones.data(), 88);
    ASSERT_EQ(holder.storage->GetKind(), kBoneStorageUniformBuffer);
    GLBufferPool& pool = GetGLBufferPool();
    // The pool may already hold buffers from elsewhere, so the checks compare with this count
    // instead of a fixed number.
    const size_t inFlight = pool.GetInFlightCount();
    table.Install(device->GetApi());
    // Not in flight: the held buffer is mapped again, no new one is made.
    skinning.UploadBoneMatrices(holder, bones.data(), 88);
    EXPECT_EQ(table.Count("glGenBuffers") + table.Count("glCreateBuffers"), 0);
    EXPECT_EQ(pool.GetInFlightCount(), inFlight);
    // Used in this frame: it goes back to the pool instead of being dropped.
    holder.storage->AfterDraw();
    skinning.UploadBoneMatrices(holder, bones.data(), 88);
    EXPECT_EQ(pool.GetInFlightCount(), inFlight + 1);
    DestroyBoneMatrixHolder(holder);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
}

// Read by the GPU as raw bytes: position, then normal, 24 bytes in all. The skinned output has the
// same layout.
struct SkinVertex
{
    float position[3];
    float normal[3];
};
// Weight i belongs to index i. The order of the fields is part of the stream layout, so they must
// not be swapped.
struct SkinWeights
{
    float weights[2];
    uint32_t indices[2];
};

// Adds vertex buffers that are released after the test body, including when it ends early.
class GLSkinningTest : public GLDeviceTexturesTest
{
protected:
    // Makes a buffer of exactly size bytes filled from data and registers it for TearDown.
    GLDeviceBuffer* Buffer(const void* data, int32_t size)
    {
        auto* buffer = static_cast<GLDeviceBuffer*>(device->CreateVertexBuffer());
        device->UpdateBuffer(buffer, 0, 0, size, data, 0);
        buffers.push_back(buffer);
        return buffer;
    }
    void TearDown() override
    {
        // Buffers are deleted through the device, so this has to happen before the base TearDown
        // destroys it. The device is null after a skip.
        if (device)
            for (GLDeviceBuffer* buffer : buffers)
                device->DeleteBuffer(buffer);
        GLDeviceTexturesTest::TearDown();
    }
    std::vector<GLDeviceBuffer*> buffers;
};

// Skins on the GPU through transform feedback, reads the output buffer back and compares it with
// the weighted sum computed below on the CPU.
TEST_F(GLSkinningTest, FourVerticesOfTwoBonesSkinLikeTheReference)
{
    if (!Caps().transformFeedback)
        GTEST_SKIP() << "no transform feedback";
    const SkinVertex vertices[4] = {
        {{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}}, {{1, 1, 1}, {0, 0, 1}}};
    // The last vertex lists its indices as {1, 0}, so its weight 0.25 goes to the second bone. A
    // shader that ignored the indices would fail there.
    const SkinWeights weights[4] = {{{1, 0}, {0, 1}}, {{0, 1}, {0, 1}}, {{0.5f, 0.5f}, {0, 1}}, {{0.25f, 0.75f}, {1, 0}}};
    Matrix4x4 bones[2] = {Translation(1, 2, 3), Translation(-1, 0, 0)};
    // The second bone also turns a quarter around z.
    bones[1].Get(0, 0) = 0;
    // Turns (1, 0, 0) into (0, 1, 0), then the offset of -1 in x applies. Vertex 2 at (0, 1, 0)
    // gives (1, 3, 3) and (-2, 0, 0), and half of each makes (-0.5, 1.5, 1.5).
    bones[1].Get(0, 1) = -1;
    bones[1].Get(1, 0) = 1;
    bones[1].Get(1, 1) = 0;
    GLDeviceBuffer* source = Buffer(vertices, sizeof(vertices));
    GLDeviceBuffer* skin = Buffer(weights, sizeof(weights));
    // The output starts as zeros, so a job that never wrote to it does not match the reference.
    const std::vector<uint8_t> zeros(4 * sizeof(SkinVertex), 0);
    GLDeviceBuffer* output = Buffer(zeros.data(), int32_t(zeros.size()));

    DeviceSkinObject* object = device->CreateSkinObject();
    device->SetSkinBoneMatrices(object, bones, 2);
    device->SkinOnGpu(skin, source, object, output, 4, sizeof(SkinVertex), 2, int32_t(kSkinPosition | kSkinNormal), 1);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);

    float result[4 * 6] = {};
    GLBuffer* gl = output->GetGLBuffer();
    ASSERT_NE(gl, nullptr);
    const void* mapped = gl->Map(0, sizeof(result), 0x1);
    ASSERT_NE(mapped, nullptr);
    // Copied out before Unmap, after which the mapped pointer may no longer be read.
    std::memcpy(result, mapped, sizeof(result));
    gl->Unmap();
    for (int v = 0; v < 4; ++v)
    {
        const SkinWeights& w = weights[v];
        for (int axis = 0; axis < 3; ++axis)
        {
            float position = 0, normal = 0;
            for (int i = 0; i < 2; ++i)
            {
                const Matrix4x4& m = bones[w.indices[i]];
                const float* p = vertices[v].position;
                const float* n = vertices[v].normal;
                position += w.weights[i] * (m.Get(axis, 0) * p[0] + m.Get(axis, 1) * p[1] + m.Get(axis, 2) * p[2] +
                                            m.Get(axis, 3));
                // Normals take the 3 x 3 part only, since a direction must not move with the
                // bone's offset. The sum is not brought back to unit length, and the GPU result is
                // expected to match that.
                normal += w.weights[i] * (m.Get(axis, 0) * n[0] + m.Get(axis, 1) * n[1] + m.Get(axis, 2) * n[2]);
            }
            EXPECT_NEAR(result[v * 6 + axis], position, 1e-5f) << "vertex " << v << " axis " << axis;
            EXPECT_NEAR(result[v * 6 + 3 + axis], normal, 1e-5f) << "vertex " << v << " axis " << axis;
        }
    }
    device->DeleteSkinObject(object);
}

// Programs are built when a job is queued and shared by key; the GL work waits for the flush.
// Grouping the jobs lets the rasteriser be switched off once for all of them.
TEST_F(GLSkinningTest, JobsShareProgramsAndOneFlushSwitchesRasterisingOnce)
{
    if (!Caps().transformFeedback)
        GTEST_SKIP() << "no transform feedback";
    const SkinVertex vertices[4] = {};
    const SkinWeights weights[4] = {};
    GLDeviceBuffer* source = Buffer(vertices, sizeof(vertices));
    GLDeviceBuffer* skin = Buffer(weights, sizeof(weights));
    GLDeviceBuffer* output = Buffer(vertices, sizeof(vertices));
    GLSkinning& skinning = device->GetSkinning();
    GLBoneMatrixHolder holder;
    const Matrix4x4 bone = Translation(0, 0, 0);
    skinning.UploadBoneMatrices(holder, &bone, 1);
    // Counted as a starting point, so the checks do not depend on programs that already exist.
    const size_t before = skinning.GetProgramCount();
    EXPECT_TRUE(skinning.QueueSkinningJob(source, sizeof(SkinVertex), skin, holder, output, 4, 2, kSkinPosition, false));
    EXPECT_TRUE(skinning.QueueSkinningJob(source, sizeof(SkinVertex), skin, holder, output, 4, 2, kSkinPosition, false));
    EXPECT_EQ(skinning.GetProgramCount(), before + 1);
    // Asking for normals as well changes the key, so this job needs a second program.
    EXPECT_TRUE(skinning.QueueSkinningJob(source, sizeof(SkinVertex), skin, holder, output, 4, 2,
                                          kSkinPosition | kSkinNormal, false));
    EXPECT_EQ(skinning.GetProgramCount(), before + 2);
    EXPECT_EQ(skinning.GetQueuedJobCount(), 3u);
    table.Install(device->GetApi());
    skinning.FlushSkinningJobs();
    EXPECT_EQ(skinning.GetQueuedJobCount(), 0u);
    int discardOn = 0, discardOff = 0;
    // 0x8C89 is GL_RASTERIZER_DISCARD. Its enable and disable must each appear once, although
    // three jobs each begin their own transform feedback.
    for (const auto& call : table.Named("glEnable"))
        discardOn += call.arguments[0] == 0x8C89;
    for (const auto& call : table.Named("glDisable"))
        discardOff += call.arguments[0] == 0x8C89;
    EXPECT_EQ(discardOn, 1);
    EXPECT_EQ(discardOff, 1);
    EXPECT_EQ(table.Count("glBeginTransformFeedback"), 3);
    DestroyBoneMatrixHolder(holder);
}

// A failed build must be remembered by the device, or the same mesh would compile and log again on
// each queue attempt.
TEST_F(GLSkinningTest, AProgramThatCannotBeBuiltQueuesNothingAndSaysSoOnce)
{
    const SkinVertex vertices[4] = {};
    GLDeviceBuffer* source = Buffer(vertices, sizeof(vertices));
    GLSkinning& skinning = device->GetSkinning();
    GLBoneMatrixHolder holder;
    const Matrix4x4 bone = Translation(0, 0, 0);
    skinning.UploadBoneMatrices(holder, &bone, 1);
    table.Install(device->GetApi());
    // The canned answer for glGetShaderiv is what makes the build fail here; the shader source
    // itself is the usual one.
    table.answers["glGetShaderiv"] = 0;
    LogCapture log;
    EXPECT_FALSE(skinning.QueueSkinningJob(source, 24, source, holder, source, 4, 1, kSkinPosition, false));
    // The same key as before: refused again, but without a second message.
    EXPECT_FALSE(skinning.QueueSkinningJob(source, 24, source, holder, source, 4, 1, kSkinPosition, false));
    EXPECT_EQ(skinning.GetQueuedJobCount(), 0u);
    size_t said = 0;
    // Looks for a fragment of the one message in question, so other lines logged on the way do not
    // disturb the count.
    for (const auto& record : LogCapture::Records())
        said += record.message.find("keeps its last") != std::string::npos;
    EXPECT_EQ(said, 1u);
    DestroyBoneMatrixHolder(holder);
}

} // namespace
