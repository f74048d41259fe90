/*
 * Checks how the device creates, binds, reads, copies and destroys render surfaces, working
 * against a fake Direct3D device that records calls as text. Surfaces come from the Colour and
 * Depth helpers, go through Bind or SetRenderTargets, and are then judged by the recorded calls,
 * the fake's bound surfaces and the device's own getters. Mark starts a new stretch of the record,
 * so creation and earlier bindings must come before it when they are not under test. Rectangles
 * are given with their origin at the bottom, while surface rows count from the top, which is why
 * several expected values are flipped. The conversion of read-back rows is tested on its own,
 * without a device.
 */
#include "D3D9DeviceFixture.h"

#include "gfx/d3d9/D3D9Caps.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/d3d9/D3D9RenderSurfaces.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/Image.h"
#include "math/Color.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using D3D9RenderSurfacesTest = D3D9DeviceTest;

// The request is lowered until the device accepts a count, so 8 ends at 4 and 3 at 2. A request of
// 1 gives D3DMULTISAMPLE_NONE, not the enumeration's value 1, which means non-maskable sampling.
TEST_F(D3D9RenderSurfacesTest, TheSampleTypeWalksDownToOneAcceptedCount)
{
    // The fake accepts 2 and 4 samples.
    const struct
    {
        int32_t samples;
        D3DMULTISAMPLE_TYPE expected;
    } cases[] = {{8, 4}, {4, 4}, {3, 2}, {2, 2}, {1, D3DMULTISAMPLE_NONE}, {0, D3DMULTISAMPLE_NONE},
                 {-3, D3DMULTISAMPLE_NONE}};
    for (const auto& c : cases)
        EXPECT_EQ(FindSupportedSampleType(c.samples, D3DFMT_A8R8G8B8), c.expected) << c.samples;
}

TEST_F(D3D9RenderSurfacesTest, ColourObjectsFollowMipsDimensionAndColourFlags)
{
    Mark();
    // The usage 1025 expected below is render target (1) plus automatic mipmap generation (1024).
    // Only one level is asked for, since the driver makes the others.
    D3D9RenderSurface* automatic = Colour(5, 64, 32, kTexDim2D, 0, kD3D9SurfaceHasMips | kD3D9SurfaceAutoMips);
    // Without automatic mips the full chain is asked for: 64, 32, 16, 8, 4, 2, 1 makes seven
    // levels.
    D3D9RenderSurface* chain = Colour(6, 64, 32, kTexDim2D, 11, kD3D9SurfaceHasMips);
    D3D9RenderSurface* cube = Colour(7, 16, 16, kTexDimCube, 0, 0);
    // A texture id of 0 makes a plain render target instead of a texture. The four samples asked
    // for are not used: the target without colour is created with 0.
    D3D9RenderSurface* noColour = Colour(0, 8, 4, kTexDim2D, 0, kD3D9SurfaceNoColour, 4);
    // Eight samples are lowered to the four that the fake accepts.
    D3D9RenderSurface* multisampled = Colour(0, 8, 4, kTexDim2D, 0, 0, 8);
    EXPECT_EQ(Since(), (std::vector<std::string>{
                           "device.CreateTexture(64x32,1,1025,21,0)", "device.CreateTexture(64x32,7,1,116,0)",
                           "device.CreateCubeTexture(16,1,1,21,0)", "device.CreateRenderTarget(8x4,21,0,0,0)",
                           "device.CreateRenderTarget(8x4,21,4,0,0)"}));
    ASSERT_TRUE(automatic && chain && cube && noColour && multisampled);
    EXPECT_NE(automatic->surface, nullptr);
    // A cube's face surface is taken when it is bound.
    EXPECT_EQ(cube->surface, nullptr);
    // Creating a surface with a non-zero id also registers its texture under that id, and the same
    // pointer comes back.
    EXPECT_EQ(m_Device->GetD3D9TextureForId(7), cube->texture);
    EXPECT_EQ(m_Device->GetD3D9TextureForId(5), automatic->texture);

    // With the "NULL" format a target without colour costs no memory.
    GetGraphicsCaps().direct3D9.flags[kD3D9HasNullRenderTarget] = true;
    Mark();
    ASSERT_TRUE(Colour(0, 8, 4, kTexDim2D, 0, kD3D9SurfaceNoColour));
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.CreateRenderTarget(8x4," +
                                                 std::to_string(kD3D9FormatNULL) + ",0,0,0)"}));
}

