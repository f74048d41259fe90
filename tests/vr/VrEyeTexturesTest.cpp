/*
 * Checks how eye textures are allocated, shared, copied, handed to the headset and mirrored, using
 * a recording graphics device instead of real pixels. Some tests build a VrEyeTextureSet straight
 * from a device table; others start a VrDevice and step it through a frame. Results are read from
 * two logs, the graphics device's call counts and VrCallLog for calls into the headset. Both logs
 * accumulate, so a test empties them just before the step it measures. Options in Control(), the
 * settings and the graphics caps are set before the device is made and started.
 */
#include "VrTestSupport.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "support/FixedDisplay.h"
#include "vr/VrEyeTextures.h"

#include <algorithm>

namespace
{

class VrEyeTexturesTest : public VrTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first; the settings object is built after it and then registered
        // by address.
        VrTest::SetUp();
        applicationSettings.emplace();
        SetManager(kApplicationSettingsSlot, &*applicationSettings);
        SetDisplayManager(&display);
    }
    void TearDown() override
    {
        // The base is taken down while settings and display are still registered, so whatever it
        // shuts down can still reach them. The settings object is destroyed last, after its
        // pointer has been withdrawn.
        VrTest::TearDown();
        SetDisplayManager(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        applicationSettings.reset();
    }
    // A minimal device description with 64x32 eyes. Every other field is zero, so a test can
    // switch on a single one, such as flag130, and know that nothing else differs.
    static VrDeviceTable Table(int32_t supported, int32_t count)
    {
        VrDeviceTable table;
        std::memset(&table, 0, sizeof table);
        table.eyeWidth = 64;
        table.eyeHeight = 32;
        table.eyeTextureCount = count;
        table.supportedEyeTextureLayouts = supported;
        return table;
    }
    std::vector<std::string> EyeTextureCalls()
    {
        // Take empties the whole log, so lines dropped by the filter are gone for later checks
        // too.
        std::vector<std::string> calls = VrCallLog::Take();
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const std::string& line) { return line.rfind("eye texture", 0) != 0; }),
                    calls.end());
        return calls;
    }

    std::optional<ApplicationSettings> applicationSettings;
    FixedDisplay display{1920, 1080};
};

} // namespace

