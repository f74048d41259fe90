/*
 * Checks how GL contexts are created, made current, presented and destroyed, against a scripted
 * window system instead of a driver. A test sets what the fake offers, such as extensions, highest
 * versions and pixel formats, calls the context functions, then reads from the fake which requests
 * arrived and how many contexts are still alive. Context state and command line are process-wide,
 * so the fixture resets them before and after each test; a test that changes caps or the threading
 * mode puts them back itself.
 */
#include "gfx/opengl/GLContext.h"
#include "platform/common/CommandLine.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "platform/gl/FakeGLWindowSystem.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/SystemServices.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The list holds name and value in turn. The bound i + 1 < size keeps a single closing element
// from being read as a name: with {a, 4, b, 5, 0} the names looked at are at 0 and 2. The answer
// -1 means the name is absent, which differs from a value of 0.
int32_t ValueOf(const std::vector<int32_t>& list, int32_t name)
{
    for (size_t i = 0; i + 1 < list.size(); i += 2)
        if (list[i] == name)
            return list[i + 1];
    return -1;
}

// The context set-up over the scripted window system.
class GLContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetGLContextStateForTesting();
        SetGLWindowSystem(&fake);
        StoreCommandLine(0, nullptr);
    }
    void TearDown() override
    {
        // The order matters: the master has to be current again before it is destroyed, and both
        // calls need the fake, which is therefore taken away only afterwards.
        ReturnToMasterGLContext();
        DestroyMasterGLContext();
        SetGLWindowSystem(nullptr);
        ResetGLContextStateForTesting();
        StoreCommandLine(0, nullptr);
    }
    void SetArguments(std::vector<const char*> arguments)
    {
        // Puts the empty entry and the program name in front, so callers list only options. The
        // array is kept in a member and so lives as long as the test.
        arguments.insert(arguments.begin(), {"", "gannet"});
        m_Arguments = arguments;
        StoreCommandLine(int(m_Arguments.size()), m_Arguments.data());
    }
    // A version becomes major x 10 + minor, so 4 and 5 give 45; the list is in order of the
    // requests, refused ones included.
    static std::vector<int32_t> Versions(const FakeGLWindowSystem& fake)
    {
        std::vector<int32_t> versions;
        for (const auto& request : fake.contextRequests)
            versions.push_back(ValueOf(request.attributes, kContextMajorVersion) * 10 +
                               ValueOf(request.attributes, kContextMinorVersion));
        return versions;
    }
    void* MakeWindow()
    {
        if (!IsWindowClassRegistered("GLContextTestWindow"))
        {
            WindowClassDescription description;
            description.name = "GLContextTestWindow";
            description.procedure = &DefaultWindowProcedure;
            RegisterWindowClass(description);
        }
        WindowCreation creation;
        creation.className = "GLContextTestWindow";
        creation.width = 640;
        creation.height = 480;
        void* window = CreateNativeWindow(creation);
        m_Windows.push_back(window);
        return window;
    }
    // Runs after TearDown, so the master context is gone before the windows go. A window class can
    // be unregistered only once its windows are destroyed, hence the order.
    ~GLContextTest() override
    {
        for (void* window : m_Windows)
        {
            ForgetGLWindow(window);
            DestroyNativeWindow(window);
        }
        UnregisterWindowClass("GLContextTestWindow", nullptr);
    }

    FakeGLWindowSystem fake;
    std::vector<const char*> m_Arguments;
    std::vector<void*> m_Windows;
};

TEST(OpenGLDeviceLevels, DeviceTypesMapToLevelsAndAForcedLevelWins)
{
    struct Case
    {
        int32_t type;
        int32_t forced;
        int32_t level;
    } cases[] = {{8, 0, 1}, {11, 0, 4}, {17, 0, 12}, {4, 0, 0}, {2, 0, 0}, {17, 7, 7}, {8, 3, 3}};
    // A forced level of 0 means none is forced, and the type decides: 17 gives 12. A value such as
    // 7 wins over the type, so 17 forced to 7 gives 7. Types 4 and 2 have no level of their own
    // and give 0.
    for (const Case& c : cases)
    {
        GetGraphicsDeviceOptions().openGLContextLevel = c.forced;
        EXPECT_EQ(ResolveOpenGLDeviceLevel(c.type), c.level) << c.type << " forced " << c.forced;
    }
    GetGraphicsDeviceOptions().openGLContextLevel = 0;
    EXPECT_EQ(GetDeviceTypeOfContextLevel(1), 8);
    EXPECT_EQ(GetDeviceTypeOfContextLevel(3), 11);
    EXPECT_EQ(GetDeviceTypeOfContextLevel(9), 17);
    EXPECT_EQ(GetDeviceTypeOfContextLevel(0), 0);
}

