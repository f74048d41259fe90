// GL error checks, shader and program operations, draw buffers and the
// texture blitter.

#include "GLMesaFixture.h"

#include "gfx/opengl/GLBlitter.h"

#include <cstring>

namespace
{

// Runs the GL wrapper against a real context and replaces single driver functions where a failure
// cannot be provoked otherwise. The recording table is installed first and the fake then takes the
// place of the real function behind it, so calls are still counted. Checks that delete an object
// also overwrite the caller's name with kDeletedGLName, which the tests read back. The tests that
// loop over levels reset the context state and the registry at the start of each round and destroy
// the context at its end. The blitter test draws into a framebuffer and compares the pixels it
// reads back.
constexpr GLenum kViewport = 0x0BA2;
constexpr GLenum kScissorBox = 0x0C10;
constexpr GLenum kScissorTest = 0x0C11;
constexpr GLenum kCurrentProgram = 0x8B8D;

class GLShadersTest : public GLMesaFixture
{
};

// A driver with a queue of errors.
int s_PendingErrors = 0;
// Each call takes one error from the queue and returns a code from 0x500 to 0x506. With 15 pending
// the first is 0x500 + 15 % 7 = 0x501 and the next 0x500; at zero it reports no error.
GLenum FakeGetError()
{
    return s_PendingErrors > 0 ? GLenum(0x500 + (s_PendingErrors-- % 7)) : gl::kNoError;
}

TEST_F(GLShadersTest, ErrorChecksDrainAtMostElevenErrors)
{
    ASSERT_TRUE(Start(12));
    {
        LogCapture log;
        EXPECT_TRUE(api.CheckErrors("nothing pending", __FILE__, __LINE__));
        EXPECT_TRUE(LogCapture::Records().empty());
    }
    table.Install(api);
    // Replaced after Install, because the table forwards to the functions it saved at that moment.
    GetRecordedRealFunctions().glGetError = &FakeGetError;
    s_PendingErrors = 15;
    LogCapture log;
    PrintCapture lines;
    EXPECT_FALSE(api.CheckErrors("Drawing", __FILE__, 42));
    // The loop over errors is bounded, since a driver that keeps reporting them would hold the
    // check forever. Of 15 errors 11 are logged, one printed line tells of the stop, and 4 remain
    // in the queue.
    ASSERT_EQ(LogCapture::Records().size(), 11u);
    // rfind with position 0 tests for a prefix: the message starts with the caller's text,
    // followed by the name of the error.
    EXPECT_EQ(LogCapture::Records()[0].message.rfind("Drawing: GL_", 0), 0u);
    EXPECT_EQ(LogCapture::Records()[0].line, 42);
    EXPECT_EQ(LogCapture::Records()[0].mode, 2u);
    ASSERT_EQ(PrintCapture::Lines().size(), 1u);
    EXPECT_NE(PrintCapture::Lines()[0].find("10"), std::string::npos);
    EXPECT_EQ(s_PendingErrors, 4);
    // Without the query nothing is checked.
    s_PendingErrors = 0;
    table.Uninstall();
    GLApi bare;
    // An api without loaded functions reports success, and the context text may be null.
    EXPECT_TRUE(bare.CheckErrors(nullptr, __FILE__, __LINE__));
}

// A compiler that fails and leaves no log.
void FakeGetShaderiv(GLuint, GLenum, GLint* value)
{
    *value = 0;
}

TEST_F(GLShadersTest, AFailedShaderIsLoggedAndDeleted)
{
    ASSERT_TRUE(Start(12));
    {
        // With the driver's log: the source and stage are written, then the log.
        PrintCapture lines;
        GLuint shader = api.CreateShader(4, "#version 150\nvoid main() { this is not glsl; }\n");
        // Takes the name by reference. On failure the shader is deleted and the variable
        // overwritten, so it cannot be used again by mistake.
        EXPECT_FALSE(api.CheckShaderCompile(shader));
        EXPECT_EQ(shader, kDeletedGLName);
        bool sourceLogged = false;
        bool headerAlone = false;
        for (const std::string& line : PrintCapture::Lines())
        {
            sourceLogged = sourceLogged || line.find("this is not glsl") != std::string::npos;
            // The header is a line of its own, not joined to the source's first line.
            headerAlone = headerAlone || line == "-------- failed compiling shader source:\n";
        }
        EXPECT_TRUE(sourceLogged);
        EXPECT_TRUE(headerAlone);
    }
    // This shader is valid and is created before the table goes in, so the failure below comes
    // from the fake alone.
    GLuint shader = api.CreateShader(0, "#version 150\nvoid main() { gl_Position = vec4(0.0); }\n");
    table.Install(api);
    GetRecordedRealFunctions().glGetShaderiv = &FakeGetShaderiv;
    LogCapture log;
    // The fake answers 0 to every query, so the compile status reads as failed and the log length
    // as empty. With no length there is no log to fetch, and a general error is recorded instead.
    EXPECT_FALSE(api.CheckShaderCompile(shader));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_EQ(table.Count("glDeleteShader"), 1);
    EXPECT_EQ(table.Count("glGetShaderInfoLog"), 0);
    EXPECT_EQ(shader, kDeletedGLName);
}

TEST_F(GLShadersTest, AFailedLinkLogsTheDriversLogAndDeletesTheProgram)
{
    ASSERT_TRUE(Start(12));
    GLuint vertex = api.CreateShader(0, "#version 150\nvoid main() { gl_Position = vec4(0.0); }\n");
    // The function is declared but never defined. That compiles and fails only at link time, which
    // is why both compile checks must pass first.
    GLuint fragment = api.CreateShader(
        4, "#version 150\nvec4 neverWritten();\nout vec4 color;\nvoid main() { color = neverWritten(); }\n");
    ASSERT_TRUE(api.CheckShaderCompile(vertex));
    ASSERT_TRUE(api.CheckShaderCompile(fragment));
    GLuint program = api.CreateProgramWithShaders(vertex, 0, 0, 0, fragment);
    api.LinkProgram(program);
    // Made current before the check, so that the deletion inside CheckProgramLink also has to
    // clear the current program.
    api.UseProgram(program, false);
    LogCapture log;
    EXPECT_FALSE(api.CheckProgramLink(program));
    EXPECT_EQ(program, kDeletedGLName);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("neverWritten"), std::string::npos);
    EXPECT_EQ(api.GetCurrentProgram(), 0u);
    api.DeleteShader(vertex);
    api.DeleteShader(fragment);
    // GL refuses to use a program that did not link and leaves an error behind. The queue is
    // emptied here so that it does not show up in a later check.
    while (api.gl.glGetError() != gl::kNoError)
    {
    }
}