TEST_F(D3D9RenderSurfacesTest, ColourCreationRefusesUnsupportedFormatsOtherDimensionsAndFailures)
{
    LogCapture log;
    Mark();
    // An unsupported format here and a volume dimension on the next line are refused before the
    // device is called, hence the empty record.
    EXPECT_EQ(Colour(5, 8, 8, kTexDim2D, 2, 0), nullptr);
    EXPECT_EQ(Colour(5, 8, 8, kTexDim3D, 0, 0), nullptr);
    EXPECT_TRUE(Since().empty());
    FakeD3D9GetDeviceScript().failTextureCreation = true;
    // This time the arguments are good and the device itself fails. No record comes back and the
    // id stays without a texture.
    EXPECT_EQ(Colour(5, 8, 8, kTexDim2D, 0, 0), nullptr);
    EXPECT_EQ(m_Device->GetD3D9TextureForId(5), nullptr);
    EXPECT_EQ(log.Records().size(), 3u);
}

TEST_F(D3D9RenderSurfacesTest, DepthObjectsPreferD16ThenIntzThenDf16)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const struct
    {
        uint32_t flags;
        bool intz, df16;
        // A request for 16 bits wins even when INTZ and DF16 are both available. Otherwise INTZ is
        // taken before DF16.
        D3DFORMAT expected;
    } cases[] = {{kD3D9SurfaceDepth16, true, true, D3DFMT_D16},
                 {0, true, true, kD3D9FormatINTZ},
                 {0, false, true, kD3D9FormatDF16},
                 {0, false, false, D3DFMT_UNKNOWN}};
    for (const auto& c : cases)
    {
        caps.direct3D9.flags[kD3D9HasINTZ] = c.intz;
        caps.direct3D9.flags[kD3D9HasDF16] = c.df16;
        Mark();
        D3D9RenderSurface* record = Depth(3, kDepthFormat24Stencil, c.flags);
        ASSERT_TRUE(record);
        // The usage 2 is D3DUSAGE_DEPTHSTENCIL. Unlike a cube's, the surface of a depth texture is
        // there right after creation, as the next check shows.
        EXPECT_EQ(Since(), (std::vector<std::string>{"device.CreateTexture(8x4,1,2," + std::to_string(c.expected) +
                                                     ",0)"}));
        EXPECT_NE(record->surface, nullptr);
    }

    // Without a texture: no surface for kind 0, D16 for kind 1, D24S8 with
    // the supported sample type otherwise.
    Mark();
    // A kind without depth still gives a valid record, so callers can bind it; only its surface is
    // null and no device call is made.
    D3D9RenderSurface* none = Depth(0, kDepthFormatNone, 0);
    ASSERT_TRUE(Depth(0, kDepthFormat16, 0));
    ASSERT_TRUE(Depth(0, kDepthFormat24Stencil, 0, 3));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->surface, nullptr);
    // Format 80 is D3DFMT_D16 and 75 is D3DFMT_D24S8. The three samples asked for become two.
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.CreateDepthStencilSurface(8,4,80,0,0,1)",
                                                 "device.CreateDepthStencilSurface(8,4,75,2,0,1)"}));
}

