// The GL code on a real driver: Mesa's llvmpipe on the surfaceless EGL
// platform (no display, no GPU). Without a reachable EGL driver these tests
// say why and skip.

#include "RecordingGLTable.h"

#include "platform/common/CommandLine.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLContextRegistry.h"
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "platform/window/WindowSystem.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Runs the GL layer against a real driver and checks two things: which GL calls it issues and what
// the driver then reports. The tests on the shared fixture bring up a master context, install a
// recording table over the function pointers, drive the api and compare the recorded calls. The
// table comes out again before the driver's own state is queried. Behaviours tied to environment
// variables read at driver start, such as a version override or a display, run in a child process
// started from this same executable, and the parent judges the child by its exit status.
extern char** environ;

namespace
{

// GTEST_SKIP returns from the function it is expanded in, so this belongs directly in a void test
// body or SetUp. Inside a helper it would leave the helper alone and the test would go on.
#define GANNET_REQUIRE_EGL()                                                                                 \
    do                                                                                                       \
    {                                                                                                        \
        const char* reason = nullptr;                                                                        \
        if (!IsEglAvailable(&reason))                                                                        \
            GTEST_SKIP() << "no EGL driver can be reached here: " << (reason ? reason : "unknown");          \
    } while (0)

class MesaTest : public ::testing::Test
{
protected:
    // The skip comes first, so nothing below it runs without a driver. The context state is reset
    // before a test starts its own context, because that state is global to the process and an
    // earlier test may have changed it.
    void SetUp() override
    {
        GANNET_REQUIRE_EGL();
        StoreCommandLine(0, nullptr);
        SetGLWindowSystem(nullptr);
        ResetGLContextStateForTesting();
        api.SetCaps(&caps);
    }
    // GoogleTest runs this also after SetUp skipped, when no context was made. The recording table
    // leaves the api first, then the contexts go, then the windows they drew to, and the window
    // class last, once no window uses it.
    void TearDown() override
    {
        table.Uninstall();
        ReturnToMasterGLContext();
        DestroyMasterGLContext();
        ResetGLContextStateForTesting();
        SetGLApi(nullptr);
        for (void* window : windows)
        {
            ForgetGLWindow(window);
            DestroyNativeWindow(window);
        }
        UnregisterWindowClass("GLMesaTestWindow", nullptr);
    }
    // The master context at the level, its API initialised and reset.
    bool Start(int32_t level)
    {
        // achieved keeps the level the context was created at, while featureLevel is the copy
        // handed to Initialize. A level below the requested one is no failure here, so a test that
        // needs the exact level compares achieved itself.
        achieved = CreateMasterGLContext(level);
        if (!HasMasterGLContext())
            return false;
        SetCurrentGLWindowContext(GetMasterGLWindowContext());
        featureLevel = achieved;
        if (!api.Initialize(registry, featureLevel))
            return false;
        // Brings GL and the api's shadow of it to a known common state, so that the calls a test
        // counts depend on that test alone.
        api.ResetState(registry);
        return true;
    }
    // Gives a test a second context beside the master one. Start has to come first, and the caller
    // resets the api's state afterwards, because the shadow still describes the context that was
    // current before.
    GLWindowContext* MakeWindowContext()
    {
        // TearDown unregisters the class, so the first window of each test registers it again and
        // further windows of the same test find it present.
        if (!IsWindowClassRegistered("GLMesaTestWindow"))
        {
            WindowClassDescription description;
            description.name = "GLMesaTestWindow";
            description.procedure = &DefaultWindowProcedure;
            RegisterWindowClass(description);
        }
        WindowCreation creation;
        creation.className = "GLMesaTestWindow";
        creation.width = 64;
        creation.height = 64;
        void* window = CreateNativeWindow(creation);
        // Recorded before the context is attempted, so TearDown destroys the window even when no
        // context can be made for it.
        windows.push_back(window);
        GLWindowContext* context = nullptr;
        int32_t granted = 0;
        bool stereo = false;
        return CreateWindowGLContext(context, window, 64, 64, 1, granted, stereo);
    }
    std::string Version() { return reinterpret_cast<const char*>(api.gl.glGetString(gl::kVersion)); }
    void DrainErrors()
    {
        // glGetError hands back one recorded error per call and clears it, so a single call could
        // leave others behind for a later check.
        while (api.gl.glGetError() != gl::kNoError)
        {
        }
    }

