/*
 * Takes RenderTexture through its life on a recording device: setters, waking after load,
 * creation, release and recreation after a device event. The device keeps lists of the sizes it
 * was asked about and the surfaces made and destroyed, and has switches that make it refuse a size
 * or fail a surface. Capabilities are changed through Caps(), and creation reads them when it
 * runs, so tests set them first. Table-driven tests call ResetState before each row, since the
 * device and capabilities are shared. Errors and warnings are checked through LogCapture.
 */
#include "RecordingSurfaceDevice.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using RenderTextureTest = RenderTextureFixture;

// True when a single record has both the mode and the text. It searches the whole log because a
// failing creation may write more than one record; an empty log gives false.
bool Logged(uint32_t mode, const std::string& part)
{
    for (const LogCapture::Record& record : LogCapture::Records())
        if (record.mode == mode && record.message.find(part) != std::string::npos)
            return true;
    return false;
}

TEST_F(RenderTextureTest, ANewTextureHasTheDefaults)
{
    RenderTexture texture(MemoryCategory::Default);
    EXPECT_EQ(texture.GetWidth(), 256);
    EXPECT_EQ(texture.GetHeight(), 256);
    EXPECT_EQ(texture.GetAntiAliasing(), 1);
    EXPECT_EQ(texture.GetColorFormat(), 0);
    EXPECT_EQ(texture.GetDepthFormat(), 2);
    EXPECT_EQ(texture.GetDimension(), 2);
    EXPECT_FALSE(texture.IsCreated());
    EXPECT_EQ(texture.GetSamplerSettings().wrapMode, 1);
    EXPECT_TRUE(texture.GetFlipProjection());
    EXPECT_TRUE(texture.GetAutoGenerateMips());
    // Both ids exist before creation. The second is for the depth surface when depth can be
    // sampled beside the colour.
    EXPECT_GT(texture.GetDepthTextureId(), 0);
    EXPECT_NE(texture.GetDepthTextureId(), texture.GetTextureId());
}

TEST_F(RenderTextureTest, SettersRefuseWhileCreatedExceptTheirShortCuts)
{
    RenderTexture texture(MemoryCategory::Default);
    texture.SetWidth(64);
    ASSERT_TRUE(texture.Create());

    LogCapture log;
    // Same value: these return before the creation check.
    EXPECT_TRUE(texture.SetAntiAliasing(1));
    EXPECT_TRUE(texture.SetDepthFormat(2));
    EXPECT_TRUE(texture.SetDimension(2));
    EXPECT_TRUE(texture.SetVolumeDepth(1));
    EXPECT_TRUE(texture.SetAutoGenerateMips(true));
    EXPECT_TRUE(texture.SetSRGB(false));
    EXPECT_TRUE(texture.SetExtraSurfaceFlag(0));
    EXPECT_TRUE(texture.SetUseCameraViewport(false));
    EXPECT_TRUE(texture.SetDepthSurfaceFlag(false));
    EXPECT_TRUE(LogCapture::Records().empty());

    // No short cut: the same width, format or mip flag logs on a created texture.
    EXPECT_FALSE(texture.SetWidth(64));
    EXPECT_FALSE(texture.SetHeight(128));
    EXPECT_FALSE(texture.SetColorFormat(0));
    EXPECT_FALSE(texture.SetUseMipMap(false));
    // These two setters have a short cut, but 2 and 3 differ from the current 1 and 2, so the call
    // goes on to the creation check.
    EXPECT_FALSE(texture.SetAntiAliasing(2));
    EXPECT_FALSE(texture.SetDimension(3));
    ASSERT_EQ(LogCapture::Records().size(), 6u);
    for (const LogCapture::Record& record : LogCapture::Records())
    {
        EXPECT_EQ(record.mode, 1u);
        EXPECT_EQ(record.context, &texture) << record.message;
    }
    // A refused setter leaves its field alone: the height is still 256, not the 128 asked for.
    EXPECT_EQ(texture.GetWidth(), 64);
    EXPECT_EQ(texture.GetHeight(), 256);
    EXPECT_EQ(texture.GetAntiAliasing(), 1);
}