TEST_F(D3D9RenderSurfacesTest, BindingSendsOnlyChangesAndNullsUnitsNoLongerUsed)
{
    D3D9RenderSurface* targets[4];
    for (D3D9RenderSurface*& target : targets)
        target = Colour(0, 8, 4, kTexDim2D, 0, 0);
    // Fills all four units first, so that the smaller binding below has three to clear.
    EXPECT_TRUE(Bind({targets[0], targets[1], targets[2], targets[3]}, nullptr));
    Mark();
    EXPECT_TRUE(Bind({targets[0]}, nullptr));
    // The units that fall out of use are cleared before unit 0 is set. Unit 0 is sent again
    // although its surface is the same, because the binding as a whole changed.
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.SetRenderTarget(1,null)", "device.SetRenderTarget(2,null)",
                                                 "device.SetRenderTarget(3,null)", "device.SetRenderTarget(0,surface)",
                                                 "device.SetDepthStencilSurface(null)"}));
    EXPECT_EQ(FakeD3D9BoundTarget(0), targets[0]->surface);
    EXPECT_EQ(m_Device->GetBoundColourCount(), 1);

    Mark();
    // False means that the binding was already in place and nothing was sent.
    EXPECT_FALSE(Bind({targets[0]}, nullptr));
    EXPECT_TRUE(Since().empty());
    // The last argument forces the binding: the same target and depth are sent again, which makes
    // the two calls.
    EXPECT_TRUE(Bind({targets[0]}, nullptr, 0, -1, true));
    EXPECT_EQ(Since().size(), 2u);
}

TEST_F(D3D9RenderSurfacesTest, CubeFacesAreClampedWhenBound)
{
    D3D9RenderSurface* cube = Colour(7, 16, 16, kTexDimCube, 0, 0);
    const struct
    {
        int32_t face;
        // Faces run from 0 to 5, so -1 is raised to 0 and 7 is lowered to 5, while 3 passes
        // unchanged.
        std::string expected;
    } cases[] = {{-1, "cube16.GetCubeMapSurface(0,0)"}, {7, "cube16.GetCubeMapSurface(5,0)"},
                 {3, "cube16.GetCubeMapSurface(3,0)"}};
    for (const auto& c : cases)
    {
        Mark();
        EXPECT_TRUE(Bind({cube}, nullptr, 0, c.face));
        EXPECT_TRUE(Contains(Since(), c.expected)) << c.face;
        EXPECT_TRUE(Contains(Since(), "device.SetRenderTarget(0,surface)"));
        EXPECT_NE(FakeD3D9BoundTarget(0), nullptr);
    }
}

TEST_F(D3D9RenderSurfacesTest, PlaceholdersBindTheCurrentBackBufferAndStayInTheBinding)
{
    // The placeholder is a fixed record that stands for whichever back buffer is current. Callers
    // can keep this pointer, and its surface is looked up when it is used.
    RenderSurface* placeholder = m_Device->GetCanonicalBackBufferColour();
    RenderSurface* handedOut = nullptr;
    m_Device->GetBackBufferColorSurface(handedOut);
    EXPECT_EQ(handedOut, placeholder);
    EXPECT_EQ(placeholder->width, 8);
    EXPECT_EQ(m_Device->GetCurrentBackBufferColour(), m_Device->GetBackBufferColor());

    D3D9RenderSurface* texture = Colour(5, 8, 4, kTexDim2D, 0, 0);
    EXPECT_TRUE(Bind({texture}, nullptr));
    // A target without depth leaves the back buffer's own depth format
    // alone, so the next reset still makes its depth surface.
    EXPECT_FALSE(GetD3D9Api().depthBound);
    EXPECT_EQ(GetD3D9Api().boundDepthFormat, D3DFMT_UNKNOWN);
    EXPECT_EQ(GetD3D9Api().currentDepthFormat, D3DFMT_D24S8);

    BindBackBuffer();
    // The placeholders are replaced by the real surfaces before they reach Direct3D.
    EXPECT_EQ(FakeD3D9BoundTarget(0), m_Device->GetBackBufferColor()->surface);
    EXPECT_EQ(FakeD3D9BoundDepth(), m_Device->GetBackBufferDepth()->surface);
    EXPECT_EQ(GetD3D9Api().boundDepthFormat, D3DFMT_D24S8);
    RenderSurface* active = nullptr;
    m_Device->GetActiveColorSurface(active, 0);
    // The getter returns the placeholder and not the real record, so what is read here can be
    // bound again later.
    EXPECT_EQ(active, placeholder);

    // Binding the real record makes it current; the binding remembers the
    // placeholder.
    EXPECT_TRUE(Bind({texture}, nullptr));
    EXPECT_TRUE(Bind({m_Device->GetBackBufferColor()}, m_Device->GetBackBufferDepth()));
    EXPECT_EQ(m_Device->GetBoundColourTarget(0), placeholder);
    EXPECT_EQ(m_Device->GetBoundDepthTarget(), m_Device->GetCanonicalBackBufferDepth());

    D3D9RenderSurface copy = {};
    m_Device->CopyRenderSurfaceDesc(copy, *placeholder);
    // Copying the placeholder's description gives the surface of the real back buffer, so the copy
    // can be used directly.
    EXPECT_EQ(copy.surface, m_Device->GetBackBufferColor()->surface);
}