TEST_F(VrEyeTexturesTest, DeviceTexturesOfAnEyeShareItsDepthAndMultisampleSurfacesButIntermediatesDoNot)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.supportsMultisampling = true;
    // Every bit is set for every format, so the request for 4 samples is not lowered by what the
    // device claims to support.
    std::fill(std::begin(caps.renderTextureSampleCounts), std::end(caps.renderTextureSampleCounts), ~0u);
    VrEyeTextureSet set;

    // Three entries of separate textures: each eye makes one depth surface,
    // and one multisample colour surface beside the six resolved textures.
    set.Configure(kVrEyeLayoutSeparate, false, 4);
    // The counts below belong to the next Create alone.
    graphics->ClearCalls();
    ASSERT_TRUE(set.Create(Table(kVrEyeLayoutSeparate, 3), 1.0f));
    EXPECT_EQ(graphics->Count("CreateDepthSurface"), 2u);
    // Three entries of two eyes give 6 resolved textures; one multisample surface for each eye
    // adds 2, making 8. Without sharing the multisample surfaces would number 6.
    EXPECT_EQ(graphics->Count("CreateColorSurface"), 2u + 6u);
    for (int32_t entry = 0; entry < 3; ++entry)
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            const RenderTexture* texture = set.GetEntry(entry).textures[eye];
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->GetExtraSurfaceFlag(), kVrEyeTextureUsageOneEye);
            EXPECT_EQ(texture->GetAntiAliasing(), 4);
            // Neither start value is an expected result, so a lookup that returns true without
            // writing its outputs fails here.
            int32_t foundEntry = -2, foundEye = -1;
            ASSERT_TRUE(set.FindTexture(texture, foundEntry, foundEye));
            EXPECT_EQ(foundEntry, entry);
            EXPECT_EQ(foundEye, eye);
        }
    // Sharing runs across the entries of one eye, not between the two eyes.
    EXPECT_NE(set.GetSharedDepth(0), set.GetSharedDepth(1));
    EXPECT_NE(set.GetSharedColor(0), nullptr);

    // Without samples only the depth surfaces are shared.
    set.Configure(kVrEyeLayoutSeparate, false, 1);
    graphics->ClearCalls();
    // Create is called again on the same set, with no Release by the test in between.
    ASSERT_TRUE(set.Create(Table(kVrEyeLayoutSeparate, 3), 1.0f));
    EXPECT_EQ(graphics->Count("CreateDepthSurface"), 2u);
    EXPECT_EQ(graphics->Count("CreateColorSurface"), 6u);
    // With one sample the colour is drawn straight into the entry's own texture, so the shared
    // surface from the previous setup must be gone.
    EXPECT_EQ(set.GetSharedColor(0), nullptr);

    // Intermediates: the array the cameras draw into is made alone, with its
    // samples and depth; the device's textures get one sample and no depth.
    set.Configure(kVrEyeLayoutArray, false, 4);
    graphics->ClearCalls();
    // Configure asked for an array but the table supports separate textures only; this mismatch is
    // what makes the set use an intermediate.
    ASSERT_TRUE(set.Create(Table(kVrEyeLayoutSeparate, 2), 1.0f));
    const RenderTexture* intermediate = set.GetIntermediateEntry().textures[0];
    ASSERT_NE(intermediate, nullptr);
    EXPECT_EQ(intermediate->GetExtraSurfaceFlag(), kVrEyeTextureUsageBothEyes);
    // One slice for each eye.
    EXPECT_EQ(intermediate->GetVolumeDepth(), 2);
    EXPECT_NE(intermediate->GetDepthFormat(), 0);
    EXPECT_EQ(set.GetEntry(0).textures[0]->GetDepthFormat(), 0);
    EXPECT_EQ(set.GetEntry(0).textures[0]->GetAntiAliasing(), 1);
    // Release reports whether there was anything to release, so the second call returns false and
    // does no harm.
    EXPECT_TRUE(set.Release());
    EXPECT_FALSE(set.Release());
}

TEST_F(VrEyeTexturesTest, SixteenBitEyeDepthNeedsBothTheDevicesByteAndTheApplicationsDepthPrecision)
{
    // {device byte 130, application's shallow depth} -> depth format of the eye textures.
    struct Case
    {
        uint8_t deviceByte;
        bool shallowDepth;
        int32_t depthFormat;
    };
    // The full truth table of the two flags. Format 1 appears only when both are set; either flag
    // alone leaves the format at 2.
    for (const Case& c : {Case{0, false, 2}, Case{1, false, 2}, Case{0, true, 2}, Case{1, true, 1}})
    {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.deviceByte) << " shallow " << c.shallowDepth);
        applicationSettings->shallowDepthBuffers = c.shallowDepth;
        VrDeviceTable table = Table(kVrEyeLayoutSeparate, 1);
        table.flag130 = c.deviceByte;
        // A new set for each case, so no textures made with an earlier case's depth format remain.
        VrEyeTextureSet set;
        set.Configure(kVrEyeLayoutSeparate, false, 1);
        ASSERT_TRUE(set.Create(table, 1.0f));
        EXPECT_EQ(set.GetEntry(0).textures[0]->GetDepthFormat(), c.depthFormat);
        EXPECT_TRUE(set.Release());
    }
}

