/*
 * Checks the life of a VR device from start to shutdown: which events it sends, in which order and
 * on which thread. It also covers eye-texture sizes and scales, frame hooks, pause and presence
 * handling, audio routing and GPU synchronisation. The simulated device writes each call it gets
 * into a shared log, and VrCallLog::Take returns and empties it, so tests call it once before the
 * step they check. Switches in the control block are mostly set before MakeDevice, and changed
 * later to act out a device whose state changes.
 */
#include "VrTestSupport.h"

#include "app/FrameHooks.h"
#include "app/SharedOperations.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "support/FixedDisplay.h"
#include "support/LogCapture.h"
#include "vr/VrEyeTextures.h"
#include "vr/VrSettings.h"

#include <cstdio>

namespace
{

using Lines = std::vector<std::string>;

// The log shows a float argument as the integer with the same bits, so the expected line is built
// likewise and compares exactly. For 1.0 the number is 1065353216. The copy through memcpy avoids
// reading a float through an integer pointer.
std::string FloatEvent(const char* kind, int event, float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return std::string(kind) + " " + std::to_string(event) + " " + std::to_string(bits);
}

class VrDeviceTest : public VrTest
{
protected:
    // Every frame step once, with one stereo camera drawing two eyes.
    void RunFrame(VrDevice& vr)
    {
        vr.FrameUpdate();
        vr.FixedStep();
        vr.BeginFrameRendering();
        vr.BeginStereoRender(false);
        vr.BeginEyeRendering(0);
        vr.EndEyeRendering(0);
        vr.BeginEyeRendering(1);
        // The argument is 0 for both eyes, which is why the expected log has "render 1 0" twice.
        vr.EndEyeRendering(0);
        vr.Submit();
        vr.EndFrame();
    }
};

} // namespace

TEST_F(VrDeviceTest, StartSendsNothingUnlessEnabledAndPresent)
{
    // The device is first disabled but present, then enabled but absent. Each condition alone must
    // be enough to keep it silent.
    VrDevice& vr = MakeDevice(false);
    VrCallLog::Take();
    vr.Start();
    EXPECT_FALSE(vr.IsRunning());
    Control().present = 0;
    // SetEnabled(true) tries to start the device by itself, so with the device absent this attempt
    // has to fail as well.
    vr.SetEnabled(true);
    EXPECT_FALSE(vr.IsRunning());
    EXPECT_EQ(VrCallLog::Take(), Lines{});

    Control().present = 1;
    vr.Start();
    EXPECT_TRUE(vr.IsRunning());
    // A start sends its render event first, then asks for the device's information, and sends the
    // main event last.
    EXPECT_EQ(VrCallLog::Take(), (Lines{"render 4 0", "info", "main 9 0"}));
    ASSERT_NE(vr.GetEyeTextures(), nullptr);
    EXPECT_EQ(vr.GetEyeTextures()->GetEntryCount(), 2);
    EXPECT_EQ(vr.GetModelName(), String("Simulated headset"));
}

// Short texts come inline, long ones in a heap block the receiver frees.
TEST_F(VrDeviceTest, DeviceTextsAreHandedOutInlineOrInAHeapBlock)
{
    VrDevice& vr = MakeDevice(false);
    Control().present = 1;
    vr.SetEnabled(true);
    vr.Start();
    ASSERT_TRUE(vr.IsActive());
    VrDeviceText model;
    vr.GetSecondDeviceText(model);
    EXPECT_EQ(model.heapText, nullptr);
    EXPECT_STREQ(model.Text(), "Simulated headset");

    // A text of exactly the inline length no longer fits, because the terminator needs a place
    // too. One character less still goes inline.
    const std::string longText(VrDeviceText::kInlineLength, 'x');
    VrDeviceText heap;
    VrDevice::FillDeviceText(String(longText.c_str()), heap);
    ASSERT_NE(heap.heapText, nullptr);
    EXPECT_EQ(std::string(heap.Text()), longText);
    // The receiver frees the block with the category that came along with it. The inline texts
    // have no block to free.
    FreeTagged(heap.heapText, heap.heapCategory);
    VrDeviceText fits;
    VrDevice::FillDeviceText(String(longText.c_str(), longText.size() - 1), fits);
    EXPECT_EQ(fits.heapText, nullptr);
    EXPECT_EQ(std::string(fits.Text()), longText.substr(1));
}

