/*
 * Checks the screen, device and immediate-mode functions through a device that records its calls
 * and a display fixed at 800 by 600. A test calls a binding, then compares the recorder's lists,
 * the display's pending request or the matrices read back from the device. The matrix stack, the
 * display factory, the settings slot and the graphics caps are shared beyond one test, so TearDown
 * puts them back.
 */
#include "RenderingBindingsFixture.h"

#include "../../support/FixedDisplay.h"
#include "gfx/renderers/lighting/BakedLightingSettings.h"
#include "script/bindings/ScreenBindings.h"

namespace
{

// Records what the bindings hand the device.
class ScreenRecordingDevice : public TextureRecordingDevice
{
public:
    void Clear(uint32_t flags, const Color& color, float depth, int32_t) override
    {
        // Flags are kept for every call, but colour and depth only for the latest one.
        clears.push_back(flags);
        lastClearColor = color;
        lastDepth = depth;
    }
    void ImmediateBegin(int32_t primitive, const void*) override { primitives.push_back(primitive); }
    void SetMaxBufferedFrames(int32_t count) override { levels.push_back(count); }
    // The matrices as they were set (the null device answers fixed ones).
    const Matrix4x4& GetWorldMatrix() override { return GraphicsDevice::GetWorldMatrix(); }
    const Matrix4x4& GetViewMatrix() override { return GraphicsDevice::GetViewMatrix(); }
    void ForgetCachedState() override
    {
        // The scale of 9 set below is used by no test, so a matrix that was not restored shows up
        // at once.
        ++forgets;
        // What a device may do while it forgets: the matrices must come back.
        SetViewMatrix(Scaled(9.0f));
        SetWorldMatrix(Scaled(9.0f));
    }
    // Only element 0 departs from the identity, so reading m[0] is enough to tell which matrix is
    // in place.
    static Matrix4x4 Scaled(float s)
    {
        Matrix4x4 m;
        m.SetIdentity();
        m[0] = s;
        return m;
    }

