/*
 * Drives the OpenVR device through the function table it fills and checks the results against a
 * fake runtime library whose answers the tests script. The fixture loads that library itself, gets
 * its control block and lets each test set poses, errors, axes or adapters there before sending
 * events. Render events and main events are plain calls on the test's own thread, so their order
 * in a test is the order the device sees. Poses and hands are gathered at a render event and, for
 * tracked nodes, become readable only after a later main event, which is why most tests send the
 * two in pairs. Fake control block, plug-in interface and graphics device are shared state that
 * SetUp resets and TearDown puts back.
 */
#include "app/ShellServices.h"
#include "files/FileSystem.h"
#include "files/NativeFileHandler.h"
#include "gfx/d3d11/D3D11FakeRuntimeFixture.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/plugins/NativePlugins.h"
#include "platform/windows/NativeLibrary.h"
#include "vr/OpenVrDevice.h"
#include "vr/TrackedNodes.h"
#include "vr/VrNames.h"
#include "vr/VrPluginInterface.h"

#include "VrTestSupport.h"
#include "library/FakeOpenVrControl.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{

// Matches a substring over all records captured so far, so a test that checks several messages in
// turn has to clear the records in between.
bool Logged(const std::string& text)
{
    for (const LogCapture::Record& record : LogCapture::Records())
        if (record.message.find(text) != std::string::npos)
            return true;
    return false;
}

// Lives outside the fixture because the plug-in interface takes a plain function pointer, which
// has no way to carry a fixture instance.
int s_Invalidations = 0;
void CountInvalidation()
{
    ++s_Invalidations;
}

// Three rows of four, with the offset in the last column. The values are in the runtime's
// handedness, so a z of 7 given here is read back from a node record as -7.
OpenVrMatrix34 Translation(float x, float y, float z)
{
    return {{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}};
}

// A rotation about y by 90 degrees in the runtime's handedness, at (1, 2, 3).
OpenVrMatrix34 TurnedPose()
{
    return {{{0, 0, 1, 1}, {0, 1, 0, 2}, {-1, 0, 0, 3}}};
}

// The defaults describe a connected, tracked device. The pose is marked valid whatever the result
// code, so a test that wants an invalid one clears poseIsValid afterwards.
OpenVrPose Pose(const OpenVrMatrix34& matrix, int32_t result = kOpenVrTrackingRunningOk, bool connected = true)
{
    OpenVrPose pose{};
    pose.deviceToAbsolute = matrix;
    pose.trackingResult = result;
    pose.poseIsValid = true;
    pose.deviceIsConnected = connected;
    return pose;
}

// The length is bounded by the array size, so a name that fills the whole field without a
// terminating zero is still read only up to its end.
std::string Name(const GannetVrNodeRecord& record)
{
    return std::string(record.name, strnlen(record.name, sizeof record.name));
}

std::string Name(const GannetVrControllerRecord& record)
{
    return std::string(record.name, strnlen(record.name, sizeof record.name));
}

// Fixture that pairs the fake Direct3D 11 runtime of its base class with the fake OpenVR library.
// A test scripts the fake first and then calls Started, because the start already reads poses and
// interfaces.
class OpenVrTest : public D3D11FakeRuntimeTest
{
protected:
    void SetUp() override
    {
        D3D11FakeRuntimeTest::SetUp();
        // The device finds its library in the test program's plug-in folder.
        CreateFileSystem();
        String dataFolder;
        GetFileSystem()->GetNativeHandler()->GetDataFolder(dataFolder);
        OverrideDataFolderForTesting(dataFolder);
        // Dropped after the data folder is overridden, so that no path map built for another
        // folder is used to find the library.
        DestroyPluginPathMap();
        String error;
        // This handle keeps the library loaded for the whole test, including after the device has
        // shut down, so the control block can still be read then.
        m_Library = LoadNativeLibrary(FAKE_OPENVR, error);
        ASSERT_NE(m_Library, nullptr) << error.c_str();
        fake = reinterpret_cast<FakeOpenVrControl* (*)()>(GetNativeLibraryExport(m_Library, "FakeOpenVr_Control"))();
        // The control block belongs to the library and not to the fixture, so it is zeroed here to
        // keep one test's script out of the next.
        std::memset(fake, 0, sizeof *fake);
        fake->present = true;
        fake->renderSize[0] = 1512;
        fake->renderSize[1] = 1680;
        fake->eyeToHead[0] = Translation(-0.03f, 0, 0);
        fake->eyeToHead[1] = Translation(0.03f, 0, 0);
        fake->connected[0] = true;
        fake->renderPoses[0] = fake->gamePoses[0] = Pose(Translation(0, 1.5f, 0));
        // Stands for no preferred adapter: with it GetOpenVrPreferredAdapter returns null.
        fake->adapterIndex = -1;
        std::memset(&table, 0, sizeof table);
        // The interface outlives the test, so its real callback is kept here and written back in
        // TearDown.
        m_SavedInvalidate = GetVrPluginInterface()->InvalidateVrEyeTextures;
        GetVrPluginInterface()->InvalidateVrEyeTextures = &CountInvalidation;
        s_Invalidations = 0;
        SetGraphicsDevice(&graphics);
        graphics.SetType(kDeviceTypeDirect3D11);
    }
    // Undoes SetUp in roughly reverse order. The device goes first, while the graphics device, the
    // counting callback and the fake library it may call are still in place.
    void TearDown() override
    {
        // Tests that never started a device, or already shut it down, have none here. In the first
        // case table.event is still null, so the check also guards the call.
        if (GetOpenVrDevice())
            table.event(kVrMainShutdown, 0);
        SetGraphicsDevice(nullptr);
        GetVrPluginInterface()->InvalidateVrEyeTextures = m_SavedInvalidate;
        FreeNativeLibrary(m_Library);
        OverrideDataFolderForTesting(String());
        DestroyPluginPathMap();
        DestroyFileSystem();
        D3D11FakeRuntimeTest::TearDown();
    }