TEST_F(VrEyeTexturesTest, AnArrayDrawnForADeviceOfSeparateTexturesIsCopiedSliceBySliceAtSubmit)
{
    // The array path needs the stereo mode and the matching capability together, and a device that
    // takes separate textures; that combination is what calls for a copy.
    applicationSettings->stereoMode = 2;
    GetGraphicsCaps().supportsStereoMode2 = true;
    Control().table.supportedEyeTextureLayouts = kVrEyeLayoutSeparate;
    VrDevice& vr = MakeDevice();
    vr.Start();
    ASSERT_TRUE(vr.IsRunning());
    const VrEyeTextureSet* set = vr.GetEyeTextures();
    // Without intermediates no copy would be due, so the test stops here if its premise fails.
    ASSERT_TRUE(set->UsesIntermediates());
    for (int32_t frame = 0; frame < 2; ++frame)
    {
        // Copies are counted frame by frame; those of the previous frame would otherwise spoil the
        // size check.
        graphics->elementCopies.clear();
        vr.BeginFrameRendering();
        vr.Submit();
        vr.EndFrame();
        const RenderTexture* array = set->GetIntermediateEntry().textures[0];
        // Frames take turns over the entries: frame 0 goes to entry 0 and frame 1 to entry 1. The
        // source is the same intermediate array entry in both.
        const VrEyeTextureEntry& target = set->GetEntry(frame % 2);
        ASSERT_EQ(graphics->elementCopies.size(), 2u) << frame;
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            const TextureElementCopy& copy = graphics->elementCopies[size_t(eye)];
            EXPECT_EQ(copy.sourceId, array->GetTextureId());
            // Slice 0 goes to the left-hand index 0 of the entry's textures and slice 1 to index
            // 1. The target element is 0 because each separate texture has a single slice.
            EXPECT_EQ(copy.sourceElement, eye);
            EXPECT_EQ(copy.destinationId, target.textures[eye]->GetTextureId());
            EXPECT_EQ(copy.destinationElement, 0);
        }
    }
}

TEST_F(VrEyeTexturesTest, TheDeviceIsAskedForEachEyeTextureAndToldOfItsRelease)
{
    Control().hasEyeTextureFunctions = 1;
    Control().suppliesEyeTextures = 1;
    VrDevice& vr = MakeDevice();
    vr.Start();
    ASSERT_TRUE(vr.IsRunning());
    // Drops the requests made during Start, so the exact lists below hold only the calls made by
    // this test.
    VrCallLog::Take();
    const RenderTexture* texture = vr.GetEyeTextures()->GetEntry(1).textures[1];
    bool supplied = false;
    void* native = nullptr;
    EXPECT_TRUE(vr.CreateEyeTextureSurface(nullptr, texture, supplied, &native));
    EXPECT_TRUE(supplied);
    EXPECT_EQ(native, reinterpret_cast<void*>(uintptr_t(0x1003)));
    // The native surface is also remembered in the texture's entry, not just returned to the
    // caller.
    EXPECT_EQ(vr.GetEyeTextures()->GetEntry(1).nativeSurface, native);
    RenderSurface surface{};
    surface.kind = 3;
    vr.ReleaseEyeTextureSurface(nullptr, texture, &surface);
    // The texture is found by its place in the set: entry 1, eye 1 is what the device is told,
    // both on creation and on release.
    EXPECT_EQ(EyeTextureCalls(),
              (std::vector<std::string>{"eye texture 1 1 64x32 format 0 aa 1 array 0", "eye texture released 1 1"}));
    // Only the Direct3D 11 and 12 surfaces forget their kind.
    EXPECT_EQ(surface.kind, 3);
    // The same release as before under another device type, so the type alone decides whether kind
    // is reset.
    graphics->SetType(kDeviceTypeDirect3D11);
    vr.ReleaseEyeTextureSurface(nullptr, texture, &surface);
    EXPECT_EQ(surface.kind, 0);
    graphics->SetType(17);
    EXPECT_EQ(EyeTextureCalls(), (std::vector<std::string>{"eye texture released 1 1"}));

    // The Direct3D back ends ask through the module with the surface record.
    ASSERT_NE(texture->GetTextureId(), 0);
    // This record carries an id instead of a texture pointer, so the module has to find the eye
    // texture by textureId. That is why the id must not be zero.
    RenderSurface record{};
    record.textureId = texture->GetTextureId();
    record.kind = 3;
    // The interface's version of the call takes a surface record, where the calls above took the
    // texture itself.
    VrModuleInterface& module = vr;
    bool shaderViews = false;
    void* given = nullptr;
    EXPECT_TRUE(module.CreateEyeTextureSurface(nullptr, &record, shaderViews, &given));
    EXPECT_TRUE(shaderViews);
    EXPECT_EQ(given, reinterpret_cast<void*>(uintptr_t(0x1003)));
    // Direct3D 12 takes the same branch as 11: kind goes from 3 to 0.
    graphics->SetType(kDeviceTypeDirect3D12);
    module.ReleaseEyeTextureSurface(nullptr, &record);
    EXPECT_EQ(record.kind, 0);
    graphics->SetType(17);
    EXPECT_EQ(EyeTextureCalls(),
              (std::vector<std::string>{"eye texture 1 1 64x32 format 0 aa 1 array 0", "eye texture released 1 1"}));
    RenderSurface stranger{};
    stranger.textureId = 0x7FFF;
    EXPECT_FALSE(module.CreateEyeTextureSurface(nullptr, &stranger, shaderViews, &given));
    // The flag was still true from the successful call, so this shows that a failed lookup writes
    // false instead of leaving the old value.
    EXPECT_FALSE(shaderViews);

    // A texture not of the set is none of the device's business.
    Control().suppliesEyeTextures = 0;
    RenderTexture other(MemoryCategory::Default);
    EXPECT_FALSE(vr.CreateEyeTextureSurface(nullptr, &other, supplied, &native));
    // Was true from the first request; a refusal has to reset it. The empty log below shows that
    // the headset was not asked at all.
    EXPECT_FALSE(supplied);
    EXPECT_TRUE(EyeTextureCalls().empty());
}

