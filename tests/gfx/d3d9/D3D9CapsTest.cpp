/*
 * Checks how the capabilities of a Direct3D 9 device are worked out from what the runtime reports,
 * and how the device type is offered and created. A link under the real library's name leads the
 * loader to a fake runtime whose answers each test scripts. Fill() applies a script, starts the
 * runtime afresh and computes the capabilities, which the test then compares. The driver quirks
 * are tested without a runtime, by calling their function on capabilities set by hand.
 */
#include "FakeD3D9Runtime.h"

#include "core/memory/Allocation.h"

#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9Caps.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceTypes.h"
#include "images/TextureFormat.h"
#include "platform/d3d/D3DRuntimeLibraries.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace
{

class D3D9CapsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeD3D9Reset();
        // The fake library sits in a temporary folder under the name the loader looks for, so the
        // product code loads it by its normal path.
        std::filesystem::create_symlink(GANNET_FAKE_D3D9_PATH, m_Folder.Path() / GetD3D9LibraryName());
        SetD3DRuntimeFolder(m_Folder.Path().string().c_str());
    }
    void TearDown() override
    {
        // The runtime is shut down before its libraries are forgotten, as its objects live in the
        // loaded library.
        ShutdownD3D9();
        ForgetD3DRuntimeLibraries();
        SetD3DRuntimeFolder(String());
    }

    // The caps of a device scripted by the change, made as the creation entry
    // makes them.
    void Fill(GraphicsCaps& caps, const std::function<void(FakeD3D9Script&)>& change,
              D3DDEVTYPE type = D3DDEVTYPE_HAL)
    {
        // Clears the last script first, so that the cases of a loop do not inherit each other's
        // changes.
        FakeD3D9Reset();
        change(FakeD3D9GetScript());
        // Closes a runtime left from an earlier call, so that the initialization below meets the
        // new script.
        ShutdownD3D9();
        // A failed assertion leaves only this helper: the calling test goes on with capabilities
        // that were never filled.
        ASSERT_TRUE(InitializeD3D9(type));
        FillD3D9Caps(caps);
    }

    TempDir m_Folder;
};

