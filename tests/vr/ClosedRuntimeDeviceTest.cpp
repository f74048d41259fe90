/*
 * Tests the bridge that connects a VR device table to a runtime library loaded while the program
 * runs. A fake library takes the runtime's place: its control block sets what the entries answer
 * and records which were called and with what. Tests initialise the device, call the functions it
 * put into the table, and compare the recorded entry numbers and the values converted on the way.
 * Loading depends on a trust service, which the fixture replaces before the bridge looks for its
 * library. The bridge is a single global object, so it must be freed before the next test starts.
 */
#include "app/PluginInterfaceRegistry.h"
#include "app/ShellServices.h"
#include "files/FileSystem.h"
#include "files/NativeFileHandler.h"
#include "gfx/plugins/NativePlugins.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/trust/TrustVerification.h"
#include "platform/windows/NativeLibrary.h"
#include "vr/ClosedRuntimeDevice.h"
#include "vr/VrNames.h"

#include "library/FakeClosedRuntimeControl.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{

// A trust service that finds the accepted publisher's chain on every file.
const TrustService kTrustingService{
    [](const char*) -> void* { return const_cast<char*>("file"); },
    [](void*, const char*, uint32_t, void** state) -> int32_t {
        *state = const_cast<char*>("state");
        // Zero is the answer for a file whose signature was verified.
        return 0;
    },
    [](void*) { return int32_t{1}; },
    [](void*, int32_t) { return int32_t{3}; },
    [](void*, int32_t, int32_t position, TrustCertificateFacts* facts) {
        *facts = {position == 2, position == 2, false};
        // The chain has three positions, and the one at position 2 gets the first two facts set.
        return true;
    },
    [](void*, int32_t, int32_t position, bool issuer, char16_t* buffer, uint32_t capacity) -> uint32_t {
        // Answers with the accepted publisher's own names for the asked position, so the
        // comparison made by the code under test succeeds.
        const std::u16string name = issuer ? kClosedRuntimePublishers[0].issuer[position]
                                           : kClosedRuntimePublishers[0].subject[position];
        // Both the capacity and the result count the terminating zero: a name of 5 characters
        // needs room for 6 and returns 6. A buffer that is too small gets 0 and stays untouched.
        if (name.size() + 1 > capacity)
            return 0;
        name.copy(buffer, name.size());
        buffer[name.size()] = 0;
        return static_cast<uint32_t>(name.size() + 1);
    },
    [](void*) {},
    [](void*) {},
};