TEST_F(VrEyeTexturesTest, MirrorDrawsCropTheEyeToTheWindowsAspect)
{
    struct Case
    {
        // Mode 1 shows eye 0, mode 2 shows eye 1, mode 3 shows both and mode 0 draws nothing.
        int32_t mode;
        int32_t layout;
        int32_t width;
        float scale;
        int32_t count;
        // Rectangles are x, y, width, height as fractions. Entries beyond count stay zero and are
        // not compared.
        VrMirrorDraw draws[2];
    };
    // The eye's aspect is 1512 / 1680 = 0.9 and the window's 1920 / 1080 = 1.778, so 0.9 / 1.778 =
    // 0.50625 of the height fits. The rest is split evenly: (1 - 0.50625) / 2 = 0.246875.
    const float band = 0.50625f;
    const float low = 0.246875f;
    // For a source wider than its target the width is cropped: 1.778 / 1.8 = 0.9877, leaving about
    // 0.0062 at each side. One eye in half the window gives the same ratio, 0.889 / 0.9.
    const float narrow = (1920.0f / 1080.0f) / 1.8f;
    const float narrowX = (1.0f - narrow) * 0.5f;
    const Case cases[] = {
        // One eye of 1512 x 1680 over the 1920 x 1080 window: full width, the middle band of the height.
        {1, kVrEyeLayoutSeparate, 1512, 1.0f, 1, {{0, {0, low, 1, band}, {0, 0, 1, 1}}, {}}},
        {2, kVrEyeLayoutSeparate, 1512, 0.5f, 1, {{1, {0, low * 0.5f, 0.5f, band * 0.5f}, {0, 0, 1, 1}}, {}}},
        // Side by side: the eye's half, then cropped.
        {2, kVrEyeLayoutSideBySide, 3024, 1.0f, 1, {{1, {0.5f, low, 0.5f, band}, {0, 0, 1, 1}}, {}}},
        // The whole 3024 x 1680 texture (aspect 1.8) is a little wider than the window.
        {3, kVrEyeLayoutSideBySide, 3024, 1.0f, 1, {{0, {narrowX, 0, narrow, 1}, {0, 0, 1, 1}}, {}}},
        // Each eye (aspect 0.9) in its half of the window (960 x 1080).
        {3,
         kVrEyeLayoutSeparate,
         1512,
         1.0f,
         2,
         {{0, {narrowX, 0, narrow, 1}, {0, 0, 0.5f, 1}}, {1, {narrowX, 0, narrow, 1}, {0.5f, 0, 0.5f, 1}}}},
    };
    const float whole[4] = {0, 0, 1, 1};
    for (const Case& c : cases)
    {
        VrMirrorDraw draws[2];
        // The scale shrinks the source rectangle, offset and size alike: at 0.5 the band starts at
        // 0.1234 and is 0.2531 high. A wrong count ends the test before draws that were not
        // planned are compared.
        ASSERT_EQ(PlanVrMirror(c.mode, c.layout, whole, c.width, 1680, 1920, 1080, c.scale, draws), c.count) << c.mode;
        for (int32_t d = 0; d < c.count; ++d)
        {
            EXPECT_EQ(draws[d].eye, c.draws[d].eye) << c.mode;
            for (int i = 0; i < 4; ++i)
            {
                // Source values come from divisions and get a looser tolerance than the
                // destinations, which are plain 0, 0.5 or 1.
                EXPECT_NEAR(draws[d].source[i], c.draws[d].source[i], 1e-4f)
                    << "mode " << c.mode << " layout " << c.layout << " draw " << d << " value " << i;
                EXPECT_NEAR(draws[d].destination[i], c.draws[d].destination[i], 1e-6f) << c.mode;
            }
        }
    }
    VrMirrorDraw none[2];
    EXPECT_EQ(PlanVrMirror(0, kVrEyeLayoutSeparate, whole, 1512, 1680, 1920, 1080, 1.0f, none), 0);
}