TEST_F(D3D9CapsTest, LimitsFromTheDeviceCaps)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeD3D9Script&)> change;
        std::function<void(const GraphicsCaps&)> check;
    };
    // For the intervals, bit 0 stands for one and bit 1 for two. 0x3 gives a maximum of 2, but 0x2
    // alone gives 0, because two counts only when one is there as well. The last two cases show
    // that the conditional flag still allows render textures of other sizes on a device marked
    // power-of-two.
    const Case cases[] = {
        {"interval one and immediate", [](FakeD3D9Script& s) { s.caps.presentationIntervals = 0x80000001u; },
         [](const GraphicsCaps& c) { EXPECT_EQ(c.maxSwapInterval, 1); }},
        {"intervals one and two", [](FakeD3D9Script& s) { s.caps.presentationIntervals = 0x3; },
         [](const GraphicsCaps& c) { EXPECT_EQ(c.maxSwapInterval, 2); }},
        {"interval two alone", [](FakeD3D9Script& s) { s.caps.presentationIntervals = 0x2; },
         [](const GraphicsCaps& c) { EXPECT_EQ(c.maxSwapInterval, 0); }},
        {"texture sizes",
         [](FakeD3D9Script& s) {
             // The limits are single numbers for both sides, so the smaller of width and height
             // counts: 2048.
             s.caps.maxTextureWidth = 4096;
             s.caps.maxTextureHeight = 2048;
         },
         [](const GraphicsCaps& c) {
             EXPECT_EQ(c.maxTextureSize, 2048);
             EXPECT_EQ(c.maxCubemapSize, 2048);
             EXPECT_EQ(c.maxRenderTextureSize, 2048);
         }},
        {"many targets with blending",
         [](FakeD3D9Script& s) {
             // 12 targets are cut to 8. This takes the blending flag as well: a later case reports
             // 4 targets without it and gets 1.
             s.caps.simultaneousRenderTargets = 12;
             s.caps.primitiveMiscCaps = D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
         },
         [](const GraphicsCaps& c) { EXPECT_EQ(c.maxRenderTargets, 8); }},
        {"no targets reported",
         [](FakeD3D9Script& s) {
             // A report of 0 is raised to 1, since there is always the one target.
             s.caps.simultaneousRenderTargets = 0;
             s.caps.primitiveMiscCaps = D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
         },
         [](const GraphicsCaps& c) { EXPECT_EQ(c.maxRenderTargets, 1); }},
        {"targets without post-shader blending", [](FakeD3D9Script& s) { s.caps.simultaneousRenderTargets = 4; },
         [](const GraphicsCaps& c) { EXPECT_EQ(c.maxRenderTargets, 1); }},
        {"anisotropy and shader level 2",
         [](FakeD3D9Script& s) {
             s.caps.rasterCaps = D3DPRASTERCAPS_ANISOTROPY;
             s.caps.maxAnisotropy = 16;
             // The version holds the major number in its second-lowest byte and the minor in the
             // lowest, so 0xffff0200 is 2.0 and becomes level 20.
             s.caps.pixelShaderVersion = 0xffff0200;
             s.caps.maxSimultaneousTextures = 16;
         },
         [](const GraphicsCaps& c) {
             EXPECT_EQ(c.maxAnisotropy, 16);
             EXPECT_EQ(c.shaderLevel, 20);
             // The fixed-function stages stop at 8; programs sample 16 units.
             EXPECT_EQ(c.maxSimultaneousTextures, 8);
             EXPECT_EQ(c.maxTextureUnits, 16);
         }},
        {"power-of-two textures only", [](FakeD3D9Script& s) { s.caps.textureCaps = D3DPTEXTURECAPS_POW2; },
         [](const GraphicsCaps& c) { EXPECT_EQ(c.nonPowerOfTwoTextures, 0); }},
        {"conditional non-power-of-two",
         [](FakeD3D9Script& s) { s.caps.textureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL; },
         [](const GraphicsCaps& c) { EXPECT_EQ(c.nonPowerOfTwoRenderTextures, 1); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new object for each case, so no value can carry over from the one before.
        GraphicsCaps caps;
        Fill(caps, c.change);
        c.check(caps);
    }
}

TEST_F(D3D9CapsTest, RenderTextureFormatsAreThoseWhoseTargetTexturesAreAccepted)
{
    GraphicsCaps caps;
    Fill(caps, [](FakeD3D9Script& s) {
        // Render-target textures of every format but A16B16G16R16F; D16
        // depth textures.
        s.deviceFormat = [](D3DFORMAT, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
            // Colour formats are asked about as render-target textures. Refusing just the
            // half-float one must clear its own entry and leave the other colour formats alone.
            if (usage == D3DUSAGE_RENDERTARGET && type == D3DRTYPE_TEXTURE)
                return format != D3DFMT_A16B16G16R16F;
            // Every other query is refused except depth-stencil use of D16, which is what the
            // shadow map entry needs.
            return usage == D3DUSAGE_DEPTHSTENCIL && format == D3DFMT_D16;
        };
    });
    // 0 A8R8G8B8, 1 depth (its float colour format), 2 half-float, 3 shadow
    // maps (D16), 7 always; 9 is not asked about; 17 has no Direct3D 9
    // format.
    const bool expected[kRenderTextureFormatCount] = {true, true, false, true,  true, true,  true, true,
                                                      true, false, true, true, true, true, true, true,
                                                      true, false, false, false, true, false, true};
    for (int f = 0; f < kRenderTextureFormatCount; ++f)
    {
        // This entry is not compared, so its value in the table above has no effect.
        if (f == kRTFormatDefaultHDR)
            continue;
        EXPECT_EQ(caps.renderTextureFormatSupported[f], expected[f]) << f;
    }
}

// sRGB rendering needs sRGB reads of each of the colour formats it samples
// from, not of A8R8G8B8 alone, and sRGB writes of A8R8G8B8.
TEST_F(D3D9CapsTest, SrgbRenderingNeedsSrgbReadsOfEveryColourFormat)
{
    struct Case
    {
        const char* name;
        bool everyRead;
        bool write;
        bool expected;
    };
    const Case cases[] = {
        {"reads and writes of every format", true, true, true},
        {"reads of A8R8G8B8 only", false, true, false},
        {"no sRGB writes", true, false, false},
    };
    for (const Case& c : cases)
    {
        GraphicsCaps caps;
        Fill(caps, [&c](FakeD3D9Script& s) {
            // The case is captured by value because the callback is stored in the fake's script,
            // which outlives the loop and this test.
            s.deviceFormat = [c](D3DFORMAT, DWORD usage, D3DRESOURCETYPE, D3DFORMAT format) {
                // In the second case only A8R8G8B8 can be read as sRGB. Support must then be
                // denied, though a check of that one format would pass.
                if (usage == D3DUSAGE_QUERY_SRGBREAD)
                    return c.everyRead || format == D3DFMT_A8R8G8B8;
                if (usage == D3DUSAGE_QUERY_SRGBWRITE)
                    return c.write && format == D3DFMT_A8R8G8B8;
                // All other queries succeed, which leaves the sRGB answers as the only thing that
                // can change the result.
                return true;
            };
        });
        EXPECT_EQ(caps.supportsSRGBRendering, c.expected) << c.name;
    }
}

TEST_F(D3D9CapsTest, IdentityFixedValuesAndFormatFlags)
{
    GraphicsCaps caps;
    Fill(caps, [](FakeD3D9Script& s) {
        // Only INTZ depth textures and RESZ surfaces.
        s.deviceFormat = [](D3DFORMAT, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
            // Depth-stencil surfaces of any format are accepted, but INTZ is the only depth
            // texture, so depth render textures are supported below and shadow map textures are
            // not.
            return (usage == D3DUSAGE_DEPTHSTENCIL && (type == D3DRTYPE_SURFACE || format == kD3D9FormatINTZ)) ||
                   (format == kD3D9FormatRESZ && type == D3DRTYPE_SURFACE);
        };
    });
    EXPECT_EQ(caps.rendererName, String("Fake Direct3D 9 Adapter"));
    EXPECT_EQ(caps.vendorName, String("Intel"));
    EXPECT_EQ(caps.driverVersionText, String("fake9.dll 8.15.11.1"));
    // The text is the fixed API name followed by the same driver text as above in brackets.
    EXPECT_EQ(caps.apiVersionText, String("Direct3D 9.0c [fake9.dll 8.15.11.1]"));
    // 0x8086 is Intel's PCI vendor number, in line with the vendor name above.
    EXPECT_EQ(caps.vendorId, 0x8086);
    EXPECT_EQ(caps.requiredVertexChannels, 0x86u);
    EXPECT_TRUE(caps.vertexColorsBlueFirst);
    EXPECT_FALSE(caps.supportsInstancing);
    EXPECT_TRUE(caps.supportsMultisampling);
    EXPECT_TRUE(caps.nativeDepthSampling);
    EXPECT_FALSE(caps.supportsGPUSkinning);
    EXPECT_EQ(caps.scriptExposedLimit, 5);
    EXPECT_TRUE(D3D9Flag(caps, kD3D9HasINTZ));
    EXPECT_TRUE(caps.supportsReadableDepth);
    // This flag is the opposite of readable depth: it is set when INTZ is missing, as the
    // reference device test shows.
    EXPECT_FALSE(caps.cameraFlagA);
    EXPECT_FALSE(D3D9Flag(caps, kD3D9HasDF16));
    EXPECT_TRUE(caps.nativeDepthRenderTexture);
    EXPECT_FALSE(caps.nativeShadowMapRenderTexture);
    EXPECT_TRUE(D3D9Flag(caps, kD3D9HasRESZ));
    // RESZ resolves only on the vendor that has it.
    EXPECT_FALSE(D3D9Flag(caps, kD3D9UseRESZResolve));
    EXPECT_FALSE(D3D9Flag(caps, kD3D9HasAlphaToCoverageA2M));
    EXPECT_GE(caps.videoMemoryMB, kMinimumVideoMemoryMB);
}

// What Direct3D 9 cannot do is reported missing, so that no caller asks the
// device for it: compute programs and buffers, random-write targets, texture
// and cube-map arrays, indirect draws and GPU skinning.
TEST_F(D3D9CapsTest, TheFeaturesDirect3D9LacksAreReportedMissing)
{
    GraphicsCaps caps;
    // The features are switched on first, so the checks prove that filling the capabilities clears
    // them and does not merely leave defaults in place.
    caps.supportsComputeShaders = caps.supports2DArrayTextures = caps.supportsCubeArrayTextures = true;
    caps.supportsIndirectDraws = caps.supportsGPUSkinning = true;
    caps.maxRandomWriteTargets = 8;
    Fill(caps, [](FakeD3D9Script&) {});
    EXPECT_FALSE(caps.supportsComputeShaders);
    EXPECT_EQ(caps.maxRandomWriteTargets, 0);
    EXPECT_FALSE(caps.supports2DArrayTextures);
    EXPECT_FALSE(caps.supportsCubeArrayTextures);
    EXPECT_FALSE(caps.supportsIndirectDraws);
    EXPECT_FALSE(caps.supportsGPUSkinning);
}

TEST_F(D3D9CapsTest, ReferenceDeviceReports128MegabytesAndFixedName)
{
    GraphicsCaps caps;
    Fill(caps, [](FakeD3D9Script&) {}, D3DDEVTYPE_REF);
    // The reference device gets a fixed 128 MB in place of a measured amount.
    EXPECT_EQ(caps.videoMemoryMB, 128.0f);
    EXPECT_NE(caps.rendererName, String("Fake Direct3D 9 Adapter"));
    // Without INTZ the opposite flag is set.
    GraphicsCaps without;
    Fill(without, [](FakeD3D9Script& s) {
        // Everything but INTZ is accepted, so the two checks below turn on that format alone.
        s.deviceFormat = [](D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT format) { return format != kD3D9FormatINTZ; };
    });
    EXPECT_TRUE(without.cameraFlagA);
    EXPECT_FALSE(without.supportsReadableDepth);
}

TEST(D3D9DriverQuirksTest, VendorAndDriverTable)
{
    // The inputs are the vendor, the shader version, the two halves of the driver version and
    // whether RESZ exists. The last four fields are the results expected from them.
    struct Case
    {
        const char* name;
        uint32_t vendor;
        uint32_t pixelShader;
        uint32_t high, low;
        bool resz;
        bool depthKept;
        bool noFullScreenMultisample;
        bool reszResolve;
    };
    // Each half packs two 16-bit numbers: 0x0006000E is 6.14 and 0x000A23BB is 10.9147. The high
    // half decides first, so 6.13 counts as older even with the largest low half.
    const Case cases[] = {
        {"NVIDIA SM2, driver 6.14.10.9147", 0x10de, 0xffff0200, 0x0006000E, 0x000A23BB, false, false, true, false},
        {"NVIDIA SM2, driver 6.14.10.9148", 0x10de, 0xffff0200, 0x0006000E, 0x000A23BC, false, false, false, false},
        {"NVIDIA SM2, older major", 0x10de, 0xffff0200, 0x0006000D, 0xffffffff, false, false, true, false},
        {"NVIDIA SM3", 0x10de, 0xffff0300, 0x0006000E, 0x000A0000, false, true, false, false},
        {"ATI with RESZ", 0x1002, 0xffff0200, 0, 0, true, true, false, true},
        {"ATI without RESZ", 0x1002, 0xffff0300, 0, 0, false, true, false, false},
        {"Intel with RESZ", 0x8086, 0xffff0300, 0, 0, true, true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GraphicsCaps caps;
        caps.direct3D9.deviceCaps.pixelShaderVersion = c.pixelShader;
        // These start as true, so a false afterwards can only come from the quirks.
        caps.nativeDepthRenderTexture = caps.nativeShadowMapRenderTexture = caps.supportsShadowSampling = true;
        caps.nativeDepthSampling = true;
        caps.renderTextureFormatSupported[1] = caps.renderTextureFormatSupported[3] = true;
        caps.videoMemoryMB = 512;
        D3D9Flag(caps, kD3D9HasRESZ) = c.resz;
        // Also starts as true and survives only for vendor 0x1002 with RESZ; having RESZ is not
        // enough on Intel.
        D3D9Flag(caps, kD3D9UseRESZResolve) = true;
        ApplyD3D9DriverQuirks(caps, c.vendor, c.high, c.low);
        // Depth is lost on NVIDIA with shader model 2, whatever the driver version. ATI with the
        // same shader model keeps it, so the vendor counts too.
        EXPECT_EQ(caps.nativeDepthRenderTexture, c.depthKept);
        EXPECT_EQ(caps.nativeShadowMapRenderTexture, c.depthKept);
        EXPECT_EQ(caps.supportsShadowSampling, c.depthKept);
        EXPECT_EQ(caps.nativeDepthSampling, c.depthKept);
        EXPECT_EQ(caps.renderTextureFormatSupported[1], c.depthKept);
        // Entry 3 must stay set in every case, even where entry 1 is cleared together with the
        // depth features.
        EXPECT_TRUE(caps.renderTextureFormatSupported[3]);
        // This one also needs a driver older than 6.14.10.9148: build 9147 sets the flag and 9148
        // does not.
        EXPECT_EQ(D3D9Flag(caps, kD3D9NoMultisampleInFullScreen), c.noFullScreenMultisample);
        EXPECT_EQ(D3D9Flag(caps, kD3D9UseRESZResolve), c.reszResolve);
        EXPECT_EQ(caps.videoMemoryMB, 512.0f);
    }
    GraphicsCaps small;
    small.videoMemoryMB = 8;
    // The minimum applies whatever the vendor's quirks: 8 MB is raised to it, while the 512 MB in
    // the cases above stayed as they were.
    ApplyD3D9DriverQuirks(small, 0x8086, 0, 0);
    EXPECT_EQ(small.videoMemoryMB, kMinimumVideoMemoryMB);
}

TEST_F(D3D9CapsTest, TypeOneIsOfferedMakesItsDeviceAndFallsBackWhenItCannot)
{
    InstallD3D9DeviceCreators();
    GraphicsDeviceCreators& creators = GetGraphicsDeviceCreators();
    ASSERT_NE(creators.backends[kDeviceTypeDirect3D9], nullptr);
    String why;
    EXPECT_TRUE(creators.canStart[kDeviceTypeDirect3D9](kDeviceTypeDirect3D9, why));
    GraphicsDevice* device = creators.backends[kDeviceTypeDirect3D9](kDeviceTypeDirect3D9, 0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceType(), kDeviceTypeDirect3D9);
    EXPECT_NE(GetD3D9Device(), nullptr);
    // The object lies in tagged memory, so the destructor is called by hand and the memory is then
    // given back under the same category; a plain delete would not match that allocation.
    device->~GraphicsDevice();
    FreeTagged(device, kGraphicsDeviceCategory);
    // Destroying the device must drop every runtime object and also unload the library, as the
    // next check shows.
    EXPECT_EQ(FakeD3D9ObjectRefs(), 0);
    EXPECT_EQ(GetLoadedD3D9RuntimeLibrary(), nullptr);

    // A device the runtime refuses leaves nothing behind.
    FakeD3D9GetScript().createDeviceResult = D3DERR_NOTAVAILABLE;
    EXPECT_EQ(creators.backends[kDeviceTypeDirect3D9](kDeviceTypeDirect3D9, 0), nullptr);
    EXPECT_EQ(FakeD3D9ObjectRefs(), 0);
    EXPECT_EQ(GetLoadedD3D9RuntimeLibrary(), nullptr);

    // The folder does not exist, so the library cannot be found. The question whether the type can
    // start must then say no and give the reason, and direct creation returns null.
    SetD3DRuntimeFolder(String((m_Folder.Path() / "missing").string().c_str()));
    EXPECT_FALSE(creators.canStart[kDeviceTypeDirect3D9](kDeviceTypeDirect3D9, why));
    EXPECT_NE(why.find("Direct3D 9 is not available"), String::npos);
    EXPECT_EQ(CreateD3D9GraphicsDevice(), nullptr);
}

} // namespace
