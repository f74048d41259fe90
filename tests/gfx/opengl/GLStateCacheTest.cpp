// Blend and stencil translation, applying state records with only the
// differences sent, and the texture and sampler bindings of the state cache.

#include "GLMesaFixture.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/opengl/GLStateCache.h"

namespace
{

// Interns blend, raster, depth and stencil descriptions into records, applies them, and checks the
// state cache by counting the GL calls that result. A test calls StartCache first, installs the
// recording table once its setup is done, and clears the table between steps, so a count covers
// just the step before it. Checks of zero calls matter as much as the others: they show that state
// already in effect is not sent again. The cache lives in the fixture, so each apply within a test
// builds on the state left by the one before.
constexpr GLenum kBlend = 0x0BE2;
constexpr GLenum kPolygonOffsetFill = 0x8037;
constexpr GLenum kStencilTest = 0x0B90;

class GLStateCacheTest : public GLMesaFixture
{
protected:
    // Returns false when the context cannot start, leaving the saved flags at their false
    // defaults. TearDown therefore checks for a start before it writes them back.
    bool StartCache()
    {
        if (!Start(12))
            return false;
        cache.SetApi(&api);
        cache.defaultDepth = cache.InternDepth(DepthStateDescription{0, 0, {0, 0}});
        cache.Reset(registry);
        savedMinMax = GetGraphicsCaps().supportsBlendMinMax;
        savedAdvanced = GetGraphicsCaps().supportsAdvancedBlendOps;
        return true;
    }
    void TearDown() override
    {
        if (started)
        {
            cache.DeleteSamplers();
            // These flags are global to the process and the equation test changes them, so without
            // the restore later tests would run with the wrong capabilities.
            GetGraphicsCaps().supportsBlendMinMax = savedMinMax;
            GetGraphicsCaps().supportsAdvancedBlendOps = savedAdvanced;
        }
        GLMesaFixture::TearDown();
    }
    // Whether a glEnable or glDisable of the capability was sent.
    int Switches(const char* call, GLenum capability)
    {
        int n = 0;
        // Each match adds one, so the result is a count, and a test can tell a single switch from
        // a repeated one.
        for (const auto& c : table.Named(call))
            n += c.arguments[0] == capability;
        return n;
    }

