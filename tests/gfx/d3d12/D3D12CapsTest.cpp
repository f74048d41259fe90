/*
 * Checks the capability block that the D3D12 adapter description fills in, against the device's
 * own answers and against scripted adapters and feature levels. Each description follows the same
 * order: Direct3D 12 is initialised, the shared format table is filled, then the adapter is
 * described. Scripts and faults have to be set before the step that reads them. The last test
 * needs no device and looks only at a format table of its own.
 */
#include "gfx/d3d12/D3D12Caps.h"

#include "gfx/device/GraphicsCaps.h"

#include "D3D12TestSupport.h"

#include <memory>

namespace
{

std::unique_ptr<GraphicsCaps> Describe()
{
    auto caps = std::make_unique<GraphicsCaps>();
    // The table is filled before the adapter is described, so that the format rows are there for
    // anything that looks them up.
    GetD3D12FormatTable().Fill();
    DescribeD3D12Adapter(*caps);
    return caps;
}

} // namespace

using D3D12CapsTest = D3D12Test;

TEST_F(D3D12CapsTest, LavapipeGivesTheRealBlock)
{
    ASSERT_TRUE(InitializeD3D12());
    std::unique_ptr<GraphicsCaps> caps = Describe();
    // 0xb000 is feature level 11.0, which the description turns into the value 5 below.
    EXPECT_EQ(GetD3D12MaxFeatureLevel(), 0xb000u);
    EXPECT_EQ(caps->direct3D12.value, 5);
    EXPECT_EQ(caps->shaderLevel, 50);
    EXPECT_EQ(caps->maxTextureSize, 16384);
    EXPECT_EQ(caps->sparseTextureTier, 0);
    EXPECT_FALSE(caps->direct3D12.flags[1]) << "no tiled resources";
    EXPECT_NE(caps->apiVersionText.find("12.0 [level 11.0]"), String::npos) << caps->apiVersionText.c_str();
    EXPECT_NE(caps->rendererName.find("llvmpipe"), String::npos) << caps->rendererName.c_str();
    EXPECT_TRUE(caps->usesReversedDepth);
    EXPECT_TRUE(caps->clearsSubRectangles);

    ID3D12Device* device = GetD3D12Device();
    D3D12_FEATURE_DATA_ARCHITECTURE architecture = {};
    ASSERT_TRUE(D3D12Succeeded(
        device->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE, &architecture, sizeof architecture)));
    EXPECT_EQ(caps->direct3D12.flags[0], architecture.UMA != 0);

    // The texture bytes are the device's own answers; row 14 has RGBA8.
    for (TextureFormat f : {1, 3, 10, 14, 17, 25})
    {
        D3D12_FEATURE_DATA_FORMAT_SUPPORT support = {};
        support.Format = DXGI_FORMAT(GetD3D12FormatTable().Get(f).dxgiFormat);
        ASSERT_TRUE(D3D12Succeeded(device->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &support, sizeof support)));
        // 0xe0 covers the support bits for 2D, 3D and cube textures. Any one of them is enough for
        // the format to count as supported.
        EXPECT_EQ(caps->textureFormatSupported[f], (support.Support1 & 0xe0) != 0) << f;
    }
    EXPECT_TRUE(caps->textureFormatSupported[14]);
    EXPECT_FALSE(caps->textureFormatSupported[0]);

    // Multisampling from the quality-level query; depth kind 0 all ones.
    D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels = {DXGI_FORMAT_R8G8B8A8_UNORM, 4,
                                                            D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE, 0};
    device->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof levels);
    // The mask is indexed by sample count: bit 4 stands for four samples. The next line allows no
    // bits but 2, 4 and 8.
    EXPECT_EQ((caps->renderTextureSampleCounts[0] >> 4) & 1, levels.NumQualityLevels > 0 ? 1u : 0u);
    EXPECT_EQ(caps->renderTextureSampleCounts[0] & ~((1u << 2) | (1u << 4) | (1u << 8)), 0u);
    EXPECT_EQ(caps->depthSampleCounts[0], ~0u);
    EXPECT_NE(caps->depthSampleCounts[1], ~0u);
    EXPECT_TRUE(caps->renderTextureFormatSupported[kRTFormatDepth]);
    EXPECT_EQ(caps->nativeShadowMapRenderTexture, caps->renderTextureFormatSupported[kRTFormatShadowMap]);
}

// The block an OpenGL device described before in the process: the
// conventions the draws and the GUI's clip follow are Direct3D's again.
TEST_F(D3D12CapsTest, AnOpenGLDescriptionBeforeLeavesNoOpenGLConventions)
{
    ASSERT_TRUE(InitializeD3D12());
    // This test makes its own block instead of calling Describe, because the OpenGL values have to
    // be in it before the description runs.
    auto caps = std::make_unique<GraphicsCaps>();
    caps->usesOpenGLConventions = true;
    caps->openGL.openGLMajorVersion = 4;
    GetD3D12FormatTable().Fill();
    DescribeD3D12Adapter(*caps);
    EXPECT_FALSE(caps->usesOpenGLConventions);
    EXPECT_EQ(caps->openGL.openGLMajorVersion, 0);
}