TEST_F(RenderTextureTest, SettersFilterAndRefuseValues)
{
    RenderTexture texture(MemoryCategory::Default);
    LogCapture log;

    // Moves the format off 0 first, so that the 0 found after setting 7 is known to come from the
    // device's default.
    EXPECT_TRUE(texture.SetColorFormat(5));
    EXPECT_TRUE(texture.SetColorFormat(7));
    EXPECT_EQ(texture.GetColorFormat(), device.GetDefaultRenderTextureFormat()) << "7 stands for the default";
    EXPECT_FALSE(texture.SetColorFormat(23));
    EXPECT_EQ(texture.GetColorFormat(), 0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].context, nullptr) << "format errors carry no context";

    EXPECT_FALSE(texture.SetAntiAliasing(3));
    EXPECT_EQ(texture.GetAntiAliasing(), 1);
    EXPECT_EQ(LogCapture::Records().back().context, &texture);
    EXPECT_FALSE(texture.SetDepthFormat(3));
    EXPECT_EQ(LogCapture::Records().back().context, nullptr);
    EXPECT_FALSE(texture.SetDimension(7));
    EXPECT_NE(LogCapture::Records().back().message.find('7'), std::string::npos);
    EXPECT_EQ(texture.GetDimension(), 2);

    // sRGB only in linear colour space, and not for the default high-range format.
    EXPECT_TRUE(texture.SetSRGB(true));
    EXPECT_FALSE(texture.GetSRGB());
    settings.colorSpace = 1;
    EXPECT_TRUE(texture.SetSRGB(true));
    EXPECT_TRUE(texture.GetSRGB());
    RenderTexture hdr(MemoryCategory::Default);
    // Linear space is already on here, so the format alone keeps the flag off.
    hdr.SetColorFormat(device.GetDefaultHDRRenderTextureFormat());
    hdr.SetSRGB(true);
    EXPECT_FALSE(hdr.GetSRGB());

    // Mip maps only where the device renders them.
    EXPECT_TRUE(texture.SetUseMipMap(true));
    EXPECT_TRUE(texture.GetUseMipMap());
    // The 256 side gives nine levels: 256, 128, 64, 32, 16, 8, 4, 2, 1.
    EXPECT_EQ(texture.GetMipLevelCount(), 9);
    // With this limit set, a volume texture's request for mip maps is dropped without a refusal.
    Caps().featureLevel9Limits = true;
    RenderTexture volume(MemoryCategory::Default);
    volume.SetDimension(3);
    volume.SetUseMipMap(true);
    EXPECT_FALSE(volume.GetUseMipMap());
    Caps().supportsRenderTextureMipMaps = false;
    // The capability is looked at when the setter runs, so the flag already on goes away only with
    // this new call, and the level count drops from 9 to 1.
    texture.SetUseMipMap(true);
    EXPECT_FALSE(texture.GetUseMipMap());
    EXPECT_EQ(texture.GetMipLevelCount(), 1);
}

TEST_F(RenderTextureTest, AnisotropyAndDepthSamplingFollowTheFormat)
{
    RenderTexture depth(MemoryCategory::Default), viewport(MemoryCategory::Default);
    // Set before the format, because it is the change to depth format 1 that must bring the level
    // down to 0.
    depth.GetSamplerSettings().anisoLevel = 4;
    depth.SetColorFormat(1);
    EXPECT_EQ(depth.GetSamplerSettings().anisoLevel, 0);
    viewport.GetSamplerSettings().anisoLevel = 4;
    viewport.SetUseCameraViewport(true);
    viewport.SetColorFormat(0);
    EXPECT_EQ(viewport.GetSamplerSettings().anisoLevel, 0);

    depth.SetDepthSamplingMode(1);
    EXPECT_EQ(depth.GetDepthSamplingMode(), 2) << "only the shadow-map format takes a sampling mode";
    RenderTexture shadow(MemoryCategory::Default);
    // Creation would refuse format 3 if the device did not list it as supported.
    Caps().renderTextureFormatSupported[3] = true;
    shadow.SetColorFormat(3);
    ASSERT_TRUE(shadow.Create());
    EXPECT_EQ(shadow.GetDepthSamplingMode(), 0) << "creation resets it";
    LogCapture log;
    // Forgets the sampler call that creation made, so a recorded one must come from the setter.
    device.ClearRecords();
    // Unlike most setters this one works on a created texture, and has to come after Create, which
    // puts the mode back to 0.
    shadow.SetDepthSamplingMode(1);
    EXPECT_EQ(shadow.GetDepthSamplingMode(), 1);
    EXPECT_TRUE(LogCapture::Records().empty());
    EXPECT_FALSE(device.samplerAniso.empty()) << "the sampler is applied again";
}