    // The api works on this very object after SetCaps, so a test can switch a capability off by
    // writing a field here. Capabilities that feed the enum tables also need GetEnumTables().Build
    // before they take effect.
    GLCaps caps;
    GLApi api;
    GLContextRegistry registry;
    RecordingGLTable table;
    std::vector<void*> windows;
    int32_t achieved = 0;
    int32_t featureLevel = 0;
};

TEST_F(MesaTest, EachFamilyGetsItsContext)
{
    // The list goes from desktop to embedded and back to desktop, so a later entry also shows that
    // nothing of the other family survives the reset between them.
    struct Case
    {
        int32_t level;
        bool embedded;
    } cases[] = {{12, false}, {4, true}, {1, true}, {6, false}};
    for (const Case& c : cases)
    {
        ResetGLContextStateForTesting();
        ASSERT_TRUE(Start(c.level)) << c.level;
        EXPECT_EQ(achieved, c.level);
        EXPECT_EQ(caps.embedded, c.embedded) << Version();
        // rfind with position 0 can match at the start of the string and nowhere else, which makes
        // it a prefix test. The driver's own version text thus confirms what caps.embedded claims.
        EXPECT_EQ(Version().rfind("OpenGL ES", 0) == 0, c.embedded) << Version();
        EXPECT_NE(GetCurrentWGLContextHandle(), kNoGLContext);
        // Destroying the master context must also unbind it from this thread, or the handle would
        // still name a context that is gone.
        DestroyMasterGLContext();
        EXPECT_EQ(GetCurrentWGLContextHandle(), kNoGLContext);
    }
}

TEST_F(MesaTest, StubsOfTheDispatchLayerDoNotCountAsFunctions)
{
    ASSERT_TRUE(Start(4));
    // The window system answers a stub for a desktop-only name...
    ASSERT_NE(GetGLWindowSystem()->GetProcAddress("glPolygonMode"), nullptr);
    // Even an invented name gets a non-null address. A pointer from GetProcAddress therefore
    // proves nothing about support, and the api has to decide by version and extensions instead.
    ASSERT_NE(GetGLWindowSystem()->GetProcAddress("glNoSuchFunctionAnywhere"), nullptr);
    // ...which an ES context does not serve.
    EXPECT_EQ(api.gl.glPolygonMode, nullptr);
    // Level 4 is an embedded context. The two desktop forms are left null, while the float depth
    // clear and the indirect dispatch, which ES has as well, are filled in.
    EXPECT_EQ(api.gl.glClearDepth, nullptr);
    EXPECT_EQ(api.gl.glDrawBuffer, nullptr);
    EXPECT_NE(api.gl.glClearDepthf, nullptr);
    EXPECT_NE(api.gl.glDispatchComputeIndirect, nullptr);
    DestroyMasterGLContext();
    ResetGLContextStateForTesting();
    // The same api object is initialised a second time, so pointers left null by the embedded
    // context must be filled in now.
    ASSERT_TRUE(Start(12));
    EXPECT_NE(api.gl.glPolygonMode, nullptr);
    EXPECT_NE(api.gl.glClearDepth, nullptr);
    // Comparing two booleans tests both directions: the pointer is set when one of the extensions
    // is listed, and null when none is.
    EXPECT_EQ(api.gl.glTexPageCommitment != nullptr,
              api.HasExtension("GL_ARB_sparse_texture") || api.HasExtension("GL_EXT_sparse_texture"));
    EXPECT_EQ(api.gl.glFramebufferTexture2DMultisample != nullptr,
              api.HasExtension("GL_EXT_multisampled_render_to_texture") ||
                  api.HasExtension("GL_IMG_multisampled_render_to_texture"));
}

TEST_F(MesaTest, OpenGLDevicesOfTheThreeTypes)
{
    for (int32_t type : {17, 11, 8})
    {
        // Each round needs a clean state, since the device of the round before created and
        // destroyed a master context of its own.
        ResetGLContextStateForTesting();
        GraphicsDevice* device = CreateOpenGLDevice(type);
        ASSERT_NE(device, nullptr) << type;
        EXPECT_EQ(device->GetDeviceType(), type);
        EXPECT_TRUE(HasMasterGLContext());
        // The device registers its own api as the global one on creation, and the global pointer
        // is null again after destruction. Otherwise it would point into freed memory.
        EXPECT_EQ(GetGLApi(), &static_cast<OpenGLDevice*>(device)->GetApi());
        // The destructor is called by hand and the memory is returned under its category, the
        // counterpart of a tagged allocation. A plain delete would hand the block to a different
        // allocator.
        device->~GraphicsDevice();
        FreeTagged(device, kGraphicsDeviceCategory);
        EXPECT_FALSE(HasMasterGLContext());
        EXPECT_EQ(GetGLApi(), nullptr);
    }
}

TEST_F(MesaTest, TheSameTextureBindsOnceUntilTheStateIsReset)
{
    ASSERT_TRUE(Start(12));
    GLuint texture = 0;
    // The texture name is generated before the table is installed, so the recording starts with
    // the binds under test.
    api.gl.glGenTextures(1, &texture);
    table.Install(api);
    // The first call selects unit 3 and binds. The second finds both in the shadow and issues
    // nothing, hence one glActiveTexture and one glBindTexture for two calls.
    api.BindTextureToUnit(3, texture, kGLTextureKind2D);
    api.BindTextureToUnit(3, texture, kGLTextureKind2D);
    EXPECT_EQ(table.Count("glBindTexture"), 1);
    EXPECT_EQ(table.Count("glActiveTexture"), 1);
    api.ResetState(registry);
    // The reset issues many calls of its own. They are dropped here so that the next count covers
    // just the two binds below.
    table.Clear();
    api.BindTextureToUnit(3, texture, kGLTextureKind2D);
    api.BindTextureToUnit(3, texture, kGLTextureKind2D);
    EXPECT_EQ(table.Count("glBindTexture"), 1);
    // The reset leaves blending off in the shadow, so of these four calls the first Enable and the
    // first Disable reach GL and the repeats do not.
    api.Enable(kGLCapBlend);
    api.Enable(kGLCapBlend);
    api.Disable(kGLCapBlend);
    api.Disable(kGLCapBlend);
    EXPECT_EQ(table.Count("glEnable"), 1);
    EXPECT_EQ(table.Count("glDisable"), 1);
    GLint bound = 0;
    table.Uninstall();
    // The query reports the binding of the active unit, which is still unit 3. Finding the texture
    // there shows that recorded calls are also passed on to the driver.
    api.gl.glGetIntegerv(0x8069 /* GL_TEXTURE_BINDING_2D */, &bound);
    EXPECT_EQ(GLuint(bound), texture);
    api.gl.glDeleteTextures(1, &texture);
}

TEST_F(MesaTest, ObjectsOfAnotherContextBindAsARejectedName)
{
    ASSERT_TRUE(Start(12));
    // The tag identifies the context an object was made in. Framebuffers and vertex arrays are not
    // shared between GL contexts, so a bare number could name a different object elsewhere, which
    // is why GLContextName carries both.
    const uintptr_t masterTag = api.GetContextTag();
    GLuint framebuffer = 0, vertexArray = 0;
    api.gl.glGenFramebuffers(1, &framebuffer);
    api.gl.glGenVertexArrays(1, &vertexArray);
    // A vertex array exists once it was bound.
    api.gl.glBindVertexArray(vertexArray);
    api.gl.glBindVertexArray(0);
    const GLContextName fromMaster = {framebuffer, masterTag};
    const GLContextName arrayFromMaster = {vertexArray, masterTag};

    ASSERT_NE(MakeWindowContext(), nullptr);
    api.ResetState(registry);
    // With equal tags the names below would count as the current context's own and the test would
    // show nothing.
    ASSERT_NE(api.GetContextTag(), masterTag);
    table.Install(api);
    api.BindFramebuffer(0, fromMaster);
    api.BindVertexArray(arrayFromMaster);
    ASSERT_EQ(table.Count("glBindFramebuffer"), 1);
    // The caller's number must not reach GL in this context. The substitute name arrives in its
    // place, as the framebuffer argument here and as the single argument of the vertex array bind
    // below.
    EXPECT_EQ(table.Named("glBindFramebuffer")[0].arguments[1], double(kForeignGLName));
    ASSERT_EQ(table.Count("glBindVertexArray"), 1);
    EXPECT_EQ(table.Named("glBindVertexArray")[0].arguments[0], double(kForeignGLName));
    EXPECT_FALSE(api.IsVertexArray(arrayFromMaster));
    table.Uninstall();
    // Binding the substitute name can raise errors in the driver. They are cleared so they do not
    // surface in a later check.
    DrainErrors();
    // In their own context they bind as themselves.
    ReturnToMasterGLContext();
    // Another context is current again, so the tag and the shadow have to be brought in line
    // before anything is bound.
    api.ResetState(registry);
    table.Install(api);
    // Index 0 below must be the bind that follows, not one recorded in the window's context.
    table.Clear();
    api.BindFramebuffer(0, fromMaster);
    EXPECT_EQ(table.Named("glBindFramebuffer")[0].arguments[1], double(framebuffer));
    EXPECT_TRUE(api.IsVertexArray(arrayFromMaster));
}

TEST_F(MesaTest, WithoutSeparateTargetsTheReadBindingSetsTheDrawShadow)
{
    ASSERT_TRUE(Start(12));
    GLuint framebuffer = 0;
    api.gl.glGenFramebuffers(1, &framebuffer);
    const GLContextName name = {framebuffer, api.GetContextTag()};
    table.Install(api);
    // Target 1 is the read binding and 0 the draw binding. With separate targets, binding one
    // leaves the shadow of the other alone.
    api.BindFramebuffer(1, name);
    EXPECT_EQ(api.GetBoundFramebuffer(1), name);
    EXPECT_NE(api.GetBoundFramebuffer(0), name);
    EXPECT_EQ(table.Named("glBindFramebuffer")[0].arguments[0], double(gl::kReadFramebuffer));

    caps.separateReadDrawFramebuffers = false;
    // The enum tables are derived from the capabilities, so changing the field alone would leave
    // the old target in use. After this rebuild, target 1 maps to the combined framebuffer target.
    api.GetEnumTables().Build(caps, featureLevel);
    // Moves the shadow away from the name first. Without this step the next bind of the same name
    // would be taken as already done and nothing would be recorded.
    api.BindFramebuffer(1, {0, api.GetContextTag()});
    table.Clear();
    api.BindFramebuffer(1, name);
    EXPECT_EQ(api.GetBoundFramebuffer(0), name);
    EXPECT_EQ(api.GetBoundFramebuffer(1), name);
    ASSERT_EQ(table.Count("glBindFramebuffer"), 1);
    EXPECT_EQ(table.Named("glBindFramebuffer")[0].arguments[0], double(gl::kFramebuffer));
    // Draw now matches: binding it again issues nothing.
    api.BindFramebuffer(0, name);
    EXPECT_EQ(table.Count("glBindFramebuffer"), 1);
}

TEST_F(MesaTest, AnAlphaOnlyClearLeavesTheColourMaskOpen)
{
    ASSERT_TRUE(Start(12));
    // Which depth clear the driver's version chose is not this test's matter
    // (drivers before 4.1 have no float form): both are set here.
    caps.floatDepthClear = true;
    // Set straight on the driver, behind the shadow, with green and alpha closed. The final mask
    // query can read four ones only if Clear really reopened every channel.
    api.gl.glColorMask(1, 0, 1, 0);
    table.Install(api);
    // Only the state around the clear is checked against the driver: the
    // clear itself is answered here, so llvmpipe's masked clear (a quad drawn
    // through its code generator) never runs in this test.
    table.answers["glClear"] = 0;
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The fourth argument asks for an alpha-only clear. The mask becomes 0,0,0,1, the clear values
    // are set, the clear runs, and the mask goes to 1,1,1,1 so later draws write colour again.
    api.Clear(gl::kColorBufferBit | gl::kDepthBufferBit, color, true, 1.0f, 0);
    EXPECT_EQ(table.Names(), (std::vector<std::string>{"glColorMask", "glClearColor", "glClearDepthf",
                                                       "glClear", "glColorMask"}))
        << Version();
    ASSERT_EQ(table.Count("glColorMask"), 2);
    EXPECT_EQ(table.Named("glColorMask")[0].arguments, (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(table.Named("glColorMask")[1].arguments, (std::vector<double>{1, 1, 1, 1}));
    table.Uninstall();
    // The write mask is four values: read into as many integers.
    GLint masks[4] = {};
    api.gl.glGetIntegerv(0x0C23 /* GL_COLOR_WRITEMASK */, masks);
    // The four values are combined with a bitwise and, so one closed channel is enough to turn the
    // result into 0.
    EXPECT_EQ(masks[0] & masks[1] & masks[2] & masks[3], 1) << Version();
    table.Install(api);
    table.Clear();
    // With no buffer selected the call must return before touching any state, although a colour
    // and the alpha-only flag are passed.
    api.Clear(0, color, true, 1.0f, 0);
    EXPECT_TRUE(table.Names().empty());
    // Without the float form the depth value goes through glClearDepth. No colour bit is set this
    // time, so neither the mask nor the clear colour is touched.
    caps.floatDepthClear = false;
    api.Clear(gl::kDepthBufferBit | gl::kStencilBufferBit, color, false, 0.5f, 3);
    EXPECT_EQ(table.Names(), (std::vector<std::string>{"glClearDepth", "glClearStencil", "glClear"}));
}

TEST_F(MesaTest, ABaseVertexDrawWithoutSupportIsAPlainDraw)
{
    ASSERT_TRUE(Start(12));
    table.Install(api);
    // The driver is not asked to draw without buffers.
    for (const char* name : {"glDrawElements", "glDrawElementsBaseVertex", "glDrawElementsInstanced",
                             "glDrawElementsInstancedBaseVertex"})
        table.answers[name] = 0;
    // Four draws, traced: without the capability, the offset of 40 is dropped, giving a plain draw
    // for one instance and an instanced one for three. With it, an offset of 40 picks the base
    // vertex form, while an offset of 0 falls back to the plain call.
    caps.baseVertexDraws = false;
    api.DrawElements(0, 12, 6, 40, 1);
    api.DrawElements(0, 12, 6, 40, 3);
    caps.baseVertexDraws = true;
    api.DrawElements(0, 12, 6, 40, 1);
    api.DrawElements(0, 12, 6, 0, 1);
    EXPECT_EQ(table.Names(), (std::vector<std::string>{"glDrawElements", "glDrawElementsInstanced",
                                                       "glDrawElementsBaseVertex", "glDrawElements"}));
    // Topology 0 becomes mode 4, followed by 6 indices of unsigned short type from byte offset 12.
    EXPECT_EQ(table.Named("glDrawElements")[0].arguments,
              (std::vector<double>{4, 6, double(gl::kUnsignedShort), 12}));
    EXPECT_EQ(table.Named("glDrawElementsBaseVertex")[0].arguments.back(), 40);
}

TEST_F(MesaTest, ResetIssuesItsStepsInOrderWithCachingOffThenCachesAgain)
{
    ASSERT_TRUE(Start(12));
    table.Install(api);
    api.ResetState(registry);
    // A copy, since the table is cleared before the second reset is recorded.
    const std::vector<RecordingGLTable::Call> first = table.Calls();
    EXPECT_TRUE(api.IsCaching());
    table.Clear();
    api.ResetState(registry);
    const std::vector<RecordingGLTable::Call> second = table.Calls();
    // Caching is off throughout: the second reset issues the same calls.
    ASSERT_EQ(first.size(), second.size());
    // Names and arguments are compared in order. If the first reset had consulted the shadow, the
    // second would find its values already set and issue fewer calls.
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ(first[i].name, second[i].name) << i;
        EXPECT_EQ(first[i].arguments, second[i].arguments) << i;
    }
    // Finds the first call of that name whose first argument matches. A negative argument accepts
    // any call of the name, and -1 comes back when there is none.
    auto firstIndex = [&first](const char* name, double argument)
    {
        for (size_t i = 0; i < first.size(); ++i)
            if (first[i].name == name && (argument < 0 || first[i].arguments[0] == argument))
                return int(i);
        return -1;
    };
    // One landmark call stands for each stage of the reset. The numbers beside the entries are the
    // stage numbers, and the positions found must rise from entry to entry.
    const std::vector<int> steps = {
        firstIndex("glDisable", 0x0B71),                 // 2: depth test first
        firstIndex("glEnable", 0x0BD0),                  // 3
        firstIndex("glDepthMask", -1),                   // 4
        firstIndex("glStencilFuncSeparate", gl::kFront), // 5
        firstIndex("glCullFace", gl::kBack),             // 6
        firstIndex("glFrontFace", gl::kCw),
        firstIndex("glPolygonMode", -1),                    // 7
        firstIndex("glBindSampler", -1),                    // 8
        firstIndex("glBindBuffer", gl::kArrayBuffer),       // 10
        firstIndex("glBindBufferBase", gl::kUniformBuffer), // 11
        firstIndex("glUseProgram", 0),                      // 12
        firstIndex("glActiveTexture", -1),                  // 13
        firstIndex("glPixelStorei", gl::kUnpackRowLength),  // 14
        firstIndex("glBindFramebuffer", -1),                // 15
        firstIndex("glBindVertexArray", -1),                // 16
        firstIndex("glDisableVertexAttribArray", 0),        // 17
    };
    EXPECT_EQ(steps[0], 0);
    // Presence is checked before order: a missing call has index -1, which would pass as smaller
    // than the entry after it.
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_GE(steps[i], 0) << "step " << i;
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_LT(steps[i - 1], steps[i]) << "step " << i;
    // Texture units from the highest down; unit 0 is active afterwards.
    const auto units = table.Named("glActiveTexture");
    // From here the table holds the second reset alone. With 16 units, for example, the calls run
    // from kTexture0 + 15 down to kTexture0, so unit 0 is left active.
    ASSERT_EQ(int(units.size()), caps.textureUnits);
    EXPECT_EQ(units.front().arguments[0], double(gl::kTexture0 + GLenum(caps.textureUnits - 1)));
    EXPECT_EQ(units.back().arguments[0], double(gl::kTexture0));
    EXPECT_EQ(first.back().name, "glDisableVertexAttribArray");
    // One disable is issued for every attribute the driver offers, and these form the end of the
    // reset.
    EXPECT_EQ(int(table.Count("glDisableVertexAttribArray")), caps.vertexAttributes);
    // The state GL reports afterwards.
    table.Uninstall();
    GLint value = 0;
    api.gl.glGetIntegerv(0x0B74 /* GL_DEPTH_FUNC */, &value);
    EXPECT_EQ(GLenum(value), gl::kAlways);
    api.gl.glGetIntegerv(0x0B45 /* GL_CULL_FACE_MODE */, &value);
    EXPECT_EQ(GLenum(value), gl::kBack);
    api.gl.glGetIntegerv(0x0B46 /* GL_FRONT_FACE */, &value);
    EXPECT_EQ(GLenum(value), gl::kCw);
    EXPECT_EQ(api.gl.glGetError(), gl::kNoError);
}

TEST_F(MesaTest, VertexAttributesAreSentOnlyWhenTheirRecordChanges)
{
    ASSERT_TRUE(Start(12));
    GLuint buffer = 0;
    api.gl.glGenBuffers(1, &buffer);
    table.Install(api);
    // The same record twice is sent once. The third call changes it and passes 2 as third
    // argument, which selects the integer pointer call. Buffer and enabled state are unchanged, so
    // neither is sent again.
    api.SetVertexAttribute(2, buffer, 0, 3, 0, 24, 8);
    api.SetVertexAttribute(2, buffer, 0, 3, 0, 24, 8);
    api.SetVertexAttribute(2, buffer, 2, 1, 4, 24, 20);
    EXPECT_EQ(table.Count("glEnableVertexAttribArray"), 1);
    EXPECT_EQ(table.Count("glBindBuffer"), 1);
    EXPECT_EQ(table.Count("glVertexAttribPointer"), 1);
    EXPECT_EQ(table.Count("glVertexAttribIPointer"), 1);
    // Clears the enabled state in the shadow, which makes the second call a no-op.
    api.DisableVertexAttribArray(2);
    api.DisableVertexAttribArray(2);
    EXPECT_EQ(table.Count("glDisableVertexAttribArray"), 1);
    table.Uninstall();
    EXPECT_EQ(api.gl.glGetError(), gl::kNoError);
}

TEST_F(MesaTest, TheContextMovesBetweenThreadsInThreadedModes)
{
    ASSERT_TRUE(Start(12));
    SetGraphicsThreadingMode(1);
    // A context can be current on one thread at a time, so this thread has to let go before the
    // worker can acquire it.
    ReleaseGLContextFromThread();
    EXPECT_EQ(GetCurrentWGLContextHandle(), kNoGLContext);
    table.Install(api);
    std::thread::id worker;
    std::thread render(
        [&]
        {
            // Written before the acquire, so the id is known even when the worker gets no context
            // and returns early.
            worker = std::this_thread::get_id();
            if (!AcquireGLContextOnThread())
                return;
            // Submit(1) is expected to end in one glFinish. The worker then releases the context
            // so this thread can take it back.
            api.Submit(1);
            ReleaseGLContextFromThread();
        });
    // After the join the worker's writes to its id and to the table can be read without a lock.
    render.join();
    ASSERT_EQ(table.Count("glFinish"), 1);
    EXPECT_EQ(table.Named("glFinish")[0].thread, worker);
    // The context has to be current here again, because TearDown destroys it from this thread.
    EXPECT_TRUE(AcquireGLContextOnThread());
    EXPECT_NE(GetCurrentWGLContextHandle(), kNoGLContext);
    // The threading mode is global, so it is put back for the tests that follow in this process.
    SetGraphicsThreadingMode(0);
}

// The level ladder against Mesa's version override, in a child process of
// its own: the driver reads the override when its display starts.
TEST(MesaVersionOverride, Child)
{
    // The variable is both switch and expected value: an ordinary run lacks it and skips, while
    // the parent sets it to the level the override should lead to.
    const char* expected = std::getenv("GANNET_GL_CHILD_LEVEL");
    if (!expected)
        GTEST_SKIP() << "runs as the child of the override tests only";
    ResetGLContextStateForTesting();
    ASSERT_EQ(CreateMasterGLContext(12), std::atoi(expected));
    DestroyMasterGLContext();
}

// Runs one test of this program in a child process with extra variables.
int RunChildTest(const char* test, std::vector<std::string> variables)
{
    // Holds bare pointers into environ and into the strings of variables, so that vector must not
    // be changed until the child has been spawned.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
    {
        bool replaced = false;
        // Compares up to and including the equals sign, so DISPLAY= does not match a longer name
        // that begins the same way. Each entry in variables needs that sign. Inherited entries
        // with the same name are dropped, leaving the child one value.
        for (const std::string& v : variables)
            replaced = replaced || std::strncmp(*e, v.c_str(), v.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(*e);
    }
    for (std::string& v : variables)
        env.push_back(v.data());
    // The environment array ends with a null pointer, as posix_spawn requires.
    env.push_back(nullptr);
    char self[4096] = {};
    // readlink adds no terminator. The buffer starts zeroed and one byte is held back, so the path
    // ends properly even when it fills the rest.
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
        return -1;
    std::string filter = std::string("--gtest_filter=") + test;
    char* argv[] = {self, filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, env.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A test program exits with 0 when nothing failed. A child that was killed by a signal has no
    // exit code and counts as -1, just like one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunChild(const char* override, const char* level)
{
    return RunChildTest("MesaVersionOverride.Child", {std::string("MESA_GL_VERSION_OVERRIDE=") + override,
                                                      std::string("GANNET_GL_CHILD_LEVEL=") + level});
}

// The device made on a driver whose version is below its context's level:
// the capability step lowers the feature level, and the device type stays
// the one of the level the context was made at.
TEST(MesaVersionOverride, DeviceChild)
{
    const char* expected = std::getenv("GANNET_GL_CHILD_FEATURE_LEVEL");
    if (!expected)
        GTEST_SKIP() << "runs as the child of the override tests only";
    ResetGLContextStateForTesting();
    GraphicsDevice* device = CreateOpenGLDevice(kDeviceTypeOpenGLCore);
    ASSERT_NE(device, nullptr);
    // Two levels are at play: the context was made at 12, while the feature level has dropped to
    // what the capabilities allow. The device type follows the first.
    EXPECT_EQ(GetAchievedContextLevel(), 12);
    EXPECT_EQ(static_cast<OpenGLDevice*>(device)->GetFeatureLevel(), std::atoi(expected));
    ASSERT_EQ(device->GetDeviceType(), kDeviceTypeOpenGLCore);
    // The functions its capability rows count on are there: a frame runs.
    device->BeginFrame();
    // The viewport is kept tiny, since a single pixel is read back.
    device->SetViewport(RectInt{0, 0, 4, 4});
    device->Clear(1, Color(0.25f, 0.5f, 0.75f, 1.0f), 1.0f, 0);
    device->EndFrame();
    uint8_t pixel[4] = {};
    ASSERT_TRUE(static_cast<OpenGLDevice*>(device)->ReadPixelsRGBA8(0, 0, 1, 1, pixel));
    // 0.25 times 255 is 63.75, stored as 64, and 0.75 times 255 is 191.25, stored as 191. The
    // half-way green value could round either way and is left out.
    EXPECT_EQ(pixel[0], 64);
    EXPECT_EQ(pixel[2], 191);
    device->~GraphicsDevice();
    FreeTagged(device, kGraphicsDeviceCategory);
}

TEST(MesaVersionOverride, ALevelLoweredByTheCapabilitiesKeepsTheDeviceType)
{
    GANNET_REQUIRE_EGL();
    // The driver reports 3.1, so the child expects feature level 5 on a device whose context was
    // still made at 12.
    EXPECT_EQ(RunChildTest("MesaVersionOverride.DeviceChild",
                           {"MESA_GL_VERSION_OVERRIDE=3.1", "GANNET_GL_CHILD_FEATURE_LEVEL=5"}),
              0);
}

TEST(MesaVersionOverride, LevelTwelveOnA41DriverAchievesEight)
{
    GANNET_REQUIRE_EGL();
    // Level 12 is requested on a driver that reports 4.1, and the creation has to settle for 8.
    EXPECT_EQ(RunChild("4.1", "8"), 0);
}

TEST(MesaVersionOverride, ADriverWithoutDesktopCoreLevelsKeepsTheLegacyContext)
{
    GANNET_REQUIRE_EGL();
    // The same request on a 3.1 driver answers 12 and not a lower level, because no core level can
    // be had there and the legacy context is kept.
    EXPECT_EQ(RunChild("3.1", "12"), 0);
}

} // namespace

namespace
{

TEST_F(MesaTest, BufferTargetsAreShadowedAndFoldWithoutDistinctTargets)
{
    ASSERT_TRUE(Start(12));
    GLuint buffers[2] = {};
    api.gl.glGenBuffers(2, buffers);
    table.Install(api);
    // The return value is the GL target to use for the following buffer calls, and it is given
    // even when the bind itself was skipped. Two targets bound twice each make two glBindBuffer
    // calls.
    EXPECT_EQ(api.BindBufferTarget(buffers[0], kGLBufferCopyRead), gl::kCopyReadBuffer);
    EXPECT_EQ(api.BindBufferTarget(buffers[0], kGLBufferCopyRead), gl::kCopyReadBuffer);
    EXPECT_EQ(api.BindBufferTarget(buffers[1], 6), gl::kUniformBuffer);
    EXPECT_EQ(api.BindBufferTarget(buffers[1], 6), gl::kUniformBuffer);
    EXPECT_EQ(table.Count("glBindBuffer"), 2);
    // Now a generic target folds into the array target: the copy write request answers
    // kArrayBuffer and adds a third bind. The element array binding is tracked separately and adds
    // the fourth, its repeat none.
    caps.distinctBufferTargets = false;
    caps.genericBufferTarget = kGLBufferArray;
    EXPECT_EQ(api.BindBufferTarget(buffers[1], kGLBufferCopyWrite), gl::kArrayBuffer);
    api.BindElementArrayBuffer(buffers[0]);
    api.BindElementArrayBuffer(buffers[0]);
    EXPECT_EQ(table.Count("glBindBuffer"), 4);
    table.Uninstall();
    EXPECT_EQ(api.gl.glGetError(), gl::kNoError);
    api.gl.glDeleteBuffers(2, buffers);
}

} // namespace

namespace
{

// A window on an X server: its context renders into a window surface of the
// server's EGL display. In a child process, whose EGL display starts on the
// server.
TEST(MesaDisplayWindow, Child)
{
    // Set by the parent test alone, together with a DISPLAY that points at its own server.
    if (!std::getenv("GANNET_GL_DISPLAY_CHILD"))
        GTEST_SKIP() << "runs as the child of the display test only";
    ASSERT_TRUE(OpenWindowDisplay());
    WindowClassDescription description;
    description.name = "GLDisplayTestWindow";
    description.procedure = &DefaultWindowProcedure;
    ASSERT_NE(RegisterWindowClass(description), 0);
    WindowCreation creation;
    creation.className = "GLDisplayTestWindow";
    creation.width = 64;
    creation.height = 64;
    // Asks for a real window on the X server, which IsDisplayWindow confirms below. Without that
    // check the test could pass on an off-screen window.
    creation.onDisplay = true;
    void* window = CreateNativeWindow(creation);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(IsDisplayWindow(window));
    ASSERT_EQ(CreateMasterGLContext(12), 12);
    GLWindowContext* context = nullptr;
    int32_t granted = 0;
    bool stereo = false;
    ASSERT_NE(CreateWindowGLContext(context, window, 64, 64, 1, granted, stereo), nullptr);
    EXPECT_TRUE(HasGLColorspaceExtension());

    // There is no fixture here, so the api is built by hand in the usual order: capabilities,
    // Initialize, ResetState.
    GLCaps caps;
    GLApi api;
    GLContextRegistry registry;
    api.SetCaps(&caps);
    int32_t level = 12;
    ASSERT_TRUE(api.Initialize(registry, level));
    api.ResetState(registry);
    api.gl.glViewport(0, 0, 64, 64);
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    api.Clear(gl::kColorBufferBit, color, false, 1.0f, 0);
    uint8_t pixel[4] = {};
    // Read before the swap, because the content of the back buffer is not guaranteed afterwards.
    api.gl.glReadPixels(8, 8, 1, 1, 0x1908, gl::kUnsignedByte, pixel);
    // A tolerance of one covers rounding: 0.5 times 255 is 127.5, which may be stored as 127 or
    // 128. Full alpha has no such doubt and must be 255.
    EXPECT_NEAR(pixel[0], 64, 1);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 191, 1);
    EXPECT_EQ(pixel[3], 255);
    SwapCurrentGLContext();
    EXPECT_EQ(api.gl.glGetError(), gl::kNoError);
    // The window's context must not be current while things are torn down. The window goes after
    // the contexts, and its class after the window.
    ReturnToMasterGLContext();
    DestroyMasterGLContext();
    ForgetGLWindow(window);
    DestroyNativeWindow(window);
    UnregisterWindowClass("GLDisplayTestWindow", nullptr);
}

TEST(MesaDisplayWindow, AWindowOnTheServerRendersThroughItsSurface)
{
    GANNET_REQUIRE_EGL();
    // The server object lives until the end of this test, so the display outlasts the child that
    // draws on it.
    VirtualDisplay server;
    if (!server.Start("320x240x24"))
        GTEST_SKIP() << "no virtual X server can be started here";
    // DISPLAY replaces any inherited value, so the child opens its window on this server and not
    // on the user's desktop.
    EXPECT_EQ(RunChildTest("MesaDisplayWindow.Child",
                           {"GANNET_GL_DISPLAY_CHILD=1", std::string("DISPLAY=") + server.GetName()}),
              0);
}

} // namespace

namespace
{

TEST_F(MesaTest, AMissingTextureKindNeverReachesGL)
{
    ASSERT_TRUE(Start(12));
    GLuint texture = 0;
    api.gl.glGenTextures(1, &texture);
    caps.textures3D = caps.textures2DArray = caps.texturesCubeArray = false;
    // The targets come from the tables, so the cleared flags count only after this rebuild.
    api.GetEnumTables().Build(caps, featureLevel);
    table.Install(api);
    // None of these five kinds has a GL target now. The bind must be dropped before GL sees it,
    // and unit 0 must not be recorded as holding the texture.
    for (int32_t kind : {3, 5, 6, 0, 1})
        api.BindTextureToUnit(0, texture, kind);
    EXPECT_EQ(table.Count("glBindTexture"), 0);
    EXPECT_EQ(api.GetBoundTexture(0), 0u);
    // Kind 4, the cube map, is still supported. It shows that the earlier silence came from the
    // missing kinds and not from a bind path that does nothing.
    api.BindTextureToUnit(0, texture, 4);
    EXPECT_EQ(table.Count("glBindTexture"), 1);
    EXPECT_EQ(table.Named("glBindTexture")[0].arguments[0], double(gl::kTextureCubeMap));
    // The no-context value is refused as a tag, while setting the tag already in force succeeds.
    EXPECT_FALSE(api.SetContextTag(kNoGLContext));
    EXPECT_TRUE(api.SetContextTag(api.GetContextTag()));
    table.Uninstall();
    EXPECT_EQ(api.gl.glGetError(), gl::kNoError);
    api.gl.glDeleteTextures(1, &texture);
}

} // namespace
