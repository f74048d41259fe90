/*
 * Loads the GL function slots from a scripted driver and checks which exported name, if any, ends
 * up in each slot. The fixture points the window system's look-up at a recording table. Each test
 * then edits the table's version string, exported names or extensions and calls LoadEntryPoints
 * with a level. Edits count only for loads that follow them, and they accumulate within a test.
 * The last test needs no loading: it installs the table directly to watch the calls made by the
 * array-buffer rebind hook.
 */
#include "RecordingGLTable.h"

#include "platform/common/CommandLine.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLContext.h"
#include "platform/gl/FakeGLWindowSystem.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// The entry-point list is included with GL_FUNCTION defined to turn each Name into a string
// literal, so a function added to that list is exported by the scripted driver without a change
// here.
std::vector<std::string> AllCoreNames()
{
    return {
#define GL_FUNCTION(Result, Name, Parameters, Arguments, Desktop, Embedded, Optional) #Name,
#include "gfx/opengl/GLEntryPoints.h"
#undef GL_FUNCTION
    };
}

// Loading against a scripted driver: every name the look-up finds is a token
// of its own, so tests see which name filled a slot.
class GLEntryPointsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The stored command line outlives a test, so it is emptied on both sides: an option left
        // over from elsewhere could switch extensions off.
        StoreCommandLine(0, nullptr);
        fake.procAddress = &RecordingGLTable::LookUp;
        SetGLWindowSystem(&fake);
        table.exported = AllCoreNames();
        table.useExtensionScript = true;
        Driver("4.5 (Core Profile) Scripted");
    }
    void TearDown() override
    {
        // The fake is a member of the fixture and dies with it, so the global pointer to it has to
        // be withdrawn first.
        SetGLWindowSystem(nullptr);
        StoreCommandLine(0, nullptr);
    }
    void Driver(const char* version) { table.strings[gl::kVersion] = version; }
    void Export(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            table.exported.push_back(name);
    }
    void Advertise(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            table.extensions.push_back(name);
    }
    // Asks the same look-up that the loader is given, so a slot equal to Token("x") was filled
    // under the name x.
    void* Token(const char* name) { return RecordingGLTable::LookUp(name); }
    template <class F> void* Slot(F function) { return reinterpret_cast<void*>(function); }

    FakeGLWindowSystem fake;
    RecordingGLTable table;
    GLApi api;
};

TEST_F(GLEntryPointsTest, ExtensionNamesCountOnlyWhileTheirExtensionIsAdvertised)
{
    Export({"glTexPageCommitmentARB", "glTexPageCommitmentEXT"});
    ASSERT_TRUE(api.LoadEntryPoints(12));
    EXPECT_EQ(api.gl.glTexPageCommitment, nullptr);

    // Being exported was not enough on the first load. Now one of the two extensions is
    // advertised, and only its suffix may be used.
    Advertise({"GL_EXT_sparse_texture"});
    ASSERT_TRUE(api.LoadEntryPoints(12));
    EXPECT_EQ(Slot(api.gl.glTexPageCommitment), Token("glTexPageCommitmentEXT"));
    // The first extension of the pair wins when both are there.
    Advertise({"GL_ARB_sparse_texture"});
    ASSERT_TRUE(api.LoadEntryPoints(12));
    EXPECT_EQ(Slot(api.gl.glTexPageCommitment), Token("glTexPageCommitmentARB"));
}

TEST_F(GLEntryPointsTest, TheDisablingOptionAnswersNoToEveryExtension)
{
    const char* arguments[] = {"", "gannet", "-force-gl-core"};
    StoreCommandLine(3, arguments);
    Driver("OpenGL ES 2.0 Scripted");
    // Everything the extension slots could need is exported and advertised here, which leaves the
    // option as the only reason for them to stay null.
    Export({"glTexPageCommitmentARB", "glGenVertexArraysOES", "glBindVertexArrayOES", "glTexStorage2DEXT",
            "glDrawBuffersEXT", "glRenderbufferStorageMultisampleEXT", "glLabelObjectEXT"});
    Advertise({"GL_ARB_sparse_texture", "GL_OES_vertex_array_object", "GL_EXT_texture_storage",
               "GL_EXT_draw_buffers", "GL_EXT_multisampled_render_to_texture", "GL_EXT_debug_label"});
    ASSERT_TRUE(api.LoadEntryPoints(1));
    for (const char* name : {"GL_ARB_sparse_texture", "GL_OES_vertex_array_object", "GL_EXT_debug_label"})
        EXPECT_FALSE(api.HasExtension(name)) << name;
    EXPECT_EQ(api.gl.glTexPageCommitment, nullptr);
    EXPECT_EQ(api.gl.glGenVertexArrays, nullptr);
    EXPECT_EQ(api.gl.glBindVertexArray, nullptr);
    EXPECT_EQ(api.gl.glTexStorage2D, nullptr);
    EXPECT_EQ(api.gl.glDrawBuffers, nullptr);
    EXPECT_EQ(api.gl.glRenderbufferStorageMultisample, nullptr);
    EXPECT_EQ(api.gl.glLabelObjectEXT, nullptr);

    // The same driver is loaded again without the option. The slots now fill, which proves that
    // the script itself was complete.
    StoreCommandLine(0, nullptr);
    ASSERT_TRUE(api.LoadEntryPoints(1));
    EXPECT_EQ(Slot(api.gl.glBindVertexArray), Token("glBindVertexArrayOES"));
    EXPECT_EQ(Slot(api.gl.glDrawBuffers), Token("glDrawBuffersEXT"));
}