TEST_F(RenderTextureTest, WakingNormalisesTheSettingsAndLinksAtTheFront)
{
    RenderTexture cube(MemoryCategory::Default), odd(MemoryCategory::Default), depth(MemoryCategory::Default);
    cube.SetDimension(4);
    cube.SetHeight(128);
    cube.SetAntiAliasing(8);
    // Waking repairs a cube map that is not square by giving the height the width's value, 128 to
    // 256 here.
    cube.WakeAfterLoad(4);
    EXPECT_EQ(cube.GetHeight(), 256);
    EXPECT_EQ(RenderTexture::GetFirstInList(), &cube);

    // Zero is raised to 1, which leaves 1 by 300. The height is not a power of two, so the wrap
    // mode changes from 0 to 1.
    odd.SetWidth(0);
    odd.SetHeight(300);
    odd.GetSamplerSettings().wrapMode = 0;
    odd.SetUseMipMap(true);
    odd.WakeAfterLoad(4);
    EXPECT_EQ(odd.GetWidth(), 1);
    EXPECT_EQ(odd.GetSamplerSettings().wrapMode, 1) << "a non-power-of-two size clamps";
    EXPECT_FLOAT_EQ(odd.GetTexelHeight(), 1.0f / 300.0f);
    // The larger side decides: 300, 150, 75, 37, 18, 9, 4, 2, 1 makes nine levels.
    EXPECT_EQ(odd.GetMipLevelCount(), 9);
    EXPECT_EQ(RenderTexture::GetFirstInList(), &odd);
    EXPECT_EQ(odd.GetNextInList(), &cube);

    // The size stays 256 by 256 here, so it is format 3 that drops the mip maps and changes the
    // wrap mode.
    depth.SetUseMipMap(true);
    depth.SetColorFormat(3);
    depth.GetSamplerSettings().wrapMode = 0;
    depth.WakeAfterLoad(4);
    EXPECT_FALSE(depth.GetUseMipMap());
    EXPECT_EQ(depth.GetSamplerSettings().wrapMode, 1);

    // The list runs depth, odd, cube at this point. Waking cube again must unlink it before
    // linking it at the front, giving cube, depth, odd; otherwise it would be linked twice.
    cube.WakeAfterLoad(4);
    EXPECT_EQ(RenderTexture::GetFirstInList(), &cube) << "waking again moves it to the front";
    EXPECT_EQ(cube.GetNextInList(), &depth);
}

// One way to make creation fail: what to change beforehand, and a piece of text that an error
// record must contain.
struct Refusal
{
    const char* name;
    void (*setUp)(RenderTexture&, GraphicsCaps&, RecordingSurfaceDevice&);
    const char* messagePart;
};

