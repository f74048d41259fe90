// Framebuffer objects per description, their clean-up when a surface dies,
// lazy target changes and the context registry, on llvmpipe.

#include "GLMesaFixture.h"

namespace
{

constexpr GLenum kColorAttachment0 = 0x8CE0;
// The six cube faces have consecutive enum values, so a face number from 0 to 5 can simply be
// added to this one.
constexpr GLenum kCubeMapPositiveX = 0x8515;
constexpr GLenum kDrawFramebufferBinding = 0x8CA6;

// Gives each test a texture id map and helpers that build surfaces and target descriptions. A test
// first calls Start with a level, then creates surfaces, and installs the recording table only
// when counting should begin, so that the calls made during preparation are not counted.
class GLFramebufferTest : public GLMesaFixture
{
protected:
    void SetUp() override
    {
        GLMesaFixture::SetUp();
        // A skip in the base class ends only the base's own SetUp, so the derived one has to ask
        // before it goes on.
        if (IsSkipped())
            return;
        CreateTextureIdMap();
    }
    void TearDown() override
    {
        if (started)
            DestroyTextureIdMap();
        GLMesaFixture::TearDown();
    }
    // A colour surface over a new 64 x 64 RGBA texture registered under the id.
    GLRenderSurface ColorSurface(int32_t id, GLTextureRecord& record, int32_t kind = kGLTextureKind2D)
    {
        record.name = api.GenAndCreateTexture(kind, 3, 1, 64, 64, kind == kGLTextureKind2D ? 1 : 4);
        record.dimension = kind;
        // The surface below carries only the id, so the texture must be registered under it before
        // the manager can get from the surface to the GL name.
        RegisterNativeTexture({id, &record});
        // Value initialization leaves the remaining fields at zero, so a new surface starts
        // without flags and without a pending load action.
        GLRenderSurface surface = {};
        surface.textureId = id;
        surface.width = surface.height = 64;
        surface.samples = 1;
        surface.dimension = kind;
        surface.kind = kRenderSurfaceColor;
        return surface;
    }
    GLRenderSurface DepthSurface()
    {
        GLRenderSurface surface = {};
        surface.width = surface.height = 64;
        surface.samples = 1;
        surface.dimension = kGLTextureKind2D;
        surface.kind = kRenderSurfaceDepth;
        surface.format = 2; // depth with stencil
        // The depth surface is backed by a renderbuffer rather than a texture, so it needs no id
        // in the map. The engine's depth format 2 is first turned into a format row.
        surface.renderbuffer = api.CreateRenderbuffer(1, api.GetEnumTables().GetDepthFormatRow(2), 64, 64);
        return surface;
    }
    static RenderTargetSetup Setup(RenderSurface* color, RenderSurface* depth)
    {
        RenderTargetSetup setup = {};
        setup.colors[0] = color;
        // A null colour gives a count of zero, which makes this a depth-only description.
        setup.colorCount = color ? 1 : 0;
        setup.depth = depth;
        // Minus one means that no cube face is selected; zero would already name the first face.
        setup.cubeFace = -1;
        return setup;
    }
    GLFramebufferManager& Manager() { return *registry.GetFramebufferManager(); }
    // Asks the driver for the draw binding instead of trusting what the api remembers, so a
    // remembered state that has drifted from the real one shows up.
    GLContextName BoundDraw()
    {
        GLint name = -1;
        api.gl.glGetIntegerv(kDrawFramebufferBinding, &name);
        // Framebuffer objects are not shared between contexts, so a name identifies one only
        // together with the tag of its context.
        return {GLuint(name), api.GetContextTag()};
    }
};

TEST_F(GLFramebufferTest, OneFramebufferPerAttachmentSet)
{
    ASSERT_TRUE(Start(12));
    GLTextureRecord record;
    GLRenderSurface color = ColorSurface(10, record);
    GLRenderSurface depth = DepthSurface();
    table.Install(api);
    const GLContextName first = Manager().GetOrCreateFramebuffer(Setup(&color, &depth));
    const GLContextName second = Manager().GetOrCreateFramebuffer(Setup(&color, &depth));
    EXPECT_EQ(first, second);
    EXPECT_EQ(table.Count("glGenFramebuffers"), 1);
    EXPECT_TRUE(api.CheckFramebufferStatus(first, true));

    // A colour surface without backing image counts as none: the depth-only framebuffer.
    GLRenderSurface hollow = color;
    // The copy still has the texture id of the original; the flag alone must keep its colour from
    // being attached.
    hollow.flags = kGLSurfaceNoBackingImage;
    const GLContextName colorless = Manager().GetOrCreateFramebuffer(Setup(&hollow, &depth));
    EXPECT_EQ(colorless, Manager().GetFramebufferForDepthSurface(&depth));
    EXPECT_NE(colorless, first);
    // Three different requests, but only two objects generated: the hollow setup and the direct
    // depth request share one cache entry.
    EXPECT_EQ(table.Count("glGenFramebuffers"), 2);
    EXPECT_TRUE(api.CheckFramebufferStatus(colorless, true));
    table.Uninstall();
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLFramebufferTest, ADyingTextureTakesEveryFramebufferThatUsesIt)
{
    ASSERT_TRUE(Start(12));
    GLTextureRecord shared, other;
    GLRenderSurface color = ColorSurface(10, shared);
    GLRenderSurface second = ColorSurface(11, other);
    GLRenderSurface depth = DepthSurface();
    // The default target's entries are in the cache from the first request on.
    Manager().SetRenderTargetByKind(0, false);
    // The first pass has a doomed framebuffer bound, the second an unrelated one. The pair that
    // uses the colour surface is created anew in the second pass, while the unrelated one is still
    // cached from the first.
    for (bool boundIsDeleted : {true, false})
    {
        const GLContextName withDepth = Manager().GetOrCreateFramebuffer(Setup(&color, &depth));
        const GLContextName alone = Manager().GetOrCreateFramebuffer(Setup(&color, nullptr));
        const GLContextName unrelated = Manager().GetOrCreateFramebuffer(Setup(&second, nullptr));
        // Counted after all three requests, so that the drop of two below is due to the destroyed
        // surface alone.
        const size_t cached = Manager().GetCachedFramebufferCount();
        api.BindFramebuffer(0, boundIsDeleted ? alone : unrelated);
        table.Install(api);
        Manager().SurfaceDestroyed(&color, registry);
        EXPECT_EQ(table.Count("glDeleteFramebuffers"), 2);
        EXPECT_EQ(Manager().GetCachedFramebufferCount(), cached - 2);
        table.Uninstall();
        if (boundIsDeleted)
            EXPECT_EQ(BoundDraw().name, 0u);
        else
            EXPECT_EQ(BoundDraw(), unrelated);
        EXPECT_NE(withDepth, unrelated);
        // The recorded calls would otherwise add up, and the second pass would count four
        // deletions instead of two.
        table.Clear();
    }
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLFramebufferTest, DestroyingTheRequestedTargetFallsBackToTheDefault)
{
    ASSERT_TRUE(Start(12));
    GLTextureRecord record;
    GLRenderSurface color = ColorSurface(10, record);
    // The setup is only pending at this point and refers to the surface by pointer. Once the
    // surface dies that pointer must not be used, so the manager has to replace the whole request.
    Manager().SetRenderTarget(Setup(&color, nullptr));
    LogCapture log;
    Manager().SurfaceDestroyed(&color, registry);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    // The replacement is the back buffer, and applying it binds framebuffer 0. The fallback is
    // also logged, once.
    EXPECT_EQ(Manager().GetPendingSetup().colors[0], &Manager().GetBackBufferColor());
    Manager().ApplyPendingTarget();
    EXPECT_EQ(BoundDraw().name, 0u);
}

TEST_F(GLFramebufferTest, LayeredAndCubeSurfacesAttachAsTheyCan)
{
    ASSERT_TRUE(Start(12));
    GLTextureRecord array, cube;
    GLRenderSurface layers = ColorSurface(20, array, kGLTextureKind2DArray);
    GLRenderSurface faces = ColorSurface(21, cube, kGLTextureKindCube);
    table.Install(api);
    for (const char* name : {"glFramebufferTexture", "glFramebufferTextureLayer", "glFramebufferTexture2D",
                             "glDrawBuffer", "glDrawBuffers"})
        table.answers[name] = 0;
    RenderTargetSetup setup = Setup(&layers, nullptr);
    // A slice of -1 asks for all layers at once, which glFramebufferTexture does by attaching the
    // whole level.
    setup.depthSlice = -1;
    Manager().GetOrCreateFramebuffer(setup);
    ASSERT_EQ(table.Count("glFramebufferTexture"), 1);
    EXPECT_EQ(table.Named("glFramebufferTexture")[0].arguments[2], double(array.name));
    // Without the all-layers entry point, layer 0.
    api.gl.glFramebufferTexture = nullptr;
    // The mip level has to differ from the first request. With the same description the cache
    // would return the earlier framebuffer and nothing would be attached.
    setup.mipLevel = 1;
    Manager().GetOrCreateFramebuffer(setup);
    ASSERT_EQ(table.Count("glFramebufferTextureLayer"), 1);
    // The last two arguments are the mip level, 1, and the layer, 0: the request for all layers
    // has shrunk to the first one.
    EXPECT_EQ(table.Named("glFramebufferTextureLayer")[0].arguments,
              (std::vector<double>{double(caps.drawFramebufferTarget), double(kColorAttachment0), double(array.name),
                                   1, 0}));
    // Face 9 is clamped to the last face.
    setup = Setup(&faces, nullptr);
    setup.depthSlice = 0;
    setup.cubeFace = 9;
    Manager().GetOrCreateFramebuffer(setup);
    ASSERT_EQ(table.Count("glFramebufferTexture2D"), 1);
    // The third argument is the face target. Face 9 is limited to 5, so the value is 0x8515 + 5 =
    // 0x851A.
    EXPECT_EQ(table.Named("glFramebufferTexture2D")[0].arguments[2], double(kCubeMapPositiveX + 5));
}

TEST_F(GLFramebufferTest, TargetChangesWaitForTheirApplicationAndRepeatsAreFiltered)
{
    ASSERT_TRUE(Start(12));
    GLTextureRecord record;
    GLRenderSurface color = ColorSurface(10, record);
    const GLContextName framebuffer = Manager().GetOrCreateFramebuffer(Setup(&color, nullptr));
    // Applied before the recording starts, so that the counts below come from the new request and
    // not from an older one still waiting.
    Manager().ApplyPendingTarget();
    table.Install(api);
    // The framebuffer is returned at once, although nothing is bound until the pending target is
    // applied.
    EXPECT_EQ(Manager().SetRenderTarget(Setup(&color, nullptr)), framebuffer);
    Manager().SetViewport({0, 0, 32, 32});
    EXPECT_TRUE(Manager().IsTargetPending());
    EXPECT_EQ(table.Count("glBindFramebuffer"), 0);
    EXPECT_EQ(table.Count("glViewport"), 0);
    Manager().ApplyPendingTarget();
    EXPECT_EQ(table.Count("glBindFramebuffer"), 1);
    ASSERT_EQ(table.Count("glViewport"), 1);
    EXPECT_EQ(table.Named("glViewport")[0].arguments, (std::vector<double>{0, 0, 32, 32}));
    // No scissor was set in this test. Applying the target still sends one that covers the full 64
    // x 64 surface.
    EXPECT_EQ(table.Named("glScissor")[0].arguments, (std::vector<double>{0, 0, 64, 64}));
    Manager().SetViewport({0, 0, 32, 32});
    Manager().SetScissor({0, 0, 64, 64});
    EXPECT_EQ(table.Count("glViewport"), 1);
    EXPECT_EQ(table.Count("glScissor"), 1);
    // Only x differs from the last viewport, and that is enough to pass the filter. No target is
    // pending any more, so the call goes out immediately.
    Manager().SetViewport({1, 0, 32, 32});
    EXPECT_EQ(table.Count("glViewport"), 2);
    table.Uninstall();
    EXPECT_EQ(BoundDraw(), framebuffer);
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLFramebufferTest, DontCareContentsAreClearedOrInvalidatedWhereTheDriverNeedsIt)
{
    ASSERT_TRUE(Start(12));
    GLTextureRecord record;
    GLRenderSurface color = ColorSurface(10, record);
    // Creates the framebuffer in advance, which keeps its set-up calls out of the recording.
    Manager().GetOrCreateFramebuffer(Setup(&color, nullptr));
    caps.clearOnLoadWorkaround = true;
    caps.invalidateOnLoadWorkaround = true;
    caps.framebufferInvalidation = true;
    table.Install(api);
    color.pendingLoadAction = kGLLoadDontCare;
    Manager().SetRenderTarget(Setup(&color, nullptr));
    Manager().ApplyPendingTarget();
    // The action belongs to the surface and is used up when the target is applied, so the contents
    // are dropped once and not on each later bind.
    EXPECT_EQ(color.pendingLoadAction, 0);
    ASSERT_EQ(table.Count("glInvalidateFramebuffer"), 1);
    // The second argument is the number of attachments listed, here just the colour one.
    EXPECT_EQ(table.Named("glInvalidateFramebuffer")[0].arguments[1], 1);
    ASSERT_EQ(table.Count("glClear"), 1);
    EXPECT_EQ(table.Named("glClear")[0].arguments[0], double(gl::kColorBufferBit));

    // An explicit clear of the whole target makes the load-time clear unneeded.
    table.Clear();
    color.pendingLoadAction = kGLLoadDontCare;
    // With the invalidation off, a load-time clear would be the only extra work left, so a second
    // glClear would have to come from it.
    caps.invalidateOnLoadWorkaround = false;
    Manager().SetRenderTarget(Setup(&color, nullptr));
    const float black[4] = {0, 0, 0, 1};
    // Colour, depth and stencil are all requested while the target is still pending. The mask that
    // reaches GL keeps only the colour bit, because this setup has no depth surface.
    Manager().Clear(1 | 2 | 4, black, 1.0f, 0);
    ASSERT_EQ(table.Count("glClear"), 1);
    EXPECT_EQ(table.Named("glClear")[0].arguments[0], double(gl::kColorBufferBit)); // no depth surface
    table.Uninstall();
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLFramebufferTest, BlitsCopyBetweenFramebuffersAndRestoreTheBindings)
{
    ASSERT_TRUE(Start(12));
    GLTextureRecord from, to;
    GLRenderSurface source = ColorSurface(40, from);
    GLRenderSurface destination = ColorSurface(41, to);
    const GLContextName sourceFramebuffer = Manager().GetFramebufferForColorSurface(&source);
    const GLContextName destinationFramebuffer = Manager().GetFramebufferForColorSurface(&destination);
    api.BindFramebuffer(0, sourceFramebuffer);
    api.gl.glViewport(0, 0, 64, 64);
    const float color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    api.Clear(gl::kColorBufferBit, color, false, 1.0f, 0);
    // Unbinds the source first, so the blit has to bind both of its framebuffers itself and put
    // back this binding afterwards.
    api.BindFramebuffer(0, {0, uintptr_t(-1)});
    api.BlitFramebufferSimple(sourceFramebuffer, 1, destinationFramebuffer, 64, 64, 1);
    EXPECT_EQ(api.GetBoundFramebuffer(0).name, 0u);
    EXPECT_EQ(api.GetBoundFramebuffer(1).name, 0u);
    // glReadPixels reads from the read framebuffer, so the destination is bound through index 1
    // and not through the draw index used for the clear.
    api.BindFramebuffer(1, destinationFramebuffer);
    uint8_t pixel[4] = {};
    api.gl.glReadPixels(10, 10, 1, 1, 0x1908, gl::kUnsignedByte, pixel);
    // The bytes are widened to int so that a failure prints numbers and not characters. Green 1.0
    // is stored as 255.
    EXPECT_EQ(std::vector<int>(pixel, pixel + 4), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(Error(), gl::kNoError);

    // An incomplete framebuffer is reported with its status and attachments.
    GLContextName empty = api.GenFramebuffer();
    LogCapture log;
    // Nothing has been attached to the new framebuffer, which GL reports as a missing attachment.
    EXPECT_FALSE(api.CheckFramebufferStatus(empty, true));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("MISSING_ATTACHMENT"), std::string::npos);
    // The check has to bind the framebuffer in order to ask about it, and must restore the former
    // binding even when the answer is bad.
    EXPECT_EQ(api.GetBoundFramebuffer(0), (GLContextName{0, uintptr_t(-1)}));
    api.DeleteFramebuffer(empty, {0, uintptr_t(-1)});
    // Deleting overwrites the caller's variable with a marker, so a later use can be told apart
    // from a live name and from framebuffer 0.
    EXPECT_EQ(empty, (GLContextName{kDeletedGLName, kNoGLContext}));
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLFramebufferTest, AContextSeenFirstGetsItsStateAndBecomesTheMaster)
{
    ASSERT_TRUE(Start(12));
    // A registry of its own, since the fixture's has already seen the current context. In an empty
    // one, the first context selected becomes the master.
    GLContextRegistry fresh;
    EXPECT_EQ(fresh.GetMasterHandle(), kNoGLContext);
    GLContextState* master = fresh.SelectContext(api, GLContextRegistry::kCurrentContext);
    ASSERT_NE(master, nullptr);
    // The kCurrentContext placeholder is resolved to the real handle before it is stored, so later
    // look-ups by either value reach the same state.
    EXPECT_EQ(master->handle, GetCurrentWGLContextHandle());
    EXPECT_EQ(fresh.GetMasterState(), master);
    // A core profile context cannot draw without a vertex array object, so each context needs one
    // of its own from the start.
    EXPECT_NE(master->vertexArray.name, 0u);
    EXPECT_NE(master->framebuffers, nullptr);

    // An invented handle, never made current. It shows that states are kept apart by handle and
    // that a later context does not displace the master.
    const uintptr_t another = 0x1234;
    GLContextState* second = fresh.SelectContext(api, another);
    EXPECT_EQ(second->handle, another);
    EXPECT_EQ(fresh.GetStateCount(), 2u);
    EXPECT_EQ(fresh.GetMasterState(), master);
    // Selecting a known context returns the same state object, so pointers to it stay usable and
    // the count remains at two.
    EXPECT_EQ(fresh.SelectContext(api, GLContextRegistry::kCurrentContext), master);
    EXPECT_EQ(fresh.SelectContext(api, another), second);
    EXPECT_EQ(fresh.GetStateCount(), 2u);
    // Returns to the fixture's registry before the local one is destroyed at the end of the body,
    // so that tear-down works with the state the fixture set up.
    registry.SelectContext(api, GetCurrentWGLContextHandle());
}

} // namespace
