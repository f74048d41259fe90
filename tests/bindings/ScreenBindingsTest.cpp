/*
 * Runs the screen, device, immediate-mode and lightmap bindings against a recording device and a
 * fixed 800 by 600 display, then checks what reached them. The device logs some calls and keeps
 * real state for others, such as bound targets and matrices, so that tests can read it back. The
 * fixture installs the display in SetUp, and TearDown undoes shared state: saved matrices, the
 * display factory, the settings slot and the OpenGL flag. Tests that change stereo mode, the
 * random-write limit or the surface registry restore those themselves.
 */
#include "RenderingBindingsFixture.h"

#include "../support/FixedDisplay.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/shaders/ComputeBuffer.h"
#include "bindings/ScreenBindings.h"

#include <functional>
#include <utility>

namespace
{

// Records what the bindings hand the device.
class ScreenRecordingDevice : public TextureRecordingDevice
{
public:
    // Flags are kept for each call, but colour and depth only for the latest. The last argument is
    // not recorded.
    void Clear(uint32_t flags, const Color& color, float depth, int32_t) override
    {
        clears.push_back(flags);
        lastClearColor = color;
        lastDepth = depth;
    }
    void ImmediateBegin(int32_t primitive, const void*) override { primitives.push_back(primitive); }
    void SetMaxBufferedFrames(int32_t count) override { levels.push_back(count); }
    // The targets it is given, so that the bound render texture can be asked for.
    void SetRenderTargetsDesc(const RenderTargetSetup& setup) override
    {
        bound = setup;
        hasBound = true;
    }
    void GetActiveColorSurface(RenderSurface*& out, int32_t index) override
    {
        // Until targets have been set, index 0 answers the back buffer and other indices answer
        // null. Afterwards the bound setup decides, and an index outside 0 to colorCount - 1
        // answers null.
        out = nullptr;
        if (hasBound)
            out = index >= 0 && index < bound.colorCount ? bound.colors[index] : nullptr;
        else if (index == 0)
            GetBackBufferColorSurface(out);
    }
    void GetActiveDepthSurface(RenderSurface*& out) override
    {
        if (hasBound)
            out = bound.depth;
        else
            GetBackBufferDepthSurface(out);
    }
    void ApplyInvertCulling(bool invert) override { cullings.push_back(invert); }
    void SetRandomWriteTarget(int32_t index, int32_t handle) override
    {
        randomWrites.push_back({index, handle});
        order.push_back("target");
    }
    // Handles count up from 41, so they differ from each other and from the 0 that is recorded
    // when a null buffer is bound.
    int32_t CreateComputeBufferHandle(const ComputeBufferDescription&) override { return ++lastHandle; }
    void SetComputeBufferCounter(int32_t handle, uint32_t value) override
    {
        counters.push_back({handle, int32_t(value)});
        order.push_back("counter");
    }
    // The matrices as they were set (the null device answers fixed ones).
    const Matrix4x4& GetWorldMatrix() override { return GraphicsDevice::GetWorldMatrix(); }
    const Matrix4x4& GetViewMatrix() override { return GraphicsDevice::GetViewMatrix(); }
    const Matrix4x4& GetProjectionMatrix() override { return GraphicsDevice::GetProjectionMatrix(); }
    void ForgetCachedState() override
    {
        ++forgets;
        // What a device may do while it forgets: the matrices must come back.
        SetViewMatrix(Scaled(9.0f));
        // View and world are the matrices spoiled here, and they are the ones the invalidate test
        // reads back.
        SetWorldMatrix(Scaled(9.0f));
    }
    // An identity matrix whose first element serves as a tag: reading m[0] is enough to tell which
    // matrix came back.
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
    std::vector<bool> cullings;
    std::vector<std::pair<int32_t, int32_t>> randomWrites;
    std::vector<std::pair<int32_t, int32_t>> counters;
    // The random-write and counter calls in the order they came.
    std::vector<std::string> order;
    int32_t lastHandle = 40;
    // Has meaning only while hasBound is true.
    RenderTargetSetup bound{};
    bool hasBound = false;
    int forgets = 0;
};

// The display the factory made last, kept by its concrete type so that tests can inspect pending
// requests and change its state.
FixedDisplay* s_Display = nullptr;

class ScreenBindingsTest : public RenderingBindingsTest
{
protected:
    void SetUp() override
    {
        RenderingBindingsTest::SetUp();
        // The factory has to be in place before CreateDisplayManager is called.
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
        // A test that stops early can leave matrices saved, and the stack is not part of the
        // fixture. Popping writes to the device, so this runs before the base TearDown.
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
    // The unchecked cast relies on MakeDevice having supplied the fixture's device.
    ScreenRecordingDevice& Recorder() { return *static_cast<ScreenRecordingDevice*>(device); }
};

TEST_F(ScreenBindingsTest, BeginMapsTheFourPrimitiveKindsAndRaisesForAnyOther)
{
    // Each pair holds the script's kind and the number the device must receive: 5 goes in and 1
    // arrives.
    const int32_t kinds[][2] = {{1, 3}, {4, 0}, {5, 1}, {7, 2}};
    for (const auto& kind : kinds)
    {
        EXPECT_EQ(Raised([&] { ImmediateBeginPrimitive(kind[0]); }), "");
        EXPECT_EQ(Recorder().primitives.back(), kind[1]) << kind[0];
    }
    // These values lie below, between and above the accepted kinds. The unchanged record count
    // shows that a refused kind never reaches the device.
    for (int32_t bad : {0, 2, 3, 6, 8, -1})
    {
        const size_t before = Recorder().primitives.size();
        // Finding the name at position 0 is a starts-with test, so the rest of the message is left
        // open.
        EXPECT_EQ(Raised([&] { ImmediateBeginPrimitive(bad); }).rfind(kEngineException, 0), 0u) << bad;
        EXPECT_EQ(Recorder().primitives.size(), before);
    }
}

TEST_F(ScreenBindingsTest, TheDeviceLevelIsClampedAndClearPassesItsFlags)
{
    // The accepted range is -1 to 10: -5 is raised to -1, 20 is lowered to 10, and 3 passes
    // unchanged.
    for (int32_t given : {-5, -1, 3, 10, 20})
        DeviceSetLevel(given);
    EXPECT_EQ(Recorder().levels, (std::vector<int32_t>{-1, -1, 3, 10, 10}));

    const Color colour(0.1f, 0.2f, 0.3f, 0.4f);
    // The second argument contributes flag 1 and the first contributes 6, so both together give 7.
    // Using each alone shows that they are not swapped.
    DeviceClear(1, 1, &colour, 0.5f);
    DeviceClear(0, 1, &colour, 1.0f);
    DeviceClear(1, 0, &colour, 1.0f);
    EXPECT_EQ(Recorder().clears, (std::vector<uint32_t>{7u, 1u, 6u}));
    EXPECT_EQ(Recorder().lastClearColor.b, 0.3f);
    EXPECT_EQ(DeviceGetConstant(), 1023);
}

TEST_F(ScreenBindingsTest, TheTwoFrameStatisticsWordsAreKeptAsScriptsSetThem)
{
    // The accessors are reached by their registered names, so this covers the registration as well
    // as the functions.
    RegisterScreenBindings();
    auto find = [&](const char* name) { return runtime.Control().FindNativeMethod(name); };
    const char* names[] = {
        "GannetCore.GraphicsState::get_frameStatsWordA", "GannetCore.GraphicsState::set_frameStatsWordA",
        "GannetCore.GraphicsState::get_frameStatsWordB", "GannetCore.GraphicsState::set_frameStatsWordB"};
    // Fatal on purpose, since the pointers are called below.
    for (const char* name : names)
        ASSERT_NE(find(name), nullptr) << name;
    // The cast checks nothing: the signature given here has to match the registered function.
    auto getA = ScriptTestRuntime::AsFunction<int32_t (*)()>(find(names[0]));
    auto setA = ScriptTestRuntime::AsFunction<void (*)(int32_t)>(find(names[1]));
    auto getB = ScriptTestRuntime::AsFunction<int32_t (*)()>(find(names[2]));
    auto setB = ScriptTestRuntime::AsFunction<void (*)(int32_t)>(find(names[3]));
    GraphicsFrameStats& stats = Recorder().GetCurrentFrameStats();
    EXPECT_EQ(getA(), 0);
    EXPECT_EQ(getB(), 0);
    // Different values, one of them negative, would expose swapped words or a lost sign.
    setA(7);
    setB(-3);
    EXPECT_EQ(stats.scriptWords[0], 7);
    EXPECT_EQ(stats.scriptWords[1], -3);
    stats.Reset();
    EXPECT_EQ(getA(), 7) << "a reset of the counters keeps the words";
    EXPECT_EQ(getB(), -3);
}

TEST_F(ScreenBindingsTest, FullScreenIsRequestedOnlyWhenItDiffersFromWhatIsPending)
{
    // A pending value of -1 means that no request is waiting. The display starts windowed, so
    // asking for 0 changes nothing.
    ScreenSetFullScreen(0);
    EXPECT_EQ(s_Display->GetPendingFullScreen(), -1) << "the current value requests nothing";
    ScreenSetFullScreen(1);
    EXPECT_EQ(s_Display->GetPendingFullScreen(), 1);
    s_Display->ClearPendingRequest();
    // Plays the part of the display having carried out the request: with full screen now current
    // and nothing pending, asking for it again must stay silent.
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
    // The lightmap bindings work on the object in this slot, so it is filled before the first
    // call.
    SetManager(kBakedLightingSettingsSlot, settings);
    // Starting from 2, the highest accepted mode, lets the loop tell a refused call from one that
    // fell back to 0.
    LightmapSettingsSetMode(2);
    // Read as unsigned, -1 is 4294967295, so it lies above 2 just as 3 does.
    for (int32_t bad : {3, -1})
    {
        EXPECT_EQ(Raised([&] { LightmapSettingsSetMode(bad); }).rfind("ArgumentException", 0), 0u) << bad;
        EXPECT_EQ(LightmapSettingsGetMode(), 2);
    }
    LightmapSettingsSetMode(0);
    EXPECT_EQ(LightmapSettingsGetMode(), 0);
}

// Covers a plain save and restore, then a full stack, then an empty one. The matrices carry
// different tags (world 2, view 3, projection 4), so a mix-up between them would show.
TEST_F(ScreenBindingsTest, PushAndPopRestoreTheMatricesAndNeverLeaveTheStack)
{
    const Matrix4x4 world = ScreenRecordingDevice::Scaled(2.0f);
    const Matrix4x4 view = ScreenRecordingDevice::Scaled(3.0f);
    const Matrix4x4 projection = ScreenRecordingDevice::Scaled(4.0f);
    ImmediateLoadProjection(&projection);
    ImmediateSetView(&view);
    ImmediateSetWorldMatrix(&world);
    ImmediatePushMatrix();
    // Overwrites the matrices after the save. The world tag reading 1 proves that the pop has
    // something to restore.
    ImmediateLoadIdentity();
    ImmediateLoadOrtho();
    Matrix4x4 read;
    ImmediateGetWorldMatrix(&read);
    EXPECT_EQ(read[0], 1.0f);
    ImmediatePopMatrix();
    ImmediateGetWorldMatrix(&read);
    EXPECT_EQ(read[0], 2.0f);
    EXPECT_EQ(device->GetViewMatrix()[0], 3.0f);
    EXPECT_EQ(device->GetProjectionMatrix()[0], 4.0f);

    // Each stack holds sixteen matrices, so fifteen saves can be outstanding:
    // the sixteenth push is refused with an error and keeps nothing.
    LogCapture log;
    // Fills the stack with world tags 11 to 25, one for each save that fits.
    for (int32_t i = 1; i < kMatrixStackDepth; ++i)
    {
        const Matrix4x4 saved = ScreenRecordingDevice::Scaled(float(10 + i));
        ImmediateSetWorldMatrix(&saved);
        ImmediatePushMatrix();
    }
    EXPECT_TRUE(log.Records().empty());
    EXPECT_EQ(GetImmediateMatrixStackDepth(), kMatrixStackDepth - 1);
    // Had this matrix been saved, the first pop below would give 99 instead of 25.
    const Matrix4x4 refused = ScreenRecordingDevice::Scaled(99.0f);
    ImmediateSetWorldMatrix(&refused);
    ImmediatePushMatrix();
    EXPECT_EQ(GetImmediateMatrixStackDepth(), kMatrixStackDepth - 1);
    ASSERT_FALSE(log.Records().empty());
    for (const LogCapture::Record& record : log.Records())
        EXPECT_EQ(record.mode, 1u) << record.message;
    // Pops come back in reverse order: i = 15 gives 25, and i = 1 gives 11.
    for (int32_t i = kMatrixStackDepth - 1; i >= 1; --i)
    {
        ImmediatePopMatrix();
        ImmediateGetWorldMatrix(&read);
        EXPECT_EQ(read[0], float(10 + i)) << i;
    }

    // A pop with nothing saved is refused with an error and leaves the
    // device's matrices as they are.
    const size_t before = log.Records().size();
    // The last pop left tag 11, so setting 99 first makes any write by the refused pop visible.
    // View and projection still carry the tags set at the start, having come through all the
    // pushes and pops.
    ImmediateSetWorldMatrix(&refused);
    ImmediatePopMatrix();
    EXPECT_EQ(GetImmediateMatrixStackDepth(), 0);
    EXPECT_GT(log.Records().size(), before);
    ImmediateGetWorldMatrix(&read);
    EXPECT_EQ(read[0], 99.0f);
    EXPECT_EQ(device->GetViewMatrix()[0], 3.0f);
    EXPECT_EQ(device->GetProjectionMatrix()[0], 4.0f);
}

TEST_F(ScreenBindingsTest, PushAndPopKeepEachEyesProjectionViewAndKindFourMatrices)
{
    // With OpenGL conventions an eye projection is stored as it is set.
    GetGraphicsCaps().usesOpenGLConventions = true;
    device->SetStereoEnabled(true);
    // The tag is unique for each eye and kind: kind 4 of eye 1 gets 10 * 4 + 1 + 2 = 43. A restore
    // into the wrong eye or kind cannot go unnoticed.
    for (int32_t eye = 0; eye < 2; ++eye)
        for (int32_t kind : {kStereoProjection, kStereoView, 4})
            device->SetStereoMatrix(eye, kind, ScreenRecordingDevice::Scaled(float(10 * kind + eye + 2)));
    // The second index is the kind itself, so kind 4 needs five columns.
    Matrix4x4 saved[2][5];
    // The view-projection is read here although this test never sets it. It has to return together
    // with the matrices that are set.
    for (int32_t eye = 0; eye < 2; ++eye)
        for (int32_t kind : {kStereoProjection, kStereoView, kStereoViewProjection, 4})
            device->GetStereoMatrix(eye, kind, saved[eye][kind]);

    LogCapture log;
    ImmediatePushMatrix();
    ImmediateLoadIdentity();
    // Spoils both eyes after the push, so that unchanged values at the end can only come from the
    // pop.
    for (int32_t eye = 0; eye < 2; ++eye)
        for (int32_t kind : {kStereoProjection, 4})
            device->SetStereoMatrix(eye, kind, ScreenRecordingDevice::Scaled(77.0f));
    ImmediatePopMatrix();
    for (int32_t eye = 0; eye < 2; ++eye)
        for (int32_t kind : {kStereoProjection, kStereoView, kStereoViewProjection, 4})
        {
            Matrix4x4 now;
            device->GetStereoMatrix(eye, kind, now);
            // A tolerance of 0 leaves no room for rounding in the save and restore.
            EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(now, saved[eye][kind], 0))
                << "eye " << eye << " kind " << kind;
        }
    EXPECT_TRUE(log.Records().empty());
    EXPECT_EQ(GetImmediateMatrixStackDepth(), 0);
    device->SetStereoEnabled(false);
}

// The recording device overwrites view and world with tag 9 while it forgets. Reading 3 and 1
// afterwards shows that the binding put back the matrices from before the call.
TEST_F(ScreenBindingsTest, InvalidateStateKeepsTheMatricesAcrossTheForget)
{
    const Matrix4x4 view = ScreenRecordingDevice::Scaled(3.0f);
    ImmediateSetView(&view);
    DeviceInvalidateState();
    EXPECT_EQ(Recorder().forgets, 1);
    EXPECT_EQ(device->GetViewMatrix()[0], 3.0f);
    EXPECT_EQ(device->GetWorldMatrix()[0], 1.0f);
    // Whatever the binding uses to hold the matrices, it leaves no entry on the stack that scripts
    // push to.
    EXPECT_EQ(GetImmediateMatrixStackDepth(), 0);
}

TEST_F(ScreenBindingsTest, OrthoAndPixelMatricesReachBothEyesOfAStereoDevice)
{
    device->SetStereoEnabled(true);
    // Tag 5 goes into view and companion matrices beforehand, so an identity read later shows that
    // the call replaced them.
    const Matrix4x4 view = ScreenRecordingDevice::Scaled(5.0f);
    device->SetStereoMatrix(1, kStereoView, view);
    device->SetStereoMatrix(0, 4, view);
    device->SetStereoMatrix(1, 4, view);
    LogCapture log;
    ImmediateLoadPixelMatrixRect(0.0f, 200.0f, 0.0f, 100.0f);
    EXPECT_TRUE(LogCapture::Records().empty()) << LogCapture::Records()[0].message;
    Matrix4x4 expected;
    // The first element of an orthographic matrix is 2 / (right - left), here 2 / 200 = 0.01.
    expected.SetOrtho(0.0f, 200.0f, 0.0f, 100.0f, -1.0f, 100.0f);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        Matrix4x4 projection, eyeView, companion, viewProjection;
        device->GetStereoMatrix(eye, kStereoProjection, projection);
        device->GetStereoMatrix(eye, kStereoView, eyeView);
        device->GetStereoMatrix(eye, 4, companion);
        device->GetStereoMatrix(eye, kStereoViewProjection, viewProjection);
        EXPECT_FLOAT_EQ(projection[0], expected[0]) << eye;
        EXPECT_EQ(eyeView[0], 1.0f) << eye;
        EXPECT_EQ(companion[0], 1.0f) << eye << ": the view's companion is identity too";
        // With an identity view the product equals the projection, so a stale view-projection
        // would differ here.
        EXPECT_FLOAT_EQ(viewProjection[0], projection[0]) << eye;
    }
    EXPECT_EQ(device->GetViewMatrix()[0], 1.0f);
    device->SetStereoEnabled(false);
}