TEST_F(RenderTextureTest, CreationRefusesWithItsReasons)
{
    const Refusal refusals[] = {
        {"zero width", [](RenderTexture& t, GraphicsCaps&, RecordingSurfaceDevice&) { t.SetWidth(0); }, "at least 1"},
        {"cube not square",
         [](RenderTexture& t, GraphicsCaps&, RecordingSurfaceDevice&) {
             t.SetDimension(4);
             // The width keeps its default of 256, so the faces are not square.
             t.SetHeight(128);
         },
         "square"},
        {"not a power of two and refused",
         [](RenderTexture& t, GraphicsCaps&, RecordingSurfaceDevice& d) {
             // 5000 is not a power of two, so there is no halving: the refusal names the size
             // asked for, and the texture keeps it.
             t.SetWidth(5000);
             t.SetHeight(5000);
             d.sizeLimit = 4096;
         },
         "5000 x 5000"},
        {"low device level",
         [](RenderTexture& t, GraphicsCaps& c, RecordingSurfaceDevice& d) {
             t.SetWidth(8192);
             t.SetHeight(8192);
             d.sizeLimit = 0;
             // The cap of 3 lies below 4, where halving ends, so the message names the cap. The
             // next row leaves the cap alone and gets the 4 x 4 message instead.
             c.maxRenderTextureSize = 3;
         },
         "(3)"},
        {"refused even at 4 x 4",
         [](RenderTexture&, GraphicsCaps&, RecordingSurfaceDevice& d) { d.sizeLimit = 2; }, "4 x 4"},
        {"format",
         [](RenderTexture& t, GraphicsCaps&, RecordingSurfaceDevice&) { t.SetColorFormat(11); }, "format 11"},
        {"random write",
         [](RenderTexture& t, GraphicsCaps& c, RecordingSurfaceDevice&) {
             t.SetRandomWrite(true);
             // Support for random write is kept per format, and format 0 is the default colour
             // format.
             c.renderTextureFormatRandomWrite[0] = false;
         },
         "format 0"},
        {"non-power-of-two",
         [](RenderTexture& t, GraphicsCaps& c, RecordingSurfaceDevice&) {
             t.SetWidth(300);
             // Only the width of 300 breaks the rule; the height is still 256.
             c.nonPowerOfTwoRenderTextures = 0;
         },
         "powers of two"},
        {"cube cap",
         [](RenderTexture& t, GraphicsCaps& c, RecordingSurfaceDevice&) {
             t.SetDimension(4);
             c.supportsCubeRenderTextures = false;
         },
         "Cube map render"},
        {"depth cube",
         [](RenderTexture& t, GraphicsCaps& c, RecordingSurfaceDevice&) {
             t.SetDimension(4);
             // Format 1 is marked as supported so that the refusal comes from combining it with a
             // cube map, not from the format check.
             c.renderTextureFormatSupported[1] = true;
             t.SetColorFormat(1);
         },
         "Cube map render"},
        {"volume cap",
         [](RenderTexture& t, GraphicsCaps& c, RecordingSurfaceDevice&) {
             t.SetDimension(3);
             // Sampling 3D textures is not enough: rendering into them has a capability of its
             // own, which this row leaves alone.
             c.supports3DTextures = true;
         },
         "Volume"},
        {"array cap", [](RenderTexture& t, GraphicsCaps&, RecordingSurfaceDevice&) { t.SetDimension(5); }, "Array"},
        {"cube array cap",
         [](RenderTexture& t, GraphicsCaps&, RecordingSurfaceDevice&) { t.SetDimension(6); }, "Cube map array"},
        {"colour surface fails",
         [](RenderTexture&, GraphicsCaps&, RecordingSurfaceDevice& d) { d.failColor = true; }, "could not create"},
        {"depth surface fails",
         [](RenderTexture&, GraphicsCaps&, RecordingSurfaceDevice& d) { d.failDepth = true; }, "could not create"},
    };
    for (const Refusal& refusal : refusals)
    {
        // Undoes the capabilities and device switches of the previous row. The inner scope ends
        // each texture before the next reset.
        ResetState();
        {
            RenderTexture texture(MemoryCategory::Default);
            refusal.setUp(texture, Caps(), device);
            // Read after setUp, so it is the size the row asked for, to compare with what a failed
            // creation leaves.
            const int32_t width = texture.GetWidth();
            LogCapture log;
            EXPECT_FALSE(texture.Create()) << refusal.name;
            EXPECT_FALSE(texture.IsCreated()) << refusal.name;
            EXPECT_TRUE(Logged(1, refusal.messagePart)) << refusal.name;
            ASSERT_FALSE(LogCapture::Records().empty()) << refusal.name;
            EXPECT_EQ(LogCapture::Records().back().context, &texture) << refusal.name;
            // A surface that fails is still recorded in made but never destroyed, hence the one
            // less. When depth fails, made holds colour and depth, and just the colour surface is
            // destroyed. Rows refused before any surface is made compare 0 with 0.
            EXPECT_EQ(device.destroyed.size(), device.made.size() - (device.failColor || device.failDepth ? 1 : 0))
                << refusal.name << ": whatever was made is destroyed again";
            EXPECT_EQ(device.GetRenderTextureMemory(), 0) << refusal.name;
            EXPECT_EQ(SurfaceOwnerRegistry::GetCount(), 0) << refusal.name;
            // Below 4 the device refuses every halved size too, and the texture keeps the shrunken
            // size, so only the other rows can expect their width back.
            if (device.sizeLimit >= 4)
            {
                EXPECT_EQ(texture.GetWidth(), width) << refusal.name;
            }
        }
    }
}