// RTLD_NOLOAD makes dlopen answer for a library already in the process without loading it. A
// successful call still adds a reference, which has to be given back or the library would stay
// loaded because of the question.
bool IsLoaded(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Looks for the text anywhere in a message, so the tests do not depend on the full wording.
bool Logged(const std::string& text)
{
    for (const LogCapture::Record& record : LogCapture::Records())
        if (record.message.find(text) != std::string::npos)
            return true;
    return false;
}

// Gives each test a loaded fake whose entries report success, and a zeroed device table. A test
// then changes the one answer it is about.
class ClosedRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be in place before a runtime is loaded, since the signature test comes first and
        // a failure there stops the load.
        SetTrustService(&kTrustingService);
        // The device finds its library in the test program's plug-in folder.
        CreateFileSystem();
        String dataFolder;
        GetFileSystem()->GetNativeHandler()->GetDataFolder(dataFolder);
        OverrideDataFolderForTesting(dataFolder);
        // Dropped after the folder changes, so that plug-in paths found under an earlier folder
        // are not used again.
        DestroyPluginPathMap();
        String error;
        // The fixture holds its own reference to the fake. When the bridge loads the same library
        // the loader shares the instance, so answers set here are the ones the bridge gets, and
        // the control block outlives the bridge.
        m_Library = LoadNativeLibrary(FAKE_CLOSED_RUNTIME, error);
        ASSERT_NE(m_Library, nullptr) << error.c_str();
        auto control = reinterpret_cast<FakeClosedRuntimeControl* (*)()>(
            GetNativeLibraryExport(m_Library, "FakeClosedRuntime_Control"));
        fake = control();
        // Clears call counts, recorded values and the order text before the successful answers are
        // filled in.
        std::memset(fake, 0, sizeof *fake);
        fake->present = 1;
        fake->initializeResult = 1;
        fake->eyeScaleResult = 1;
        fake->viewportScaleResult = 1;
        fake->orientationResult = 1;
        fake->layerResult = 1;
        fake->nativePointer = &m_Native;
        // Angles in radians. Entry 3 becomes the table's vertical field of view in degrees, and
        // entries 2 and 3 together give its aspect.
        fake->fieldOfView[2] = 1.5f;
        fake->fieldOfView[3] = 1.6f;
        fake->modelName = "Fake Headset";
        std::memset(&table, 0, sizeof table);
    }
    void TearDown() override
    {
        // The bridge goes first, while the fake library and the services set up above are still
        // there for it.
        FreeClosedRuntimeBridge();
        SetPluginRendererType(kDeviceTypeNull);
        SetTrustService(nullptr);
        FreeNativeLibrary(m_Library);
        OverrideDataFolderForTesting(String());
        DestroyPluginPathMap();
        DestroyFileSystem();
    }
    // Brings the device up and then empties the order text, so a test sees just the calls it
    // causes itself. The reference is valid until the bridge is freed, which shutdown event 14
    // also does.
    ClosedRuntimeBridge& Initialized(int32_t renderer = kDeviceTypeOpenGLCore)
    {
        SetPluginRendererType(renderer);
        EXPECT_EQ(InitializeClosedRuntimeDevice(&table), 1);
        ClosedRuntimeBridge* bridge = GetClosedRuntimeBridge();
        EXPECT_NE(bridge, nullptr);
        fake->order[0] = 0;
        return *bridge;
    }
    // Returns the numbers of the entries called since the last look, such as "28,48,", and empties
    // the record, so each check starts afresh.
    std::string Order()
    {
        std::string order = fake->order;
        fake->order[0] = 0;
        return order;
    }

    // Belongs to the fake library, so it must not be used after that library is freed.
    FakeClosedRuntimeControl* fake = nullptr;
    GannetVrDeviceTable table;
    void* m_Library = nullptr;
    // Only its address matters, as a native pointer or texture that can be recognised when it
    // comes back.
    int m_Native = 0;
};

TEST_F(ClosedRuntimeTest, LibraryFailingTheSignatureTestIsNeverLoaded)
{
    SetTrustService(nullptr); // the system's own: nothing on Linux is signed
    LogCapture log;
    ClosedRuntimeEntries block{};
    // Uses the variant without the layer entry because SetUp has already loaded the main fake, for
    // which IsLoaded would be true whatever happened here.
    EXPECT_FALSE(LoadClosedRuntime(block, FAKE_CLOSED_RUNTIME_NO_LAYER));
    EXPECT_EQ(block.library, nullptr);
    EXPECT_FALSE(IsLoaded(FAKE_CLOSED_RUNTIME_NO_LAYER));
    EXPECT_TRUE(Logged("no valid publisher signature"));
}