TEST_F(ScreenBindingsTest, TheDeviceProjectionFlipsOnlyWhenRenderingIntoATexture)
{
    Matrix4x4 projection;
    projection.SetIdentity();
    // Element 5 lies on the diagonal and scales y, so its sign shows a vertical flip: 2 stays 2
    // for the screen and becomes -2 for a texture.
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
    // Element 10 scales depth, which stays as given too.
    EXPECT_EQ(out[10], projection[10]);
}

TEST_F(ScreenBindingsTest, RandomWriteTargetsCheckTheIndexAndResetTheCounterUnlessAskedToKeepIt)
{
    // A limit of 4 allows indices 0 to 3, so 4 is the first one refused.
    GetGraphicsCaps().maxRandomWriteTargets = 4;
    ComputeBuffer* native = NewTagged<ComputeBuffer>(MemoryCategory::Default, 8, 4, 2);
    ScriptObject* buffer = NewWrapper();
    // The wrapper only points at the buffer. The test owns the native object and deletes it at the
    // end.
    SetScriptWrapperTarget(buffer, native);
    const int32_t handle = native->GetHandle();

    for (int32_t bad : {-1, 4})
    {
        // std::function gives the two lambdas a common type, which the braced list needs. Both
        // forms have to refuse the index in the same way.
        for (const auto& call : {std::function<void()>([&] { DeviceSetRandomWriteTarget(bad, buffer); }),
                                 std::function<void()>([&] { DeviceSetRandomWriteBuffer(bad, buffer, 0); })})
        {
            const std::string raised = Raised(call);
            EXPECT_EQ(raised.rfind("ArgumentOutOfRangeException: ", 0), 0u) << raised;
            EXPECT_NE(raised.find(std::to_string(bad)), std::string::npos) << "names the index: " << raised;
            // The leading space and closing bracket match 4 as a whole number at the end of a
            // parenthesis, not as the last digit of a longer one.
            EXPECT_NE(raised.find(" 4)"), std::string::npos) << "names the count: " << raised;
        }
    }
    EXPECT_TRUE(Recorder().randomWrites.empty());
    EXPECT_TRUE(Recorder().counters.empty());

    // The target form leaves the counter alone, a null buffer is passed on as handle 0, and a last
    // argument of 1 asks the buffer form to keep the counter.
    DeviceSetRandomWriteTarget(0, buffer);
    DeviceSetRandomWriteTarget(3, nullptr);
    DeviceSetRandomWriteBuffer(1, buffer, 1);
    EXPECT_TRUE(Recorder().counters.empty()) << "kept when asked";
    // Drops the entries of the calls above, so that the order checked next belongs to a single
    // call.
    Recorder().order.clear();
    DeviceSetRandomWriteBuffer(2, buffer, 0);
    EXPECT_EQ(Recorder().counters, (std::vector<std::pair<int32_t, int32_t>>{{handle, 0}}));
    EXPECT_EQ(Recorder().order, (std::vector<std::string>{"counter", "target"}))
        << "the reset comes before the set";
    EXPECT_EQ(Recorder().randomWrites,
              (std::vector<std::pair<int32_t, int32_t>>{{0, handle}, {3, 0}, {1, handle}, {2, handle}}));

    // The counter form requires its buffer, and raises before touching anything.
    SetScriptWrapperTarget(buffer, nullptr);
    // A buffer can be missing in two ways: a wrapper without a native object, or no wrapper at
    // all. Both raise, and the totals below stay at 4 and 1.
    for (ScriptObject* missing : {buffer, static_cast<ScriptObject*>(nullptr)})
        EXPECT_EQ(Raised([&] { DeviceSetRandomWriteBuffer(0, missing, 0); }).rfind(kNullReference, 0), 0u);
    EXPECT_EQ(Recorder().randomWrites.size(), 4u);
    EXPECT_EQ(Recorder().counters.size(), 1u);
    // The device side is released before the memory goes. The wrapper was detached earlier, so it
    // does not point at the deleted buffer.
    native->Release();
    DeleteTagged(native, MemoryCategory::Default);
    // The limit is shared state that TearDown does not reset.
    GetGraphicsCaps().maxRandomWriteTargets = 0;
}