TEST_F(GLContextTest, AFailedInitialisationFreesTheDeviceAndAnswersNull)
{
    // No attribute contexts: a desktop level fails outright, and the device
    // layer gets null to fall back from.
    fake.extensions = "OpenGL_ES";
    EXPECT_EQ(CreateOpenGLDevice(17), nullptr);
    EXPECT_FALSE(HasMasterGLContext());
    EXPECT_EQ(fake.LiveContexts(), 0);
}

TEST_F(GLContextTest, EmbeddedLevelsWithoutTheEmbeddedProfileAreTriedAsDesktopFrom45Down)
{
    for (int32_t level : {8 - 7, 4})
    {
        ResetGLContextStateForTesting();
        fake.contextRequests.clear();
        fake.extensions = "EGL_KHR_create_context";
        // Versions 4.5 and 4.4 are refused and 4.3 is granted, which is level 10, so an embedded
        // request can come back as a desktop level.
        fake.maxDesktopVersion = 43;
        EXPECT_EQ(CreateMasterGLContext(level), 10) << level;
        EXPECT_EQ(Versions(fake), (std::vector<int32_t>{45, 44, 43}));
        for (const auto& request : fake.contextRequests)
            EXPECT_EQ(ValueOf(request.attributes, kContextProfileMask), kContextCoreProfileBit);
        DestroyMasterGLContext();
    }
}

TEST_F(GLContextTest, LevelTwelveOnA41DriverAchievesEightAfterFourRefusals)
{
    fake.maxDesktopVersion = 41;
    // The steps go down one level at a time: 12 asks for 4.5, 11 for 4.4, and so on to 8, which
    // asks for 4.1 and is granted.
    EXPECT_EQ(CreateMasterGLContext(12), 8);
    EXPECT_EQ(Versions(fake), (std::vector<int32_t>{45, 44, 43, 42, 41}));
    EXPECT_EQ(std::count_if(fake.contextRequests.begin(), fake.contextRequests.end(),
                            [](const auto& r) { return !r.granted; }),
              4);
    EXPECT_EQ(GetAchievedContextLevel(), 8);
    // The legacy context went; the granted one is the master and current.
    EXPECT_EQ(fake.LiveContexts(), 1);
    EXPECT_EQ(GetCurrentWGLContextHandle(), reinterpret_cast<uintptr_t>(GetMasterGLWindowContext()->context));
}

TEST_F(GLContextTest, ADriverRefusingEveryDesktopLevelKeepsTheLegacyContextAtTheLevelAsked)
{
    fake.maxDesktopVersion = 0;
    // The answer is the level asked, though no request was granted. After 4.0 the list goes on
    // with 3.3 and 3.2, levels 6 and 5, where desktop levels end; the one legacy context then
    // stays alive as the master.
    EXPECT_EQ(CreateMasterGLContext(12), 12);
    EXPECT_EQ(Versions(fake), (std::vector<int32_t>{45, 44, 43, 42, 41, 40, 33, 32}));
    EXPECT_EQ(fake.legacyContextsMade, 1);
    EXPECT_EQ(fake.LiveContexts(), 1);
}

TEST_F(GLContextTest, TheCompatibilityOptionAsksFor45CompatibilityWithoutTheForwardFlag)
{
    SetArguments({"-force-gl-compatibility"});
    fake.maxDesktopVersion = 0;
    EXPECT_EQ(CreateMasterGLContext(9), 9);
    // The loop still steps through levels 9 to 5, one request each, so five requests arrive,
    // though all of them ask for 4.5.
    ASSERT_EQ(fake.contextRequests.size(), 5u);
    for (const auto& request : fake.contextRequests)
    {
        EXPECT_EQ(ValueOf(request.attributes, kContextMajorVersion), 4);
        EXPECT_EQ(ValueOf(request.attributes, kContextMinorVersion), 5);
        EXPECT_EQ(ValueOf(request.attributes, kContextProfileMask), kContextCompatibilityProfileBit);
        // 0 means the flags were in the list without the forward bit; a missing entry would give
        // -1.
        EXPECT_EQ(ValueOf(request.attributes, kContextFlags), 0);
    }
}