TEST_F(ClosedRuntimeTest, RequiredEntryPointsAreResolvedByNameAndEachMissingOneLogged)
{
    LogCapture log;
    ClosedRuntimeEntries partial{};
    EXPECT_FALSE(LoadClosedRuntime(partial, FAKE_CLOSED_RUNTIME_PARTIAL));
    EXPECT_TRUE(Logged("ClosedRuntime_Entry20"));
    // An incomplete runtime is let go of, and nothing of it is kept to call.
    EXPECT_EQ(partial.library, nullptr);
    // An entry other than the missing one is empty too, so the whole block is cleared after a
    // failure.
    EXPECT_EQ(partial.entries[21], nullptr);
    EXPECT_FALSE(IsLoaded(FAKE_CLOSED_RUNTIME_PARTIAL));
    // A second try with the same block fails in the same way; the first leaves nothing that could
    // pass for a loaded runtime.
    EXPECT_FALSE(LoadClosedRuntime(partial, FAKE_CLOSED_RUNTIME_PARTIAL));

    // A new capture, so that the errors of the partial library do not count in the check for an
    // empty log.
    LogCapture quiet;
    ClosedRuntimeEntries noLayer{};
    EXPECT_TRUE(LoadClosedRuntime(noLayer, FAKE_CLOSED_RUNTIME_NO_LAYER));
    EXPECT_EQ(noLayer.entries[58], nullptr);
    EXPECT_TRUE(LogCapture::Records().empty()); // the optional entry is not an error
    // After a successful load the library belongs to the caller, and no bridge exists here to
    // release it.
    FreeNativeLibrary(noLayer.library);
}

TEST_F(ClosedRuntimeTest, WithoutTheLayerEntryShowLayerReportsFalse)
{
    GannetVrDeviceTable own{};
    // A separate bridge on its own table, so the test can choose the library instead of going
    // through the global device.
    ClosedRuntimeBridge bridge(&own);
    ASSERT_TRUE(bridge.LoadRuntime(FAKE_CLOSED_RUNTIME_NO_LAYER));
    ClosedRuntimeLayer layer{&m_Native, {1, 2, 3}, {0, 0, 0, 1}, {1, 0.5f}};
    // The missing entry must not be called; the request is simply answered with false.
    EXPECT_FALSE(bridge.ShowLayer(layer));
}

TEST_F(ClosedRuntimeTest, GraphicsApiCodesByRenderer)
{
    // Several renderers share a code, as OpenGL 2 and OpenGL ES do with 2. A code of 0 means the
    // runtime cannot work with that renderer.
    const std::pair<int32_t, int32_t> cases[] = {
        {kDeviceTypeDirect3D9, 3},  {kDeviceTypeDirect3D11, 5}, {kDeviceTypeDirect3D12, 6},
        {kDeviceTypeOpenGL2, 2},    {kDeviceTypeOpenGLES, 2},   {kDeviceTypeOpenGLCore, 1},
        {kDeviceTypeVulkan, 0},     {kDeviceTypeNull, 0},
    };
    for (auto [renderer, code] : cases)
        EXPECT_EQ(ClosedRuntimeGraphicsApi(renderer), code) << renderer;

    SetPluginRendererType(kDeviceTypeVulkan);
    LogCapture log;
    EXPECT_EQ(InitializeClosedRuntimeDevice(&table), 0);
    EXPECT_EQ(GetClosedRuntimeBridge(), nullptr);
    // Entry 2 initialises the runtime. With an unsupported renderer the device gives up before
    // calling it.
    EXPECT_EQ(fake->calls[2], 0);
}