TEST_F(RenderTextureTest, ARefusedPowerOfTwoSizeHalvesUntilAccepted)
{
    RenderTexture texture(MemoryCategory::Default);
    texture.SetWidth(8192);
    texture.SetHeight(8192);
    device.sizeLimit = 2048;
    ASSERT_TRUE(texture.Create());
    // The full size is asked about twice: once by the first check and again as halving starts.
    // Then 4096 is refused and 2048 accepted.
    EXPECT_EQ(device.asked, (std::vector<int32_t>{8192, 8192, 4096, 2048}));
    EXPECT_EQ(texture.GetWidth(), 2048);
    EXPECT_EQ(texture.GetHeight(), 2048);
    texture.Release();
    EXPECT_EQ(texture.GetWidth(), 2048) << "the shrunken size stays";

    // A device that refuses even 4 x 4 ends the halving.
    RenderTexture small(MemoryCategory::Default);
    small.SetWidth(16);
    small.SetHeight(8);
    device.sizeLimit = 3;
    device.asked.clear();
    LogCapture log;
    EXPECT_FALSE(small.Create());
    EXPECT_EQ(device.asked, (std::vector<int32_t>{16, 16, 8, 4}));
    // The height halves once, from 8 to 4, and is held there while the asked size goes on from 8
    // to 4. Neither side goes under 4.
    EXPECT_EQ(small.GetHeight(), 4);
}

TEST_F(RenderTextureTest, CreationChoosesSamplesMipsIdsAndFlags)
{
    // Bit n allows n samples. With 1, 2 and 4 allowed, a request for 8 comes down to 4.
    AllowSamples((1u << 1) | (1u << 2) | (1u << 4));
    RenderTexture eight(MemoryCategory::Default);
    eight.SetAntiAliasing(8);
    eight.SetUseMipMap(true);
    ASSERT_TRUE(eight.Create());
    // In order: the multisampled colour surface, the single-sample one it resolves into, and
    // depth.
    ASSERT_EQ(device.made.size(), 3u);
    EXPECT_EQ(device.made[0].samples, 4) << "the masks allow 4";
    // The request itself is not rewritten, so a later creation on a device that allows 8 could
    // still use it.
    EXPECT_EQ(eight.GetAntiAliasing(), 8);
    EXPECT_EQ(device.made[0].textureId, 0) << "the device cannot sample the multisampled surface";
    EXPECT_EQ(device.made[1].samples, 1);
    EXPECT_EQ(device.made[1].textureId, eight.GetTextureId()) << "the resolve surface gets the id";
    EXPECT_EQ(device.made[0].flags, 0x80u) << "no mips with samples; automatic mips";
    EXPECT_EQ(eight.GetMipLevelCount(), 1);
    EXPECT_NE(eight.GetResolveSurface(), nullptr);

    // One setup and what its first and last surfaces must look like. Ids are given as codes,
    // because the real ones exist only once the row's texture is constructed; 0 means the surface
    // gets no id.
    struct Case
    {
        const char* name;
        void (*setUp)(RenderTexture&, GraphicsCaps&);
        int32_t colorSamples;
        int32_t colorId;     // 1: the texture's id
        int32_t depthId;     // 1: the texture's id, 2: the depth id
        uint32_t colorFlags, depthFlags;
    };
    const Case cases[] = {
        {"plain", [](RenderTexture&, GraphicsCaps&) {}, 1, 1, 0, 0x80, 0},
        {"no multisampling",
         [](RenderTexture& t, GraphicsCaps& c) {
             t.SetAntiAliasing(8);
             // Without the capability, 8 falls to one sample even though the masks allow any
             // count.
             c.supportsMultisampling = false;
         },
         1, 1, 0, 0x80, 0},
        {"volume has one sample",
         [](RenderTexture& t, GraphicsCaps& c) {
             t.SetAntiAliasing(4);
             t.SetDimension(3);
             // Both capabilities are needed for creation to succeed; the sample count is still cut
             // from 4 to 1.
             c.supports3DTextures = c.supports3DRenderTextures = true;
         },
         1, 1, 0, 0x80, 0},
        {"device samples multisampled textures",
         [](RenderTexture& t, GraphicsCaps& c) {
             t.SetAntiAliasing(2);
             // This device can sample the multisampled surface itself, so that surface carries the
             // texture's id, where the first half of the test had to give it to a resolve surface.
             c.resolvesMultisampledTextures = true;
         },
         2, 1, 0, 0x80, 0},
        {"mips, sRGB, random write, extra",
         [](RenderTexture& t, GraphicsCaps&) {
             t.SetUseMipMap(true);
             // Turning automatic generation off is what removes 0x80, the flag seen in the other
             // rows.
             t.SetAutoGenerateMips(false);
             t.SetRandomWrite(true);
             t.SetExtraSurfaceFlag(1);
         },
         1, 1, 0, 0x2 | 0x10 | 0x400, 0},
        {"non-power-of-two drops mips",
         [](RenderTexture& t, GraphicsCaps&) {
             t.SetWidth(300);
             t.SetHeight(200);
             // At 300 by 200 the request is dropped, so the flags equal those of the plain row.
             t.SetUseMipMap(true);
         },
         1, 1, 0, 0x80, 0},
        {"native depth sampling",
         [](RenderTexture&, GraphicsCaps& c) { c.nativeDepthSampling = true; }, 1, 1, 2, 0x80, 0},
        {"no depth buffer",
         [](RenderTexture& t, GraphicsCaps&) {
             // Format 0 still leads to a call for a depth surface; the flags are where it differs
             // from a real depth buffer.
             t.SetDepthFormat(0);
             t.SetDepthSurfaceFlag(true);
         },
         1, 1, 0, 0x80, 0x20 | 0x40 | 0x1000},
        {"depth texture",
         [](RenderTexture& t, GraphicsCaps& c) {
             c.renderTextureFormatSupported[1] = true;
             c.nativeDepthRenderTexture = true;
             // What shaders sample here is depth, so the texture's id moves to the depth surface
             // and the colour surface gets none.
             t.SetColorFormat(1);
         },
         1, 0, 1, 0x80 | 0x40, 0},
        {"shadow map",
         [](RenderTexture& t, GraphicsCaps& c) {
             c.renderTextureFormatSupported[3] = true;
             // The id moves as in the row above, and here the depth surface gets a flag of its
             // own, 0x8.
             t.SetColorFormat(3);
         },
         1, 0, 1, 0x80 | 0x40, 0x8},
    };
    for (const Case& c : cases)
    {
        ResetState();
        // Opens every sample count, so a lower number in a row comes from its capabilities or
        // dimension and not from the masks.
        AllowSamples(~0u);
        {
            RenderTexture texture(MemoryCategory::Default);
            c.setUp(texture, Caps());
            ASSERT_TRUE(texture.Create()) << c.name;
            // Colour is made first and depth last, with a resolve surface between them if there is
            // one, so front and back pick the right calls for any row.
            const RecordingSurfaceDevice::SurfaceCall& color = device.made.front();
            const RecordingSurfaceDevice::SurfaceCall& depth = device.made.back();
            EXPECT_TRUE(color.color && !depth.color) << c.name;
            EXPECT_EQ(color.samples, c.colorSamples) << c.name;
            EXPECT_EQ(color.textureId, c.colorId ? texture.GetTextureId() : 0) << c.name;
            const int32_t depthId = c.depthId == 1 ? texture.GetTextureId() : c.depthId == 2 ? texture.GetDepthTextureId() : 0;
            EXPECT_EQ(depth.textureId, depthId) << c.name;
            // Holds only when depth has an id of its own beside the colour; a depth texture that
            // takes the main id does not count.
            EXPECT_EQ(texture.GetSamplesDepth(), c.depthId == 2) << c.name;
            EXPECT_EQ(color.flags, c.colorFlags) << c.name;
            EXPECT_EQ(depth.flags, c.depthFlags) << c.name;
        }
    }
}