    std::vector<uint32_t> clears;
    Color lastClearColor;
    float lastDepth = 0.0f;
    std::vector<int32_t> primitives;
    std::vector<int32_t> levels;
    int forgets = 0;
};

// The factory lambda captures nothing, so it hands the display to the tests through this global.
// SetUp replaces it for each test.
FixedDisplay* s_Display = nullptr;

class ScreenBindingsTest : public RenderingBindingsTest
{
protected:
    void SetUp() override
    {
        // The base class comes first because the viewport below needs its device. The factory must
        // likewise be in place before CreateDisplayManager uses it.
        RenderingBindingsTest::SetUp();
        SetDisplayManagerFactory(
            []() -> DisplayManager*
            {
                s_Display = NewTagged<FixedDisplay>(MemoryCategory::Default, 800, 600);
                return s_Display;
            });
        ASSERT_TRUE(CreateDisplayManager());
        device->SetViewport(RectInt{0, 0, device->GetCurrentTargetWidth(), device->GetCurrentTargetHeight()});
    }
    void TearDown() override
    {
        // Popping writes matrices back to the device, so the stack is emptied while the device
        // still exists.
        while (GetImmediateMatrixStackDepth() > 0)
            ImmediatePopMatrix();
        DestroyDisplayManager();
        SetDisplayManagerFactory(nullptr);
        SetManager(kBakedLightingSettingsSlot, nullptr);
        GetGraphicsCaps().usesOpenGLConventions = false;
        RenderingBindingsTest::TearDown();
    }
    TextureRecordingDevice* MakeDevice() override
    {
        return NewTagged<ScreenRecordingDevice>(kGraphicsDeviceCategory);
    }
    // The cast relies on MakeDevice above, which makes the fixture's device a
    // ScreenRecordingDevice.
    ScreenRecordingDevice& Recorder() { return *static_cast<ScreenRecordingDevice*>(device); }
};

TEST_F(ScreenBindingsTest, BeginMapsTheFourPrimitiveKindsAndRaisesForAnyOther)
{
    // Pairs of the number script passes and the one the device must receive: 4 arrives as 0, for
    // example.
    const int32_t kinds[][2] = {{1, 3}, {4, 0}, {5, 1}, {7, 2}};
    for (const auto& kind : kinds)
    {
        EXPECT_EQ(Raised([&] { ImmediateBeginPrimitive(kind[0]); }), "");
        EXPECT_EQ(Recorder().primitives.back(), kind[1]) << kind[0];
    }
    // Covers the gaps between the accepted numbers and the values just outside both ends.
    for (int32_t bad : {0, 2, 3, 6, 8, -1})
    {
        const size_t before = Recorder().primitives.size();
        // rfind with position 0 is a test for a prefix: it yields 0 when the message starts with
        // the name and npos otherwise.
        EXPECT_EQ(Raised([&] { ImmediateBeginPrimitive(bad); }).rfind(kEngineException, 0), 0u) << bad;
        EXPECT_EQ(Recorder().primitives.size(), before);
    }
}

TEST_F(ScreenBindingsTest, TheDeviceLevelIsClampedAndClearPassesItsFlags)
{
    // The range is -1 to 10, both included: -5 is raised to -1, 20 is lowered to 10, and the rest
    // pass unchanged.
    for (int32_t given : {-5, -1, 3, 10, 20})
        DeviceSetLevel(given);
    EXPECT_EQ(Recorder().levels, (std::vector<int32_t>{-1, -1, 3, 10, 10}));

    const Color colour(0.1f, 0.2f, 0.3f, 0.4f);
    // The first argument adds 6 to the flags and the second adds 1, so both together give 7.
    DeviceClear(1, 1, &colour, 0.5f);
    DeviceClear(0, 1, &colour, 1.0f);
    DeviceClear(1, 0, &colour, 1.0f);
    EXPECT_EQ(Recorder().clears, (std::vector<uint32_t>{7u, 1u, 6u}));
    EXPECT_EQ(Recorder().lastClearColor.b, 0.3f);
    EXPECT_EQ(DeviceGetConstant(), 1023);
}

TEST_F(ScreenBindingsTest, FullScreenIsRequestedOnlyWhenItDiffersFromWhatIsPending)
{
    ScreenSetFullScreen(0);
    EXPECT_EQ(s_Display->GetPendingFullScreen(), -1) << "the current value requests nothing";
    ScreenSetFullScreen(1);
    EXPECT_EQ(s_Display->GetPendingFullScreen(), 1);
    // With the request gone and the display already full screen, asking for full screen again must
    // leave the pending value at -1.
    s_Display->ClearPendingRequest();
    s_Display->fullScreen = true;
    ScreenSetFullScreen(1);
    EXPECT_EQ(s_Display->GetPendingFullScreen(), -1);
    EXPECT_EQ(ScreenGetWidth(), 800);
    EXPECT_EQ(ScreenGetHeight(), 600);
    EXPECT_EQ(ScreenSetIntegerOption(5), 5);
    EXPECT_EQ(s_Display->GetIntegerOption(), 5);
}

TEST_F(ScreenBindingsTest, ALightmapModeAboveTwoAsUnsignedRaisesAndChangesNothing)
{
    BakedLightingSettings* settings = static_cast<BakedLightingSettings*>(
        CreateObjectOfType(BakedLightingSettings::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    SetManager(kBakedLightingSettingsSlot, settings);
    // The highest accepted mode is set first, so a rejected call that still wrote something would
    // be noticed.
    LightmapSettingsSetMode(2);
    // Read as unsigned, -1 becomes 4294967295, so a single comparison with 2 rejects both values.
    for (int32_t bad : {3, -1})
    {
        EXPECT_EQ(Raised([&] { LightmapSettingsSetMode(bad); }).rfind("ArgumentException", 0), 0u) << bad;
        EXPECT_EQ(LightmapSettingsGetMode(), 2);
    }
    LightmapSettingsSetMode(0);
    EXPECT_EQ(LightmapSettingsGetMode(), 0);
}

TEST_F(ScreenBindingsTest, PushAndPopRestoreTheMatricesAndNeverLeaveTheStack)
{
    const Matrix4x4 world = ScreenRecordingDevice::Scaled(2.0f);
    ImmediateSetWorldMatrix(&world);
    ImmediatePushMatrix();
    ImmediateLoadIdentity();
    ImmediateLoadOrtho();
    Matrix4x4 read;
    ImmediateGetWorldMatrix(&read);
    EXPECT_EQ(read[0], 1.0f);
    ImmediatePopMatrix();
    ImmediateGetWorldMatrix(&read);
    EXPECT_EQ(read[0], 2.0f);

    // A seventeenth push and a pop of the empty stack log and change nothing.
    LogCapture log;
    // Nothing is loaded between these pushes, so all saved copies hold the scale of 2. The last
    // read finds it again only if the refused push and pop left the matrix alone.
    for (int32_t i = 0; i < kMatrixStackDepth; ++i)
        ImmediatePushMatrix();
    EXPECT_TRUE(log.Records().empty());
    ImmediatePushMatrix();
    EXPECT_EQ(GetImmediateMatrixStackDepth(), kMatrixStackDepth);
    ASSERT_EQ(log.Records().size(), 1u);
    for (int32_t i = 0; i < kMatrixStackDepth; ++i)
        ImmediatePopMatrix();
    ImmediatePopMatrix();
    EXPECT_EQ(GetImmediateMatrixStackDepth(), 0);
    EXPECT_EQ(log.Records().size(), 2u);
    ImmediateGetWorldMatrix(&read);
    EXPECT_EQ(read[0], 2.0f);
}

TEST_F(ScreenBindingsTest, InvalidateStateKeepsTheMatricesAcrossTheForget)
{
    const Matrix4x4 view = ScreenRecordingDevice::Scaled(3.0f);
    ImmediateSetView(&view);
    DeviceInvalidateState();
    EXPECT_EQ(Recorder().forgets, 1);
    EXPECT_EQ(device->GetViewMatrix()[0], 3.0f);
    // The world matrix was never set in this test, so the identity has to come back, not the 9.
    EXPECT_EQ(device->GetWorldMatrix()[0], 1.0f);
    EXPECT_EQ(GetImmediateMatrixStackDepth(), 0);
}

TEST_F(ScreenBindingsTest, OrthoAndPixelMatricesReachBothEyesOfAStereoDevice)
{
    device->SetStereoEnabled(true);
    const Matrix4x4 view = ScreenRecordingDevice::Scaled(5.0f);
    // Gives one eye a view of its own, so the identity expected below proves that the load
    // overwrote it.
    device->SetStereoMatrix(1, kStereoView, view);
    ImmediateLoadPixelMatrixRect(0.0f, 200.0f, 0.0f, 100.0f);
    Matrix4x4 expected;
    // The pixel matrix uses a depth range of -1 to 100. Element 0 is 2 / 200 = 0.01 for this
    // width.
    expected.SetOrtho(0.0f, 200.0f, 0.0f, 100.0f, -1.0f, 100.0f);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        Matrix4x4 projection, eyeView;
        device->GetStereoMatrix(eye, kStereoProjection, projection);
        device->GetStereoMatrix(eye, kStereoView, eyeView);
        EXPECT_FLOAT_EQ(projection[0], expected[0]) << eye;
        EXPECT_EQ(eyeView[0], 1.0f) << eye;
    }
    EXPECT_EQ(device->GetViewMatrix()[0], 1.0f);
    device->SetStereoEnabled(false);
}

TEST_F(ScreenBindingsTest, TheDeviceProjectionFlipsOnlyWhenRenderingIntoATexture)
{
    Matrix4x4 projection;
    projection.SetIdentity();
    // Element 5 is the vertical scale, the one whose sign turns the picture over.
    projection[5] = 2.0f;
    Matrix4x4 out;
    ImmediateDeviceProjection(&projection, 0, &out);
    EXPECT_EQ(out[5], 2.0f);
    ImmediateDeviceProjection(&projection, 1, &out);
    EXPECT_EQ(out[5], -2.0f);
    // A device of OpenGL conventions takes projections as they are.
    GetGraphicsCaps().usesOpenGLConventions = true;
    ImmediateDeviceProjection(&projection, 1, &out);
    EXPECT_EQ(out[5], 2.0f);
    // Depth is left as it was too, not only the vertical direction.
    EXPECT_EQ(out[10], projection[10]);
}

} // namespace
