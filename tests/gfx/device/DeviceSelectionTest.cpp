/*
 * Drives the choice and creation of the graphics device with fake back ends, so the order of
 * attempts, their flags and the fall-backs can be checked without real hardware. A test sets the
 * requested type, the allowed list, the threading option and the types that work;
 * CreateGraphicsDevice then calls the fake creators, which append each attempt to a shared list
 * for comparison. Requests, options, creators and program arguments are process-wide, so the
 * fixture resets them around each test. The remaining tests cover the plain rules for types and
 * threading, the command-line switches and the limit that video memory puts on anti-aliasing.
 */
#include "app/CommandLineOptions.h"
#include "app/FeatureSettingsManager.h"
#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "object/ManagerTable.h"
#include "core/system/SystemInfo.h"
#include "shell/ProgramEntry.h"
#include "support/LogCapture.h"
#include "object/types/SceneObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeBackEnd : public GraphicsDevice
{
public:
    explicit FakeBackEnd(int32_t type) { SetDeviceType(type); }
};

// One attempt to make a device. The defaulted comparison lets a whole list of attempts be checked
// at once, order included.
struct Call
{
    int32_t type;
    uint32_t flags;
    // Tells the two creators apart: true for the threaded one, false for a back end called
    // directly.
    bool threaded;
    bool operator==(const Call&) const = default;
};

// Attempts in the order they were made, failed ones included.
std::vector<Call> s_Calls;
// Types whose creation succeeds. An attempt at any other type returns null, which is what sets off
// a fall-back.
std::vector<int32_t> s_Available;

bool IsAvailable(int32_t type)
{
    for (int32_t available : s_Available)
        if (available == type)
            return true;
    return false;
}

GraphicsDevice* MakeBackEnd(int32_t type, uint32_t backEndFlag)
{
    // Noted before the outcome is known, so that failures appear in the list too.
    s_Calls.push_back({type, backEndFlag, false});
    return IsAvailable(type) ? NewTagged<FakeBackEnd>(kGraphicsDeviceCategory, type) : nullptr;
}

// Stands in for the threaded device. It gets the threading flags, where MakeBackEnd gets the
// back-end flag, and both land in the same member of Call.
GraphicsDevice* MakeThreaded(int32_t type, uint32_t flags)
{
    s_Calls.push_back({type, flags, true});
    return IsAvailable(type) ? NewTagged<FakeBackEnd>(kGraphicsDeviceCategory, type) : nullptr;
}

class DeviceSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitObjectSystem();
        s_Calls.clear();
        s_Available.clear();
        GetGraphicsDeviceOptions() = GraphicsDeviceOptions();
        SetRequestedGraphicsDeviceType(kAutomaticDeviceType);
        GraphicsDeviceCreators& creators = GetGraphicsDeviceCreators();
        for (DeviceBackendCreator& creator : creators.backends)
            creator = MakeBackEnd;
        // The null device has no creator, so a test that still gets one proves it was made without
        // the table.
        creators.backends[kDeviceTypeNull] = nullptr;
        creators.threaded = MakeThreaded;
        // Just the program name, so that switches stored by an earlier test do not reach this one.
        const char* argv[] = {"player"};
        StoreProgramArguments(1, argv);
    }
    void TearDown() override
    {
        DestroyGraphicsDevice();
        GetGraphicsDeviceCreators() = GraphicsDeviceCreators();
        // The slot holds a plain pointer to a member of this fixture and must be emptied before
        // the fixture is gone.
        SetManager(kFeatureSettingsSlot, nullptr);
        SetRequestedGraphicsDeviceType(kAutomaticDeviceType);
        // Creation sets the threading mode as a side effect, so it is put back as well.
        SetGraphicsThreadingMode(0);
    }
    // Adds to the list without emptying it first; a second call in the same test would extend the
    // first.
    void Allow(std::initializer_list<int32_t> types)
    {
        for (int32_t type : types)
            features.AddAllowedGraphicsInterface(type);
        SetManager(kFeatureSettingsSlot, &features);
    }

    FeatureSettingsManager features{MemoryCategory::Default, 0};
};