TEST_F(ClosedRuntimeTest, InitializeSetsUpTheRuntimeAndFillsTheTable)
{
    SetPluginRendererType(kDeviceTypeDirect3D11);
    ASSERT_EQ(InitializeClosedRuntimeDevice(&table), 1);
    // Entry numbers in call order: initialisation comes first, then the two scale entries 21 and
    // 23, and the field of view is read last.
    EXPECT_EQ(std::string(fake->order), "2,21,23,17,6,28,48,");
    // The code for Direct3D 11 in the table of the test above.
    EXPECT_EQ(fake->initializeApi, 5);
    EXPECT_EQ(fake->logCallback, &ClosedRuntimeLog);
    EXPECT_EQ(fake->orientationArgument, 1);
    EXPECT_EQ(fake->nativePointerFlag, 1);
    EXPECT_EQ(table.runInBackground, 1);
    EXPECT_EQ(table.targetHandling, 2);
    EXPECT_EQ(table.gpuSynchronisation, 1);
    // Four flags checked in one sum, each of them expected to be 1.
    EXPECT_EQ(table.hasTrackedNodes + table.flag151 + table.flag152 + table.flag153, 4);
    EXPECT_EQ(table.mirrorMode, 1);
    EXPECT_EQ(table.nativePointer, &m_Native);
    for (const void* function :
         {(const void*)table.event, (const void*)table.renderEvent, (const void*)table.info,
          (const void*)table.eyeTextureCreated, (const void*)table.eyeTextureReleased, (const void*)table.trackedNode,
          (const void*)table.hiddenAreaMesh, (const void*)table.pauseRequest, (const void*)table.wantsQuit,
          (const void*)table.showLayer, (const void*)table.hideLayers, (const void*)table.pollInput,
          (const void*)table.restartRequest})
        EXPECT_NE(function, nullptr);
    // 1.6 radians are about 91.7 degrees.
    EXPECT_FLOAT_EQ(table.verticalFieldOfView, 1.6f * 180.0f / 3.14159265f);
    // The aspect is the ratio of the half angles' tangents, not of the angles: tan(0.75) /
    // tan(0.8) is about 0.905, while 1.5 / 1.6 would be 0.9375.
    EXPECT_FLOAT_EQ(table.aspect, std::tan(0.75f) / std::tan(0.8f));
}

TEST_F(ClosedRuntimeTest, OpenGLESTurnsMirroringOffAndAsksPresenceFirst)
{
    Initialized(kDeviceTypeOpenGLES);
    EXPECT_EQ(fake->initializeApi, 2);
    EXPECT_EQ(fake->orientationArgument, 1);
    // Entry 0 is the presence question, which does not appear in the Direct3D 11 order above.
    EXPECT_EQ(fake->calls[0], 1);
    EXPECT_EQ(table.mirrorMode, 0);
    // The field of view is read again at each begin of frame.
    fake->fieldOfView[3] = 1.0f;
    table.event(0, 0);
    // Entry 48 follows 28 with this renderer; under OpenGL core the same event gives just 28.
    EXPECT_EQ(Order(), "28,48,");
    // One radian in degrees, so the new angle has replaced the 1.6 set in SetUp.
    EXPECT_NEAR(table.verticalFieldOfView, 57.29578f, 1e-3f);
}

TEST_F(ClosedRuntimeTest, AnyInitializationCallNotAnsweringOneFreesTheBridge)
{
    // Pointers to members let the loop spoil one answer at a time while the others stay
    // successful.
    int32_t FakeClosedRuntimeControl::*results[] = {
        &FakeClosedRuntimeControl::initializeResult, &FakeClosedRuntimeControl::eyeScaleResult,
        &FakeClosedRuntimeControl::viewportScaleResult, &FakeClosedRuntimeControl::orientationResult};
    SetPluginRendererType(kDeviceTypeOpenGLCore);
    for (auto result : results)
    {
        // Not zero, yet not one: an answer has to equal 1 to count as success, so a test for
        // nonzero would not do.
        fake->*result = 2;
        EXPECT_EQ(InitializeClosedRuntimeDevice(&table), 0);
        EXPECT_EQ(GetClosedRuntimeBridge(), nullptr);
        EXPECT_EQ(IsClosedRuntimePresent(), 0);
        // Restored before the next round, so each failure is caused by a single answer; the final
        // initialisation then succeeds.
        fake->*result = 1;
    }
    EXPECT_EQ(InitializeClosedRuntimeDevice(&table), 1);
    EXPECT_EQ(fake->orientationArgument, 0); // OpenGL's orientation
}