    // Creates the Direct3D 11 device before the start, because InitializeOpenVrDevice returns 0
    // without one. Anything the start reads from the fake must be scripted before this call.
    OpenVrDevice& Started()
    {
        EXPECT_TRUE(CreateD3D11Device());
        EXPECT_EQ(InitializeOpenVrDevice(&table), 1);
        OpenVrDevice* device = GetOpenVrDevice();
        EXPECT_NE(device, nullptr);
        return *device;
    }
    void RenderEvent(int32_t event, int32_t value = 0) { table.renderEvent(event, value); }
    // Expects the index to be accepted. A test for an index out of range therefore calls
    // table.trackedNode directly.
    GannetVrNodeRecord Node(int32_t index)
    {
        GannetVrNodeRecord record{};
        EXPECT_TRUE(table.trackedNode(index, &record));
        return record;
    }

    FakeOpenVrControl* fake = nullptr;
    GannetVrDeviceTable table;
    TypedRecordingDevice graphics;
    void* m_Library = nullptr;
    void (*m_SavedInvalidate)() = nullptr;
};

TEST_F(OpenVrTest, InitializeFailsAndFreesTheStateWithoutADeviceALibraryOrARuntime)
{
    LogCapture capture;
    // Without a Direct3D 11 device (Linux's normal case) the library is not even asked.
    EXPECT_EQ(InitializeOpenVrDevice(&table), 0);
    EXPECT_EQ(fake->initCalls, 0);
    EXPECT_TRUE(Logged("Direct3D 11"));
    ASSERT_TRUE(CreateD3D11Device());

    // One way for the start to fail. The last member is the number of runtime shutdowns expected:
    // 0 when initialization itself fails, as nothing was started, and 1 when a later step fails
    // after it succeeded.
    struct Case
    {
        const char* what;
        int32_t initError;
        int32_t systemError;
        bool noCompositor;
        const char* logged;
        int32_t shutdowns;
    };
    const Case cases[] = {
        {"initialization error", 301, 0, false, "The fake runtime was told to fail", 0},
        {"no system interface", 0, 105, false, "VRInitError_Fake", 1},
        {"no compositor", 0, 0, true, "no compositor", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this, a message from the case before could satisfy the check for this one.
        LogCapture::Records().clear();
        fake->initError = c.initError;
        fake->systemError = c.systemError;
        fake->noCompositor = c.noCompositor;
        fake->shutdownCalls = 0;
        EXPECT_EQ(InitializeOpenVrDevice(&table), 0);
        EXPECT_EQ(GetOpenVrDevice(), nullptr);
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_EQ(fake->shutdownCalls, c.shutdowns);
        // A failed start leaves the zeroed table without callbacks, so a caller can't reach a
        // device that doesn't exist.
        EXPECT_EQ(table.event, nullptr);
    }

    // A library without one of the six entry points is let go, the name logged.
    LogCapture::Records().clear();
    OpenVrLibrary partial;
    EXPECT_FALSE(LoadOpenVrLibrary(partial, FAKE_OPENVR_PARTIAL));
    EXPECT_FALSE(partial.loaded);
    EXPECT_TRUE(Logged("VR_GetVRInitErrorAsSymbol"));
}

TEST_F(OpenVrTest, StartFillsTheTableAndRaisesTheGpuThreadPriority)
{
    // Two triangles make six vertices. Vertex v is (v, -v), so each position in the flat float
    // array has a value that shows where it came from.
    fake->hiddenTriangles[0] = 2;
    for (int v = 0; v < 6; ++v)
        fake->hiddenVertices[0][v] = {float(v), -float(v)};
    Started();
    EXPECT_EQ(fake->applicationType, kOpenVrSceneApplication);
    // The fake appends each requested version followed by a comma, so this pins both the set of
    // interfaces and the order in which they are asked for.
    EXPECT_EQ(std::string(fake->interfacesAsked),
              std::string(kOpenVrSystemVersion) + "," + kOpenVrChaperoneVersion + "," + kOpenVrCompositorVersion + ",");
    EXPECT_EQ(table.mirrorMode, 1);
    EXPECT_EQ(table.runInBackground, 1);
    EXPECT_EQ(table.targetHandling, 2);
    EXPECT_EQ(table.gpuSynchronisation, 2);
    // Four flags in one check: with each being 0 or 1, the sum is 4 only if all are set.
    EXPECT_EQ(table.hasTrackedNodes + table.flag151 + table.flag152 + table.flag153, 4);
    EXPECT_EQ(table.mirrorRectGiven, 1);
    EXPECT_EQ(table.float160, 0.0f);
    EXPECT_NE(table.nativePointer, nullptr);
    // The casts give the differently typed function pointers one common type, which the braced
    // list needs.
    for (const void* function : {(const void*)table.event, (const void*)table.renderEvent, (const void*)table.trackedNode,
                                 (const void*)table.pollInput, (const void*)table.info,
                                 (const void*)table.eyeTextureCreated, (const void*)table.eyeTextureReleased,
                                 (const void*)table.eyeProjection, (const void*)table.hiddenAreaMesh})
        EXPECT_NE(function, nullptr);
    EXPECT_EQ(table.pauseRequest, nullptr);
    EXPECT_EQ(CountCalls("device.SetGPUThreadPriority(7)"), 1);
    // The poses were read once at the start.
    EXPECT_EQ(fake->waitCalls, 1);
    // The head was scripted 1.5 up and the eye offset is along x only, so the height arrives
    // unchanged. No event has been sent yet, so the start itself must have made the poses current.
    EXPECT_FLOAT_EQ(Node(0).position[1], 1.5f);

    // The hidden-area mesh: the triangles' vertices with indices 0 to 5.
    const float* vertices = nullptr;
    const uint16_t* indices = nullptr;
    int32_t count = 0;
    table.hiddenAreaMesh(0, &vertices, &count, &indices);
    ASSERT_EQ(count, 6);
    // Two floats per vertex: vertex 5 lies at floats 10 and 11, with the scripted values 5 and -5.
    EXPECT_EQ(vertices[10], 5.0f);
    EXPECT_EQ(vertices[11], -5.0f);
    EXPECT_EQ(indices[5], 5);
    // No triangles were scripted for eye 1, so its mesh is empty.
    table.hiddenAreaMesh(1, &vertices, &count, &indices);
    EXPECT_EQ(count, 0);

    // Render event 9 shuts the runtime down and clears the native pointer.
    RenderEvent(kVrRenderShutdown);
    EXPECT_EQ(fake->shutdownCalls, 1);
    EXPECT_EQ(table.nativePointer, nullptr);
}

TEST_F(OpenVrTest, InfoReadsTheHeadsetAndHalvesTheSizeForLowResources)
{
    fake->strings[0] = "fake_tracking";
    fake->strings[1] = "Fake Model 1";
    fake->strings[2] = "SERIAL-7";
    fake->strings[3] = "fake_render_model";
    fake->refreshRate = 120.0f;
    fake->lowResources = true;
    OpenVrDevice& device = Started();
    table.info(&table);
    EXPECT_EQ(VrNameText(table.modelName), "Fake Model 1");
    EXPECT_EQ(device.GetTrackingSystemName(), "fake_tracking");
    EXPECT_EQ(device.GetSerialNumber(), "SERIAL-7");
    EXPECT_EQ(device.GetRenderModelName(), "fake_render_model");
    // Low resources halves both sides of the scripted 1512 by 1680, giving 756 by 840.
    EXPECT_EQ(table.eyeWidth, 756);
    EXPECT_EQ(table.eyeHeight, 840);
    EXPECT_EQ(table.supportedEyeTextureLayouts, 7);
    EXPECT_EQ(table.eyeTextureCount, 1);
    EXPECT_EQ(table.refreshRate, 120.0f);
    EXPECT_EQ(table.mirrorSourceRect[0], table.mirrorSourceRect[1]);
    EXPECT_EQ(table.mirrorSourceRect[2], table.mirrorSourceRect[3]);
    // The same size again (main event 7 refreshes it) re-creates nothing.
    table.event(kVrMainSubmit, 0);
    // The single call counted dates from when the size was first set; the refresh found 756 by 840
    // again and added none.
    EXPECT_EQ(s_Invalidations, 1);
    fake->lowResources = false;
    table.event(kVrMainSubmit, 0);
    EXPECT_EQ(table.eyeWidth, 1512);
    // Width goes from 756 to 1512, and a changed size invalidates the eye textures once more.
    EXPECT_EQ(s_Invalidations, 2);

    // A rate the read fails on, or one too low, gives the default.
    fake->refreshError = 1;
    table.info(&table);
    // The default is learned from the failed read instead of being written down. The fake still
    // holds 120 at this point, so a device that ignored the error would be caught by the next
    // check.
    const float fallback = table.refreshRate;
    EXPECT_NE(fallback, 120.0f);
    fake->refreshError = 0;
    fake->refreshRate = 5.0f;
    table.info(&table);
    EXPECT_EQ(table.refreshRate, fallback);
}

TEST_F(OpenVrTest, FieldsOfViewAndEyeProjectionsComeFromTheRawTangents)
{
    Started();
    // All zero: no projection of the headset's own.
    float matrix[16] = {};
    EXPECT_EQ(table.eyeProjection(0, 0.1f, 100.0f, matrix), 0);

    // 57.29578 is the number of degrees in a radian. Different angles per edge make a swapped edge
    // or eye show up in the results.
    const float t30 = std::tan(30.0f / 57.29578f);
    const float t40 = std::tan(40.0f / 57.29578f);
    const float t50 = std::tan(50.0f / 57.29578f);
    const float t45 = 1.0f;
    fake->projection[0][0] = -t50; // eye 0 left
    fake->projection[0][1] = t40;
    fake->projection[0][2] = t45; // top
    fake->projection[0][3] = -t40;
    fake->projection[1][0] = -t40;
    fake->projection[1][1] = t30; // eye 1 right
    fake->projection[1][2] = t40;
    fake->projection[1][3] = -t50; // the larger half-angle of both eyes
    table.info(&table);
    // The vertical half-angles are 45 and 40 degrees for eye 0 and 40 and 50 for eye 1. The
    // largest, 50, is doubled to 100.
    EXPECT_NEAR(table.verticalFieldOfView, 100.0f, 1e-3f);
    // The horizontal angle isn't twice the largest half-angle, which would give 100 here; 80 is
    // expected. The aspect is the ratio of the half-angle tangents, tan 40 / tan 50, about 0.704.
    const float horizontal = 80.0f / 57.29578f;
    EXPECT_NEAR(table.aspect, std::tan(horizontal / 2) / std::tan(50.0f / 57.29578f), 1e-4f);

    ASSERT_EQ(table.eyeProjection(0, 0.5f, 100.0f, matrix), 1);
    Matrix4x4 expected;
    // The raw tangents hold at distance 1, so the frustum edges are scaled by the near plane: the
    // left edge is -1.192 * 0.5, about -0.596.
    expected.SetFrustum(-t50 * 0.5f, t40 * 0.5f, t45 * 0.5f, -t40 * 0.5f, 0.5f, 100.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(matrix[i], expected[i]) << i;
    // Eye 2: left and top of eye 0, right and bottom of eye 1.
    ASSERT_EQ(table.eyeProjection(2, 1.0f, 10.0f, matrix), 1);
    // With a near plane of 1 the tangents are the frustum edges themselves.
    expected.SetFrustum(-t50, t30, t45, -t50, 1.0f, 10.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(matrix[i], expected[i]) << i;
}

TEST_F(OpenVrTest, PosesAreConvertedAndReachTheCurrentSetAtTheirEvents)
{
    Started();
    // Tracked: the pose converted (z negated), the eyes offset along the head's axes.
    fake->renderPoses[0] = Pose(TurnedPose());
    RenderEvent(kVrRenderEndFrame);
    EXPECT_FLOAT_EQ(Node(0).position[1], 1.5f) << "render poses reach the current set at main event 2";
    table.event(kVrMainBeginFrameRendering, 0);
    GannetVrNodeRecord left = Node(0);
    EXPECT_EQ(Name(left), kVrLeftEyeNode);
    EXPECT_NEAR(left.position[0], 1.0f, 1e-5f);
    EXPECT_NEAR(left.position[1], 2.0f, 1e-5f);
    // The turned head's x axis points along -z in the runtime's space, so the left eye's offset of
    // -0.03 moves it from z 3 to 3.03, negated to -3.03. The right eye goes the other way, to
    // -2.97.
    EXPECT_NEAR(left.position[2], -3.03f, 1e-5f);
    // Converted: a turn of -90 degrees about y.
    const Quaternion rotation{left.rotation[0], left.rotation[1], left.rotation[2], left.rotation[3]};
    const Quaternion expected{0.0f, -std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};
    // A quaternion and its negation are the same rotation, so the absolute dot product is compared
    // with 1 instead of the components.
    EXPECT_NEAR(std::fabs(Dot(rotation, expected)), 1.0f, 1e-5f);
    EXPECT_EQ(Name(Node(1)), kVrRightEyeNode);
    EXPECT_NEAR(Node(1).position[2], -2.97f, 1e-5f);

    // Connected but not tracking (result 101): the eye records stay.
    fake->renderPoses[0] = Pose(Translation(5, 5, 5), 101);
    RenderEvent(kVrRenderEndFrame);
    table.event(kVrMainBeginFrameRendering, 0);
    EXPECT_NEAR(Node(0).position[2], -3.03f, 1e-5f);
    // Out of range (201) still counts as tracked.
    fake->renderPoses[0] = Pose(Translation(5, 5, 5), kOpenVrTrackingRunningOutOfRange);
    RenderEvent(kVrRenderEndFrame);
    table.event(kVrMainBeginFrameRendering, 0);
    EXPECT_NEAR(Node(0).position[2], -5.0f, 1e-5f);
    // Disconnected: the default head pose.
    fake->renderPoses[0] = Pose(Translation(5, 5, 5), kOpenVrTrackingRunningOk, false);
    RenderEvent(kVrRenderEndFrame);
    table.event(kVrMainBeginFrameRendering, 0);
    // The default head pose is the origin without rotation: only the eye offset of -0.03 is left,
    // and the height is 0, not the 1.5 scripted in SetUp.
    EXPECT_NEAR(Node(0).position[0], -0.03f, 1e-5f);
    EXPECT_NEAR(Node(0).position[1], 0.0f, 1e-5f);

    // Game poses, written under the lock, reach the current set at main event 7.
    fake->gamePoses[0] = Pose(Translation(0, 0, 7));
    // The render pose is still the disconnected one, so a z of -7 below can only have come from
    // the game pose.
    RenderEvent(kVrRenderEndFrame);
    table.event(kVrMainSubmit, 0);
    EXPECT_NEAR(Node(1).position[2], -7.0f, 1e-5f);
    GannetVrNodeRecord beyond{};
    EXPECT_EQ(table.trackedNode(6, &beyond), 0);
}

TEST_F(OpenVrTest, AControllerThatChangesHandsMovesRecordsAndRereadsItsAxes)
{
    OpenVrDevice& device = Started();
    // Index 3 is an arbitrary tracked device; the device must find the controller by class and
    // role, not by position.
    fake->deviceClass[3] = kOpenVrClassController;
    fake->role[3] = kOpenVrRoleLeftHand;
    fake->renderPoses[3] = Pose(Translation(0.2f, 1, -0.5f));
    fake->axisTypes[3][0] = kOpenVrAxisTrackPad;
    fake->axisTypes[3][1] = kOpenVrAxisTrigger;
    fake->axisTypes[3][2] = kOpenVrAxisTrigger;
    RenderEvent(kVrRenderEndFrame);
    table.event(kVrMainBeginFrameRendering, 0);
    EXPECT_EQ(Name(Node(kOpenVrLeftHandRecord)), kVrLeftHandNode);
    EXPECT_FLOAT_EQ(Node(kOpenVrLeftHandRecord).position[2], 0.5f);
    EXPECT_EQ(device.GetHand(0).device, 3);
    // The track pad axis serves as the stick, and the trigger axes are numbered in ascending
    // order: 1 is the first and 2 the second.
    EXPECT_EQ(device.GetHand(0).stickAxis, 0);
    EXPECT_EQ(device.GetHand(0).firstTrigger, 1);
    EXPECT_EQ(device.GetHand(0).secondTrigger, 2);
    // One read for each of the controller's five axes.
    EXPECT_EQ(fake->axisTypeReads, 5);

    // The same hand again: the axes are not read again.
    RenderEvent(kVrRenderEndFrame);
    EXPECT_EQ(fake->axisTypeReads, 5);

    fake->role[3] = kOpenVrRoleRightHand;
    fake->axisTypes[3][0] = kOpenVrAxisJoystick;
    // With axis 1 no longer a trigger, axis 2 moves up to be the first trigger and there is no
    // second one, which is reported as -1.
    fake->axisTypes[3][1] = 0;
    fake->renderPoses[3].poseIsValid = false;
    RenderEvent(kVrRenderEndFrame);
    table.event(kVrMainBeginFrameRendering, 0);
    EXPECT_EQ(Name(Node(kOpenVrRightHandRecord)), kVrRightHandNode);
    EXPECT_EQ(Node(kOpenVrRightHandRecord).position[2], 0.0f) << "an invalid pose is the origin";
    EXPECT_EQ(Node(kOpenVrRightHandRecord).rotation[3], 1.0f);
    // The old hand's record must be emptied, or the same controller would appear in both hands.
    EXPECT_EQ(Name(Node(kOpenVrLeftHandRecord)), "");
    EXPECT_EQ(device.GetHand(0).device, -1);
    EXPECT_EQ(device.GetHand(1).device, 3);
    EXPECT_EQ(device.GetHand(1).firstTrigger, 2);
    EXPECT_EQ(device.GetHand(1).secondTrigger, -1);
    // The change of hand caused a second round of five reads, 5 + 5 = 10. Hand assignment is what
    // triggers the reading, so new axis types take effect only with it.
    EXPECT_EQ(fake->axisTypeReads, 10);
}

TEST_F(OpenVrTest, FrameTimingFillsTheTableOrLeavesTheNoValueMark)
{
    Started();
    fake->timingResult = true;
    fake->timing.totalRenderGpuMs = 6.5f;
    fake->timing.mispresentedCount = 3;
    fake->timing.presentCount = 4;
    RenderEvent(kVrRenderEndFrame);
    // The caller tells the runtime how large its timing structure is, and asks for the most recent
    // frame, 0 frames ago.
    EXPECT_EQ(fake->timingSizeSeen, 176u);
    EXPECT_EQ(fake->framesAgoSeen, 0u);
    EXPECT_EQ(table.float160, 6.5f);
    EXPECT_EQ(table.value168, 3u);
    EXPECT_EQ(table.value176, 4u);
    fake->timingResult = false;
    RenderEvent(kVrRenderEndFrame);
    EXPECT_EQ(table.value168, ~uint64_t{0});
    EXPECT_EQ(table.value176, ~uint64_t{0});
    // After a failed read the two counters become all ones, while this value keeps the last good
    // reading of 6.5.
    EXPECT_EQ(table.float160, 6.5f);
}

TEST_F(OpenVrTest, SubmitSendsBothEyesWithTheirBoundsAndTextureKind)
{
    Started();
    // The texture sizes below are taken from the table, so they must be filled in first.
    table.info(&table);
    // Only the addresses matter: they act as two distinct native texture handles.
    int left = 0, right = 0;
    struct Case
    {
        const char* what;
        int32_t deviceType;
        bool sideBySide;
        int32_t kind;
    };
    const Case cases[] = {
        {"separate textures on Direct3D 11", kDeviceTypeDirect3D11, false, kOpenVrTextureDirectX},
        {"side by side on Direct3D 11", kDeviceTypeDirect3D11, true, kOpenVrTextureDirectX},
        {"separate textures on OpenGL core", kDeviceTypeOpenGLCore, false, kOpenVrTextureOpenGL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        graphics.SetType(c.deviceType);
        void* native = &left;
        if (c.sideBySide)
        {
            // Eye 1 still has its texture from the case before. Once that is released, a
            // double-width texture on eye 0 alone has to serve both eyes.
            table.eyeTextureReleased(0, 1);
            table.eyeTextureCreated(0, 0, 2 * table.eyeWidth, table.eyeHeight, 0, 1, 0, &native);
        }
        else
        {
            table.eyeTextureCreated(0, 0, table.eyeWidth, table.eyeHeight, 0, 1, 0, &native);
            native = &right;
            table.eyeTextureCreated(0, 1, table.eyeWidth, table.eyeHeight, 0, 1, 0, &native);
        }
        // The event carries an integer, so the float scale travels as its bit pattern, copied with
        // memcpy rather than converted; a conversion would turn 0.8 into 0.
        RenderEvent(kVrRenderFirstEyeViewportScale, [] {
            const float scale = 0.8f;
            int32_t bits;
            std::memcpy(&bits, &scale, sizeof bits);
            return bits;
        }());
        fake->submitCount = 0;
        RenderEvent(kVrRenderSubmit);
        ASSERT_EQ(fake->submitCount, 2);
        for (int eye = 0; eye < 2; ++eye)
        {
            const FakeOpenVrSubmit& submit = fake->submits[eye];
            EXPECT_EQ(submit.eye, eye);
            EXPECT_EQ(submit.texture.type, c.kind);
            EXPECT_EQ(submit.texture.colorSpace, kOpenVrColorSpaceAuto);
            EXPECT_EQ(submit.texture.handle, c.sideBySide || eye == 0 ? (void*)&left : (void*)&right);
            EXPECT_EQ(submit.flags, 0);
            const float s = 0.8f;
            // Side by side, each eye gets half the width, scaled: u runs 0 to 0.4 for eye 0 and
            // 0.4 to 0.8 for eye 1. Separate textures use 0 to 0.8. In both, v runs from 0.8 down
            // to 0, which flips the image vertically.
            const OpenVrTextureBounds expected =
                c.sideBySide ? OpenVrTextureBounds{eye * s / 2, s, (eye + 1) * s / 2, 0} : OpenVrTextureBounds{0, s, s, 0};
            EXPECT_FLOAT_EQ(submit.bounds.uMin, expected.uMin);
            EXPECT_FLOAT_EQ(submit.bounds.vMin, expected.vMin);
            EXPECT_FLOAT_EQ(submit.bounds.uMax, expected.uMax);
            EXPECT_FLOAT_EQ(submit.bounds.vMax, expected.vMax);
        }
    }
    // A table whose layouts name neither separate nor side-by-side textures submits nothing.
    table.supportedEyeTextureLayouts = GANNET_VR_LAYOUT_ARRAY;
    fake->submitCount = 0;
    RenderEvent(kVrRenderSubmit);
    EXPECT_EQ(fake->submitCount, 0);
}

TEST_F(OpenVrTest, PollInputFillsOneRecordPerHandAndSumsTheSecondAxis)
{
    Started();
    for (uint32_t device : {2u, 4u})
    {
        fake->deviceClass[device] = kOpenVrClassController;
        fake->role[device] = device == 2 ? kOpenVrRoleLeftHand : kOpenVrRoleRightHand;
        fake->axisTypes[device][0] = kOpenVrAxisJoystick;
        fake->axisTypes[device][1] = kOpenVrAxisTrigger;
    }
    fake->axisTypes[4][3] = kOpenVrAxisTrigger; // the right hand has a second trigger
    fake->controllers[2].axes[0] = {0.25f, 0.5f};
    fake->controllers[2].axes[1] = {0.75f, 0};
    fake->controllers[2].buttonsPressed = (1ull << kOpenVrButtonApplicationMenu) | (1ull << kOpenVrButtonGrip);
    fake->controllers[2].buttonsTouched = 1ull << kOpenVrButtonTrigger;
    fake->controllers[4].axes[0] = {-0.5f, -0.25f};
    fake->controllers[4].axes[1] = {0.25f, 0};
    fake->controllers[4].axes[3] = {0.6f, 0};
    fake->controllers[4].buttonsPressed = (1ull << kOpenVrButtonTouchPad) | (1ull << kOpenVrButtonGrip);
    fake->controllers[4].buttonsTouched = 1ull << kOpenVrButtonTouchPad;
    // Assigns the controllers to hands and reads their axis types, which pollInput needs to know
    // which axis is the stick and which are triggers.
    RenderEvent(kVrRenderEndFrame);

    GannetVrControllerRecord records[kVrControllerRecordCount];
    // Zeroed so that the third record's empty name shows it was left alone: only two hands are
    // filled.
    std::memset(records, 0, sizeof records);
    uint8_t any = 0;
    table.pollInput(records, &any, kVrControllerRecordCount);
    const GannetVrControllerRecord& left = records[0];
    const GannetVrControllerRecord& right = records[1];
    EXPECT_EQ(Name(left), kOpenVrLeftControllerName);
    EXPECT_EQ(Name(right), kOpenVrRightControllerName);
    EXPECT_EQ(Name(records[2]), "");
    EXPECT_EQ(left.axes[0], 0.25f);
    // The stick's y axis changes sign: 0.5 becomes -0.5 here, and the right hand's -0.25 becomes
    // 0.25.
    EXPECT_EQ(left.axes[1], -0.5f);
    EXPECT_EQ(left.axes[8], 0.75f);
    EXPECT_EQ(left.axes[10], 1.0f) << "no second trigger: the grip button";
    EXPECT_EQ(left.axes[3], kVrNoAxisValue);
    EXPECT_EQ(right.axes[3], -0.5f);
    EXPECT_EQ(right.axes[4], 0.25f);
    EXPECT_EQ(right.axes[9], 0.25f);
    // The right grip is pressed too, but with a second trigger present the trigger's own value is
    // reported, not 1.
    EXPECT_FLOAT_EQ(right.axes[11], 0.6f);
    // Axis 2 combines the first triggers of both hands, the right counted positive and the left
    // negative: 0.25 - 0.75 = -0.5. Both records get the same total.
    EXPECT_FLOAT_EQ(left.axes[2], -0.5f);
    EXPECT_FLOAT_EQ(right.axes[2], -0.5f);
    // Pairs of button index and expected value. Each hand has its own indices for the same
    // control: the application menu is 2 on the left and 0 on the right, and a pressed touch pad
    // is 8 or 9.
    const int leftButtons[][2] = {{2, 1}, {8, 0}, {16, 0}, {14, 1}};
    const int rightButtons[][2] = {{0, 0}, {9, 1}, {17, 1}, {15, 0}};
    for (const auto& [button, value] : leftButtons)
        EXPECT_EQ(left.buttons[button], value) << "left button " << button;
    for (const auto& [button, value] : rightButtons)
        EXPECT_EQ(right.buttons[button], value) << "right button " << button;
    // Index 0 belongs to the right hand, so the left record holds the no-value mark there,
    // distinct from 0 for a button that is not pressed.
    EXPECT_EQ(left.buttons[0], kVrNoButtonValue);

    // A hand without a stick axis keeps the no-value mark there.
    fake->axisTypes[2][0] = 0;
    // Axis types are read only when a hand changes, so the role is dropped for one frame and then
    // given back to force a new read.
    fake->role[2] = 0;
    RenderEvent(kVrRenderEndFrame);
    fake->role[2] = kOpenVrRoleLeftHand;
    RenderEvent(kVrRenderEndFrame);
    table.pollInput(records, &any, 1);
    EXPECT_EQ(records[0].axes[0], kVrNoAxisValue);
    EXPECT_EQ(records[0].axes[1], kVrNoAxisValue);
    // Only one record was asked for, so the right trigger adds nothing: 0 - 0.75 = -0.75.
    EXPECT_FLOAT_EQ(records[0].axes[2], -0.75f) << "only the filled record counts";
}

TEST_F(OpenVrTest, RecenterResetsTheSeatedZeroPoseOnlyWhenSeated)
{
    Started();
    // Any space other than seated must leave the zero pose alone.
    fake->trackingSpace = 1;
    table.event(kVrMainRecenter, 0);
    EXPECT_EQ(fake->resetSeatedCalls, 0);
    fake->trackingSpace = kOpenVrTrackingSeated;
    table.event(kVrMainRecenter, 0);
    EXPECT_EQ(fake->resetSeatedCalls, 1);
}

TEST_F(OpenVrTest, ThePreferredAdapterIsComputedOnceAndKeptUntilShutdown)
{
    // Appended to the adapters already scripted, so index 1 selects it. Its identifier has
    // distinct halves, which the record must return in order, low part first.
    FakeAdapterScript second;
    second.luid = {0x2222, 7};
    FakeD3D11GetScript().adapters.push_back(second);
    fake->adapterIndex = 1;
    const auto* record = static_cast<const uint32_t*>(GetOpenVrPreferredAdapter());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[0], 0x2222u);
    EXPECT_EQ(record[1], 7u);
    EXPECT_EQ(fake->initCalls, 1);
    EXPECT_EQ(fake->shutdownCalls, 1) << "the temporary runtime is shut down";
    // Finding the prefix at position 0 would mean an adapter object is still alive, so the search
    // must not have kept a reference to one.
    for (const std::string& live : LiveObjects())
        EXPECT_EQ(live.rfind("adapter", 0), std::string::npos) << live;

    // Asked again (device creation after a reload): the same record, not computed again.
    EXPECT_EQ(GetOpenVrPreferredAdapter(), record);
    EXPECT_EQ(fake->initCalls, 1);

    // The device's shutdown lets it go; the next ask computes it afresh.
    Started();
    table.event(kVrMainShutdown, 0);
    EXPECT_EQ(GetOpenVrDevice(), nullptr);
    fake->adapterIndex = -1;
    EXPECT_EQ(GetOpenVrPreferredAdapter(), nullptr);
    // The second ask checks that having no adapter is a repeatable answer.
    EXPECT_EQ(GetOpenVrPreferredAdapter(), nullptr);
}

} // namespace