TEST(DeviceSelectionRules, ThreadingFlagsAndDirectTypes)
{
    // The two render-thread options override the processor answer: one sets the flag although
    // multi is false, the other gives 0 although it is true. Direct adds the render-thread flag to
    // its own when multi is true. An unknown option such as 7 behaves like the automatic one.
    const struct
    {
        int32_t option;
        bool multi;
        uint32_t flags;
    } cases[] = {
        {kThreadingRenderThread, false, kDeviceFlagRenderThread},
        {kThreadingNoRenderThread, true, 0},
        {kThreadingDirect, false, kDeviceFlagDirect},
        {kThreadingDirect, true, kDeviceFlagDirect | kDeviceFlagRenderThread},
        {kThreadingAutomatic, true, kDeviceFlagRenderThread},
        {kThreadingAutomatic, false, 0},
        {7, true, kDeviceFlagRenderThread},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputeThreadingFlags(c.option, c.multi), c.flags) << c.option << " " << c.multi;

    // Numbers outside the type table, such as -1, 22 and 1000, count as direct too.
    for (int32_t type : {3, 4, 5, 6, 7, 9, 10, 15, 18, 19, 0, 22, -1, 1000})
        EXPECT_TRUE(IsDirectDeviceType(type)) << type;
    for (int32_t type : {1, 2, 8, 11, 12, 13, 14, 16, 17, 20, 21})
        EXPECT_FALSE(IsDirectDeviceType(type)) << type;
    // Runs one step past both ends of the table, so out-of-range numbers are shown not to be
    // OpenGL.
    for (int32_t type = -1; type <= 22; ++type)
        EXPECT_EQ(IsOpenGLDeviceType(type), type == 8 || type == 11 || type == 17) << type;
    EXPECT_STREQ(GetGraphicsDeviceTypeName(4), "Null");
    // Two out-of-range types share one name, while 21, the last valid type, has a name of its own.
    EXPECT_STREQ(GetGraphicsDeviceTypeName(22), GetGraphicsDeviceTypeName(-5));
    EXPECT_STRNE(GetGraphicsDeviceTypeName(21), GetGraphicsDeviceTypeName(22));
}

// The counters are globals because the callbacks are plain function pointers and cannot capture
// anything.
int s_BeforeCreation = 0;
int s_CapsReady = 0;

TEST_F(DeviceSelectionTest, NullDeviceIsMadeDirectlyWithoutTheListAndSetUpAsMain)
{
    LogCapture log;
    s_BeforeCreation = s_CapsReady = 0;
    CallbackList* lists = GetEventCallbackLists().lists;
    auto before = [] { ++s_BeforeCreation; };
    auto ready = [] { ++s_CapsReady; };
    // The plus turns the lambda into a function pointer. The same lambda gives the same pointer
    // again, which is how Unregister finds the entry.
    lists[kBeforeDeviceCreationList].Register(+before, nullptr);
    lists[14].Register(+ready, nullptr);
    SetRequestedGraphicsDeviceType(kDeviceTypeNull);
    GraphicsDevice* device = CreateGraphicsDevice(0);
    // Unregistered ahead of the first ASSERT, which would leave the test on failure and keep the
    // callbacks in the process-wide lists.
    lists[kBeforeDeviceCreationList].Unregister(+before);
    lists[14].Unregister(+ready);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(s_BeforeCreation, 1);
    EXPECT_EQ(s_CapsReady, 1) << "the capabilities were post-processed";
    EXPECT_EQ(device->GetRenderSurfaceSize(kRenderSurfaceColor), 32);
    EXPECT_EQ(device->GetDeviceType(), kDeviceTypeNull);
    EXPECT_TRUE(s_Calls.empty()) << "neither a back-end creator nor the threaded device";
    EXPECT_EQ(GetMainGraphicsDevice(), device);
    EXPECT_EQ(GetGraphicsDevice(), device);
    EXPECT_EQ(GetFrameHook(61), &GraphicsDeviceFrameHook);
    ASSERT_NE(GetRenderTextureIdMap(), nullptr);
    int marker = 0;
    RegisterNativeTexture({5, &marker});
    EXPECT_EQ(FindNativeTexture(5), &marker) << "the texture-id map exists";
    RenderSurface* active = nullptr;
    RenderSurface* backBuffer = nullptr;
    device->GetActiveColorSurface(active, 0);
    device->GetBackBufferColorSurface(backBuffer);
    EXPECT_EQ(active, backBuffer);
    EXPECT_EQ(GetGraphicsCaps().rendererName, "Null Device");

    DestroyGraphicsDevice();
    EXPECT_FALSE(HasGraphicsDevice());
    EXPECT_EQ(GetRenderTextureIdMap(), nullptr);
    // The native texture registered above goes away with the map, so an id does not carry over to
    // the next device.
    EXPECT_EQ(FindNativeTexture(5), nullptr);
    EXPECT_TRUE(GetGraphicsCaps().rendererName.empty());
    // No device is left at this point; a further call must do nothing.
    DestroyGraphicsDevice();
}