TEST_F(ClosedRuntimeTest, MainAndRenderEventsReachTheirEntries)
{
    Initialized();
    // Events 0, 2 and 4 all lead to entry 28, and 7 stands for an event without an entry, which
    // must call nothing.
    const std::pair<int32_t, const char*> mainEvents[] = {{0, "28,"}, {2, "28,"}, {4, "28,"}, {13, "41,"}, {7, ""}};
    for (auto [event, order] : mainEvents)
    {
        table.event(event, 0);
        EXPECT_EQ(Order(), order) << event;
    }
    // Numbers mean something else here than in the main events: 2 is entry 31 on this path and
    // entry 28 on the other. Event 3 calls nothing.
    const std::pair<int32_t, const char*> renderEvents[] = {{1, "30,"}, {2, "31,"}, {4, "10,"}, {5, "11,"},
                                                            {8, "29,"}, {3, ""}};
    for (auto [event, order] : renderEvents)
    {
        table.renderEvent(event, 0);
        EXPECT_EQ(Order(), order) << event;
    }
    // The argument chooses the entry: zero goes to 10, while 3 goes to 11 and is passed along as
    // the flag.
    table.renderEvent(6, 0);
    EXPECT_EQ(Order(), "10,");
    table.renderEvent(6, 3);
    EXPECT_EQ(Order(), "11,");
    EXPECT_EQ(fake->renderStopFlag, 3);

    // Shuts the runtime down through entry 3 and frees the bridge. The table keeps its function
    // pointers, so they have to cope with a bridge that is gone.
    table.event(14, 0);
    EXPECT_EQ(Order(), "3,");
    EXPECT_EQ(GetClosedRuntimeBridge(), nullptr);
    table.event(0, 0); // a late event after the bridge is gone reaches nothing
    EXPECT_EQ(Order(), "");
}

TEST_F(ClosedRuntimeTest, ScaleEventsSendBothScalesAndKeepThemPending)
{
    ClosedRuntimeBridge& bridge = Initialized();
    // Initialisation has already sent scales; with the counters at zero, index 0 below is the
    // first event of this test.
    fake->eyeScaleCount = fake->viewportScaleCount = 0;
    float half = 0.5f;
    int32_t bits;
    // An event carries a 32-bit integer, so the float travels as its bit pattern: 0.5 is sent as
    // 0x3F000000 and not rounded to 0.
    std::memcpy(&bits, &half, sizeof bits);
    table.event(3, bits);
    EXPECT_EQ(Order(), "21,23,");
    EXPECT_FLOAT_EQ(bridge.ViewportScale(), 0.5f);

    float large = 1.5f;
    std::memcpy(&bits, &large, sizeof bits);
    table.event(11, bits);
    EXPECT_EQ(Order(), "23,21,");
    // Changing the eye scale to 1.5 sends a viewport scale of 1 along with it. The 0.5 chosen
    // earlier is held back and sent again at the next begin of frame.
    EXPECT_FLOAT_EQ(fake->viewportScales[1], 1.0f);
    EXPECT_FLOAT_EQ(fake->eyeScales[1], 1.5f);
    EXPECT_TRUE(bridge.ScalesPending());
    table.event(0, 0);
    // Both scales go out before entry 28, after which nothing is pending.
    EXPECT_EQ(Order(), "21,23,28,");
    EXPECT_FLOAT_EQ(fake->viewportScales[2], 0.5f);
    EXPECT_FALSE(bridge.ScalesPending());
}