TEST_F(RenderTextureTest, DepthTextureModeWithoutADepthBufferWarns)
{
    Caps().renderTextureFormatSupported[1] = true;
    Caps().nativeDepthRenderTexture = true;
    RenderTexture texture(MemoryCategory::Default);
    texture.SetColorFormat(1);
    texture.SetDepthFormat(0);
    LogCapture log;
    // Creation goes ahead and corrects the setting, raising depth format 0 to 1, since a depth
    // texture is nothing without its depth buffer. The record has mode 0x200, not the 1 that
    // refusals use.
    ASSERT_TRUE(texture.Create());
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
    EXPECT_EQ(LogCapture::Records()[0].context, &texture);
    EXPECT_EQ(texture.GetDepthFormat(), 1);
}

TEST_F(RenderTextureTest, ASuccessfulCreationRegistersAndAccountsInOrder)
{
    settings.colorSpace = 1;
    RenderTexture texture(MemoryCategory::Default);
    texture.SetSRGB(true);
    texture.SetMarkSurfaces(true);
    const int64_t before = device.GetRenderTextureMemory();
    ASSERT_TRUE(texture.Create());
    // Marks and names come once for each of the two surfaces, after both exist, and the sampler is
    // applied last.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"color", "depth", "mark 2 -4", "mark 2 -4", "name", "name",
                                                       "sampler " + std::to_string(texture.GetTextureId())}));
    EXPECT_EQ(device.GetRenderTextureMemory() - before, texture.GetAccountedMemory());
    // Four bytes a pixel for colour format 0 and four for depth format 2, 524288 in all.
    EXPECT_EQ(texture.GetAccountedMemory(), 256 * 256 * 4 + 256 * 256 * 4);
    EXPECT_EQ(FindTextureById(texture.GetTextureId()), &texture);
    EXPECT_EQ(SurfaceOwnerRegistry::FindOwner(texture.GetColorSurface()), &texture);
    EXPECT_EQ(SurfaceOwnerRegistry::FindOwner(texture.GetDepthSurface()), &texture);
    EXPECT_EQ(texture.GetColorSpace(), 1);
    EXPECT_EQ(device.samplerColorSpace.back(), 1);
    EXPECT_TRUE(texture.Create()) << "already created";
    // The second call returned early: still the same two surfaces.
    EXPECT_EQ(device.made.size(), 2u);
}