    GLStateCache cache;
    bool savedMinMax = false;
    bool savedAdvanced = false;
};

TEST_F(GLStateCacheTest, PerTargetFlagAloneEnablesBlendingAndSendsTargetMasks)
{
    ASSERT_TRUE(StartCache());
    BlendStateDescription d = MakeDefaultGLBlendDescription();
    EXPECT_FALSE(BlendStateGL(d).blendingEnabled);
    // The factors stay at their defaults. The flag by itself must turn blendingEnabled on.
    d.separateTargets = 1;
    const BlendStateGL* record = cache.InternBlend(d);
    EXPECT_TRUE(record->blendingEnabled);
    table.Install(api);
    // The last argument is the number of targets: with 3, each indexed call is expected three
    // times.
    ApplyBlendState(api, cache, record, 3);
    EXPECT_EQ(Switches("glEnable", kBlend), 1);
    // The mode changed, so every target gets its mask, factors and equation.
    EXPECT_EQ(table.Count("glColorMaski"), 3);
    EXPECT_EQ(table.Count("glBlendFuncSeparatei"), 3);
    EXPECT_EQ(table.Count("glBlendEquationSeparatei"), 3);
    EXPECT_EQ(cache.currentBlend, record);
    // The same record again sends nothing.
    table.Clear();
    ApplyBlendState(api, cache, record, 3);
    EXPECT_TRUE(table.Calls().empty());
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLStateCacheTest, SharedToPerTargetResendsEveryTarget)
{
    ASSERT_TRUE(StartCache());
    BlendStateDescription shared = MakeDefaultGLBlendDescription();
    // Factors other than the defaults turn blending on here. The next apply relies on that when it
    // expects no further glEnable.
    shared.targets[0].sourceColor = 5;
    shared.targets[0].destinationColor = 6;
    const BlendStateGL* sharedRecord = cache.InternBlend(shared);
    table.Install(api);
    ApplyBlendState(api, cache, sharedRecord, 4);
    EXPECT_EQ(table.Count("glBlendFuncSeparate"), 1);
    EXPECT_EQ(table.Count("glBlendEquationSeparate"), 1);
    // The colour mask still has its default value, so shared mode has no mask to send.
    EXPECT_EQ(table.Count("glColorMaski"), 0);
    // The same factors per target: only the mode differs.
    BlendStateDescription perTarget = shared;
    // Copying target 0 everywhere makes the values equal, so anything sent below is due to the
    // change of mode and not to a changed factor.
    for (auto& t : perTarget.targets)
        t = shared.targets[0];
    perTarget.separateTargets = 1;
    table.Clear();
    ApplyBlendState(api, cache, cache.InternBlend(perTarget), 4);
    // Masks are sent too, although their value did not change: after the switch nothing is assumed
    // about what the separate targets hold.
    EXPECT_EQ(table.Count("glColorMaski"), 4);
    EXPECT_EQ(table.Count("glBlendFuncSeparatei"), 4);
    EXPECT_EQ(table.Count("glBlendEquationSeparatei"), 4);
    EXPECT_EQ(Switches("glEnable", kBlend), 0);
    // Back to blending off: disabled once, the shared mask sent.
    table.Clear();
    ApplyBlendState(api, cache, cache.InternBlend(MakeDefaultGLBlendDescription()), 4);
    EXPECT_EQ(Switches("glDisable", kBlend), 1);
    EXPECT_EQ(table.Count("glColorMask"), 1);
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLStateCacheTest, EquationsFollowTheBlendCapabilities)
{
    ASSERT_TRUE(StartCache());
    BlendStateDescription advanced = MakeDefaultGLBlendDescription();
    advanced.targets[0].colorOperation = 21;
    advanced.targets[0].alphaOperation = 21;
    const BlendStateGL* record = cache.InternBlend(advanced);
    EXPECT_EQ(record->targets[0].equationFlags, kGLBlendAdvanced);
    GetGraphicsCaps().supportsAdvancedBlendOps = false;
    table.Install(api);
    ApplyBlendState(api, cache, record, 1);
    // Both call forms are summed, so the unsupported equation may not slip out through either. The
    // factors are still sent.
    EXPECT_EQ(table.Count("glBlendEquation") + table.Count("glBlendEquationSeparate"), 0);
    EXPECT_EQ(table.Count("glBlendFuncSeparate"), 1);

    // Min/max without the capability is skipped; with it, the separate call.
    BlendStateDescription minimum = MakeDefaultGLBlendDescription();
    minimum.targets[0].colorOperation = 3;
    const BlendStateGL* minRecord = cache.InternBlend(minimum);
    EXPECT_EQ(minRecord->targets[0].equationFlags, kGLBlendNeedsMinMax);
    GetGraphicsCaps().supportsBlendMinMax = false;
    table.Clear();
    ApplyBlendState(api, cache, minRecord, 1);
    EXPECT_EQ(table.Count("glBlendEquationSeparate"), 0);
    GetGraphicsCaps().supportsBlendMinMax = true;
    GetGraphicsCaps().supportsAdvancedBlendOps = true;
    table.Clear();
    // The minimum record applied in between makes this a real change; the record already current
    // would send nothing. An advanced equation needs glBlendEquation, because GL does not accept
    // it in the separate form.
    ApplyBlendState(api, cache, record, 1);
    ASSERT_EQ(table.Count("glBlendEquation"), 1);
    EXPECT_EQ(table.Named("glBlendEquation")[0].arguments[0], 0x9294);
}

TEST_F(GLStateCacheTest, RasterBiasBackToZeroDisablesPolygonOffset)
{
    ASSERT_TRUE(StartCache());
    table.Install(api);
    // Cull mode 2 with a bias of 2 sends the offset and its enable but no glCullFace. The later
    // change to mode 1 sends one.
    ApplyRasterState(api, cache, cache.InternRaster(RasterStateDescription{2, 2, 0.0f}));
    ASSERT_EQ(table.Count("glPolygonOffset"), 1);
    EXPECT_EQ(Switches("glEnable", kPolygonOffsetFill), 1);
    EXPECT_EQ(table.Count("glCullFace"), 0);
    table.Clear();
    ApplyRasterState(api, cache, cache.InternRaster(RasterStateDescription{1, 0, 0.0f}));
    ASSERT_EQ(table.Count("glPolygonOffset"), 1);
    // The zero offset is sent as well as the disable, so no old bias is left for the next enable.
    EXPECT_EQ(table.Named("glPolygonOffset")[0].arguments, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(Switches("glDisable", kPolygonOffsetFill), 1);
    EXPECT_EQ(table.Count("glCullFace"), 1);
    // Equal descriptions share a record.
    EXPECT_EQ(cache.InternRaster(RasterStateDescription{1, 0, 0.0f}), cache.currentRaster);
}

TEST_F(GLStateCacheTest, TexturesBindOnceAndOverridesBindOnlySamplers)
{
    ASSERT_TRUE(StartCache());
    ASSERT_TRUE(api.GetCaps().compute);
    // Created before the table is installed, so the binds made by the creation are not counted.
    GLuint texture = api.GenAndCreateTexture(kGLTextureKind2D, 1, 1, 4, 4, 1);
    table.Install(api);
    cache.BindTexture(texture, kGLTextureKind2D, 3, kNoSamplerOverride);
    cache.BindTexture(texture, kGLTextureKind2D, 3, kNoSamplerOverride);
    EXPECT_EQ(table.Count("glBindTexture"), 1);
    EXPECT_EQ(table.Count("glBindSampler"), 0);
    table.Clear();
    // The texture on unit 3 is the same, so only the sampler changes. Its object is generated
    // here, at the first use of override 1.
    cache.BindTexture(texture, kGLTextureKind2D, 3, 1);
    EXPECT_EQ(table.Count("glBindTexture"), 0);
    EXPECT_EQ(table.Count("glGenSamplers"), 1);
    ASSERT_EQ(table.Count("glBindSampler"), 1);
    EXPECT_EQ(table.Named("glBindSampler")[0].arguments[1], cache.GetOverrideSampler(1));
    EXPECT_EQ(cache.GetUnit(3).samplerOverride, 1);
    // Back to no override: sampler 0, the sampler object is kept.
    table.Clear();
    cache.BindTexture(texture, kGLTextureKind2D, 3, kNoSamplerOverride);
    ASSERT_EQ(table.Count("glBindSampler"), 1);
    EXPECT_EQ(table.Named("glBindSampler")[0].arguments[1], 0.0);
    EXPECT_NE(cache.GetOverrideSampler(1), 0u);
    // A reset forgets the bindings: the texture binds again.
    table.Uninstall();
    // Reset runs with the table out, so the single glBindTexture counted below can come only from
    // the bind that follows.
    cache.Reset(registry);
    table.Install(api);
    cache.BindTexture(texture, kGLTextureKind2D, 3, kNoSamplerOverride);
    EXPECT_EQ(table.Count("glBindTexture"), 1);
    table.Uninstall();
    api.DeleteTexture(texture);
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLStateCacheTest, StencilIsSentOnlyWhenStateOrReferenceChanged)
{
    ASSERT_TRUE(StartCache());
    StencilStateDescription d = MakeDefaultGLStencilDescription();
    d.enabled = 1;
    // Code 3 becomes GL_EQUAL (0x0202) and pass code 2 becomes GL_REPLACE (0x1E01). The zeros
    // become GL_KEEP (0x1E00).
    d.front = {3, 2, 0, 0};
    const StencilStateGL* record = cache.InternStencil(d);
    EXPECT_EQ(record->front.function, 0x0202u);
    EXPECT_EQ(record->front.pass, 0x1E01u);
    table.Install(api);
    api.SetStencilState(*record, 4);
    EXPECT_EQ(Switches("glEnable", kStencilTest), 1);
    // One call per face, the front (0x404) first, with the reference 4 as the third argument.
    ASSERT_EQ(table.Count("glStencilFuncSeparate"), 2);
    EXPECT_EQ(table.Named("glStencilFuncSeparate")[0].arguments, (std::vector<double>{0x404, 0x202, 4, 255}));
    EXPECT_EQ(table.Named("glStencilOpSeparate")[0].arguments, (std::vector<double>{0x404, 0x1E00, 0x1E00, 0x1E01}));
    table.Clear();
    api.SetStencilState(*record, 4);
    EXPECT_TRUE(table.Calls().empty());
    // The record is the same, but GL takes the reference together with the function, so a new
    // reference sends both faces again.
    api.SetStencilState(*record, 5);
    EXPECT_EQ(table.Count("glStencilFuncSeparate"), 2);
    EXPECT_EQ(Error(), gl::kNoError);
}

} // namespace