TEST_F(VrDeviceTest, EyeTexturesThatCannotBeMadeStopTheDevice)
{
    // No size given and no screen to take one from.
    Control().table.eyeWidth = 0;
    VrDevice& vr = MakeDevice();
    VrCallLog::Take();
    vr.Start();
    EXPECT_FALSE(vr.IsRunning());
    // The start gets through all its steps before the missing textures undo it, so the log holds
    // the whole start followed by the two events of a stop.
    EXPECT_EQ(VrCallLog::Take(), (Lines{"render 4 0", "info", "main 9 0", "render 5 0", "main 10 0"}));
}

TEST_F(VrDeviceTest, EyeSizesOfZeroOrBelowAreTheScreensAtTheRenderScale)
{
    FixedDisplay display(1280, 720);
    SetDisplayManager(&display);
    struct Case
    {
        int32_t given;
        float scale;
        int32_t width;
    };
    // A positive width is used as given and multiplied by the scale: 700 * 1.5 = 1050. For 0 and
    // -1 the screen's 1280 takes its place, so -1 at 0.5 gives 640.
    for (const Case& c : {Case{700, 1.0f, 700}, Case{700, 1.5f, 1050}, Case{0, 1.0f, 1280}, Case{-1, 0.5f, 640}})
    {
        Control().table.eyeWidth = c.given;
        VrDevice& vr = MakeDevice(false);
        vr.SetRenderScale(c.scale);
        EXPECT_EQ(vr.GetEyeTextureWidth(), c.width) << c.given << " at " << c.scale;
        vr.Shutdown();
    }
    // The display is a local object, so the manager must let go of it before the test returns.
    SetDisplayManager(nullptr);
}

TEST_F(VrDeviceTest, EnablingAndScalesSendOnlyWhatChanged)
{
    VrDevice& vr = MakeDevice();
    vr.Start();
    VrCallLog::Take();
    vr.SetEnabled(false);
    // The second call changes nothing and so must add no events to the log.
    vr.SetEnabled(false);
    EXPECT_EQ(VrCallLog::Take(), (Lines{"render 5 0", "main 10 0"}));

    // Stored while stopped without an event; a start puts it back to 1.
    vr.SetRenderScale(1.5f);
    EXPECT_EQ(vr.GetRenderScale(), 1.5f);
    EXPECT_EQ(VrCallLog::Take(), Lines{});
    vr.SetEnabled(true);
    EXPECT_EQ(vr.GetRenderScale(), 1.0f);
    VrCallLog::Take();

    // A step of half the tolerance counts as no change, so no event goes out. The step to 2.0
    // below is well above it.
    vr.SetRenderScale(1.0f + kVrScaleTolerance / 2);
    EXPECT_EQ(VrCallLog::Take(), Lines{});
    vr.SetRenderScale(2.0f);
    EXPECT_EQ(VrCallLog::Take(), Lines{FloatEvent("main", 11, 2.0f)});

    // Eye textures of no pixels are refused with an error.
    LogCapture capture;
    // The refusal comes before anything is stored or sent: the scale stays at 2 and the log stays
    // empty.
    vr.SetRenderScale(0.001f);
    EXPECT_EQ(vr.GetRenderScale(), 2.0f);
    EXPECT_EQ(VrCallLog::Take(), Lines{});
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
}