TEST_F(RenderTextureTest, ExternalSurfacesAreAdoptedInsteadOfMade)
{
    RenderSurface external = {};
    external.width = 128;
    external.height = 128;
    external.samples = 1;
    external.kind = kRenderSurfaceColor;
    RenderTexture texture(MemoryCategory::Default);
    ASSERT_TRUE(texture.CreateSurfaces(&external, nullptr));
    ASSERT_EQ(device.made.size(), 1u) << "only the depth surface is made";
    EXPECT_FALSE(device.made[0].color);
    ASSERT_NE(texture.GetColorSurface(), nullptr);
    // The texture's own handle holds its id and takes the outside size, 128 and not the default
    // 256.
    EXPECT_NE(texture.GetColorSurface(), &external) << "a handle of its own around the outside surface";
    EXPECT_EQ(texture.GetColorSurface()->textureId, texture.GetTextureId());
    EXPECT_EQ(texture.GetColorSurface()->width, 128);
    EXPECT_EQ(RenderTexture::GetCreated(&texture), &texture);
    EXPECT_EQ(RenderTexture::GetCreated(nullptr), nullptr);
    // Affects only the next texture, as the first is already created. GetCreated creates on
    // demand, so a failure there comes back as null.
    device.failColor = true;
    RenderTexture failing(MemoryCategory::Default);
    LogCapture log;
    EXPECT_EQ(RenderTexture::GetCreated(&failing), nullptr);
}

TEST_F(RenderTextureTest, ReleaseUndoesCreationAndCanRunTwice)
{
    AllowSamples(~0u);
    CameraView camera;
    GetCameraManager().SetCurrentCamera(&camera);
    RenderTexture texture(MemoryCategory::Default);
    camera.targetTexture = &texture;
    texture.SetAntiAliasing(2);
    const int64_t before = device.GetRenderTextureMemory();
    ASSERT_TRUE(texture.Create());
    // Three surfaces exist at two samples, but only colour and depth are registered with an owner;
    // the resolve surface is not.
    EXPECT_EQ(SurfaceOwnerRegistry::GetCount(), 2);
    // Kept because Release clears the texture's own pointers. They are only compared below, never
    // followed.
    RenderSurface* color = texture.GetColorSurface();
    RenderSurface* resolve = texture.GetResolveSurface();
    RenderSurface* depth = texture.GetDepthSurface();
    device.ClearRecords();

    texture.Release();
    EXPECT_FALSE(texture.IsCreated());
    EXPECT_EQ(SurfaceOwnerRegistry::GetCount(), 0);
    EXPECT_EQ(device.GetRenderTextureMemory(), before);
    EXPECT_EQ(texture.GetAccountedMemory(), 0);
    EXPECT_EQ(device.destroyed, (std::vector<RenderSurface*>{color, resolve, depth}));
    EXPECT_EQ(texture.GetResolveSurface(), nullptr);
    // Must find nothing left to do. A repeated release that destroyed again or took the memory off
    // twice would upset the device's total.
    texture.Release();
    EXPECT_EQ(device.destroyed.size(), 3u);
    EXPECT_EQ(device.GetRenderTextureMemory(), before);
    EXPECT_TRUE(texture.Create()) << "it can be created again";
    texture.AboutToDestroy();
    EXPECT_EQ(camera.targetTexture, nullptr) << "the camera manager hears of the texture";
    // The camera is a local object, so the manager must let go of it before the test ends.
    GetCameraManager().SetCurrentCamera(nullptr);
}