TEST_F(ClosedRuntimeTest, InfoGivesSizeCountAndTheMirrorRectangleInsideTheEye)
{
    Initialized();
    // One 64-bit value holds both sizes: the height of 1680 in the upper half and the width of
    // 1512 in the lower.
    fake->eyeRenderSize = (uint64_t{1680} << 32) | 1512;
    fake->textureCount = 3;
    fake->viewport[0] = 100;
    fake->viewport[1] = 80;
    fake->viewport[2] = 756;
    fake->viewport[3] = 840;
    fake->viewportResult = 1;
    table.info(&table);
    EXPECT_STREQ(table.modelName, "Fake Headset");
    EXPECT_EQ(table.eyeWidth, 1512);
    EXPECT_EQ(table.eyeHeight, 1680);
    EXPECT_EQ(table.supportedEyeTextureLayouts, GANNET_VR_LAYOUT_SEPARATE);
    EXPECT_EQ(table.eyeTextureCount, 3);
    EXPECT_EQ(table.mirrorRectGiven, 1);
    EXPECT_FLOAT_EQ(table.mirrorSourceRect[0], 100.0f / 1512);
    // The runtime counts y from the top and the table from the bottom, so the rectangle is
    // flipped: 1680 - 80 - 840 = 760, which is about 0.452 of the height.
    EXPECT_FLOAT_EQ(table.mirrorSourceRect[1], (1680.0f - 80 - 840) / 1680);
    // 756 of 1512 across and 840 of 1680 down, so both sizes are one half.
    EXPECT_FLOAT_EQ(table.mirrorSourceRect[2], 0.5f);
    EXPECT_FLOAT_EQ(table.mirrorSourceRect[3], 0.5f);

    // A viewport reaching outside the eye gives no rectangle.
    GannetVrDeviceTable other{};
    // 100 + 1500 = 1600 reaches past the width of 1512.
    fake->viewport[2] = 1500;
    table.info(&other);
    EXPECT_EQ(other.mirrorRectGiven, 0);
}

TEST_F(ClosedRuntimeTest, NodesConvertPosesAndFallBackWhenNotTrackedOrValid)
{
    Initialized();
    for (int node = 0; node < 8; ++node)
        fake->poses[node] = {{1.0f + node, 2, 3}, {0.1f, 0.2f, 0.3f, 0.9f}};
    // Tracked and valid act separately: tracked supplies the rotation and valid the position. What
    // is missing becomes the identity rotation or a zero position.
    fake->nodeTracked[3] = fake->nodeValid[3] = 1; // left hand: both
    fake->nodeTracked[4] = 1;                      // right hand: tracked only
    fake->nodeValid[5] = 1;                        // tracked object: valid only
    struct Case
    {
        int32_t index;
        const char* name;
        float x;
        bool positioned;
        bool rotated;
    };
    // The table's indices differ from the runtime's nodes. Index 2 reads node 3, whose x is 1 + 3
    // = 4, and index 4 reads node 5. The eyes deliver full poses although neither of their flags
    // is set.
    const Case cases[] = {{0, "LeftEye", 1, true, true},   {1, "RightEye", 2, true, true},
                          {2, "LeftHand", 4, true, true},  {3, "RightHand", 5, false, true},
                          {4, "TrackedObject", 6, true, false}};
    for (const Case& c : cases)
    {
        GannetVrNodeRecord record{};
        ASSERT_TRUE(table.trackedNode(c.index, &record)) << c.index;
        EXPECT_STREQ(record.name, c.name);
        if (c.positioned)
        {
            EXPECT_FLOAT_EQ(record.position[0], c.x);
            // The z axis points the other way in the table, so 3 becomes -3.
            EXPECT_FLOAT_EQ(record.position[2], -3.0f);
        }
        else
            EXPECT_FLOAT_EQ(record.position[0] + record.position[1] + record.position[2], 0.0f);
        // Mirroring z negates the x and y parts of the rotation and leaves z and w as they are.
        const float expected[4] = {-0.1f, -0.2f, 0.3f, 0.9f};
        const float identity[4] = {0, 0, 0, 1};
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(record.rotation[i], c.rotated ? expected[i] : identity[i]) << c.index << " " << i;
    }
    GannetVrNodeRecord record{};
    // Five nodes are known, 0 to 4; an index on either side of them is refused.
    EXPECT_FALSE(table.trackedNode(5, &record));
    EXPECT_FALSE(table.trackedNode(-1, &record));
}