TEST_F(D3D9RenderSurfacesTest, SRGBWritesAreForbiddenOnlyForLinearRenderTextures)
{
    D3D9RenderSurface* linear = Colour(5, 8, 4, kTexDim2D, 0, 0);
    D3D9RenderSurface* srgb = Colour(6, 8, 4, kTexDim2D, 0, kD3D9SurfaceSRGB);
    D3D9RenderSurface* srgb2 = Colour(8, 8, 4, kTexDim2D, 0, kD3D9SurfaceSRGB);
    Mark();
    // The wish for sRGB writes is remembered apart from the state sent, which is why it comes back
    // by itself after a linear target.
    m_Device->SetSRGBWrite(true);
    m_Device->SetRenderTargets(linear, nullptr);
    m_Device->SetRenderTargets(srgb, nullptr);
    m_Device->SetRenderTargets(srgb2, nullptr);
    m_Device->SetRenderTargets(m_Device->GetCanonicalBackBufferColour(), m_Device->GetCanonicalBackBufferDepth());
    m_Device->SetRenderTargets(linear, nullptr);
    const std::string state = "device.SetRenderState(" + std::to_string(D3DRS_SRGBWRITEENABLE) + ",";
    // Six steps give four calls: 1 for the request, 0 for the linear texture, 1 for the first sRGB
    // one and 0 for the linear one at the end. The second sRGB texture and the back buffer keep
    // the value 1 and send nothing.
    EXPECT_EQ(Matching(Since(), state),
              (std::vector<std::string>{state + "1)", state + "0)", state + "1)", state + "0)"}));
}

TEST_F(D3D9RenderSurfacesTest, DestroyingABoundTargetBindsTheBackBufferAndTheCurrentBackBufferClearsBoth)
{
    D3D9RenderSurface* texture = Colour(5, 8, 4, kTexDim2D, 0, 0);
    EXPECT_TRUE(Bind({texture}, nullptr));
    {
        LogCapture log;
        RenderSurface* record = texture;
        // Taken out of the fixture's list first, so that the list does not keep a pointer to a
        // destroyed record.
        m_Records.erase(std::find(m_Records.begin(), m_Records.end(), record));
        m_Device->DestroyRenderSurface(record);
        // Destroying a surface that is still bound is logged once, and the device then falls back
        // to the back buffer instead of keeping a dead target.
        EXPECT_EQ(log.Records().size(), 1u);
    }
    EXPECT_EQ(m_Device->GetD3D9TextureForId(5), nullptr);
    EXPECT_EQ(FakeD3D9BoundTarget(0), m_Device->GetBackBufferColor()->surface);
    EXPECT_EQ(m_Device->GetBoundColourTarget(0), m_Device->GetCanonicalBackBufferColour());

    // Colour and depth of the current back buffer belong together: destroying the objects of the
    // colour record clears both current pointers.
    m_Device->DestroyRenderSurfaceObjects(*m_Device->GetBackBufferColor());
    EXPECT_EQ(m_Device->GetCurrentBackBufferColour(), nullptr);
    EXPECT_EQ(m_Device->GetCurrentBackBufferDepth(), nullptr);
}