TEST_F(GLEntryPointsTest, AtLevelOneANameIsFoundOnlyAsAWholeWord)
{
    Driver("OpenGL ES 2.0 Scripted");
    // The first entry begins with the name asked for below, so a plain substring search would
    // wrongly report GL_OES_texture_3D as present.
    Advertise({"GL_OES_texture_3D_extra", "GL_EXT_other"});
    ASSERT_TRUE(api.LoadEntryPoints(1));
    EXPECT_FALSE(api.HasExtension("GL_OES_texture_3D"));
    EXPECT_TRUE(api.HasExtension("GL_OES_texture_3D_extra"));
    EXPECT_TRUE(api.HasExtension("GL_EXT_other"));
    // No reload follows this change, yet the next query sees it: the extension list is read at the
    // time of the question, not kept from the load.
    table.extensions.push_back("GL_OES_texture_3D");
    EXPECT_TRUE(api.HasExtension("GL_OES_texture_3D"));
    EXPECT_STREQ(api.GetExtensionList().c_str(), "GL_OES_texture_3D_extra GL_EXT_other GL_OES_texture_3D");
}

TEST_F(GLEntryPointsTest, OtherLevelsCompareIndexedNamesExactly)
{
    Advertise({"GL_KHR_debug_extra", "GL_KHR_debug"});
    ASSERT_TRUE(api.LoadEntryPoints(12));
    EXPECT_TRUE(api.HasExtension("GL_KHR_debug"));
    EXPECT_FALSE(api.HasExtension("GL_KHR"));
    // The list built from indexed names has a space before each name, hence the leading one; the
    // level 1 list above has none.
    EXPECT_STREQ(api.GetExtensionList().c_str(), " GL_KHR_debug_extra GL_KHR_debug");
}

TEST_F(GLEntryPointsTest, ADesktopContextWithRenderToTextureUsesItsMultisampleStorage)
{
    // The core multisample name is exported too, through AllCoreNames, so this test is about
    // preference and not about what can be found.
    Export({"glRenderbufferStorageMultisampleEXT", "glFramebufferTexture2DMultisampleEXT",
            "glRenderbufferStorageMultisampleIMG"});
    ASSERT_TRUE(api.LoadEntryPoints(12));
    EXPECT_EQ(Slot(api.gl.glRenderbufferStorageMultisample), Token("glRenderbufferStorageMultisample"));
    EXPECT_EQ(api.gl.glFramebufferTexture2DMultisample, nullptr);

    Advertise({"GL_EXT_multisampled_render_to_texture"});
    ASSERT_TRUE(api.LoadEntryPoints(12));
    EXPECT_EQ(Slot(api.gl.glRenderbufferStorageMultisample), Token("glRenderbufferStorageMultisampleEXT"));
    EXPECT_EQ(Slot(api.gl.glFramebufferTexture2DMultisample), Token("glFramebufferTexture2DMultisampleEXT"));
}

TEST_F(GLEntryPointsTest, VendorMultisampleNamesStandInOnEmbeddedTwo)
{
    Driver("OpenGL ES 2.0 Scripted");
    Export({"glRenderbufferStorageMultisampleANGLE", "glRenderbufferStorageMultisampleNV"});
    // The NV extension is advertised first and still loses to ANGLE, so the loader's own order
    // decides, not the driver's.
    Advertise({"GL_NV_framebuffer_multisample", "GL_ANGLE_framebuffer_multisample"});
    ASSERT_TRUE(api.LoadEntryPoints(1));
    EXPECT_EQ(Slot(api.gl.glRenderbufferStorageMultisample), Token("glRenderbufferStorageMultisampleANGLE"));
}