TEST_F(GLContextTest, EmbeddedLevelsAskForTheEmbeddedProfileDownToTwoPointZero)
{
    fake.maxEmbeddedVersion = 0;
    EXPECT_EQ(CreateMasterGLContext(4), 4);
    // Levels 4, 3, 2 and 1 ask for 3.2, 3.1, 3.0 and 2.0. With all of them refused the level
    // asked, 4, is kept, as for desktop levels.
    EXPECT_EQ(Versions(fake), (std::vector<int32_t>{32, 31, 30, 20}));
    for (const auto& request : fake.contextRequests)
    {
        EXPECT_EQ(ValueOf(request.attributes, kContextProfileMask), kContextEmbeddedProfileBit);
        EXPECT_EQ(ValueOf(request.attributes, kContextFlags), 0);
    }
}

TEST_F(GLContextTest, WithoutAttributeContextsADesktopLevelFails)
{
    fake.extensions = "OpenGL_ES EGL_KHR_gl_colorspace";
    // 0 reports failure here, unlike refused requests, which fall back to the legacy context at
    // the level asked.
    EXPECT_EQ(CreateMasterGLContext(12), 0);
    EXPECT_TRUE(fake.contextRequests.empty());
    EXPECT_FALSE(HasMasterGLContext());
    EXPECT_EQ(fake.LiveContexts(), 0);
    // Nothing of the failed start stays behind: its hidden window's class goes too.
    EXPECT_FALSE(IsWindowClassRegistered("GannetGLHiddenWindow"));
}

TEST_F(GLContextTest, ExtensionFlagsReachTheSystemServices)
{
    fake.extensions = "EGL_KHR_create_context EGL_KHR_fence_sync";
    ASSERT_EQ(CreateMasterGLContext(12), 12);
    EXPECT_TRUE(GetOpenGLExtensionFlag(kGLExtensionCreateContextProfile));
    EXPECT_FALSE(GetOpenGLExtensionFlag(kGLExtensionEmbeddedProfile));
    EXPECT_FALSE(HasGLColorspaceExtension());
    EXPECT_TRUE(GetOpenGLExtensionFlag(7));
}

TEST_F(GLContextTest, TheMasterIsSingleBufferedWithTheLegacyFormatAndWindowsDoubleBuffered)
{
    ASSERT_EQ(CreateMasterGLContext(12), 12);
    // The hidden window takes the legacy choice; no attribute list is asked.
    EXPECT_TRUE(fake.formatChoices.empty());
    ASSERT_EQ(fake.formatDescriptors.size(), 2u);
    EXPECT_EQ(fake.formatDescriptors[0].flags & kPixelFormatFlagDoubleBuffer, 0u);
    EXPECT_EQ(fake.formatDescriptors[0].colorBits, 32);
    EXPECT_EQ(fake.formatDescriptors[0].depthBits, 24);
    EXPECT_EQ(fake.formatDescriptors[0].stencilBits, 8);

    void* window = MakeWindow();
    GLWindowContext* context = nullptr;
    int32_t granted = -1;
    // Starts as true to show that the call writes it: the flag is an answer and not a request, and
    // without the stereo option the list asks for 0.
    bool stereo = true;
    ASSERT_NE(CreateWindowGLContext(context, window, 640, 480, 1, granted, stereo), nullptr);
    ASSERT_EQ(fake.formatChoices.size(), 1u);
    const std::vector<int32_t>& list = fake.formatChoices[0];
    EXPECT_EQ(ValueOf(list, kPixelFormatDoubleBuffer), 1);
    EXPECT_EQ(ValueOf(list, kPixelFormatStereo), 0);
    EXPECT_EQ(ValueOf(list, kPixelFormatColorspace), kPixelFormatColorspaceSrgb);
    EXPECT_FALSE(stereo);
    EXPECT_EQ(GetCurrentGLWindowContext(), context);
    EXPECT_EQ(context->window, window);
    EXPECT_EQ(GetCurrentWGLContextHandle(), reinterpret_cast<uintptr_t>(context->context));
}

TEST_F(GLContextTest, AWindowGetsItsPixelFormatOnce)
{
    ASSERT_EQ(CreateMasterGLContext(12), 12);
    void* window = MakeWindow();
    for (int i = 0; i < 2; ++i)
    {
        // The display layer's window set-up, as after a resolution change.
        ReturnToMasterGLContext();
        ActivateMasterGLContext();
        GLWindowContext* context = nullptr;
        int32_t granted = 0;
        bool stereo = false;
        ASSERT_NE(CreateWindowGLContext(context, window, 640, 480, 1, granted, stereo), nullptr);
    }
    // Windows lets a window's pixel format be set once, so the second pass has to go on with the
    // format from the first.
    EXPECT_EQ(fake.setPixelFormatCalls[window], 1);
    GLDrawable* drawable = fake.GetDrawable(window);
    bool stereo = false;
    int32_t granted = 0;
    const size_t choices = fake.formatChoices.size();
    EXPECT_TRUE(SetupPixelFormat(stereo, 640, 480, window, drawable, true, false, 1, granted));
    EXPECT_EQ(fake.formatChoices.size(), choices);
    // The window context went with the second set-up: the master and one window context live.
    EXPECT_EQ(fake.LiveContexts(), 2);
}