TEST_F(ScreenBindingsTest, InvertCullingIsReadBackFromTheDeviceScriptsCall)
{
    EXPECT_EQ(DeviceGetInvertCulling(), 0);
    // Any non-zero value counts as true, so 2 reads back as 1.
    DeviceSetInvertCulling(2);
    EXPECT_EQ(DeviceGetInvertCulling(), 1);
    DeviceSetInvertCulling(0);
    EXPECT_EQ(DeviceGetInvertCulling(), 0);
    // Exactly two entries: each set reaches the device once, and the reads do not.
    EXPECT_EQ(Recorder().cullings, (std::vector<bool>{true, false}));
}

TEST_F(ScreenBindingsTest, TheActiveBuffersNameTheBoundTextureAndTheDevicesSurfaces)
{
    // The registry brackets the test: it is created before the texture has surfaces and destroyed
    // after the texture is gone.
    SurfaceOwnerRegistry::Create();
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    RenderBuffer active;
    DeviceResetRenderTarget();
    // Asked of the device directly, these are the back buffer surfaces the bindings are compared
    // with. They are used again below to bind the back buffer by its surfaces.
    device->GetActiveColorSurface(color, 0);
    device->GetActiveDepthSurface(depth);
    DeviceGetActiveColorBuffer(&active);
    EXPECT_EQ(active.owner, 0) << "the back buffer has no owner";
    EXPECT_EQ(active.surface, color);
    DeviceGetActiveDepthBuffer(&active);
    EXPECT_EQ(active.owner, 0);
    EXPECT_EQ(active.surface, depth);

    auto* texture = static_cast<RenderTexture*>(
        CreateObjectOfType(RenderTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    texture->SetWidth(32);
    texture->SetHeight(32);
    ASSERT_TRUE(texture->Create());
    ScriptObject* wrapper = Wrap(texture);
    // From here on the owner must be the texture's instance id, for colour and depth alike.
    DeviceSetRenderTargetTexture(wrapper, 0, -1, 0);
    DeviceGetActiveColorBuffer(&active);
    EXPECT_EQ(active.owner, texture->GetInstanceId());
    EXPECT_EQ(active.surface, texture->GetColorSurface());
    DeviceGetActiveDepthBuffer(&active);
    EXPECT_EQ(active.owner, texture->GetInstanceId());
    EXPECT_EQ(active.surface, texture->GetDepthSurface());

    // The buffer form binds what it is given and refuses a missing depth buffer.
    const RenderBuffer back{0, color};
    const RenderBuffer backDepth{0, depth};
    const RenderBuffer none{};
    EXPECT_EQ(Raised([&] { DeviceSetRenderTargetBuffers(&back, &none, 0, -1, 0); }).rfind("ArgumentException: ", 0),
              0u);
    EXPECT_EQ(GetBoundRenderTexture(0), texture) << "a refused call binds nothing";
    DeviceSetRenderTargetBuffers(&back, &backDepth, 0, -1, 0);
    EXPECT_EQ(GetBoundRenderTexture(0), nullptr);
    // The texture is bound again first, so that passing null has something to replace. This also
    // leaves it unbound before it is destroyed.
    DeviceSetRenderTargetTexture(wrapper, 0, -1, 0);
    DeviceSetRenderTargetTexture(nullptr, 0, -1, 0);
    EXPECT_EQ(GetBoundRenderTexture(0), nullptr) << "null binds the back buffer";
    DestroySceneObject(texture);
    SurfaceOwnerRegistry::Destroy();
}

TEST_F(ScreenBindingsTest, OnlyThePerVertexCallsAreRegisteredAsLeafNativeMethods)
{
    RegisterImmediateDrawingBindings();
    // The totals agree only while nothing else has registered methods in this runtime, so this
    // test registers a single table.
    EXPECT_EQ(uint32_t(runtime.Control().NativeMethodCount()), CountScriptBindings(kImmediateDrawingBindings));
    for (const char* leaf : {"GannetCore.GL::Vertex3", "GannetCore.GL::Vertex", "GannetCore.GL::Color",
                             "GannetCore.GL::TexCoord2", "GannetCore.GL::MultiTexCoord"})
    {
        EXPECT_EQ(runtime.Control().IsLeafNativeMethod(leaf), 1) << leaf;
        EXPECT_NE(runtime.Control().FindNativeMethod(leaf), nullptr) << leaf;
    }
    // Begin raises, end draws and the matrix calls log: they keep the ordinary call.
    for (const char* ordinary : {"GannetCore.GL::Begin", "GannetCore.GL::End", "GannetCore.GL::PushMatrix"})
        EXPECT_EQ(runtime.Control().IsLeafNativeMethod(ordinary), 0) << ordinary;
}

} // namespace