TEST_F(DeviceSelectionTest, RequestsAndFallBacks)
{
    const uint32_t mt = kDeviceFlagRenderThread;
    // Each row gives the settings and the exact attempts expected from them. In the last one a
    // request for 21 fails, then 21 is tried again from the allowed list, then come the fixed
    // fall-backs 2 and 1, and creation gives up. An automatic request with the same list starts
    // directly at the list, hence 21, 2, 1.
    const struct
    {
        const char* name;
        int32_t requested;
        std::vector<int32_t> allowed;
        int32_t threading;
        bool deviceFlag;
        std::vector<int32_t> available;
        std::vector<Call> calls;
        // The type of the resulting device, or -1 when creation returns null.
        int32_t madeType;
    } cases[] = {
        {"automatic: the list in order, threaded", kAutomaticDeviceType, {21, 17, 2}, kThreadingRenderThread, false,
         {17}, {{21, mt, true}, {17, mt, true}}, 17},
        {"batch-like run: threaded without a render thread", kAutomaticDeviceType, {2}, kThreadingNoRenderThread,
         false, {2}, {{2, 0, true}}, 2},
        {"18 rides on 2 and keeps flag 4 for the fall-backs", 18, {2}, kThreadingRenderThread, false, {2},
         {{18, 0, false}, {2, 0, false}}, 2},
        {"the fall-backs after the list: 2, then 1", kAutomaticDeviceType, {21}, kThreadingNoRenderThread, false,
         {1}, {{21, 0, true}, {2, 0, true}, {1, 0, true}}, 1},
        {"the back-end flag reaches a direct back end", 3, {3}, kThreadingRenderThread, true, {3},
         {{3, kDeviceFlagBackEnd, false}}, 3},
        {"nothing works", 21, {21}, kThreadingNoRenderThread, false, {},
         {{21, 0, true}, {21, 0, true}, {2, 0, true}, {1, 0, true}}, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The device of the row before is still the main one, since TearDown runs only after the
        // whole loop.
        DestroyGraphicsDevice();
        s_Calls.clear();
        s_Available = c.available;
        // Rebuilt in place to start each row with an empty allowed list. The address stays the
        // same, and the fixture again holds a live object that it can destroy as usual.
        features.~FeatureSettingsManager();
        new (&features) FeatureSettingsManager(MemoryCategory::Default, 0);
        for (int32_t type : c.allowed)
            features.AddAllowedGraphicsInterface(type);
        SetManager(kFeatureSettingsSlot, &features);
        GetGraphicsDeviceOptions().threadingOption = c.threading;
        GetGraphicsDeviceOptions().deviceFlagOption = c.deviceFlag;
        SetRequestedGraphicsDeviceType(c.requested);

        LogCapture log;
        GraphicsDevice* device = CreateGraphicsDevice(0);
        EXPECT_EQ(s_Calls, c.calls);
        EXPECT_EQ(device ? device->GetDeviceType() : -1, c.madeType);
        EXPECT_EQ(HasGraphicsDevice(), c.madeType != -1);
    }
}

TEST_F(DeviceSelectionTest, ARequestOffTheListFailsWithoutFallBack)
{
    Allow({2});
    s_Available = {2};
    SetRequestedGraphicsDeviceType(kDeviceTypeVulkan);
    LogCapture log;
    EXPECT_EQ(CreateGraphicsDevice(0), nullptr);
    // Type 2 is both allowed and available, yet it is not tried: a refused request ends creation
    // before any creator is called.
    EXPECT_TRUE(s_Calls.empty());
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records().back().line, 1188);
    EXPECT_EQ(LogCapture::Records().back().mode, 1u);
    EXPECT_NE(LogCapture::Records().back().message.find("Vulkan"), std::string::npos);

    // The override switch lets the request and its fall-backs go on.
    const char* argv[] = {"player", "-force-any-device-type"};
    // Vulkan may now be tried but is not available, so creation falls back to type 2, which is
    // Direct3D 11.
    StoreProgramArguments(2, argv);
    GetGraphicsDeviceOptions().threadingOption = kThreadingNoRenderThread;
    GraphicsDevice* device = CreateGraphicsDevice(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceType(), kDeviceTypeDirect3D11);
    // Mode 2 stands for the threaded device running without a render thread.
    EXPECT_EQ(GetGraphicsThreadingMode(), 2);
    DestroyGraphicsDevice();

    // Not for a device the built-in shaders have no programs for: it is
    // refused, with that cause rather than the build's list, and nothing is made.
    for (int32_t type : {kDeviceTypeOpenGLES, kDeviceTypeOpenGL2})
    {
        SCOPED_TRACE(type);
        s_Calls.clear();
        // One capture serves the whole test. Without clearing it, the last record could be the
        // message of an earlier refusal.
        LogCapture::Records().clear();
        SetRequestedGraphicsDeviceType(type);
        EXPECT_EQ(CreateGraphicsDevice(0), nullptr);
        EXPECT_TRUE(s_Calls.empty());
        ASSERT_FALSE(LogCapture::Records().empty());
        EXPECT_EQ(LogCapture::Records().back().line, 1188);
        const std::string& message = LogCapture::Records().back().message;
        EXPECT_NE(message.find(" is refused even with -force-any-device-type: the built-in shaders have no programs "
                               "for it"),
                  std::string::npos)
            << message;
        EXPECT_EQ(message.find("not allowed"), std::string::npos) << message;
    }
}