TEST_F(GLShadersTest, DeletingTheCurrentProgramLeavesNoneCurrent)
{
    ASSERT_TRUE(Start(12));
    GLuint program = api.CreateProgram();
    GLuint other = api.CreateProgram();
    api.UseProgram(program, true);
    // Using a program that was never linked is refused by GL; only the shadow matters here.
    while (api.gl.glGetError() != gl::kNoError)
    {
    }
    // Deleting a program that is not current must leave the current one alone, so this comes
    // before the deletion that resets it.
    api.DeleteProgram(other);
    EXPECT_EQ(api.GetCurrentProgram(), program);
    api.DeleteProgram(program);
    EXPECT_EQ(program, kDeletedGLName);
    EXPECT_EQ(api.GetCurrentProgram(), 0u);
    GLint current = -1;
    // Reads GL's own state as well, so that the shadow and the driver are known to agree on no
    // program.
    api.gl.glGetIntegerv(kCurrentProgram, &current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLShadersTest, OneDrawBufferUsesTheCallOfTheFamily)
{
    // The same two buffers serve both calls: the first passes only one of them, the second passes
    // both.
    const GLenum buffers[2] = {0x8CE0, 0x8CE1};
    for (int32_t level : {12, 4})
    {
        ResetGLContextStateForTesting();
        ResetRegistry();
        ASSERT_TRUE(Start(level)) << level;
        table.Install(api);
        table.answers["glDrawBuffer"] = table.answers["glDrawBuffers"] = 0;
        api.SetDrawBuffers(1, buffers);
        api.SetDrawBuffers(2, buffers);
        if (level == 12)
        {
            // On level 12 a single buffer goes through glDrawBuffer, and only the call with two
            // uses the array form.
            ASSERT_EQ(table.Count("glDrawBuffer"), 1);
            EXPECT_EQ(table.Named("glDrawBuffer")[0].arguments[0], double(buffers[0]));
            EXPECT_EQ(table.Count("glDrawBuffers"), 1);
        }
        else
        {
            EXPECT_EQ(table.Count("glDrawBuffer"), 0);
            ASSERT_EQ(table.Count("glDrawBuffers"), 2);
            // Level 4 uses the array form for one buffer too. Its first argument is the count,
            // here 1.
            EXPECT_EQ(table.Named("glDrawBuffers")[0].arguments[0], 1);
        }
        // The real functions go back before the context is destroyed, and the table is cleared so
        // that the next level counts from zero.
        table.Uninstall();
        table.Clear();
        DestroyMasterGLContext();
    }
}

TEST(GLBlitterRectangle, TheSourceRegionInTextureSpace)
{
    float rectangle[4];
    // Offset and size are divided by the texture size: 64 / 256 = 0.25, 32 / 256 = 0.125 and 128 /
    // 256 = 0.5 for both extents.
    GLBlitter::ComputeRectangle(256, 256, 64, 32, 128, 128, rectangle);
    EXPECT_EQ(std::vector<float>(rectangle, rectangle + 4), (std::vector<float>{0.25f, 0.125f, 0.5f, 0.5f}));
}

TEST_F(GLShadersTest, TheBlitterCopiesTheRegionAndRestoresViewportAndScissor)
{
    for (int32_t level : {12, 4, 1})
    {
        ResetGLContextStateForTesting();
        ResetRegistry();
        ASSERT_TRUE(Start(level)) << level;
        CreateTextureIdMap();
        // A 256 x 256 source whose texels tell where they are.
        std::vector<uint8_t> texels(256 * 256 * 4);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
            {
                // Red holds x and green holds y. Both fit a byte exactly at 256, so each texel is
                // unique and a shift by a single pixel shows.
                uint8_t* t = &texels[size_t(y * 256 + x) * 4];
                t[0] = uint8_t(x);
                t[1] = uint8_t(y);
                t[2] = uint8_t(x ^ y);
                t[3] = 255;
            }
        GLTextureRecord source;
        source.name = api.GenAndCreateTexture(kGLTextureKind2D, 3, 1, 256, 256, 1);
        api.UploadTextureLevel(source.name, kGLTextureKind2D, 0, 3, 0, 256, 256, 1, int32_t(texels.size()),
                               texels.data());
        // The blit below names its source by id 30, so the record must be registered first. The
        // map gets a pointer to a local record and is destroyed within the same round.
        RegisterNativeTexture({30, &source});
        GLTextureRecord target;
        target.name = api.GenAndCreateTexture(kGLTextureKind2D, 3, 1, 128, 128, 1);
        RegisterNativeTexture({31, &target});
        GLRenderSurface surface = {};
        surface.textureId = 31;
        surface.width = surface.height = 128;
        surface.samples = 1;
        surface.dimension = kGLTextureKind2D;
        surface.kind = kRenderSurfaceColor;
        GLFramebufferManager& manager = *registry.GetFramebufferManager();
        RenderTargetSetup setup = {};
        setup.colors[0] = &surface;
        setup.colorCount = 1;
        setup.cubeFace = -1;
        // Setting the target leaves it pending, and it is applied by the next call. The
        // framebuffer is therefore checked only after both.
        manager.SetRenderTarget(setup);
        manager.ApplyPendingTarget();
        ASSERT_TRUE(api.CheckFramebufferStatus(manager.GetCurrentFramebuffer(), true)) << level;

        GLApiBlitDevice device(api);
        // Unusual numbers that no default state would match, so the comparison after the blit
        // proves a true restore.
        device.SetViewport({1, 2, 3, 4});
        // Left active during the draw, this 7 x 8 box would clip nearly the whole copy. The
        // blitter has to put it aside and bring it back.
        device.SetScissorRect({5, 6, 7, 8});
        GLBlitter* blitter = manager.GetBlitter();
        ASSERT_NE(blitter, nullptr);
        ASSERT_NE(blitter->GetProgram(), 0u) << level;
        // Takes the source size, the texture id, the source region at 64, 32 and the target region
        // at 0, 0. Both regions are 128 x 128, so texels map one to one and the result can be
        // compared exactly.
        blitter->Blit(device, 256, 256, 30, 64, 32, 128, 128, 0, 0, 128, 128);
        EXPECT_TRUE(api.CheckErrors("blit", __FILE__, __LINE__)) << level;

        GLint viewport[4] = {}, box[4] = {};
        api.gl.glGetIntegerv(kViewport, viewport);
        api.gl.glGetIntegerv(kScissorBox, box);
        EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 3, 4}));
        EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{5, 6, 7, 8}));
        GLint scissorOn = 0;
        api.gl.glGetIntegerv(kScissorTest, &scissorOn);
        EXPECT_EQ(scissorOn, 1);

        std::vector<uint8_t> pixels(128 * 128 * 4);
        api.BindFramebuffer(1, manager.GetCurrentFramebuffer());
        api.gl.glReadPixels(0, 0, 128, 128, 0x1908, gl::kUnsignedByte, pixels.data());
        // Stops after five wrong pixels, since a failed blit would otherwise report up to 16384 of
        // them.
        int wrong = 0;
        for (int y = 0; y < 128 && wrong < 5; ++y)
            for (int x = 0; x < 128 && wrong < 5; ++x)
            {
                const uint8_t* p = &pixels[size_t(y * 128 + x) * 4];
                // Target pixel 0, 0 must equal source texel 64, 32, whose colour is 64, 32, 96
                // because 64 ^ 32 = 96.
                const uint8_t* t = &texels[size_t((y + 32) * 256 + (x + 64)) * 4];
                if (std::memcmp(p, t, 4) != 0)
                {
                    ADD_FAILURE() << "level " << level << " pixel " << x << "," << y << " is " << int(p[0]) << ","
                                  << int(p[1]) << "," << int(p[2]);
                    ++wrong;
                }
            }
        // Released while the context still exists, as the program can only be deleted there. A
        // program name of 0 afterwards marks the blitter as empty.
        blitter->Release();
        EXPECT_EQ(blitter->GetProgram(), 0u);
        DestroyTextureIdMap();
        DestroyMasterGLContext();
    }
}

} // namespace