TEST_F(VrDeviceTest, OneFrameSendsItsEventsInOrderWithOneFrameIndex)
{
    VrDevice& vr = MakeDevice();
    vr.Start();
    VrCallLog::Take();
    RunFrame(vr);
    RunFrame(vr);
    const std::string scale = FloatEvent("main", 3, 1.0f);
    const std::string renderScale = FloatEvent("render", 7, 1.0f);
    Lines expected;
    // Both frames send the same lines apart from the index, which must stay the same within a
    // frame and go up by one between frames.
    for (int frame : {0, 1})
    {
        const std::string f = std::to_string(frame);
        // Lines ending in f carry the frame index; those written with a 0 have that value in both
        // frames.
        const Lines one = {"main 0 " + f, "main 1 0", "render 0 " + f, "main 2 " + f, "main 5 0", "main 6 0",
                           scale, "main 4 " + f, renderScale, "render 8 " + f, "render 1 0", "render 1 0",
                           "render 2 " + f, "main 7 " + f, "render 3 " + f, "main 8 " + f};
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(VrCallLog::Take(), expected);
    EXPECT_EQ(vr.GetFrameIndex(), 2);
    // The eye-texture entries follow the frame index.
    const VrEyeTextureSet* eyes = vr.GetEyeTextures();
    // Two frames are done, so the index is 2. With two entries that selects 2 % 2 = 0, and after
    // EndFrame 3 % 2 = 1.
    vr.BeginFrameRendering();
    EXPECT_EQ(eyes->GetSelected(), &eyes->GetEntry(0));
    vr.EndFrame();
    vr.BeginFrameRendering();
    EXPECT_EQ(eyes->GetSelected(), &eyes->GetEntry(1));
}

TEST_F(VrDeviceTest, InitializeInstallsTheFrameStepsAndShutdownRemovesThem)
{
    int overlays = 0;
    // A hook is a plain function pointer and its lambda cannot capture, so it reaches the counter
    // through a static.
    static int* s_Overlays = &overlays;
    // This slot belongs to somebody else. The device must leave it alone both when it installs its
    // steps and when it removes them.
    SetFrameHook(88, [] { ++*s_Overlays; });
    const FrameHook overlay = GetFrameHook(88);
    VrDevice& vr = MakeDevice();
    vr.Start();
    for (int hook : {26, 39})
        EXPECT_NE(GetFrameHook(hook), nullptr) << hook;
    ASSERT_NE(GetFrameHookTable().subHooks.lateFrame, nullptr);
    ASSERT_NE(GetFrameHookTable().subHooks.afterDeferred, nullptr);
    VrCallLog::Take();
    // The hooks are called by hand in the order a frame would run them. No camera draws here, so
    // no eye events are expected.
    GetFrameHook(26)();
    GetFrameHookTable().subHooks.lateFrame();
    GetFrameHookTable().subHooks.afterDeferred();
    GetFrameHook(88)();
    EXPECT_EQ(overlays, 1);
    EXPECT_EQ(VrCallLog::Take(), (Lines{"main 0 0", "render 0 0", "main 2 0", "main 5 0", "render 2 0", "main 7 0",
                                        "render 3 0", "main 8 0"}));
    vr.Shutdown();
    for (int hook : {26, 39})
        EXPECT_EQ(GetFrameHook(hook), nullptr) << hook;
    EXPECT_EQ(GetFrameHook(88), overlay);
    EXPECT_EQ(GetFrameHookTable().subHooks.lateFrame, nullptr);
    EXPECT_EQ(GetFrameHookTable().subHooks.afterDeferred, nullptr);
    // The lambda counts into a local variable, so it must not stay installed after the test.
    SetFrameHook(88, nullptr);
}

TEST_F(VrDeviceTest, ShutdownSendsTheRenderEventOnlyToDevicesThatHaveOne)
{
    // This display remembers the orientation it is given, so the test can see the device's value
    // arrive and the old one, 1, come back.
    struct TurningDisplay : FixedDisplay
    {
        int32_t GetOrientation() const override { return orientation; }
        void SetOrientation(int32_t value) override { orientation = value; }
        int32_t orientation = 1;
    };
    TurningDisplay display;
    SetDisplayManager(&display);
    for (int32_t renderEvents : {1, 0})
    {
        Control().hasRenderEvent = renderEvents;
        VrDevice& vr = MakeDevice();
        // MakeDevice alone already changes the display value, before Start is called.
        EXPECT_EQ(display.orientation, kVrDisplayValue);
        vr.Start();
        // The log and the audio record are emptied here, so the checks below see the shutdown
        // alone.
        audio.outputs.clear();
        VrCallLog::Take();
        vr.Shutdown();
        // Shutting down a running device stops it first, then sends the final pair. Without a
        // render event function just the main half of each pair is left.
        const Lines expected = renderEvents ? Lines{"render 5 0", "main 10 0", "render 9 0", "main 14 0"}
                                            : Lines{"main 10 0", "main 14 0"};
        EXPECT_EQ(VrCallLog::Take(), expected);
        // The display value and the audio output go back to what they were.
        EXPECT_EQ(display.orientation, 1);
        EXPECT_EQ(audio.outputs, std::vector<int>{-1});
        device.reset();
    }
    SetDisplayManager(nullptr);
}

TEST_F(VrDeviceTest, RenderEventsReachTheDeviceOnTheRenderThreadBetweenTheDrawsAroundThem)
{
    // A recording back end behind the threaded device, whose clears go into
    // the same log as the simulated device's calls.
    static std::thread::id s_MainThread;
    // The static lets the lambdas below, which cannot capture, tell which thread they run on.
    s_MainThread = std::this_thread::get_id();
    struct ClearLogging : RecordingGraphicsDevice
    {
        void Clear(uint32_t flags, const Color& color, float depth, int32_t stencil) override
        {
            VrCallLog::Add(std::this_thread::get_id() == s_MainThread ? "clear on main" : "clear");
            RecordingGraphicsDevice::Clear(flags, color, depth, stencil);
        }
    };
    // Calls on any thread but the test's own get a suffix, so each log line also tells where it
    // ran.
    Control().record = [](const char* text)
    { VrCallLog::Add(std::string(text) + (std::this_thread::get_id() == s_MainThread ? "" : " on render")); };
    // The recording back end takes the place of the Direct3D 11 one, and the render-thread flag
    // puts the threaded device in front of it.
    GetGraphicsDeviceCreators().backends[kDeviceTypeDirect3D11] = [](int32_t, uint32_t) -> GraphicsDevice*
    { return NewTagged<ClearLogging>(kGraphicsDeviceCategory); };
    InstallThreadedGraphicsDevice();
    GraphicsDevice* threaded = CreateGraphicsDeviceOfType(kDeviceTypeDirect3D11, kDeviceFlagRenderThread);
    ASSERT_NE(threaded, nullptr);
    SetMainGraphicsDevice(threaded);

    VrDevice& vr = MakeDevice();
    vr.Start();
    // The start queued work for the render thread. Without this wait its lines could still arrive
    // after the log was emptied and mix with those checked below.
    threaded->FinishAndWait();
    VrCallLog::Take();
    const Color black(0, 0, 0, 0);
    threaded->Clear(kClearColor, black, 1.0f, 0);
    vr.BeginFrameRendering();
    threaded->Clear(kClearColor, black, 1.0f, 0);
    // The log may be read only after the render thread has caught up, or the last lines could be
    // missing.
    threaded->FinishAndWait();
    // The main-thread events come at once; what the render thread did keeps the recorded order.
    Lines renderThread;
    // Main-thread lines are left out because their place among the render thread's lines depends
    // on timing.
    for (const std::string& line : VrCallLog::Take())
        if (line.find("main") != 0)
            renderThread.push_back(line);
    EXPECT_EQ(renderThread, (Lines{"clear", "render 0 0 on render", "clear"}));
    // The shutdown's own render events reach the device before it goes.
    device->Shutdown();
    const Lines last = VrCallLog::Take();
    ASSERT_EQ(last.size(), 4u);
    // The final main event must be the last line, which shows that both render events were carried
    // out before it.
    EXPECT_EQ(last.back(), "main 14 0");
    renderThread.clear();
    for (const std::string& line : last)
        if (line.find("main") != 0)
            renderThread.push_back(line);
    EXPECT_EQ(renderThread, (Lines{"render 5 0 on render", "render 9 0 on render"}));
    device.reset();
    // The order matters: the VR device is gone, then the fixture's device becomes the main one
    // again, and after that the threaded device can be deleted without leaving a pointer to it.
    SetMainGraphicsDevice(&*graphics);
    DeleteTagged(threaded, kGraphicsDeviceCategory);
    GetGraphicsDeviceCreators() = GraphicsDeviceCreators();
}

namespace
{

// The list is a static reached through a function because the callback that fills it is a plain
// function pointer.
std::vector<std::pair<int32_t, bool>>& StateChanges()
{
    static std::vector<std::pair<int32_t, bool>> changes;
    return changes;
}

void InstallStateControl(bool runInBackground)
{
    StateChanges().clear();
    static bool s_RunInBackground;
    // The value is assigned apart from the declaration, since a static's initializer would run on
    // the first call only and later tests would keep the old setting.
    s_RunInBackground = runInBackground;
    GetApplicationStateControl().setApplicationState = [](int32_t state, bool notify)
    { StateChanges().push_back({state, notify}); };
    GetApplicationStateControl().runInBackground = [] { return s_RunInBackground; };
}

} // namespace

TEST_F(VrDeviceTest, APauseRequestReleasesTheEyeTexturesWhileTheApplicationRunsInTheBackground)
{
    InstallStateControl(true);
    Control().hasPauseRequest = 1;
    // Both this device flag and the application's own setting are on here. The next test turns the
    // application's off and gets a pause instead of a release.
    Control().table.runInBackground = 1;
    VrDevice& vr = MakeDevice();
    vr.Start();
    const size_t clearsBefore = graphics->Count("Clear");
    Control().pauseRequest = 1;
    // The second call sees the same request again and must do nothing, so one clear is counted in
    // all.
    vr.UpdateUserPresence();
    vr.UpdateUserPresence();
    EXPECT_EQ(vr.GetEyeTextures(), nullptr);
    EXPECT_FALSE(vr.AreEyeTexturesActive());
    // A window clear for the release, once.
    EXPECT_EQ(graphics->Count("Clear"), clearsBefore + 1);
    Control().pauseRequest = 0;
    vr.UpdateUserPresence();
    // Ending the request brings the eye textures back without a new start, and the application's
    // state was never touched.
    EXPECT_NE(vr.GetEyeTextures(), nullptr);
    EXPECT_TRUE(vr.AreEyeTexturesActive());
    EXPECT_TRUE(StateChanges().empty());
}

TEST_F(VrDeviceTest, APauseRequestOtherwisePausesTheApplicationUntilItEnds)
{
    // The application does not run in the background, so the request has to pause it although the
    // device's own flag is set.
    InstallStateControl(false);
    Control().hasPauseRequest = 1;
    Control().hasIdle = 1;
    Control().table.runInBackground = 1;
    VrDevice& vr = MakeDevice();
    vr.Start();
    EXPECT_TRUE(vr.AllowPauseChange(0));
    VrCallLog::Take();
    Control().pauseRequest = 1;
    vr.UpdateUserPresence();
    vr.UpdateUserPresence();
    EXPECT_TRUE(vr.IsPausedByDevice());
    // Running again is refused while the device holds the pause; pausing is not.
    EXPECT_FALSE(vr.AllowPauseChange(0));
    EXPECT_TRUE(vr.AllowPauseChange(2));
    Control().pauseRequest = 0;
    // The request has ended but the device has not handled that yet. Running is already allowed,
    // so the update below can resume the application.
    EXPECT_TRUE(vr.AllowPauseChange(0));
    vr.UpdateUserPresence();
    EXPECT_FALSE(vr.IsPausedByDevice());
    // Two updates during the request lead to one pause, state 1, and the update after it to one
    // resume, state 0.
    EXPECT_EQ(StateChanges(), (std::vector<std::pair<int32_t, bool>>{{1, true}, {0, true}}));
    EXPECT_EQ(VrCallLog::Take(), (Lines{"idle", "idle"}));
    EXPECT_NE(vr.GetEyeTextures(), nullptr);
}

TEST_F(VrDeviceTest, ADeviceThatGoesAwayStopsAndAsksForAReloadWhenItIsBack)
{
    // The reload request arrives in these settings, although the device was not loaded through
    // them.
    VrSettings settings;
    VrDevice& vr = MakeDevice();
    vr.Start();
    VrCallLog::Take();
    Control().present = 0;
    vr.UpdateRuntimePresence();
    EXPECT_FALSE(vr.IsRunning());
    EXPECT_TRUE(vr.IsReloadWhenPresent());
    EXPECT_EQ(vr.GetModelName(), String());
    EXPECT_FALSE(settings.IsLoadPending());
    Control().present = 1;
    // A device that is back is not started directly. It asks the settings to load and enable it,
    // so the log shows an information query but no start events.
    vr.UpdateRuntimePresence();
    EXPECT_FALSE(vr.IsReloadWhenPresent());
    EXPECT_TRUE(settings.IsLoadPending());
    EXPECT_TRUE(settings.IsEnablePending());
    EXPECT_EQ(VrCallLog::Take(), (Lines{"render 5 0", "main 10 0", "info"}));

    // The restart request stops and starts the device.
    vr.Start();
    VrCallLog::Take();
    // The request is asked for during the presence update, and a full stop comes before the new
    // start.
    Control().restartRequests = 1;
    vr.UpdateRuntimePresence();
    EXPECT_TRUE(vr.IsRunning());
    EXPECT_EQ(VrCallLog::Take(), (Lines{"restart", "render 5 0", "main 10 0", "render 4 0", "info", "main 9 0"}));
    // The device is shut down while the settings still exist, since locals are destroyed when the
    // test returns.
    device->Shutdown();
    device.reset();
}

TEST_F(VrDeviceTest, AudioDevicesAreAppliedWhenTheyChangeAndARefusalIsLogged)
{
    Control().hasAudio = 1;
    Control().audioOutput[0] = 5;
    Control().audioInput[0] = 6;
    VrDevice& vr = MakeDevice();
    vr.Start();
    EXPECT_EQ(audio.outputs, std::vector<int>{5});
    EXPECT_EQ(audio.inputs, std::vector<int>{6});
    // Audio ids are compared with those applied last, so an update with the same ids sets nothing
    // again.
    vr.FrameUpdate();
    EXPECT_EQ(audio.outputs.size(), 1u);
    // Input and output are tracked apart: a new input leads to one more input call.
    Control().audioInput[0] = 7;
    vr.FrameUpdate();
    EXPECT_EQ(audio.inputs, (std::vector<int>{6, 7}));

    LogCapture capture;
    // From here on the audio side refuses outputs, so a changed id must leave one log record.
    audio.acceptOutput = false;
    Control().audioOutput[0] = 8;
    vr.FrameUpdate();
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
}

TEST_F(VrDeviceTest, RenderEventsAreBracketedAndDirect3DDevicesSynchroniseBeforeSubmitAndEndOfFrame)
{
    struct Case
    {
        int32_t deviceType;
        int32_t synchronisation;
        int32_t event;
        std::vector<std::string> calls;
    };
    // The GPU is synchronised only when device type, setting and event fit together. Setting 1
    // waits for it at event 2, the submit, and setting 2 flushes at event 3, the end of the frame.
    // The third case has the wrong event for its setting and the fourth another device type, so
    // both show the bare bracket.
    const Case cases[] = {
        {2, 1, 2, {"SendVrEvent", "BeginExternalCommands", "FinishAndWait", "EndExternalCommands"}},
        {18, 2, 3, {"SendVrEvent", "BeginExternalCommands", "FlushCommands", "EndExternalCommands"}},
        {2, 2, 2, {"SendVrEvent", "BeginExternalCommands", "EndExternalCommands"}},
        {17, 1, 2, {"SendVrEvent", "BeginExternalCommands", "EndExternalCommands"}},
    };
    for (const Case& c : cases)
    {
        Control().table.gpuSynchronisation = c.synchronisation;
        // The type is set before the device is made, so each case runs from the beginning with its
        // own graphics type and table.
        graphics->SetType(c.deviceType);
        MakeDevice();
        // Making the device may record calls of its own; these are dropped so that the list holds
        // what the one event caused.
        graphics->ClearCalls();
        VrCallLog::Take();
        graphics->SendVrEvent(c.event, 5);
        std::vector<std::string> names;
        for (const RecordingGraphicsDevice::Call& call : graphics->Calls())
            names.push_back(call.name);
        EXPECT_EQ(names, c.calls) << c.deviceType << " " << c.synchronisation;
        EXPECT_EQ(VrCallLog::Take(), Lines{"render " + std::to_string(c.event) + " 5"});
        // Each round shuts its device down and releases it, so the next MakeDevice starts with
        // nothing left over.
        device->Shutdown();
        device.reset();
    }
}
