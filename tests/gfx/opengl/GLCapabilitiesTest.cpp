// Capability detection: the feature level a context keeps, limits, feature
// rows by level and extension, program kinds, and the render-texture format
// tests on a real driver.

#include "GLMesaFixture.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/opengl/GLProgramBinaryCache.h"
#include "gfx/opengl/GLStateCache.h"

#include <memory>

namespace
{

constexpr GLenum kMaxCombinedTextureImageUnits = 0x8B4D;
constexpr GLenum kMaxSamples = 0x8D57;

// A request is an upper bound: 8 on a 4.5 context stays 8, while 12 on 4.2 drops to 9. Levels up
// to 4 are embedded ones and are judged by the ES version, so 3.0 means 2 for a request of 4; from
// 5 on they are desktop levels, and 3.1 gives the lowest, 5.
TEST(GLCapabilitiesLevels, ARequestKeepsWhatTheContextOffers)
{
    struct Case
    {
        int32_t request, major, minor, expected;
    };
    const Case cases[] = {{12, 4, 6, 12}, {12, 3, 1, 5}, {12, 3, 3, 6}, {12, 4, 2, 9},
                          {4, 3, 0, 2},   {4, 3, 1, 4},  {3, 2, 0, 1},  {8, 4, 5, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(ClampFeatureLevel(c.request, c.major, c.minor), c.expected)
            << c.request << " on " << c.major << "." << c.minor;
}

// Detection against a scripted driver: only the queries are real functions.
class GLCapabilitiesScripted : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StoreCommandLine(0, nullptr);
        table.useExtensionScript = true;
        api.SetCaps(&caps);
        api.gl.glGetString = &ScriptedGetString;
        api.gl.glGetStringi = &ScriptedGetStringi;
        api.gl.glGetIntegerv = &ScriptedGetIntegerv;
        table.strings[gl::kRenderer] = "Scripted renderer";
        table.strings[gl::kVendor] = "Scripted vendor";
        table.integers[kMaxCombinedTextureImageUnits] = 16;
        table.integers[kMaxSamples] = 4;
    }
    void TearDown() override { StoreCommandLine(0, nullptr); }
    int32_t Detect(int32_t level, int major, int minor, const char* version)
    {
        table.integers[gl::kMajorVersion] = major;
        table.integers[gl::kMinorVersion] = minor;
        table.strings[gl::kVersion] = version;
        // Each run starts from fresh caps, so a flag left from an earlier run can't hide a missing
        // one. The scripted table isn't reset: extensions and limits set by a test stay in force
        // for its later runs.
        general = std::make_unique<GraphicsCaps>();
        // Assigned in place, since the api holds a pointer to this object.
        caps = GLCaps();
        LogCapture quiet;
        // The level is passed on as a local variable and lowered in place, so the return value is
        // the level the context really keeps.
        DetectGLCapabilities(api, *general, caps, level);
        return level;
    }

    RecordingGLTable table;
    GLApi api;
    GLCaps caps;
    std::unique_ptr<GraphicsCaps> general;
};

TEST_F(GLCapabilitiesScripted, LevelsAreLoweredAndWrittenBack)
{
    EXPECT_EQ(Detect(12, 4, 6, "4.6 (Core Profile) Scripted"), 12);
    EXPECT_EQ(caps.level, 12);
    EXPECT_EQ(Detect(12, 3, 1, "3.1 Scripted"), 5);
    EXPECT_EQ(caps.level, 5);
    EXPECT_EQ(Detect(4, 3, 0, "OpenGL ES 3.0 Scripted"), 2);
    EXPECT_EQ(Detect(4, 3, 1, "OpenGL ES 3.1 Scripted"), 4);
    // The ES version text: the number and the fourth word.
    EXPECT_FLOAT_EQ(caps.esVersion, 3.1f);
    EXPECT_STREQ(caps.shortVersion, "Scripted");
    EXPECT_STREQ(general->apiVersionText.c_str(), "OpenGL ES 3.1 Scripted");
    Detect(12, 4, 6, "4.6 (Core Profile) Scripted");
    // A desktop version text gets "OpenGL " put in front; an ES text begins with it already and is
    // taken over unchanged.
    EXPECT_STREQ(general->apiVersionText.c_str(), "OpenGL 4.6 (Core Profile) Scripted");
    EXPECT_STREQ(general->rendererName.c_str(), "Scripted renderer");
    // 0x86 and 134 are the same mask, with bits 1, 2 and 7 set.
    EXPECT_EQ(general->requiredVertexChannels, 0x86u);
    EXPECT_EQ(general->vertexChannelMask, 134);
}

TEST_F(GLCapabilitiesScripted, TheCoreOnlySwitchIgnoresListedExtensions)
{
    table.extensions = {"GL_ARB_texture_view", "GL_ARB_tessellation_shader", "GL_ARB_texture_compression_bptc",
                        "GL_KHR_texture_compression_astc_ldr", "GL_ARB_compute_shader",
                        "GL_ARB_shader_storage_buffer_object", "GL_ARB_shader_image_load_store"};
    Detect(5, 3, 2, "3.2 Scripted");
    // Level 5 has none of these features by itself, so here they come from the listed extensions
    // alone.
    EXPECT_TRUE(caps.textureViews);
    EXPECT_TRUE(caps.tessellation);
    EXPECT_TRUE(caps.compute);
    EXPECT_TRUE(general->textureFormatSupported[24]);
    EXPECT_TRUE(general->textureFormatSupported[48]);

    const char* arguments[] = {"", "gannet", "-force-gl-core"};
    StoreCommandLine(3, arguments);
    // The same script runs again, so the command line is the one difference between the two
    // results.
    Detect(5, 3, 2, "3.2 Scripted");
    EXPECT_TRUE(caps.coreOnly);
    EXPECT_FALSE(caps.textureViews);
    EXPECT_EQ(caps.textureViewMask, 0);
    EXPECT_FALSE(caps.tessellation);
    EXPECT_FALSE(caps.compute);
    EXPECT_EQ(general->maxRandomWriteTargets, 0);
    for (int format : {24, 25, 41, 48, 59})
        EXPECT_FALSE(general->textureFormatSupported[format]) << format;
    // What level 5 has by itself stays.
    for (int format : {1, 4, 10, 12, 17, 26})
        EXPECT_TRUE(general->textureFormatSupported[format]) << format;
}

TEST_F(GLCapabilitiesScripted, LimitsAreClampedAndNoSamplesMeansNoMultisampling)
{
    // A driver may report more units than the caps keep: 40 is cut to 32 in both structures.
    table.integers[kMaxCombinedTextureImageUnits] = 40;
    Detect(12, 4, 6, "4.6 Scripted");
    EXPECT_EQ(caps.textureUnits, 32);
    EXPECT_EQ(general->maxTextureUnits, 32);
    EXPECT_TRUE(caps.multisampledRenderTargets);
    EXPECT_EQ(caps.maxSamples, 4);

    // A driver that reports no samples ends up with a maximum of 1, and then the listed extension
    // doesn't turn multisampling on either.
    table.integers[kMaxSamples] = 0;
    table.extensions = {"GL_EXT_multisampled_render_to_texture"};
    Detect(12, 4, 6, "4.6 Scripted");
    EXPECT_EQ(caps.maxSamples, 1);
    EXPECT_FALSE(caps.multisampledRenderTargets);
    EXPECT_FALSE(caps.multisampledRenderToTexture);
    EXPECT_FALSE(general->supportsMultisampling);
}

TEST_F(GLCapabilitiesScripted, ShaderLevelAndProgramKindsFollowTheLevel)
{
    struct Case
    {
        int32_t level, major, minor;
        const char* version;
        int32_t shaderLevel;
        std::vector<int32_t> kinds;
    };
    // The kinds follow the level and not just the context: on ES 3.1, level 3 gives 4 and 3, and
    // level 4 adds 2.
    const Case cases[] = {
        {2, 3, 0, "OpenGL ES 3.0 S", 40, {4}},      {3, 3, 1, "OpenGL ES 3.1 S", 50, {4, 3}},
        {4, 3, 1, "OpenGL ES 3.1 S", 50, {4, 3, 2}}, {5, 3, 2, "3.2 S", 40, {6}},
        {8, 4, 1, "4.1 S", 41, {6, 7}},              {12, 4, 5, "4.5 S", 50, {6, 7, 8}},
    };
    for (const Case& c : cases)
    {
        // A lowered level would compare the row with another level's values, so the test stops
        // here if the context doesn't keep it.
        ASSERT_EQ(Detect(c.level, c.major, c.minor, c.version), c.level);
        EXPECT_EQ(general->shaderLevel, c.shaderLevel) << c.level;
        const auto& kinds = general->openGLProgramKinds;
        // Only the first count entries are compared; what lies behind them isn't part of the
        // answer.
        EXPECT_EQ(std::vector<int32_t>(kinds.kinds, kinds.kinds + kinds.count), c.kinds) << c.level;
    }
}

TEST_F(GLCapabilitiesScripted, TextureFormatTable)
{
    Detect(2, 3, 0, "OpenGL ES 3.0 S");
    // Points into the caps of this first run. The next Detect frees them, so the checks after it
    // go through general again.
    const bool* tex = general->textureFormatSupported;
    for (int format : {1, 3, 4, 7, 13, 21, 14, 15, 16, 17, 18, 19, 20, 41, 47})
        EXPECT_TRUE(tex[format]) << format;
    for (int format : {2, 5, 6, 8, 10, 24, 30, 35, 48})
        EXPECT_FALSE(tex[format]) << format;
    // Random writes need compute: none on ES 3.0; ES 3.1 has the shared six.
    for (int f = 0; f < kRenderTextureFormatCount; ++f)
        EXPECT_FALSE(general->renderTextureFormatRandomWrite[f]) << f;
    Detect(3, 3, 1, "OpenGL ES 3.1 S");
    EXPECT_TRUE(general->renderTextureFormatRandomWrite[11]);
    EXPECT_FALSE(general->renderTextureFormatRandomWrite[8]);
    Detect(12, 4, 5, "4.5 S");
    EXPECT_TRUE(general->renderTextureFormatRandomWrite[8]);
    EXPECT_TRUE(general->textureFormatSupported[8]);
    EXPECT_TRUE(general->textureFormatSupported[9]);
}

// What the general part says of sizes and render targets, by level: a field
// left at its default refuses what the context can do (a 1280 x 720 render
// texture, a texture array of more than one slice).
TEST_F(GLCapabilitiesScripted, SizesAndRenderTargetsFollowTheLevel)
{
    constexpr GLenum kMax3DTextureSize = 0x8073;
    table.integers[kMax3DTextureSize] = 2048;
    struct Case
    {
        int32_t level, major, minor;
        const char* version;
        std::vector<std::string> extensions;
        int32_t nonPowerOfTwo;
        int32_t max3D;
        bool renders3D;
    };
    // The last two rows use the same ES 2.0 context: the extensions raise the texture values from
    // 1 to 2 and from 1 to 2048, but 3D render textures stay off. Without the 3D extension the
    // scripted limit of 2048 is ignored and 1 is reported.
    const Case cases[] = {
        {12, 4, 5, "4.5 S", {}, 2, 2048, true},
        {5, 3, 2, "3.2 S", {}, 2, 2048, true},
        {2, 3, 0, "OpenGL ES 3.0 S", {}, 2, 2048, true},
        {1, 2, 0, "OpenGL ES 2.0 S", {}, 1, 1, false},
        {1, 2, 0, "OpenGL ES 2.0 S", {"GL_OES_texture_npot", "GL_OES_texture_3D"}, 2, 2048, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.version) + (c.extensions.empty() ? "" : " with extensions"));
        table.extensions = c.extensions;
        ASSERT_EQ(Detect(c.level, c.major, c.minor, c.version), c.level);
        EXPECT_EQ(general->nonPowerOfTwoTextures, c.nonPowerOfTwo);
        EXPECT_EQ(general->nonPowerOfTwoRenderTextures, c.nonPowerOfTwo);
        EXPECT_FALSE(general->restrictsCompressedNonPowerOfTwo);
        EXPECT_TRUE(general->supportsRenderTextureMipMaps);
        EXPECT_EQ(general->max3DTextureSize, c.max3D);
        EXPECT_EQ(general->supports3DRenderTextures, c.renders3D);
        // Unlike apiVersionText, this keeps the driver's text as it is, with no prefix for desktop
        // versions.
        EXPECT_STREQ(general->driverVersionText.c_str(), c.version);
    }
}