TEST_F(GLContextTest, TheSampleCountIsTheFirstFormatNearestTheClampedRequest)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool savedMultisampling = caps.supportsMultisampling;
    const float savedMemory = caps.videoMemoryMB;
    caps.supportsMultisampling = true;
    // Formats are numbered from 1 in this order, so both 3 and 4 have 4 samples, and a request for
    // 4 takes 3, the first of them.
    fake.formats = {{0, false}, {2, false}, {4, false}, {4, false}, {8, false}};
    struct Case
    {
        int32_t width, height, samples;
        float videoMB;
        int32_t format, granted;
    } cases[] = {
        {640, 480, 4, 4096.0f, 3, 4},
        {640, 480, 3, 4096.0f, 2, 2}, // 2 and 4 are as near: the first wins
        {640, 480, 0, 4096.0f, 1, 0}, // 1 sample is wanted: 0 and 2 are as near
        {640, 480, 16, 4096.0f, 5, 8},
        {1920, 1080, 8, 256.0f, 3, 4}, // 8 samples of 4 + 4 bytes and 4 for the resolve do not fit
        {640, 480, 4, 4096.0f, 3, 4},
    };
    int i = 0;
    // In the 256 MB case 8 samples need 8 x 8 + 4 = 68 bytes a pixel, about 134 MB at 1920 x 1080,
    // and are refused; 4 samples need 36 bytes, about 71 MB, and are taken.
    for (const Case& c : cases)
    {
        caps.videoMemoryMB = c.videoMB;
        // A new window for each case, since a window that has its format would keep it and skip
        // the choice.
        void* window = MakeWindow();
        GLDrawable* drawable = fake.GetDrawable(window);
        bool stereo = false;
        int32_t granted = -1;
        ASSERT_TRUE(
            SetupPixelFormat(stereo, c.width, c.height, window, drawable, true, false, c.samples, granted));
        EXPECT_EQ(fake.chosenFormats[window], c.format) << "case " << i;
        EXPECT_EQ(granted, c.granted) << "case " << i;
        ++i;
    }
    caps.supportsMultisampling = savedMultisampling;
    caps.videoMemoryMB = savedMemory;
}

TEST_F(GLContextTest, AStereoRequestFallsBackWithoutStereoAndClearsTheFlag)
{
    SetArguments({"-force-gl-stereo"});
    void* window = MakeWindow();
    GLDrawable* drawable = fake.GetDrawable(window);
    bool stereo = false;
    int32_t granted = 0;
    ASSERT_TRUE(SetupPixelFormat(stereo, 64, 64, window, drawable, true, false, 1, granted));
    ASSERT_EQ(fake.formatChoices.size(), 2u);
    // The request comes from the command line, as the stereo flag passed in is false. The second
    // list is sent because the fake had no stereo format for the first.
    EXPECT_EQ(ValueOf(fake.formatChoices[0], kPixelFormatStereo), 1);
    EXPECT_EQ(ValueOf(fake.formatChoices[1], kPixelFormatStereo), 0);
    EXPECT_FALSE(stereo);
    // The descriptor still carries the stereo flag of the request, though the format chosen has
    // none.
    EXPECT_NE(fake.formatDescriptors.back().flags & kPixelFormatFlagStereo, 0u);

    // A driver with a stereo format keeps it.
    fake.formats = {{0, true}};
    void* second = MakeWindow();
    ASSERT_TRUE(SetupPixelFormat(stereo, 64, 64, second, fake.GetDrawable(second), true, false, 1, granted));
    EXPECT_TRUE(stereo);
}

TEST_F(GLContextTest, TheSwapIntervalIsTheVerticalSyncCount)
{
    // Set before the master is created, because creation is what applies the interval.
    GetGLContextHooks().swapInterval = [] { return int32_t(2); };
    ASSERT_EQ(CreateMasterGLContext(12), 12);
    EXPECT_EQ(fake.lastSwapInterval, 2);
}