TEST_F(DeviceSelectionTest, AutomaticThreadingFollowsProcessorsAndInteraction)
{
    Allow({2});
    s_Available = {2};
    ASSERT_NE(CreateGraphicsDevice(0), nullptr);
    // Depends on the machine that runs the test: more than one processor gives the render-thread
    // flag, a single one gives 0.
    const uint32_t expected = GetProcessorCount() > 1 ? kDeviceFlagRenderThread : 0;
    EXPECT_EQ(s_Calls, (std::vector<Call>{{2, expected, true}})) << "an interactive run";
    DestroyGraphicsDevice();

    s_Calls.clear();
    SetBatchMode(true);
    GraphicsDevice* device = CreateGraphicsDevice(0);
    // Switched back before the assertions, so a failing one cannot leave batch mode on for later
    // tests.
    SetBatchMode(false);
    ASSERT_NE(device, nullptr);
    // Batch mode drops the render thread whatever the number of processors, but the threaded
    // creator is still the one called.
    EXPECT_EQ(s_Calls, (std::vector<Call>{{2, 0, true}}));
    EXPECT_EQ(GetGraphicsThreadingMode(), 2);
}

TEST_F(DeviceSelectionTest, AdditionalDeviceIsNotMadeMain)
{
    Allow({2});
    s_Available = {2};
    GetGraphicsDeviceOptions().threadingOption = kThreadingDirect;
    GraphicsDevice* device = CreateGraphicsDevice(kDeviceFlagAdditional);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(HasGraphicsDevice());
    EXPECT_EQ(GetRenderTextureIdMap(), nullptr);
    // The device never became the main one, so DestroyGraphicsDevice in TearDown does not reach
    // it. The test owns it and frees it with the category it was allocated under.
    DeleteTagged(device, kGraphicsDeviceCategory);
}