class GLCapabilitiesMesa : public GLMesaFixture
{
};

TEST_F(GLCapabilitiesMesa, DetectionOnLlvmpipeLogsAndTestsRenderTargets)
{
    // Both captures must exist before Start, because detection runs and prints there.
    LogCapture log;
    PrintCapture lines;
    ASSERT_TRUE(Start(12));
    bool renderer = false, version = false, extensions = false;
    for (const std::string& line : PrintCapture::Lines())
    {
        // rfind with position 0 matches only at the start of the line, and |= keeps a hit found in
        // an earlier line.
        renderer |= line.rfind("Renderer: ", 0) == 0 && line.find("llvmpipe") != std::string::npos;
        version |= line.rfind("Version: ", 0) == 0;
        extensions |= line.rfind("GL_", 0) == 0;
    }
    EXPECT_TRUE(renderer);
    EXPECT_TRUE(version);
    EXPECT_TRUE(extensions);
    // Mesa hands program binaries back in one format.
    EXPECT_TRUE(caps.programBinaries);
    EXPECT_TRUE(IsProgramBinaryCacheReady());
    EXPECT_EQ(GetProgramBinaryFormats().size(), 1u);
    EXPECT_EQ(GetGraphicsCaps().requiredVertexChannels, 0x86u);

    GLStateCache cache;
    cache.SetApi(&api);
    cache.Reset(registry);
    GraphicsCaps& general = GetGraphicsCaps();
    DetectRenderTextureFormats(api, general);
    for (int format : {0, 2, 4, 5, 6, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19, 22})
        EXPECT_TRUE(general.renderTextureFormatSupported[format]) << format;
    EXPECT_FALSE(general.renderTextureFormatSupported[10]);

    // What the usage reports carry of llvmpipe: a desktop context with full
    // non-power-of-two textures, compute programs and sRGB targets.
    general.ComputeDerivedFlags();
    EXPECT_EQ(general.reportCapabilityLevel, 2);
    EXPECT_TRUE(general.reportCapabilityFlags[6]) << "compute";
    EXPECT_TRUE(general.reportCapabilityFlags[9]) << "sRGB";
    // These three compare with another caps field instead of a fixed value, so they hold whichever
    // answer the driver leads to.
    EXPECT_EQ(general.reportCapabilityFlags[2], general.supports3DTextures);
    EXPECT_EQ(general.reportCapabilityFlags[8], general.supportsMultisampling);
    EXPECT_EQ(general.reportProcessorFlags[1], general.supportsIndirectDraws);
    for (TextureFormat format : {kTexFormatBC3, kTexFormatR32G32B32A32F, kTexFormatR16G16B16A16F, kTexFormatR32F})
        EXPECT_TRUE(general.textureFormatSupported[format]) << format;
    EXPECT_FALSE(general.textureFormatSupported[kTexFormatPVRTC4RGBA]);
    EXPECT_EQ(Error(), gl::kNoError);
    // The format tests must leave the default framebuffer, name 0, bound again, or later drawing
    // would go to a test target.
    EXPECT_EQ(api.GetBoundFramebuffer(0).name, 0u);
    ShutdownProgramBinaryCache();
}

} // namespace