TEST_F(GLContextTest, ContextOperationsKeepTheMasterAndIgnoreNull)
{
    EXPECT_EQ(GetCurrentWGLContextHandle(), kNoGLContext);
    EXPECT_FALSE(ActivateMasterGLContext());
    ASSERT_EQ(CreateMasterGLContext(12), 12);
    GLWindowContext* master = GetMasterGLWindowContext();
    const int32_t live = fake.LiveContexts();
    GLWindowContext* alias = master;
    DestroyWindowGLContext(alias);
    // A refused deletion leaves the caller's pointer as it was, so master and alias still match.
    EXPECT_EQ(alias, master);
    EXPECT_EQ(fake.LiveContexts(), live);
    GLWindowContext* none = nullptr;
    DestroyWindowGLContext(none);
    EXPECT_EQ(fake.contextsDeleted, 1); // only the legacy context of the set-up

    bool flag = true;
    EXPECT_TRUE(QueryMasterGLContext(flag));
    EXPECT_FALSE(flag);
    EXPECT_STREQ(GetContextLevelName(0), "OpenGL (legacy context)");
    EXPECT_STRNE(GetContextLevelName(12), GetContextLevelName(11));
}

TEST_F(GLContextTest, ActivationNotifiesAnOpenGLDeviceUnlessTold)
{
    SetMainThreadId(CurrentThreadId());
    ASSERT_EQ(CreateMasterGLContext(12), 12);
    static int switches;
    switches = 0;
    GetGLContextHooks().switchContext = [](GraphicsDevice*, GLWindowContext*) { ++switches; };

    struct TypedDevice : NullGraphicsDevice
    {
        explicit TypedDevice(int32_t type) { SetDeviceType(type); }
    };
    for (int32_t type : {8, 11, 17, 4, 2})
    {
        TypedDevice device(type);
        SetGraphicsDevice(&device);
        switches = 0;
        EXPECT_TRUE(ActivateGLContext(GetMasterGLWindowContext(), false));
        EXPECT_EQ(switches, IsOpenGLDeviceType(type) ? 1 : 0) << type;
        // With true the notification is left out, so the count stays at what the first activation
        // gave; activation itself still succeeds.
        EXPECT_TRUE(ActivateGLContext(GetMasterGLWindowContext(), true));
        EXPECT_EQ(switches, IsOpenGLDeviceType(type) ? 1 : 0) << type;
        // The device is local to this pass of the loop, so the global pointer is cleared before it
        // goes.
        SetGraphicsDevice(nullptr);
    }
}

TEST_F(GLContextTest, TheThreadHandOverDoesNothingWithoutAThreadedDevice)
{
    ASSERT_EQ(CreateMasterGLContext(12), 12);
    SetGraphicsThreadingMode(0);
    const int32_t calls = fake.makeCurrentCalls;
    ReleaseGLContextFromThread();
    EXPECT_TRUE(AcquireGLContextOnThread());
    // In mode 0 there is no other thread to hand the context to, so both calls leave it current,
    // and the unchanged count shows that no make-current call was made.
    EXPECT_EQ(fake.makeCurrentCalls, calls);
    EXPECT_NE(GetCurrentWGLContextHandle(), kNoGLContext);

    SetGraphicsThreadingMode(1);
    // A context must be given up by one thread before another can make it current; here the same
    // thread plays both parts, and acquiring brings back the master.
    ReleaseGLContextFromThread();
    EXPECT_EQ(GetCurrentWGLContextHandle(), kNoGLContext);
    EXPECT_TRUE(AcquireGLContextOnThread());
    EXPECT_EQ(GetCurrentWGLContextHandle(), reinterpret_cast<uintptr_t>(GetMasterGLWindowContext()->context));
    SetGraphicsThreadingMode(0);
}

TEST_F(GLContextTest, PresentingSwapsTheCurrentWindowBetweenTheHooks)
{
    ASSERT_EQ(CreateMasterGLContext(12), 12);
    void* window = MakeWindow();
    GLWindowContext* context = nullptr;
    int32_t granted = 0;
    bool stereo = false;
    ASSERT_NE(CreateWindowGLContext(context, window, 64, 64, 1, granted, stereo), nullptr);
    static std::vector<int> order;
    order.clear();
    GetGLContextHooks().beforePresent = [] { order.push_back(1); };
    GetGLContextHooks().afterPresent = [] { order.push_back(2); };
    SwapCurrentGLContext();
    EXPECT_EQ(fake.swaps, 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // A null context is ignored: the swap count stays at 1.
    SwapGLContextBuffers(nullptr);
    EXPECT_EQ(fake.swaps, 1);
}

} // namespace