TEST_F(RenderTextureTest, TheMemoryEstimateIsSixtyFourBits)
{
    // Eight bytes a pixel: four for colour format 0 and four for depth format 2. Depth format 1,
    // used below, takes two.
    EXPECT_EQ(EstimateRenderTextureMemory(256, 256, 1, 0, 2, 2, false), 256 * 256 * 8);
    // A cube map counts its six faces, and depth format 0 adds nothing.
    EXPECT_EQ(EstimateRenderTextureMemory(256, 256, 1, 0, 0, 4, false), 256 * 256 * 4 * 6);
    // A volume of 8 slices takes 64 * 64 * 4 * 8 = 131072 bytes; mip maps add a third, cut down to
    // 174762, and depth adds 8192 once, not per slice.
    EXPECT_EQ(EstimateRenderTextureMemory(64, 64, 8, 0, 1, 3, true), 64 * 64 * 4 * 8 * 4 / 3 + 64 * 64 * 2);
    EXPECT_EQ(EstimateRenderTextureMemory(64, 64, 8, 0, 0, 2, false), 64 * 64 * 4) << "depth counts only for volumes";
    Caps().nativeDepthRenderTexture = true;
    // With native depth textures the colour part costs nothing, leaving 512 bytes of depth.
    EXPECT_EQ(EstimateRenderTextureMemory(16, 16, 1, 1, 1, 2, false), 16 * 16 * 2);
    Caps().nativeShadowMapRenderTexture = false;
    // Without native shadow maps format 3 pays for a colour surface of four bytes a pixel, 1024
    // bytes.
    EXPECT_EQ(EstimateRenderTextureMemory(16, 16, 1, 3, 0, 2, false), 16 * 16 * 4);

    RenderTexture huge(MemoryCategory::Default);
    huge.SetWidth(8192);
    huge.SetHeight(8192);
    huge.SetColorFormat(11);
    huge.SetDepthFormat(0);
    huge.SetAntiAliasing(8);
    // 8192 * 8192 pixels is 2^26; at 16 bytes and 8 samples that is 2^33, which 32 bits would turn
    // into 0.
    EXPECT_EQ(huge.GetRuntimeMemorySize(), int64_t(8) << 30) << "8 GiB does not wrap";
    Caps().renderTextureFormatSupported[11] = true;
    ASSERT_TRUE(huge.Create());
    EXPECT_EQ(device.GetRenderTextureMemory(), int64_t(8) << 30);
}

TEST_F(RenderTextureTest, TexelSignAndRectangleClamp)
{
    RenderTexture texture(MemoryCategory::Default);
    texture.SetWidth(64);
    texture.SetTexelHeightSign(false);
    EXPECT_LT(texture.GetTexelHeight(), 0.0f);
    texture.SetTexelHeightSign(true);
    EXPECT_GT(texture.GetTexelHeight(), 0.0f);
    Caps().usesOpenGLConventions = true;
    // Under OpenGL conventions the same request no longer flips the sign.
    texture.SetTexelHeightSign(false);
    EXPECT_GT(texture.GetTexelHeight(), 0.0f);

    // The arguments are changed in place. The texture is 64 by 256, so x rises from -10 to 0 and
    // the width falls from 100 to 64.
    int32_t x = -10, y = 5, width = 100, height = 300;
    texture.ClampRectToSize(x, y, width, height);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(y, 5);
    EXPECT_EQ(height, 256);
}

TEST_F(RenderTextureTest, DeviceEventRecreatesOnlyCreatedRenderTextures)
{
    InstallDeviceEventTextureHooks();
    RenderTexture created(MemoryCategory::Default), idle(MemoryCategory::Default);
    // Waking links both textures into the list, so idle is left out for not being created, not for
    // being unknown.
    created.WakeAfterLoad(4);
    idle.WakeAfterLoad(4);
    created.SetDepthFormat(0);
    created.Create();
    device.ClearRecords();
    device.RestoreAfterDeviceEvent(1 | 4);
    // Colour and depth: even with depth format 0 a depth surface is made, so two go and two come
    // back.
    EXPECT_EQ(device.destroyed.size(), 2u);
    EXPECT_EQ(device.made.size(), 2u);
    EXPECT_TRUE(created.IsCreated());
    EXPECT_FALSE(idle.IsCreated());
    // The hooks are global, so they are removed before another test can run into them.
    SetDeviceEventRestoreHooks(nullptr, nullptr);
    SetDeviceLifetimeHooks(nullptr, nullptr);
}

} // namespace
