/*
 * Checks how eye textures are laid out and chosen per frame, and the numbers a device derives for
 * each eye: viewport, aspect and view offset. The first test drives VrEyeTextureSet with a table
 * of its own, without making a device. The second writes to the simulated device's shared table
 * and makes a new device after changing it, so that each group of expectations starts from the
 * table as it then stands.
 */
#include "VrTestSupport.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/device/GraphicsCaps.h"
#include "support/FixedDisplay.h"
#include "app/SharedOperations.h"
#include "vr/VrEyeTextures.h"

namespace
{

class VrStereoViewsTest : public VrTest
{
protected:
    void SetUp() override
    {
        VrTest::SetUp();
        // Installed after the base environment and removed after it in TearDown, so the settings
        // still exist while the device shuts down.
        applicationSettings.emplace();
        SetManager(kApplicationSettingsSlot, &*applicationSettings);
        // Read after VrTest::SetUp, which rebuilds the capabilities.
        savedCaps = GetGraphicsCaps().stereoMode1Support;
    }
    void TearDown() override
    {
        GetGraphicsCaps().stereoMode1Support = savedCaps;
        VrTest::TearDown();
        SetManager(kApplicationSettingsSlot, nullptr);
        applicationSettings.reset();
    }
    std::optional<ApplicationSettings> applicationSettings;
    int32_t savedCaps = 0;
};

void ExpectRect(const Rect& actual, const Rect& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-6f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-6f) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-6f) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-6f) << what;
}

} // namespace

TEST_F(VrStereoViewsTest, EntriesAreLaidOutInTheSupportedLayoutsAndCycleWithTheFrame)
{
    VrDeviceTable table;
    std::memset(&table, 0, sizeof table);
    table.eyeWidth = 700;
    table.eyeHeight = 800;
    table.eyeTextureCount = 3;
    table.supportedEyeTextureLayouts = kVrEyeLayoutSideBySide;
    VrEyeTextureSet set;
    set.Configure(kVrEyeLayoutSideBySide, false, 1);
    ASSERT_TRUE(set.Create(table, 1.0f));
    EXPECT_FALSE(set.UsesIntermediates());
    // Two eyes of 700 make 1400, which is widened to 1536. With noWidthAlignment set below, the
    // same request stays at exactly 1400.
    EXPECT_EQ(set.GetEntry(0).width, 1536);
    EXPECT_EQ(set.GetEntry(0).layout, kVrEyeLayoutSideBySide);
    table.noWidthAlignment = 1;
    ASSERT_TRUE(set.Create(table, 1.0f));
    EXPECT_EQ(set.GetEntry(0).width, 1400);
    // Frame 3 goes past the last of the three entries and wraps to entry 0.
    for (int32_t frame : {0, 1, 2, 3})
    {
        set.SelectForFrame(frame);
        EXPECT_EQ(set.GetSelected(), &set.GetEntry(frame % 3)) << frame;
    }

    // An array requested of a device with separate textures only: the cameras
    // draw into an intermediate array, the device's entry follows the frame.
    table.supportedEyeTextureLayouts = kVrEyeLayoutSeparate;
    set.Configure(kVrEyeLayoutArray, false, 4);
    ASSERT_TRUE(set.Create(table, 1.0f));
    EXPECT_TRUE(set.UsesIntermediates());
    EXPECT_EQ(set.GetIntermediateEntry().layout, kVrEyeLayoutArray);
    EXPECT_EQ(set.GetEntry(2).layout, kVrEyeLayoutSeparate);
    // Frame 4 of three entries gives 4 % 3 = 1 for the device's entry, while the selected entry
    // stays the intermediate one whatever the frame.
    set.SelectForFrame(4);
    EXPECT_EQ(set.GetSelected(), &set.GetIntermediateEntry());
    EXPECT_EQ(set.GetSelectedDeviceEntry(), &set.GetEntry(1));
}

TEST_F(VrStereoViewsTest, EyeViewportsAspectsAndViewOffsetsFollowTheirFormulas)
{
    FixedDisplay display(1000, 500);
    SetDisplayManager(&display);
    Control().table.eyeWidth = 600;
    Control().table.eyeHeight = 400;
    Control().table.supportedEyeTextureLayouts = kVrEyeLayoutSideBySide;
    applicationSettings->stereoMode = 1;
    GetGraphicsCaps().stereoMode1Support = 1;
    VrDevice& vr = MakeDevice();
    vr.Start();
    vr.BeginFrameRendering();
    vr.SetViewportScale(0.5f);
    const Rect camera{0.2f, 0.1f, 0.6f, 0.8f};

    // Side by side: each eye its half, the scale on all four.
    ExpectRect(vr.ComputeEyeViewport(camera, 1, 0), Rect{0.2f * 0.5f * 0.5f + 0.5f, 0.05f, 0.15f, 0.4f}, "eye 1");
    ExpectRect(vr.ComputeEyeViewport(camera, 1, 1), Rect{0.1f, 0.05f, 0.3f, 0.4f}, "single pass");
    Rect half;
    ASSERT_TRUE(vr.GetEyeViewportRect(1, camera, half));
    // Here the scale applies to the size but not the position: x is 0.2 / 2 + 0.5 = 0.6 and y
    // stays 0.1, while the width is 0.6 / 2 * 0.5 = 0.15 and the height 0.8 * 0.5 = 0.4.
    ExpectRect(half, Rect{0.6f, 0.1f, 0.15f, 0.4f}, "single-pass rectangle");
    // Width 0.15 of 600 pixels over height 0.4 of 400.
    EXPECT_NEAR(vr.GetAspect(camera, 1, 0), 0.15f * 600 / (0.4f * 400), 1e-5f);

    Control().table.flag152 = 1;
    Control().table.aspect = 1.25f;
    device->Shutdown();
    device.reset();
    VrDevice& second = MakeDevice();
    second.Start();
    // With flag152 set, the table's aspect comes back as it is, whatever the camera's rectangle.
    EXPECT_EQ(second.GetAspect(camera, 0, 0), 1.25f);
    applicationSettings->stereoMode = 0;
    // With stereoMode at 0 there is no such rectangle, and the result must not be read.
    EXPECT_FALSE(second.GetEyeViewportRect(0, camera, half));

    // The eyes sit half the separation to each side, the other way round with swapped offsets.
    Matrix4x4 identity;
    identity.SetIdentity();
    struct Case
    {
        int32_t eye;
        uint8_t swap;
        float x;
    };
    for (const Case& c : {Case{0, 0, 0.05f}, Case{1, 0, -0.05f}, Case{0, 1, -0.05f}, Case{2, 0, 0.0f}})
    {
        // MakeDevice doesn't shut down the device it replaces, so each round does it first.
        // References to earlier devices are dead from here on.
        device->Shutdown();
        device.reset();
        Control().table.swapEyeOffsets = c.swap;
        VrDevice& eyes = MakeDevice();
        // Element 12 is the x translation. The view moves against the eye, so with a separation of
        // 0.1 eye 0 gets +0.05, and eye 2 gets no offset.
        EXPECT_NEAR(eyes.OffsetEyeView(identity, 0.1f, c.eye)[12], c.x, 1e-6f) << c.eye << " swap " << int(c.swap);
    }
    // The display is a local of this test, so the manager must let go of it before the function
    // returns.
    SetDisplayManager(nullptr);
}