TEST_F(D3D9RenderSurfacesTest, ReadPixelsReturnsRowsBottomUpAndRefusesRectanglesOutside)
{
    // Stores the row in green and the column in blue, counted from the top left, so a pixel that
    // is read back tells where it came from.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            PokeBackBuffer(x, y, 0x10, uint8_t(y), uint8_t(x), 0xff);
    uint8_t rgba[2 * 2 * 4] = {};
    // Row 0 from the bottom of a surface four rows high is surface row 3. The result therefore
    // starts with green 3 and goes on with green 2, with blue 1 and 2 in both rows.
    ASSERT_TRUE(m_Device->ReadPixelsRGBA(1, 0, 2, 2, rgba));
    // The lowest surface row of the rectangle comes first.
    const uint8_t expected[] = {0x10, 3, 1, 0xff, 0x10, 3, 2, 0xff, 0x10, 2, 1, 0xff, 0x10, 2, 2, 0xff};
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + sizeof(rgba)), std::vector<uint8_t>(expected, std::end(expected)));

    // Into an image at a destination corner, rows from the bottom as well.
    std::vector<uint8_t> pixels(4 * 4 * 4, 0);
    const ImageRef image(4, 4, 16, kTexFormatA8R8G8B8, pixels.data());
    ASSERT_TRUE(m_Device->ReadPixelsToImage(image, 1, 0, 2, 2, 1, 1));
    // Rows are 16 bytes and pixels 4, so 16 + 4 is row 1, column 1, the destination corner. The
    // next check, at 32 + 4, is the row above it in the source, green 2.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 16 + 4, pixels.begin() + 16 + 8),
              (std::vector<uint8_t>{0xff, 0x10, 3, 1}));
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 32 + 4, pixels.begin() + 32 + 8),
              (std::vector<uint8_t>{0xff, 0x10, 2, 1}));

    LogCapture log;
    uint8_t untouched[8 * 4];
    std::memset(untouched, 0xab, sizeof(untouched));
    Mark();
    // Columns 7 and 8 are wanted, but the surface ends at column 7. The next line asks for a width
    // of zero. Both are refused before anything is fetched, and the output keeps its fill pattern.
    EXPECT_FALSE(m_Device->ReadPixelsRGBA(7, 0, 2, 1, untouched));
    EXPECT_FALSE(m_Device->ReadPixelsRGBA(0, 0, 0, 1, untouched));
    EXPECT_TRUE(std::all_of(std::begin(untouched), std::end(untouched), [](uint8_t b) { return b == 0xab; }));
    EXPECT_TRUE(Matching(Since(), "device.GetRenderTargetData").empty());
    // The source rectangle fits the surface, but four pixels from corner 1 would need five columns
    // and rows in an image of four.
    EXPECT_FALSE(m_Device->ReadPixelsToImage(image, 0, 0, 4, 4, 1, 1));
    EXPECT_EQ(log.Records().size(), 3u);
}

TEST_F(D3D9RenderSurfacesTest, AMultisampledBackBufferIsResolvedBeforeItIsRead)
{
    AcquireWithSamples(4);
    m_Device->Clear(kClearColor, Color(1.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    uint8_t rgba[4] = {};
    Mark();
    ASSERT_TRUE(m_Device->ReadPixelsRGBA(3, 2, 1, 1, rgba));
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), (std::vector<uint8_t>{0xff, 0, 0xff, 0xff}));
    // Direct3D cannot fetch a multisampled target into system memory, so a target of the same size
    // without samples is made first. Format 22 is D3DFMT_X8R8G8B8.
    EXPECT_TRUE(Contains(Since(), "device.CreateRenderTarget(8x4,22,0,0,0)"));
    EXPECT_TRUE(Contains(Since(), "device.StretchRect(backBufferwhole->target8x4s0whole,0)"));
}