TEST_F(VrEyeTexturesTest, OnlyACameraCoveringTheWholeEyeDrawsTheHiddenAreaMesh)
{
    Control().hasHiddenAreaMesh = 1;
    VrDevice& vr = MakeDevice();
    vr.Start();
    vr.BeginFrameRendering();
    // The mesh is tied to the eye being rendered, so a frame and an eye must be open before the
    // draw.
    vr.BeginEyeRendering(1);
    VrCallLog::Take();
    graphics->ClearCalls();
    // Half the eye's width: the request is dropped before the headset is asked for a mesh or a
    // vertex is sent.
    vr.DrawHiddenAreaMesh(Rect{0.0f, 0.0f, 0.5f, 1.0f});
    EXPECT_TRUE(VrCallLog::Take().empty());
    EXPECT_EQ(graphics->Count("ImmediateVertex"), 0u);

    vr.DrawHiddenAreaMesh(Rect{0.0f, 0.0f, 1.0f, 1.0f});
    // The log was emptied after BeginEyeRendering, so the eye's begin on the headset comes from
    // this draw and precedes the mesh request.
    EXPECT_EQ(VrCallLog::Take(), (std::vector<std::string>{"eye begins 1 0", "hidden area mesh 1 0"}));
    EXPECT_EQ(graphics->Count("ImmediateBegin"), 1u);
    // Three vertices in one batch, a single triangle.
    EXPECT_EQ(graphics->Count("ImmediateVertex"), 3u);
    // The device's matrices are put back around the mesh.
    EXPECT_GE(graphics->Count("SetProjectionMatrix"), 2u);

    // Outside an eye nothing is drawn.
    vr.EndEyeRendering(0);
    graphics->ClearCalls();
    // The same full rectangle that drew above, so the closed eye is the only reason for drawing
    // nothing.
    vr.DrawHiddenAreaMesh(Rect{0.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_EQ(graphics->Count("ImmediateBegin"), 0u);
}