TEST_F(DeviceSelectionTest, CommandLineSwitches)
{
    // Several rows give conflicting switches to fix which one prevails: level 7 over level 12, and
    // Vulkan over both Direct3D 11 and 12. Some switches also imply a level: -force-glcore-latest
    // means 12, and -force-opengl ends at level 1 despite the level 5 beside it.
    const struct
    {
        std::vector<const char*> arguments;
        int32_t type;
        int32_t threading;
        int32_t level;
    } cases[] = {
        {{"-force-gfx-mt", "-force-gfx-st"}, kAutomaticDeviceType, kThreadingNoRenderThread, 0},
        {{"-force-gfx-direct", "-force-d3d9"}, 1, kThreadingDirect, 0},
        {{"-force-glcore-level12", "-force-glcore-level7"}, 17, kThreadingAutomatic, 7},
        {{"-force-glcore-latest"}, 17, kThreadingAutomatic, 12},
        {{"-force-glcore-level5", "-force-opengl"}, 8, kThreadingAutomatic, 1},
        {{"-force-gles30"}, 11, kThreadingAutomatic, 3},
        {{"-force-gles20", "-force-gles"}, 11, kThreadingAutomatic, 4},
        {{"-force-vulkan", "-force-d3d11", "-force-d3d12"}, 21, kThreadingAutomatic, 0},
    };
    for (const auto& c : cases)
    {
        std::vector<const char*> argv = {"player"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        StoreProgramArguments(int(argv.size()), argv.data());
        // Reset for each row, so the expected zeros and automatic values really mean that no
        // switch set them.
        GetGraphicsDeviceOptions() = GraphicsDeviceOptions();
        SetRequestedGraphicsDeviceType(kAutomaticDeviceType);
        ParseGraphicsDeviceOptions();
        EXPECT_EQ(GetRequestedGraphicsDeviceType(), c.type) << c.arguments[0];
        EXPECT_EQ(GetGraphicsDeviceOptions().threadingOption, c.threading) << c.arguments[0];
        EXPECT_EQ(GetGraphicsDeviceOptions().openGLContextLevel, c.level) << c.arguments[0];
    }
    // The adapter index is taken from the argument after -gpu.
    const char* argv[] = {"player", "-gpu", "3", "-force-device-flag"};
    StoreProgramArguments(4, argv);
    ParseGraphicsDeviceOptions();
    EXPECT_EQ(GetGraphicsDeviceOptions().adapterIndex, 3);
    EXPECT_TRUE(GetGraphicsDeviceOptions().deviceFlagOption);
}

TEST_F(DeviceSelectionTest, DeviceJobsSwitchSetsTheApplicationSettings)
{
    ApplicationSettings settings(MemoryCategory::Default, 0);
    SetManager(kApplicationSettingsSlot, &settings);
    SetRequestedGraphicsDeviceType(kDeviceTypeNull);
    // The rows share one settings object, so their order matters when reading them: the mode 1
    // expected for "off" is also what the "legacy" row left behind. An unknown value has the same
    // result as "legacy".
    const struct
    {
        const char* value;
        bool enabled;
        int32_t mode;
    } cases[] = {{"native", true, 0}, {"legacy", true, 1}, {"off", false, 1}, {"other", true, 1}};
    for (const auto& c : cases)
    {
        const char* argv[] = {"player", "-device-jobs", c.value};
        StoreProgramArguments(3, argv);
        ASSERT_NE(CreateGraphicsDevice(0), nullptr);
        EXPECT_EQ(settings.renderJobsEnabled, c.enabled) << c.value;
        EXPECT_EQ(settings.renderJobsMode, c.mode) << c.value;
        DestroyGraphicsDevice();
    }
    // The settings object ends with this function, so the slot must not go on pointing to it.
    SetManager(kApplicationSettingsSlot, nullptr);
}

class StereoVr : public VrModuleInterface
{
public:
    bool IsStereoOutput() override { return true; }
};

TEST(ClampAntiAliasing, FitsTheBuffersIntoVideoMemory)
{
    // This test has no fixture, so it saves the two capabilities it changes and restores them at
    // the end.
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool savedMultisampling = caps.supportsMultisampling;
    const float savedMemory = caps.videoMemoryMB;
    caps.supportsMultisampling = true;
    // At 1920 x 1080 one byte per pixel is 2025 KB. The sizes quoted below are 44, 24 and 14 bytes
    // per pixel, which is 5 for each sample plus 4. The budget is half the video memory, so 64 MB
    // rejects 8 and 4 samples and accepts 2.
    const struct
    {
        float videoMB;
        int32_t samples;
        int32_t result;
    } cases[] = {
        {1024.0f, 8, 8},
        // 64 MB: budget 32768 KB; 8 and 4 samples need 89100 and 48600, 2 need 28350.
        {64.0f, 8, 2},
        {1024.0f, 1, 0},
        {1024.0f, 0, 0},
        // Nothing fits: the halving stops at 1, which means none.
        {16.0f, 8, 0},
    };
    for (const auto& c : cases)
    {
        caps.videoMemoryMB = c.videoMB;
        EXPECT_EQ(ClampAntiAliasingToVideoMemory(1920, 1080, 4, 4, 1, c.samples), c.result)
            << c.videoMB << " MB, " << c.samples;
    }
    caps.videoMemoryMB = 1024.0f;
    // 8192 x 8192 with 8 samples of 8 bytes needs more than 32 bits of bytes;
    // no sample count fits.
    EXPECT_EQ(ClampAntiAliasingToVideoMemory(8192, 8192, 4, 4, 4, 8), 0);
    StereoVr vr;
    SetVrModule(&vr);
    // The same request gave 8 in the first row; stereo output alone turns it into 0.
    EXPECT_EQ(ClampAntiAliasingToVideoMemory(1920, 1080, 4, 4, 1, 8), 0);
    // Removed before the next check, so that its 0 comes from the missing multisampling support
    // and not from the module.
    SetVrModule(nullptr);
    caps.supportsMultisampling = false;
    EXPECT_EQ(ClampAntiAliasingToVideoMemory(1920, 1080, 4, 4, 1, 8), 0);
    caps.supportsMultisampling = savedMultisampling;
    caps.videoMemoryMB = savedMemory;
}

} // namespace