TEST_F(D3D12CapsTest, VideoMemoryAndBasicRenderDriverFromScriptedAdapters)
{
    ASSERT_TRUE(InitializeD3D12());
    const struct
    {
        // Vendor and device id, then three memory sizes in bytes. In the first case 1280 MB is 256
        // plus half of 2048; in the second the 1024 stand alone. A fourth number of 0x100000,
        // exactly 1 MB, is used as it is, but one byte less falls back to the fifth, 4096 MB. Of
        // the two Microsoft ids only 0x8c loses the sub-rectangle clears.
        SubstituteAdapterScript script;
        float megabytes;
        bool subRectClear;
        const char* vendor;
    } cases[] = {
        {{0x10de, 1, 256ull << 20, 0, 2048ull << 20}, 1280.0f, true, "NVIDIA"},
        {{0x1002, 1, 1024ull << 20, 0, 2048ull << 20}, 1024.0f, true, "ATI"},
        {{0x1234, 1, 0, 0x100000, 4096ull << 20}, 1.0f, true, "Unknown (ID=1234)"},
        {{0x8086, 1, 0, 0xfffff, 4096ull << 20}, 4096.0f, true, "Intel"},
        {{0x1414, 0x8c, 0, 0, 512ull << 20}, 512.0f, false, "Microsoft"},
        {{0x1414, 0x8d, 0, 0, 512ull << 20}, 512.0f, true, "Microsoft"},
    };
    // The loop takes each case by reference, so the script pointer handed over points into the
    // array and not at a copy that ends with the iteration.
    for (const auto& c : cases)
    {
        SetSubstituteAdapterScript(&c.script);
        PrintCapture print;
        std::unique_ptr<GraphicsCaps> caps = Describe();
        EXPECT_EQ(caps->videoMemoryMB, c.megabytes) << c.script.vendorId;
        EXPECT_EQ(caps->clearsSubRectangles, c.subRectClear) << c.script.deviceId;
        EXPECT_STREQ(caps->vendorName.c_str(), c.vendor);
        EXPECT_EQ(caps->vendorId, int32_t(c.script.vendorId));
    }
}

TEST_F(D3D12CapsTest, FeatureLevelIndexAndScriptedLevel)
{
    const struct
    {
        uint32_t level;
        int32_t index;
    } levels[] = {{0xb000, 5}, {0xb100, 6}, {0xc000, 7}, {0xc100, 8}, {0xa000, 5}, {0x9100, 5}, {0, 5}};
    // Levels from 11.0 to 12.1 count up from 5 to 8; anything lower, even 0, is held at 5.
    for (auto l : levels)
        EXPECT_EQ(GetD3D12FeatureLevelIndex(l.level), l.index) << std::hex << l.level;

    // The level is scripted before the initialisation, which is where the highest level is found
    // out.
    Faults().scriptedMaxLevel = 0xc100;
    ASSERT_TRUE(InitializeD3D12());
    std::unique_ptr<GraphicsCaps> caps = Describe();
    EXPECT_EQ(caps->direct3D12.value, 8);
    EXPECT_NE(caps->apiVersionText.find("level 12.1"), String::npos);
    EXPECT_EQ(caps->maxRenderTargets, 8);
}

TEST(D3D12FormatTable, RowsAndMarkedFormats)
{
    // A local table is used, so the row spoilt at the end does not reach the shared one.
    D3D12FormatTable table;
    table.Fill();
    const struct
    {
        TextureFormat format;
        // The plain and the sRGB format expected for a row. They are equal where the format has no
        // sRGB twin, and both are 0 where there is no format at all.
        uint32_t dxgi, srgb;
    } rows[] = {
        {1, 65, 65},   {2, 28, 29},   {13, 28, 29}, {6, 2, 2},    {20, 2, 2},   {9, 56, 56},  {10, 71, 72},
        {11, 74, 75},  {12, 77, 78},  {14, 28, 29}, {15, 54, 54}, {16, 34, 34}, {17, 10, 10}, {18, 41, 41},
        {19, 16, 16},  {21, 107, 107}, {23, 6, 6},  {24, 95, 95}, {25, 98, 99}, {26, 80, 80}, {27, 83, 83},
        {22, 0, 0},    {28, 0, 0},    {61, 0, 0},
    };
    for (auto r : rows)
    {
        EXPECT_EQ(table.Get(r.format).dxgiFormat, r.dxgi) << r.format;
        EXPECT_EQ(table.Get(r.format).dxgiSrgbFormat, r.srgb) << r.format;
    }
    // Yet Get(14) answered 28 and 29 above, so that format is resolved in Get and must not be read
    // from the row directly.
    EXPECT_EQ(table.rows[14].dxgiFormat, 0u) << "the table's own row 14 stays empty";

    // A format of -1 marks the row. Get still answers with its 41 but prints a line each time, so
    // two look-ups give two lines.
    table.rows[18].format = -1;
    PrintCapture print;
    EXPECT_EQ(table.Get(18).dxgiFormat, 41u);
    table.Get(18);
    EXPECT_EQ(PrintCapture::Lines().size(), 2u) << "once per look-up";
}
