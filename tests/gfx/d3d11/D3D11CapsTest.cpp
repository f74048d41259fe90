/*
 * Checks the Direct3D 11 capability record against a scripted fake runtime. A test writes the
 * fake's script first, because Fill makes the device from it, fills a fresh GraphicsCaps, shuts
 * the device down and hands the record back for checking. The script and the program-wide
 * capability record are shared state, so a test that fills more than once resets the fake between
 * rounds, and Fill puts back the level it borrows. Two tests also call the video memory and driver
 * version helpers directly, before going through a whole fill.
 */
#include "D3D11FakeRuntimeFixture.h"

#include "gfx/d3d/D3DCapsTables.h"
#include "gfx/d3d11/D3D11Caps.h"
#include "gfx/d3d/D3DFeatureLevels.h"
#include "gfx/d3d11/D3D11Formats.h"
#include "app/screen/SystemInformationQueries.h"
#include "platform/windows/SystemInformation.h"
#include "support/LogCapture.h"

#include <fstream>

#include <memory>

namespace
{

class D3D11CapsTest : public D3D11FakeRuntimeTest
{
protected:
    // Capabilities of a fresh record filled from a device made by the script.
    std::unique_ptr<GraphicsCaps> Fill()
    {
        EXPECT_TRUE(CreateD3D11Device());
        FillD3D11TextureFormatTable();
        auto caps = std::make_unique<GraphicsCaps>();
        // The format look-ups read the program-wide record's level, which the
        // creation entry fills in place of this test's own record.
        int32_t& level = GetGraphicsCaps().direct3D11.featureLevelIndex;
        // The borrowed level is in place just for the capability fill and is put back before the
        // device goes, so the program-wide record leaves Fill with the level it came in with.
        const int32_t saved = level;
        level = GetD3DFeatureLevelIndex(GetD3D11Device()->GetFeatureLevel());
        FillD3D11Caps(*caps);
        level = saved;
        // The device is gone before the record is returned. A test can therefore call Fill again
        // in a loop, and a check for live objects after Fill sees nothing of the device itself.
        ShutdownD3D11();
        return caps;
    }
};

TEST_F(D3D11CapsTest, TheFeatureLevelDecidesTheLevelFields)
{
    // One row per level, with the index the level must map to. The indices count levels in rising
    // order, 9.1 as 0, 10.0 as 3, 11.0 as 5 and 11.1 as 6, so compute (index 5 and up) is off in
    // the 10.0 row while instancing is already on.
    const struct
    {
        D3D_FEATURE_LEVEL level;
        int index;
        bool level9;
        int randomWrite;
        bool separateAlpha;
        int slots;
        bool arrays;
        int tier;
        bool instancing;
        int npot;
        bool compute;
        bool cubeArrays;
        bool reversedDepth;
        const char* version;
    } cases[] = {
        {0x9100, 0, true, 0, false, 16, false, 0, false, 1, false, false, false, "[level 9.1]"},
        {0xa000, 3, false, 1, true, 32, true, 2, true, 2, false, false, true, "[level 10.0]"},
        {0xb000, 5, false, 8, true, 32, true, 2, true, 2, true, true, true, "[level 11.0]"},
        {0xb100, 6, false, 8, true, 32, true, 2, true, 2, true, true, true, "[level 11.1]"},
    };
    for (const auto& c : cases)
    {
        // The script is global, so without this a round would start from the level of the row
        // before.
        FakeD3D11Reset();
        FakeD3D11GetScript().maxLevel = c.level;
        // Levels 9.x are made only when forced.
        SetArguments(c.level == 0x9100 ? std::vector<std::string>{"-force-feature-level-9-1"}
                                       : std::vector<std::string>{});
        const auto caps = Fill();
        SCOPED_TRACE(c.version);
        EXPECT_EQ(caps->direct3D11.featureLevelIndex, c.index);
        EXPECT_EQ(caps->featureLevel9Limits, c.level9);
        EXPECT_EQ(caps->maxRandomWriteTargets, c.randomWrite);
        EXPECT_EQ(caps->supportsSeparateAlphaBlend, c.separateAlpha);
        EXPECT_EQ(caps->maxTextureUnits, c.slots);
        EXPECT_EQ(caps->maxSimultaneousTextures, 8);
        // Colour targets of different formats together from level 10.0.
        EXPECT_EQ(caps->supportsMRTIndependentBitDepths, !c.level9);
        // Below 10.0 the field keeps its earlier value (false in a fresh record).
        EXPECT_EQ(caps->supports2DArrayTextures, c.arrays);
        EXPECT_EQ(caps->graphicsTier, c.tier);
        EXPECT_EQ(caps->supportsInstancing, c.instancing);
        EXPECT_EQ(caps->nonPowerOfTwoTextures, c.npot);
        EXPECT_EQ(caps->nonPowerOfTwoRenderTextures, c.npot);
        EXPECT_EQ(caps->supportsComputeShaders, c.compute);
        EXPECT_EQ(caps->supportsCubeArrayTextures, c.cubeArrays);
        EXPECT_EQ(caps->usesReversedDepth, c.reversedDepth);
        // The version text holds more than the level, so the check looks for the bracketed part
        // and leaves the rest free.
        EXPECT_NE(std::string(caps->apiVersionText.c_str()).find(c.version), std::string::npos);
        EXPECT_EQ(caps->maxRenderTextureSize, caps->maxTextureSize);
        EXPECT_LE(caps->maxRenderTargets, 8);
        // 0x8e is bits 1, 2, 3 and 7. The mask sits outside the table because it must not change
        // with the level.
        EXPECT_EQ(caps->requiredVertexChannels, 0x8eu);
    }
}

TEST_F(D3D11CapsTest, AnUnknownLevelReadsAsTheFirst)
{
    // The device reports a level that the index look-up does not know. The index falls back to 0
    // and brings the 9.x limits with it, but the version text is built from the reported value
    // itself, so 0xc000 still reads as 12.0.
    FakeD3D11GetScript().reportedLevel = 0xc000;
    const auto caps = Fill();
    EXPECT_EQ(caps->direct3D11.featureLevelIndex, 0);
    EXPECT_TRUE(caps->featureLevel9Limits);
    EXPECT_NE(std::string(caps->apiVersionText.c_str()).find("[level 12.0]"), std::string::npos);
}

TEST_F(D3D11CapsTest, VideoMemoryFollowsTheAdaptersThreeFigures)
{
    constexpr SIZE_T MiB = SIZE_T(1) << 20;
    // In the first row 256 MiB of dedicated memory gains half of the 2048 shared, giving 1280,
    // while 1024 dedicated counts alone. With no dedicated video memory the 512 of dedicated
    // system memory is taken without the shared part, and shared memory counts in full when both
    // others are zero. The last two rows fall to the minimum, so the result is never zero there.
    const struct
    {
        SIZE_T dedicatedVideo;
        SIZE_T dedicatedSystem;
        SIZE_T shared;
        float expected;
    } cases[] = {
        {256 * MiB, 0, 2048 * MiB, 1280.0f},
        {1024 * MiB, 0, 2048 * MiB, 1024.0f},
        {0, 512 * MiB, 2048 * MiB, 512.0f},
        {0, 0, 3072 * MiB, 3072.0f},
        {0, 0, 16 * MiB, kD3D11MinimumVideoMemoryMB},
        {0, 0, 0, kD3D11MinimumVideoMemoryMB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputeD3D11VideoMemoryMB(c.dedicatedVideo, c.dedicatedSystem, c.shared), c.expected)
            << c.dedicatedVideo / MiB << " " << c.dedicatedSystem / MiB << " " << c.shared / MiB;

    // The first row again, this time through the adapter's description and a whole fill, which
    // shows that the figures reach the computation in the right places.
    FakeD3D11GetScript().adapters[0].dedicatedVideoMemory = 256 * MiB;
    FakeD3D11GetScript().adapters[0].sharedSystemMemory = 2048 * MiB;
    EXPECT_EQ(Fill()->videoMemoryMB, 1280.0f);
}

TEST_F(D3D11CapsTest, FormatSupportComesFromTheTexture2DBitAndTheMinimumLevels)
{
    FakeD3D11GetScript().maxLevel = D3D_FEATURE_LEVEL_9_3;
    SetArguments({"-force-feature-level-9-3"});
    // BC7 samples in another way only, RGBA half samples, R16 fails its query.
    FakeD3D11GetScript().formatSupport[DXGI_FORMAT_BC7_UNORM] = 0x10;
    // 0x21 contains the Texture2D bit, 0x20, and the 0x10 given to BC7 does not. That one bit
    // decides the two opposite results below.
    FakeD3D11GetScript().formatSupport[DXGI_FORMAT_R16G16B16A16_FLOAT] = 0x21;
    FakeD3D11GetScript().formatSupport[DXGI_FORMAT_R16_UNORM] = 0;
    const auto caps = Fill();
    EXPECT_FALSE(caps->textureFormatSupported[kTexFormatBC7]);
    EXPECT_TRUE(caps->textureFormatSupported[kTexFormatR16G16B16A16F]);
    // Below level 10.0 alpha textures go up as RGBA, so the A8 answer is not asked.
    EXPECT_TRUE(caps->textureFormatSupported[kTexFormatA8]);
    // An empty answer for R16 does not switch the format off at this level, unlike BC7 above.
    EXPECT_TRUE(caps->textureFormatSupported[kTexFormatR16]);
    EXPECT_TRUE(caps->textureFormatSupported[kTexFormatBC1]);
    for (RenderTextureFormat f = 0; f < kRenderTextureFormatCount; ++f)
    {
        if (f != kRTFormatDefault && f != kRTFormatDefaultHDR)
        {
            // The 2 is the index of level 9.3, so a format is expected exactly when its minimum
            // level index is 0, 1 or 2. The two default formats are left out of this rule.
            EXPECT_EQ(caps->renderTextureFormatSupported[f], 2 >= kD3DRenderTextureMinimumLevels[f]) << f;
        }
    }
    // 7 and 9 keep the record's earlier values.
    const GraphicsCaps fresh;
    EXPECT_EQ(caps->renderTextureFormatSupported[7], fresh.renderTextureFormatSupported[7]);
    EXPECT_EQ(caps->renderTextureFormatSupported[9], fresh.renderTextureFormatSupported[9]);
    // Both flags are compared with the table entries, not with fixed values, so they must agree
    // with the table whatever the minimum levels are.
    EXPECT_EQ(caps->nativeDepthRenderTexture, caps->renderTextureFormatSupported[kRTFormatDepth]);
    EXPECT_EQ(caps->nativeShadowMapRenderTexture, caps->renderTextureFormatSupported[kRTFormatShadowMap]);
}

TEST_F(D3D11CapsTest, SampleMasksSetABitOnlyForANonZeroQualityCount)
{
    const DXGI_FORMAT rgba = GetD3D11RenderTextureFormat(0, false);
    const DXGI_FORMAT rgbaSrgb = GetD3D11RenderTextureFormat(0, true);
    // The script is keyed by format and sample count. The linear format loses 8 samples and the
    // sRGB one loses 2, so a mix-up of the two masks would show.
    FakeD3D11GetScript().qualityLevels[{rgba, 8}] = 0;
    FakeD3D11GetScript().qualityLevels[{rgbaSrgb, 2}] = 0;
    // The 16-bit depth texture of level 11.1.
    FakeD3D11GetScript().qualityQueryFails.insert(DXGI_FORMAT_R16_TYPELESS);
    const auto caps = Fill();
    // The bit number is the sample count itself: 2, 4 and 8 samples give 0x4, 0x10 and 0x100.
    // Without 8 the mask is 0x14, and without 2 the alternate mask is 0x110.
    EXPECT_EQ(caps->renderTextureSampleCounts[0], (1u << 2) | (1u << 4));
    EXPECT_EQ(caps->renderTextureSampleCountsAlt[0], (1u << 4) | (1u << 8));
    EXPECT_EQ(caps->renderTextureSampleCounts[11], (1u << 2) | (1u << 4) | (1u << 8));
    // Entry 0 is expected with all bits set, not as a mask of counts. Entry 1 belongs to the
    // format whose query fails, and a failure must read as no sample count at all.
    EXPECT_EQ(caps->depthSampleCounts[0], ~0u);
    EXPECT_EQ(caps->depthSampleCounts[1], 0u);
    EXPECT_EQ(caps->depthSampleCounts[2], (1u << 2) | (1u << 4) | (1u << 8));
}

TEST_F(D3D11CapsTest, TimerQueriesTiersLogicOpsAndStereoFollowTheirQueries)
{
    // Timers need both timestamp queries, so losing either one turns them off. Tier 3 is reported
    // as 2, the highest value the record uses here. Logic operations follow the newer device
    // interface, and stereo needs both the newer factory and the system's stereo setting: the
    // third row lacks the first, the fourth lacks the second.
    const struct
    {
        std::set<D3D11_QUERY> failing;
        UINT tier;
        bool device1;
        bool factory2;
        bool stereo;
        bool timers;
        int sparse;
        bool logicOp;
        bool hasStereo;
    } cases[] = {
        {{}, 0, true, true, true, true, 0, true, true},
        {{D3D11_QUERY_TIMESTAMP_DISJOINT}, 1, true, true, false, false, 1, true, false},
        {{D3D11_QUERY_TIMESTAMP}, 3, false, false, true, false, 2, false, false},
        {{}, 2, false, true, false, true, 2, false, false},
    };
    for (const auto& c : cases)
    {
        FakeD3D11Reset();
        FakeD3D11Script& script = FakeD3D11GetScript();
        script.failingQueries = c.failing;
        script.tiledResourcesTier = c.tier;
        script.hasDevice1 = c.device1;
        script.hasFactory2 = c.factory2;
        script.windowedStereo = c.stereo;
        const auto caps = Fill();
        SCOPED_TRACE(c.tier);
        EXPECT_EQ(caps->supportsTimerQueries, c.timers);
        EXPECT_EQ(caps->sparseTextureTier, c.sparse);
        EXPECT_EQ(caps->supportsLogicBlendOps, c.logicOp);
        EXPECT_EQ(caps->supportsWindowedStereo, c.hasStereo);
        // Both queries were released again.
        EXPECT_EQ(LiveObjects(), std::vector<std::string>{});
    }
}

TEST_F(D3D11CapsTest, TheAdapterNamesTheRendererAndTheVendor)
{
    FakeD3D11GetScript().adapters[0].description = u"Fake GPU \u00e9";
    FakeD3D11GetScript().adapters[0].vendorId = 0x10de;
    FakeD3D11GetScript().adapters[0].deviceId = 0x2204;
    auto caps = Fill();
    // The description is UTF-16 and the record holds UTF-8, so the single unit 00e9 becomes the
    // two bytes c3 a9.
    EXPECT_STREQ(caps->rendererName.c_str(), "Fake GPU \xc3\xa9");
    EXPECT_STREQ(caps->vendorName.c_str(), "NVIDIA");
    EXPECT_EQ(caps->deviceId, 0x2204);
    EXPECT_TRUE(caps->driverVersionText.empty());

    FakeD3D11Reset();
    FakeD3D11GetScript().adapters[0].vendorId = 0xabcd;
    caps = Fill();
    // An unknown vendor still gets a name, one that carries its id in hexadecimal digits.
    EXPECT_NE(std::string(caps->vendorName.c_str()).find("abcd"), std::string::npos);
}

TEST_F(D3D11CapsTest, TheDriverVersionIsLoggedExceptForTheSoftwareRasterizer)
{
    TempDir root;
    std::filesystem::create_directories(root.Path() / "sys/class/drm/card0/device/driver/module");
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before the look-up reads it. The newline written here must not appear in the result.
    std::ofstream(root.Path() / "sys/class/drm/card0/device/driver/module/version") << "7.4.1\n";
    SetHardwareDescriptionRoot(root.Path().string().c_str());
    String text;
    EXPECT_TRUE(GetDisplayDriverVersion(0, text));
    EXPECT_STREQ(text.c_str(), "7.4.1");
    // The text still holds the version from the call before. A failed look-up has to clear it, not
    // just return false.
    EXPECT_FALSE(GetDisplayDriverVersion(1, text));
    EXPECT_TRUE(text.empty());

    const auto driverLines = [] {
        int count = 0;
        for (const std::string& line : PrintCapture::Lines())
            count += line.find("7.4.1") != std::string::npos;
        return count;
    };
    {
        PrintCapture print;
        Fill();
        EXPECT_EQ(driverLines(), 1);
    }
    {
        FakeD3D11Reset();
        // This pair of ids marks the software rasterizer. The version file is still in place, so a
        // count of zero comes from the adapter and not from a failed look-up.
        FakeD3D11GetScript().adapters[0].vendorId = 0x1414;
        FakeD3D11GetScript().adapters[0].deviceId = 0x8c;
        PrintCapture print;
        Fill();
        EXPECT_EQ(driverLines(), 0);
    }
    // The root is process-wide and names a temporary directory, so it is put back before that
    // directory goes. The checks above are EXPECT ones, which do not leave the test early, so a
    // failed check does not skip this line.
    SetHardwareDescriptionRoot(nullptr);
}

} // namespace
