#include "gfx/d3d11/D3D11Formats.h"

#include "gfx/device/GraphicsCaps.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace
{

constexpr int kLevel9_1 = 0, kLevel9_3 = 2, kLevel10_0 = 3, kLevel11_0 = 5;

// Fills the table and sets the feature level the look-ups read; restores the
// level afterwards.
class D3D11FormatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedLevel = GetGraphicsCaps().direct3D11.featureLevelIndex;
        FillD3D11TextureFormatTable();
    }
    void TearDown() override
    {
        GetGraphicsCaps().direct3D11.featureLevelIndex = m_SavedLevel;
        FillD3D11TextureFormatTable();
    }
    static void SetLevel(int level) { GetGraphicsCaps().direct3D11.featureLevelIndex = level; }

private:
    int32_t m_SavedLevel = 0;
};

TEST_F(D3D11FormatsTest, TheTableHasTheRowsOfEveryEngineFormat)
{
    // Linear and sRGB formats of rows 1..27 (14 is the substitute's), at a
    // level where no other substitute applies.
    const std::map<TextureFormat, std::pair<DXGI_FORMAT, DXGI_FORMAT>> rows = {
        {1, {65, 65}},  {2, {28, 29}},  {3, {28, 29}},  {4, {28, 29}},  {5, {28, 29}},  {6, {2, 2}},
        {7, {28, 29}},  {8, {28, 29}},  {9, {56, 56}},  {10, {71, 72}}, {11, {74, 75}}, {12, {77, 78}},
        {13, {28, 29}}, {14, {87, 91}}, {15, {54, 54}}, {16, {34, 34}}, {17, {10, 10}}, {18, {41, 41}},
        {19, {16, 16}}, {20, {2, 2}},   {21, {69, 69}}, {23, {6, 6}},   {24, {95, 95}}, {25, {98, 99}},
        {26, {80, 80}}, {27, {83, 83}},
    };
    SetLevel(kLevel11_0);
    LogCapture log;
    for (TextureFormat f = 0; f < kTextureFormatCount; ++f)
    {
        const D3D11TextureFormatEntry& entry = GetD3D11TextureFormatEntry(f);
        const auto row = rows.find(f);
        const std::pair<DXGI_FORMAT, DXGI_FORMAT> expected = row == rows.end() ? std::pair<DXGI_FORMAT, DXGI_FORMAT>{0, 0}
                                                                               : row->second;
        EXPECT_EQ(entry.linear, expected.first) << f;
        EXPECT_EQ(entry.srgb, expected.second) << f;
        EXPECT_EQ(entry.engineFormat, row == rows.end() ? 0 : f) << f;
    }
    EXPECT_TRUE(LogCapture::Records().empty()) << "rows without a format are empty, not errors";
    // The table row of 14 itself is never handed out.
    EXPECT_EQ(GetD3D11TextureFormatTable()[kTexFormatB8G8R8A8].linear, DXGI_FORMAT_UNKNOWN);
}

TEST_F(D3D11FormatsTest, SubstitutesReplaceRowsByFeatureLevel)
{
    const struct
    {
        TextureFormat format;
        int level;
        DXGI_FORMAT linear, srgb;
    } cases[] = {
        {kTexFormatA8, kLevel9_1, 28, 29},    {kTexFormatA8, kLevel9_3, 28, 29},
        {kTexFormatA8, kLevel10_0, 65, 65},   {kTexFormatR16, kLevel9_1, 28, 29},
        {kTexFormatR16, kLevel9_3, 56, 56},   {kTexFormatR16, kLevel11_0, 56, 56},
        {kTexFormatB8G8R8A8, kLevel9_1, 87, 91}, {kTexFormatB8G8R8A8, kLevel10_0, 87, 91},
        {kTexFormatB8G8R8A8, 6, 87, 91},
    };
    for (const auto& c : cases)
    {
        SetLevel(c.level);
        const D3D11TextureFormatEntry& entry = GetD3D11TextureFormatEntry(c.format);
        EXPECT_EQ(entry.linear, c.linear) << c.format << " at " << c.level;
        EXPECT_EQ(entry.srgb, c.srgb) << c.format << " at " << c.level;
        EXPECT_EQ(entry.engineFormat, c.format);
    }
}

TEST_F(D3D11FormatsTest, UnsupportedRowsAndFormatsOutsideTheTableLogOneError)
{
    SetLevel(kLevel11_0);
    GetD3D11TextureFormatTable()[kTexFormatR16F] = {-1, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_FLOAT};
    {
        LogCapture log;
        const D3D11TextureFormatEntry& entry = GetD3D11TextureFormatEntry(kTexFormatR16F);
        EXPECT_EQ(entry.engineFormat, -1) << "still returned";
        EXPECT_EQ(entry.linear, DXGI_FORMAT_R16_FLOAT);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find("15"), std::string::npos);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    }
    // Past either end of the table: the empty row, never a read outside it.
    for (TextureFormat f : {-1, 62, 1000, INT32_MIN})
    {
        LogCapture log;
        const D3D11TextureFormatEntry& entry = GetD3D11TextureFormatEntry(f);
        EXPECT_EQ(entry.linear, DXGI_FORMAT_UNKNOWN) << f;
        EXPECT_EQ(entry.srgb, DXGI_FORMAT_UNKNOWN) << f;
        EXPECT_EQ(LogCapture::Records().size(), 1u) << f;
    }
}