TEST(D3D9ReadbackConversionTest, EachSurfaceFormatConvertsIntoEachOutput)
{
    // One pixel of red 0xf8, green 0x84, blue 0x08 (exact in 5 and 6 bits)
    // and alpha 0xff in each 8-bit and 16-bit surface format.
    const uint8_t argb8[4] = {0x08, 0x84, 0xf8, 0xff};
    // Channels are widened by shifting and their low bits stay zero: red 31 becomes 31 * 8 = 0xf8,
    // not 0xff, and green 33 becomes 33 * 4 = 0x84. The format has no alpha, so 0xff is expected.
    const uint16_t rgb565 = (0x1f << 11) | (0x21 << 5) | 0x01;
    // Green has five bits here, so 16 becomes 16 * 8 = 0x80. The single alpha bit is widened in
    // the same way and gives 0x80.
    const uint16_t argb1555 = 0x8000 | (0x1f << 10) | (0x10 << 5) | 0x01;
    // The same colour with the top bit clear, from which an alpha of 0 is expected.
    const uint16_t xrgb1555 = (0x1f << 10) | (0x10 << 5) | 0x01;
    using Bytes = std::vector<uint8_t>;
    const auto bytesOf = [](const void* data, size_t size) {
        return Bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    };
    const struct
    {
        D3DFORMAT surface;
        Bytes source;
        TextureFormat output;
        // An empty list means that the conversion must be refused.
        Bytes expected;
    } cases[] = {
        {D3DFMT_A8R8G8B8, bytesOf(argb8, 4), kTexFormatR8G8B8A8, {0xf8, 0x84, 0x08, 0xff}},
        {D3DFMT_A8R8G8B8, bytesOf(argb8, 4), kTexFormatA8R8G8B8, {0xff, 0xf8, 0x84, 0x08}},
        {D3DFMT_A8R8G8B8, bytesOf(argb8, 4), kTexFormatR8G8B8, {0xf8, 0x84, 0x08}},
        {D3DFMT_X8R8G8B8, bytesOf(argb8, 4), kTexFormatR8G8B8A8, {0xf8, 0x84, 0x08, 0xff}},
        {D3DFMT_R5G6B5, bytesOf(&rgb565, 2), kTexFormatR8G8B8A8, {0xf8, 0x84, 0x08, 0xff}},
        {D3DFMT_R5G6B5, bytesOf(&rgb565, 2), kTexFormatA8R8G8B8, {0xff, 0xf8, 0x84, 0x08}},
        {D3DFMT_R5G6B5, bytesOf(&rgb565, 2), kTexFormatR8G8B8, {0xf8, 0x84, 0x08}},
        {D3DFMT_A1R5G5B5, bytesOf(&argb1555, 2), kTexFormatR8G8B8A8, {0xf8, 0x80, 0x08, 0x80}},
        {D3DFMT_A1R5G5B5, bytesOf(&argb1555, 2), kTexFormatA8R8G8B8, {0x80, 0xf8, 0x80, 0x08}},
        {D3DFMT_X1R5G5B5, bytesOf(&xrgb1555, 2), kTexFormatR8G8B8A8, {0xf8, 0x80, 0x08, 0x00}},
        {D3DFMT_X1R5G5B5, bytesOf(&xrgb1555, 2), kTexFormatR8G8B8, {0xf8, 0x80, 0x08}},
        // Byte surfaces write nothing into float images, and the reverse.
        {D3DFMT_A8R8G8B8, bytesOf(argb8, 4), kTexFormatR32G32B32A32F, {}},
        {D3DFMT_R5G6B5, bytesOf(&rgb565, 2), kTexFormatR16G16B16A16F, {}},
    };
    for (const auto& c : cases)
    {
        uint8_t out[16];
        // The fill pattern shows whether a refused conversion left the start of the output alone.
        std::memset(out, 0xcd, sizeof(out));
        const bool converted = ConvertD3D9ReadbackRow(c.source.data(), c.surface, out, c.output, 1);
        EXPECT_EQ(converted, !c.expected.empty()) << c.surface << " -> " << c.output;
        if (converted)
            EXPECT_EQ(Bytes(out, out + c.expected.size()), c.expected) << c.surface << " -> " << c.output;
        else
            EXPECT_EQ(out[0], 0xcd);
    }

    // Float surfaces: halves 0.5, 0.25, 1.0, 0.75 (R, G, B, A) and the same
    // values as floats.
    const uint16_t halves[4] = {0x3800, 0x3400, 0x3c00, 0x3a00};
    const float floats[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    // The same four values with alpha moved to the front, as the outputs that begin with A expect
    // them.
    const float argb[4] = {0.75f, 0.5f, 0.25f, 1.0f};
    const struct
    {
        D3DFORMAT surface;
        const void* source;
        TextureFormat output;
        const void* expected;
        size_t size;
    } floatCases[] = {
        {D3DFMT_A16B16G16R16F, halves, kTexFormatA32R32G32B32F, argb, 16},
        {D3DFMT_A16B16G16R16F, halves, kTexFormatR32G32B32A32F, floats, 16},
        {D3DFMT_A16B16G16R16F, halves, kTexFormatR16G16B16A16F, halves, 8},
        {D3DFMT_A32B32G32R32F, floats, kTexFormatA32R32G32B32F, argb, 16},
        {D3DFMT_A32B32G32R32F, floats, kTexFormatR32G32B32A32F, floats, 16},
        {D3DFMT_A32B32G32R32F, floats, kTexFormatR16G16B16A16F, halves, 8},
    };
    for (const auto& c : floatCases)
    {
        uint8_t out[16] = {};
        ASSERT_TRUE(ConvertD3D9ReadbackRow(static_cast<const uint8_t*>(c.source), c.surface, out, c.output, 1));
        // Compared byte for byte. These values are exact as halves and as floats, so converting in
        // either direction loses nothing.
        EXPECT_EQ(Bytes(out, out + c.size), bytesOf(c.expected, c.size)) << c.surface << " -> " << c.output;
    }
    uint8_t out[4];
    // Float surfaces are not narrowed to byte outputs; the conversion reports false.
    EXPECT_FALSE(ConvertD3D9ReadbackRow(reinterpret_cast<const uint8_t*>(floats), D3DFMT_A32B32G32R32F, out,
                                        kTexFormatR8G8B8A8, 1));
}

TEST_F(D3D9RenderSurfacesTest, GrabsStretchTheFlippedRectangleAndTheDepthResolveDrawsOnePoint)
{
    D3D9RenderSurface* texture = Colour(5, 8, 4, kTexDim2D, 0, 0);
    ASSERT_TRUE(texture);
    Mark();
    m_Device->GrabIntoSurface(texture, nullptr, 1, 1, 4, 2);
    // The rectangle starts at row 1 from the bottom and is two rows high. In a buffer of four rows
    // its top is 4 - 1 - 2 = 1 and its lower edge 3, and the columns run from 1 to 5.
    EXPECT_EQ(Matching(Since(), "device.StretchRect"),
              (std::vector<std::string>{"device.StretchRect(backBuffer[1,1,5,3]->texture8x4.level0whole,0)"}));

    Mark();
    m_Device->ResolveDepthRESZ(5);
    // The order is what makes the resolve work: the texture has to be bound and a point drawn
    // before the special code is written to state 154, D3DRS_POINTSIZE. The stride of 12 bytes is
    // one position of three floats.
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.SetRenderState(154,0)", "device.SetTexture(0,texture)",
                                                 "device.DrawPrimitiveUP(1,1,12)",
                                                 "device.SetRenderState(154," +
                                                     std::to_string(kD3D9RESZResolveCode) + ")"}));
    // Nothing without a texture.
    Mark();
    // No texture is registered under id 99, so both calls return before they touch the device.
    m_Device->GrabIntoTexture(99, 0, 0, 1, 1);
    m_Device->ResolveDepthRESZ(99);
    EXPECT_TRUE(Since().empty());
}

TEST_F(D3D9RenderSurfacesTest, SurfaceCopiesNeedMatchingColourSurfaces)
{
    D3D9RenderSurface* a = Colour(0, 8, 4, kTexDim2D, 0, 0);
    D3D9RenderSurface* b = Colour(0, 8, 4, kTexDim2D, 0, 0);
    // Differs from the first surface in both format and size, so one refused copy has two reasons
    // to log.
    D3D9RenderSurface* small = Colour(0, 4, 4, kTexDim2D, 11, 0);
    D3D9RenderSurface* depth = Depth(0, kDepthFormat16, 0);
    Mark();
    EXPECT_TRUE(m_Device->CopyRenderSurfaceContents(a, b));
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.StretchRect(target8x4s0whole->target8x4s0whole,0)"}));

    LogCapture log;
    Mark();
    EXPECT_FALSE(m_Device->CopyRenderSurfaceContents(a, small));
    EXPECT_EQ(log.Records().size(), 2u) << "format and size each";
    // A depth surface is no partner for a colour copy. Neither refusal gets as far as a
    // StretchRect, as the empty record shows.
    EXPECT_FALSE(m_Device->CopyRenderSurfaceContents(a, depth));
    EXPECT_TRUE(Since().empty());
}

} // namespace