TEST_F(GLEntryPointsTest, StubsOfFunctionsTheContextLacksStayNull)
{
    // The window system finds every name, as libglvnd does; an ES 3.0 context
    // still has no polygon modes, no double depth clear and no 3.1 functions.
    Driver("OpenGL ES 3.0 Scripted");
    // A name that resolves proves nothing about the context, because calling such a stub would
    // have no implementation behind it. The version decides which slots may be filled.
    ASSERT_TRUE(api.LoadEntryPoints(2));
    EXPECT_EQ(api.gl.glPolygonMode, nullptr);
    EXPECT_EQ(api.gl.glClearDepth, nullptr);
    EXPECT_EQ(api.gl.glDrawBuffer, nullptr);
    EXPECT_EQ(api.gl.glDispatchComputeIndirect, nullptr);
    EXPECT_EQ(api.gl.glMemoryBarrier, nullptr);
    EXPECT_NE(api.gl.glClearDepthf, nullptr);
    EXPECT_NE(api.gl.glTexStorage2D, nullptr);
    // Desktop 3.2 has no 4.x functions.
    Driver("3.2 (Core Profile) Scripted");
    ASSERT_TRUE(api.LoadEntryPoints(5));
    EXPECT_EQ(api.gl.glPatchParameteri, nullptr);
    // This slot was filled by the ES load a few lines up. It must be null again, so a reload has
    // to reset slots and not merely add to them.
    EXPECT_EQ(api.gl.glClearDepthf, nullptr);
    EXPECT_NE(api.gl.glClearDepth, nullptr);
    EXPECT_NE(api.gl.glDrawElementsBaseVertex, nullptr);
}

TEST_F(GLEntryPointsTest, AFunctionTheLevelRequiresRefusesTheDeviceWhenMissing)
{
    LogCapture log;
    // The name has to be in the list: find would otherwise return end(), and erasing end() is
    // undefined behaviour.
    table.exported.erase(std::find(table.exported.begin(), table.exported.end(), "glBindTexture"));
    EXPECT_FALSE(api.LoadEntryPoints(12));
    ASSERT_FALSE(log.Records().empty());
    EXPECT_NE(log.Records().back().message.find("glBindTexture"), std::string::npos);

    // A function beyond the level is not required.
    table.exported = AllCoreNames();
    table.exported.erase(
        std::find(table.exported.begin(), table.exported.end(), "glDispatchComputeIndirect"));
    // The driver still reports 4.5 in both calls. Only the requested level differs: 12 needs the
    // indirect dispatch, 9 does without it.
    EXPECT_FALSE(api.LoadEntryPoints(12));
    EXPECT_TRUE(api.LoadEntryPoints(9));
    // Optional functions never refuse.
    table.exported = AllCoreNames();
    table.exported.erase(std::find(table.exported.begin(), table.exported.end(), "glObjectLabel"));
    EXPECT_TRUE(api.LoadEntryPoints(12));
}

TEST_F(GLEntryPointsTest, AContextWithoutVersionIsRefused)
{
    // With the entry erased the driver has no version to report, so the loader cannot tell which
    // functions the context owns and must fail.
    table.strings.erase(gl::kVersion);
    EXPECT_FALSE(api.LoadEntryPoints(12));
}

TEST(GLArrayBufferWorkaround, BindingAnElementArrayKeepsTheArrayBufferBound)
{
    RecordingGLTable table;
    GLApi api;
    table.Install(api);
    // The hook goes in after the table, so that the table sees both the caller's binds and the
    // ones the hook adds.
    InstallRebindArrayBufferHook(api);
    api.gl.glBindBuffer(gl::kArrayBuffer, 5);
    api.gl.glBindBuffer(gl::kElementArrayBuffer, 7);
    const auto calls = table.Named("glBindBuffer");
    ASSERT_EQ(calls.size(), 3u);
    // The calls are array buffer 5, element array 7, then array buffer 5 again. The third is the
    // hook repeating the last array binding it saw.
    EXPECT_EQ(calls[2].arguments, (std::vector<double>{gl::kArrayBuffer, 5}));

    // Forgetting drops the remembered buffer 5, so the next element bind is followed by a rebind
    // of buffer 0.
    ForgetRebindArrayBuffer();
    table.Clear();
    api.gl.glBindBuffer(gl::kElementArrayBuffer, 8);
    ASSERT_EQ(table.Count("glBindBuffer"), 2);
    EXPECT_EQ(table.Named("glBindBuffer")[1].arguments, (std::vector<double>{gl::kArrayBuffer, 0}));
}

} // namespace