TEST_F(D3D11FormatsTest, RenderTextureFormatsPickTheirColumn)
{
    for (int level : {kLevel9_3, kLevel10_0})
    {
        SetLevel(level);
        const bool full = level >= kLevel10_0;
        for (RenderTextureFormat f = 0; f < kRenderTextureFormatCount; ++f)
        {
            const DXGI_FORMAT linear = GetD3D11RenderTextureFormat(f, false);
            const DXGI_FORMAT srgb = GetD3D11RenderTextureFormat(f, true);
            DXGI_FORMAT view = linear, srgbView = srgb;
            if (f == kRTFormatDepth)
                view = srgbView = full ? 21 : 46;
            else if (f == kRTFormatShadowMap)
                view = srgbView = 56;
            EXPECT_EQ(GetD3D11RenderTextureViewFormat(f, false), view) << f;
            EXPECT_EQ(GetD3D11RenderTextureViewFormat(f, true), srgbView) << f;
            if (!full)
            {
                EXPECT_EQ(GetD3D11RenderTextureResourceFormat(f), linear) << f;
            }
        }
        EXPECT_EQ(GetD3D11RenderTextureFormat(0, false), DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(GetD3D11RenderTextureFormat(0, true), DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
        EXPECT_EQ(GetD3D11RenderTextureFormat(20, true), DXGI_FORMAT_B8G8R8A8_UNORM_SRGB);
        EXPECT_EQ(GetD3D11RenderTextureFormat(kRenderTextureFormatCount, false), DXGI_FORMAT_UNKNOWN);
    }
    // From 10.0 the resource is typeless, so both colour views can share it.
    SetLevel(kLevel10_0);
    EXPECT_EQ(GetD3D11RenderTextureResourceFormat(0), DXGI_FORMAT_R8G8B8A8_TYPELESS);
    EXPECT_EQ(GetD3D11RenderTextureResourceFormat(2), DXGI_FORMAT_R16G16B16A16_TYPELESS);
    EXPECT_EQ(GetD3D11RenderTextureResourceFormat(20), DXGI_FORMAT_B8G8R8A8_TYPELESS);
    EXPECT_EQ(GetD3D11RenderTextureResourceFormat(-1), DXGI_FORMAT_UNKNOWN);
}

TEST_F(D3D11FormatsTest, DepthFormatsByKindLevelAndShadowSetting)
{
    const struct
    {
        int32_t kind;
        int level;
        DXGI_FORMAT texture, depthView, shaderView;
    } kinds[] = {
        {0, kLevel9_1, 0, 0, 0},       {0, kLevel11_0, 0, 0, 0},       {1, kLevel9_1, 55, 55, 55},
        {1, kLevel9_3, 55, 55, 55},    {1, kLevel10_0, 53, 55, 56},    {1, kLevel11_0, 53, 55, 56},
        {2, kLevel9_3, 45, 45, 45},    {2, kLevel10_0, 19, 20, 21},    {2, kLevel11_0, 19, 20, 21},
    };
    for (const auto& c : kinds)
    {
        SetLevel(c.level);
        EXPECT_EQ(GetD3D11DepthTextureFormat(c.kind), c.texture) << c.kind << " at " << c.level;
        EXPECT_EQ(GetD3D11DepthViewFormat(c.kind), c.shaderView) << c.kind << " at " << c.level;
        const D3D11DepthFormats formats = GetD3D11DepthSurfaceFormats(0, c.kind, false);
        EXPECT_EQ(formats.texture, c.texture);
        EXPECT_EQ(formats.depthStencilView, c.depthView) << c.kind << " at " << c.level;
        EXPECT_EQ(formats.shaderView, c.shaderView);
    }
    const struct
    {
        int level;
        bool sixteenBit;
        DXGI_FORMAT texture, depthView, shaderView;
    } shadows[] = {
        {kLevel9_3, false, 53, 55, 56},
        {kLevel10_0, true, 53, 55, 56},
        {kLevel10_0, false, 39, 40, 41},
        {kLevel11_0, false, 39, 40, 41},
    };
    for (const auto& c : shadows)
    {
        SetLevel(c.level);
        for (int32_t kind : {1, 2})
        {
            const D3D11DepthFormats formats =
                GetD3D11DepthSurfaceFormats(kD3D11SurfaceShadowMap | 0x2, kind, c.sixteenBit);
            EXPECT_EQ(formats.texture, c.texture) << c.level << " " << c.sixteenBit;
            EXPECT_EQ(formats.depthStencilView, c.depthView);
            EXPECT_EQ(formats.shaderView, c.shaderView);
        }
    }
}

TEST_F(D3D11FormatsTest, ConvertPixelsToRGBA32)
{
    // Format 9: grey from the high byte, opaque.
    const uint16_t r16[4] = {0x80FF, 0x0012, 0xFF00, 0x7F7F};
    uint8_t grey[2 * 12];
    std::memset(grey, 0xEE, sizeof grey);
    ConvertPixelsToRGBA32(r16, grey, 2, 2, 12, kTexFormatR16);
    const uint8_t expectedGrey[2 * 12] = {0x80, 0x80, 0x80, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(grey, expectedGrey, sizeof grey), 0);

    // Another format goes through the image layer with the destination pitch;
    // the padding after each row stays as it was.
    const uint8_t rgb[2 * 3 * 2] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t rgba[2 * 12];
    std::memset(rgba, 0xEE, sizeof rgba);
    ConvertPixelsToRGBA32(rgb, rgba, 2, 2, 12, kTexFormatR8G8B8);
    const uint8_t expectedRgba[2 * 12] = {1, 2, 3, 255, 4, 5, 6, 255, 0xEE, 0xEE, 0xEE, 0xEE,
                                          7, 8, 9, 255, 10, 11, 12, 255, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(rgba, expectedRgba, sizeof rgba), 0);
}

} // namespace