TEST_F(ClosedRuntimeTest, ControllersFillRecordsFromTheRuntimeState)
{
    Initialized();
    // Bit masks of what is connected: 4 is the remote, and the 3 below is the left controller's 1
    // plus the right one's 2.
    fake->remote.connected = 4;
    fake->remote.buttons = (1u << 20) | (1u << 18) | (1u << 16);
    fake->touch.connected = 3;
    fake->touch.buttons = (1u << 9) | (1u << 20) | (1u << 1);
    fake->touch.touches = (1u << 12) | (1u << 4);
    // Two of the four bits are set, so each hand gets one near touch that is on and one that is
    // off.
    fake->touch.nearTouches = 0b0110;
    fake->touch.indexTrigger[0] = 0.25f;
    fake->touch.indexTrigger[1] = 0.75f;
    fake->touch.handTrigger[0] = 0.5f;
    fake->touch.thumbstick[0][0] = 0.1f;
    fake->touch.thumbstick[0][1] = 0.2f;
    fake->touch.thumbstick[1][1] = 0.4f;

    GannetVrControllerRecord records[12]{};
    uint8_t any = 0;
    table.pollInput(records, &any, 12);
    EXPECT_STREQ(records[0].name, kClosedRuntimeRemoteName);
    EXPECT_EQ(records[0].buttons[0], 1);
    EXPECT_EQ(records[0].buttons[1], 0);
    // Direction buttons turn into full deflections of an axis, -1 or 1.
    EXPECT_FLOAT_EQ(records[0].axes[5], -1.0f);
    EXPECT_FLOAT_EQ(records[0].axes[6], 1.0f);

    const GannetVrControllerRecord& left = records[1];
    EXPECT_STREQ(left.name, kClosedRuntimeLeftTouchName);
    EXPECT_EQ(left.buttons[2], 0);
    EXPECT_EQ(left.buttons[3], 1);
    EXPECT_EQ(left.buttons[7], 1);
    EXPECT_EQ(left.buttons[14], 1);
    EXPECT_EQ(left.buttons[12], 0);
    EXPECT_FLOAT_EQ(left.axes[12], 0.0f);
    EXPECT_FLOAT_EQ(left.axes[14], 1.0f);
    EXPECT_FLOAT_EQ(left.axes[0], 0.1f);
    // The stick's y is negated, 0.2 to -0.2, and x is passed on unchanged.
    EXPECT_FLOAT_EQ(left.axes[1], -0.2f);
    EXPECT_FLOAT_EQ(left.axes[8], 0.25f);
    EXPECT_FLOAT_EQ(left.axes[10], 0.5f);

    const GannetVrControllerRecord& right = records[2];
    EXPECT_STREQ(right.name, kClosedRuntimeRightTouchName);
    EXPECT_EQ(right.buttons[1], 1);
    EXPECT_EQ(right.buttons[15], 1);
    EXPECT_EQ(right.buttons[10], 0);
    EXPECT_FLOAT_EQ(right.axes[13], 1.0f);
    EXPECT_FLOAT_EQ(right.axes[15], 0.0f);
    EXPECT_FLOAT_EQ(right.axes[4], -0.4f);
    EXPECT_FLOAT_EQ(right.axes[9], 0.75f);
    // Both touch controllers: axis 2 is the sum of minus the left and the right trigger.
    EXPECT_FLOAT_EQ(left.axes[2], 0.5f);
    EXPECT_FLOAT_EQ(right.axes[2], 0.5f);
    // An empty name marks a record that was not filled: with three controllers the fourth stays
    // unused.
    EXPECT_EQ(records[3].name[0], 0);

    // Only the left one: axis 2 is minus its trigger, and it takes the first record.
    fake->remote.connected = 0;
    // Bit 1 alone is the left controller. The right trigger still holds 0.75 in the fake but must
    // no longer enter the sum.
    fake->touch.connected = 1;
    GannetVrControllerRecord alone[12]{};
    table.pollInput(alone, &any, 12);
    EXPECT_STREQ(alone[0].name, kClosedRuntimeLeftTouchName);
    EXPECT_FLOAT_EQ(alone[0].axes[2], -0.25f);
    EXPECT_EQ(alone[1].name[0], 0);
}

TEST_F(ClosedRuntimeTest, LayersAreShownInTheRuntimesConventionAndHidden)
{
    Initialized();
    ClosedRuntimeLayer layer{&m_Native, {1, 2, 3}, {0.1f, 0.2f, 0.3f, 0.9f}, {1, 0.5f}};
    table.showLayer(&layer);
    EXPECT_EQ(fake->layerId, kClosedRuntimeShowLayerId);
    EXPECT_EQ(fake->layerTexture, &m_Native);
    // Three values of position, four of rotation and two of size. The z of the position and the x
    // and y of the rotation change sign as they do for nodes, and the size stays as it is.
    const float expected[] = {1, 2, -3, -0.1f, -0.2f, 0.3f, 0.9f, 1, 0.5f};
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(fake->layerValues[i], expected[i]) << i;
    EXPECT_TRUE(GetClosedRuntimeBridge()->ShowLayer(layer));
    // The runtime's own answer decides the result, even with the layer entry present.
    fake->layerResult = 0;
    EXPECT_FALSE(GetClosedRuntimeBridge()->ShowLayer(layer));

    table.hideLayers();
    EXPECT_EQ(fake->layerId, kClosedRuntimeHideLayersId);
    // Hiding goes through the same entry as showing, with another id, no texture and zeros for the
    // values.
    EXPECT_EQ(fake->layerTexture, nullptr);
    EXPECT_FLOAT_EQ(fake->layerValues[0] + fake->layerValues[2] + fake->layerValues[3], 0.0f);
}

TEST_F(ClosedRuntimeTest, PresenceSessionQueriesAndAudioIds)
{
    // The fake already answers that a headset is present, but without a bridge nothing can ask it.
    EXPECT_EQ(IsClosedRuntimePresent(), 0); // no bridge
    EXPECT_EQ(GetClosedRuntimeAudioOutputId(), nullptr);
    Initialized();
    fake->present = 1;
    EXPECT_EQ(IsClosedRuntimePresent(), 1);
    // Once a session is initialised its status decides, so a status of 0 gives 0 although the
    // present flag is still 1.
    fake->initialized = 1;
    fake->status = 0;
    EXPECT_EQ(IsClosedRuntimePresent(), 0);
    EXPECT_EQ(fake->statusArgument, kClosedRuntimeStatusPresent);
    fake->status = 1;
    EXPECT_EQ(IsClosedRuntimePresent(), 1);

    fake->pauseState = 1;
    // The request is the inverse of the runtime's state: 1 asks for no pause and 0 asks for one.
    EXPECT_EQ(table.pauseRequest(), 0);
    fake->pauseState = 0;
    EXPECT_EQ(table.pauseRequest(), 1);
    fake->quit = 1;
    EXPECT_EQ(table.wantsQuit(), 1);
    EXPECT_EQ(table.restartRequest(), 0);
    EXPECT_EQ(GetClosedRuntimeAudioOutputId(), fake->audioOutput);
    EXPECT_EQ(GetClosedRuntimeAudioInputId(), fake->audioInput);
}

TEST(ClosedRuntimeLogTest, LowLevelsGoToStandardOutputOthersToStandardError)
{
    // Levels 0 and 1 belong to standard output, 2 and 3 to standard error.
    for (int32_t level : {0, 1, 2, 3})
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        ClosedRuntimeLog(level, "runtime says");
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string error = ::testing::internal::GetCapturedStderr();
        // Compares whether the text was found with whether it should be, so a message that lands
        // in the wrong stream, or in both, fails as well.
        EXPECT_EQ(out.find("runtime says") != std::string::npos, level <= 1) << level;
        EXPECT_EQ(error.find("runtime says") != std::string::npos, level > 1) << level;
    }
}

} // namespace
