/*
 * Checks how a deferred renderer draws its lights, first through pure decision functions and then
 * through whole light draws on a recording graphics device. The decision tests compare stencil
 * modes, pass plans, masks, culling and light matrices with small tables of expected values. The
 * later fixtures replace process-wide hooks with stubs that log draws or count calls, then read
 * back the device's built-in vectors, matrices and call list. The fixtures build on one another: a
 * base that draws one light, one that adds shadow stubs, and one that adds real mesh objects.
 * SetUp saves the global tables it changes and TearDown puts them back, so tests depend on that
 * pairing. Stub state lives in function-local statics, because the hooks are lambdas without
 * captures.
 */
#include "gfx/materials/MaterialFixture.h"
#include "gfx/mesh/Mesh.h"
#include "resources/BuiltinResources.h"
#include "object/serialize/ObjectStore.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "gfx/lights/LightCulling.h"
#include "FlagKeepingDevice.h"
#include "support/RecordingGraphicsDevice.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// The caller owns the returned settings and ends with Release(). Later checks rely on range 4 and
// cotangent 2: the cone's side scale is 4 / 2 = 2 and the point shadow vector's w is 1 / 4.
LightSettings* MakeSettings(int32_t type, int32_t bakedId = -1, int32_t bakeMode = kLightBakeBaked)
{
    LightSettings* settings = LightSettings::Create(MemoryCategory(2));
    settings->type = type;
    settings->bakedLightId = bakedId;
    settings->bakeMode = bakeMode;
    settings->range = 4.0f;
    settings->spotCotangent = 2.0f;
    settings->worldPose.SetIdentity();
    settings->inverseWorldPose.SetIdentity();
    return settings;
}

TEST(DeferredLightDecisions, StencilModeAndPassPlan)
{
    struct Case
    {
        int32_t type, bakedId, bakeMode, mode, count, offset0, offset1;
    };
    // A baked id of -1 gives the point light mode 0, while id 0 already counts as baked, as the
    // directional row shows. The area light gets mode 2 even with id -1. Mode 2 plans two passes
    // with offsets 64 and then 0; modes 0 and 1 plan one.
    const Case cases[] = {
        {kLightArea, -1, 4, 2, 2, 64, 0}, {kLightPoint, -1, 1, 0, 1, 0, 0}, {kLightSpot, 3, 1, 1, 1, 64, 0},
        {kLightPoint, 3, 2, 2, 2, 64, 0}, {kLightDirectional, 0, 4, 2, 2, 64, 0},
    };
    for (const Case& c : cases)
    {
        LightSettings* s = MakeSettings(c.type, c.bakedId, c.bakeMode);
        const int32_t mode = LightStencilMode(*s);
        EXPECT_EQ(mode, c.mode) << "type " << c.type << " baked " << c.bakedId;
        const LightPassPlan plan = PlanLightPasses(mode);
        EXPECT_EQ(plan.count, c.count);
        EXPECT_EQ(plan.offsets[0], c.offset0);
        // A one-pass plan is not checked for its second offset, so the 0 in those rows is only
        // filler.
        if (plan.count == 2)
        {
            EXPECT_EQ(plan.offsets[1], c.offset1);
        }
        s->Release();
    }
}

TEST(DeferredLightDecisions, PassStencilReadsItsBitsAndClearsTheVolumeMark)
{
    // An output of LightPassStencil, overwritten by both calls: 64 + 128 = 192 after the first,
    // 128 + 16 = 144 after the second.
    int32_t reference = 0;
    // Bake mode 1: bits 128 and 64 and none of the excluded channels.
    StencilStateDescription s = LightPassStencil(1, 0x5, false, 64, reference);
    EXPECT_EQ(s.enabled, 1);
    // The channel bits 0x5 are in the read mask but not in the reference of 192, so the comparison
    // is made against zero in those two bits.
    EXPECT_EQ(s.readMask, 192 | 0x5);
    EXPECT_EQ(s.writeMask, 0xFF);
    EXPECT_EQ(reference, 64 + 128);
    EXPECT_EQ(s.front.function, 3);
    EXPECT_EQ(s.back.function, 3);
    EXPECT_EQ(s.front.passOperation, 0);

    // Mode 0 with a marked volume adds bit 0x10 to both the read mask and the reference, giving
    // 0x90. The write mask shrinks to that one bit, so the pass can't change the other stencil
    // bits.
    s = LightPassStencil(0, 0, true, 0, reference);
    EXPECT_EQ(s.readMask, 128 | 0x10);
    EXPECT_EQ(s.writeMask, 0x10);
    EXPECT_EQ(reference, 128 | 0x10);
    // Both faces carry the same operation for pass, fail and depth fail, so the 0x10 bit is
    // treated alike whatever the outcome of the tests.
    for (const StencilStateDescription::Face& f : {s.front, s.back})
    {
        EXPECT_EQ(f.function, 3);
        EXPECT_EQ(f.passOperation, 1);
        EXPECT_EQ(f.failOperation, 1);
        EXPECT_EQ(f.depthFailOperation, 1);
    }
}

TEST(DeferredLightDecisions, ShapesCullingAndVolumeMarks)
{
    struct Case
    {
        int32_t type;
        uint8_t nearPlane, farPlane;
        int32_t stencilMode;
        bool quad, mark;
        int32_t cull;
        uint8_t depth;
    };
    // With both planes flagged a point light becomes a screen quad. Near alone switches to cull 1
    // and depth 5, while the other rows keep 2 and 4. The volume is marked just in the row with
    // neither plane flagged and stencil mode 0: the last spot row differs by its mode 1 and gets
    // no mark.
    const Case cases[] = {
        {kLightPoint, 1, 1, 0, true, false, 2, 4},  {kLightPoint, 1, 0, 0, false, false, 1, 5},
        {kLightPoint, 0, 0, 0, false, true, 2, 4},  {kLightSpot, 0, 1, 0, false, false, 2, 4},
        {kLightSpot, 0, 0, 1, false, false, 2, 4},  {kLightDirectional, 0, 0, 0, true, false, 2, 4},
    };
    for (const Case& c : cases)
    {
        ActiveLight light{};
        light.type = c.type;
        light.nearPlane = c.nearPlane;
        light.farPlane = c.farPlane;
        EXPECT_EQ(LightUsesScreenQuad(light), c.quad) << c.type << " " << int(c.nearPlane) << int(c.farPlane);
        EXPECT_EQ(LightMarksVolume(light, c.stencilMode), c.mark);
        // The start values -1 and 0 match no row, so an output left unwritten fails the checks
        // below.
        int32_t cull = -1;
        uint8_t depth = 0;
        LightShapeCulling(light, cull, depth);
        EXPECT_EQ(cull, c.cull);
        EXPECT_EQ(depth, c.depth);
    }
}

TEST(DeferredLightDecisions, ExcludedChannelsCoverTheFirstFourExcludedLayers)
{
    LightChannelMap channels{};
    // Layers 1, 3, 4, 6 and 9 are excluded by some light: 9 gets no channel.
    LightMaskToChannels(channels, (1u << 1) | (1u << 3) | (1u << 4) | (1u << 6) | (1u << 9));
    // Channels are handed out from 3 downwards, starting at the lowest excluded layer: layer 1
    // takes 3 and layer 6 takes 0, which leaves 2 and 1 for layers 3 and 4.
    EXPECT_EQ(channels.channels[1], 3);
    EXPECT_EQ(channels.channels[6], 0);
    EXPECT_EQ(channels.channels[9], -1);
    // A light that affects every layer but 1 and 9 leaves channel 3 unlit;
    // layer 9 has no channel and stays lit.
    EXPECT_EQ(ExcludedChannelBits(~((1u << 1) | (1u << 9)), channels), 1u << 3);
    // The two extremes: a light that reaches all layers excludes no channel, and one that reaches
    // none sets the four channel bits, 0xF, with nothing added for layer 9.
    EXPECT_EQ(ExcludedChannelBits(0xFFFFFFFFu, channels), 0u);
    EXPECT_EQ(ExcludedChannelBits(0, channels), 0xFu);
}

TEST(DeferredLightDecisions, LightTextureMatrices)
{
    LightSettings* point = MakeSettings(kLightPoint);
    // Only the inverse pose is moved, and worldPose stays the identity, so taking the wrong one of
    // the two would show in the comparison.
    point->inverseWorldPose.SetTranslate(Vector3(1, 2, 3));
    Matrix4x4 out;
    ASSERT_TRUE(ComputeDeferredLightMatrix(*point, out));
    EXPECT_EQ(std::memcmp(&out, &point->inverseWorldPose, sizeof(out)), 0) << "a point light takes W";

    LightSettings* spot = MakeSettings(kLightSpot);
    ASSERT_TRUE(ComputeDeferredLightMatrix(*spot, out));
    Matrix4x4 t, p, sc;
    t.SetTranslate(Vector3(kSpotMatrixTranslation, kSpotMatrixTranslation, 0));
    p.SetPerspectiveCotan(spot->spotCotangent, 0.0f, spot->range);
    sc.SetScale(Vector3(kSpotMatrixScale, kSpotMatrixScale, 1));
    // The comparison below is byte for byte, so the factors have to be multiplied in this same
    // order; a regrouping that is equal on paper may round differently.
    const Matrix4x4 expected = t * p * sc * spot->inverseWorldPose;
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof(out)), 0);

    LightSettings* directional = MakeSettings(kLightDirectional);
    // An extent of 4 gives a scale of 1 / 4 = 0.25 on x. The z scale is expected to be 0, so depth
    // along the light has no effect on the result.
    directional->cookieExtent = 4.0f;
    ASSERT_TRUE(ComputeDeferredLightMatrix(*directional, out));
    EXPECT_FLOAT_EQ(out.Get(0, 0), 0.25f);
    EXPECT_FLOAT_EQ(out.Get(2, 2), 0.0f);

    LightSettings* area = MakeSettings(kLightArea);
    // An area light has no such matrix, and the false return is how a caller learns that the
    // output is not to be used.
    EXPECT_FALSE(ComputeDeferredLightMatrix(*area, out));
    for (LightSettings* s : {point, spot, directional, area})
        s->Release();
}

// ---- one light on the recording device -------------------------------------------------------------------

struct Draw
{
    // Holds "mesh" for a mesh draw or "event N" for a command buffer event. Event entries leave
    // the two vectors at their defaults, so the vectors mean something for mesh draws alone.
    std::string what;
    Vector4 shadowFade;
    Vector4 lightShadow;
};
std::vector<Draw>& Draws()
{
    static std::vector<Draw> draws;
    return draws;
}

// Sets up a camera, a render loop and a recording device so that a test can call DrawLight or
// RenderLights directly and then inspect Draws() and the device's calls. Derived fixtures call
// this SetUp first and then put their own hooks over the ones installed here.
class DeferredLightPassTest : public MaterialTest
{
protected:
    // Virtual so that a derived fixture can register more classes. SetUp calls it after
    // construction is complete, so the override is the one that runs.
    virtual void (*Registration())() { return &RegisterMaterialClasses; }
    void SetUp() override
    {
        SetUpMaterialsWith(Registration());
        SetThreadGraphicsDevice(&device);
        // The global shader state is rebuilt once the recording device is current, so the test
        // doesn't start with values left by the material setup.
        ShaderGlobalState::Destroy();
        ShaderGlobalState::Create();
        CreateRenderTexturePool();
        // The format table is shared by the whole process. It is copied before all formats are
        // declared supported, and TearDown writes the copy back for later tests.
        std::memcpy(m_Formats, GetGraphicsCaps().renderTextureFormatSupported, sizeof(m_Formats));
        for (bool& supported : GetGraphicsCaps().renderTextureFormatSupported)
            supported = true;
        m_SavedCamera = GetRenderLoopCameraHooks();
        m_SavedDeferred = GetDeferredCameraHooks();
        ForgetLightPassResources();
        s_LightShader = Build(StoredForm("LightShader", {StoredSub({GrabPass("A"), GrabPass("B")})}));
        // Shader kinds 0 and 2 get the two-pass test shader and other kinds get null. The lambda
        // captures nothing, which is why the shader is a static member.
        GetRenderLoopCameraHooks().builtinShader = [](int32_t kind) { return kind == 2 || kind == 0 ? s_LightShader : nullptr; };
        GetRenderLoopCameraHooks().runCommandBuffers = [](CameraView&, int32_t event)
        { Draws().push_back({"event " + std::to_string(event), {}, {}}); };
        // The vectors are sampled at the moment of the draw, because a light with two passes
        // overwrites them between its draws and the end state would show just the last pass.
        GetDeferredCameraHooks().drawMeshWithPass = [](const uint32_t*, SceneObject*, const Matrix4x4&, int32_t)
        { Draws().push_back({"mesh", Builtin(kDeviceVectorShadowFade), Builtin(kDeviceVectorLightShadow)}); };
        Draws().clear();
        loop = RenderLoop::Create(camera, queue, nullptr, context);
    }
    void TearDown() override
    {
        // The loop is released through the context it was created with, while the hooks, the pool
        // and the device it may use are still in place. The pool's textures are destroyed before
        // the pool itself.
        RenderLoop::ReleaseForCamera(context);
        ForgetLightPassResources();
        GetRenderLoopCameraHooks() = m_SavedCamera;
        GetDeferredCameraHooks() = m_SavedDeferred;
        if (RenderTexturePool* pool = GetRenderTexturePool())
            pool->DestroyAll();
        DeleteRenderTexturePool();
        std::memcpy(GetGraphicsCaps().renderTextureFormatSupported, m_Formats, sizeof(m_Formats));
        ShaderGlobalState::Destroy();
        MaterialTest::TearDown();
    }
    static Vector4 Builtin(int32_t index)
    {
        return GetGraphicsDevice()->GetBuiltinValues().vectors[index];
    }
    LightPassInputs Inputs()
    {
        LightPassInputs inputs;
        inputs.loop = loop;
        // Four different values make it possible to tell which component was copied, zeroed or
        // moved; the pass test below looks for the z value 0.3.
        inputs.fadeValues = Vector4(0.1f, 0.2f, 0.3f, 0.4f);
        inputs.passContext = GetShaderGlobalState();
        return inputs;
    }
    std::vector<std::string> CallNames(const std::vector<std::string>& keep)
    {
        std::vector<std::string> names;
        for (const RecordingGraphicsDevice::Call& call : device.Calls())
            for (const std::string& k : keep)
                if (call.name == k)
                    names.push_back(call.name);
        return names;
    }

    static inline Shader* s_LightShader = nullptr;
    FlagKeepingDevice device;
    CameraView camera;
    DrawNodeQueue queue;
    CameraRenderContext context;
    RenderLoop* loop = nullptr;
    RenderLoopCameraHooks m_SavedCamera;
    DeferredCameraHooks m_SavedDeferred;
    bool m_Formats[kRenderTextureFormatCount];
};

TEST_F(DeferredLightPassTest, AStencilModeTwoLightDrawsTwiceWithItsShadowVectorsZeroedInTurn)
{
    // Baked id 5 with mixed baking leads to stencil mode 2. That mode also rules out a volume
    // mark, so the two draws counted below are the two light passes.
    LightSettings* settings = MakeSettings(kLightPoint, 5, kLightBakeMixed);
    settings->shadows.shadowOpacity = 0.75f;
    ActiveLight light{};
    light.settings = settings;
    light.type = kLightPoint;
    light.cullingMask = 0xFFFFFFFFu;
    LightDrawState state;
    state.prePass = false;
    DrawLight(Inputs(), state, LightPassEntry{&light, nullptr, nullptr});
    ASSERT_EQ(Draws().size(), 2u);
    // The first pass zeroes z and w of the fade vector and puts the fade into the light shadow
    // vector; the second pass does it the other way round. The x value is 1 - 0.75 = 0.25, from
    // the shadow opacity.
    EXPECT_EQ(Draws()[0].shadowFade.z, 0.0f);
    EXPECT_EQ(Draws()[0].shadowFade.w, 0.0f);
    EXPECT_FLOAT_EQ(Draws()[0].lightShadow.x, 0.25f);
    EXPECT_FLOAT_EQ(Draws()[0].lightShadow.z, 0.3f);
    EXPECT_FLOAT_EQ(Draws()[1].shadowFade.z, 0.3f);
    EXPECT_EQ(Draws()[1].lightShadow.z, 0.0f);
    EXPECT_EQ(Draws()[1].lightShadow.w, 0.0f);
    // Both passes read the same raster and depth states: sent once.
    EXPECT_EQ(device.Count("SetRasterState"), 1u);
    EXPECT_EQ(device.Count("SetDepthState"), 1u);
    // The stencil state is sent again for the second pass because the planned offset changes from
    // 64 to 0.
    EXPECT_EQ(device.Count("SetStencilState"), 2u);
    settings->Release();
}

TEST_F(DeferredLightPassTest, SmallUnbakedLightsMarkTheirVolumeBeforeTheirPass)
{
    // No baked id gives stencil mode 0, and the zeroed ActiveLight has neither plane flagged;
    // together these two conditions ask for a volume mark.
    LightSettings* settings = MakeSettings(kLightSpot);
    ActiveLight light{};
    light.settings = settings;
    light.type = kLightSpot;
    light.cullingMask = 0xFFFFFFFFu;
    LightDrawState state;
    state.prePass = false;
    DrawLight(Inputs(), state, LightPassEntry{&light, nullptr, nullptr});
    ASSERT_EQ(Draws().size(), 2u) << "the mark, then the light";
    // The mark's stencil (write mask 0x10, reference 0xC0) comes before the light's.
    std::vector<std::string> stencils;
    // Eight characters are four bytes in hex. The first three are the enabled flag, the read mask
    // and the write mask, so the faces and operations that follow are left out of the comparison.
    for (const RecordingGraphicsDevice::Call& call : device.Calls())
        if (call.name == "CreateStencilState")
            stencils.push_back(call.arguments.substr(0, 8));
    ASSERT_EQ(stencils.size(), 2u);
    EXPECT_EQ(stencils[0], "01ff1000") << "enabled, read 0xFF, write 0x10";
    // The light's read mask is 0x80 | 0x10 = 0x90, the same result that LightPassStencil gives
    // above for mode 0 with a marked volume.
    EXPECT_EQ(stencils[1], "01901000") << "read 0x90, write 0x10";
    settings->Release();
}

TEST_F(DeferredLightPassTest, APrePassFrameWithoutLightsEndsWithACleared16x16Buffer)
{
    for (bool hdr : {false, true})
    {
        camera.highDynamicRange = hdr ? 1 : 0;
        device.ClearCalls();
        Draws().clear();
        // This call is recorded too, after the list was cleared, so it supplies the first "true;"
        // in the flag sequence expected below. The renderer's own calls are the "false;" and the
        // final "true;".
        device.SetDeviceFlagD(true);
        LightPassList lights;
        RenderTexture* buffer = RenderLights(Inputs(), lights, nullptr);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetWidth(), 16);
        EXPECT_EQ(buffer->GetHeight(), 16);
        EXPECT_EQ(context.textures[kCameraTextureLightBuffer], buffer);
        // Overwritten at each Clear, so it tells whether the last one had the expected arguments:
        // white for LDR, zero in all four components for HDR.
        bool cleared = false;
        for (const RecordingGraphicsDevice::Call& call : device.Calls())
            if (call.name == "Clear")
                cleared = call.arguments == test_support::ArgumentText(1u, hdr ? Color(0, 0, 0, 0) : Color(1, 1, 1, 1),
                                                                       1.0f, 0);
        EXPECT_TRUE(cleared) << (hdr ? "HDR" : "LDR");
        EXPECT_EQ(device.Count("BindDepthSurface"), 1u);
        // The override flag is switched off for the lights and put back.
        std::vector<std::string> flags;
        for (const RecordingGraphicsDevice::Call& call : device.Calls())
            if (call.name == "SetDeviceFlagD")
                flags.push_back(call.arguments);
        EXPECT_EQ(flags, (std::vector<std::string>{"true;", "false;", "true;"}));
        // Two entries in all, both events: with an empty light list no mesh is drawn, yet the
        // command buffers before and after the lights still run.
        ASSERT_EQ(Draws().size(), 2u);
        EXPECT_EQ(Draws()[0].what, "event 6");
        EXPECT_EQ(Draws()[1].what, "event 7");
        // The buffer goes back to the pool and its slot in the context is emptied, so the second
        // round doesn't begin with a texture that the pool may already hand out again.
        GetRenderTexturePool()->Release(buffer);
        context.textures[kCameraTextureLightBuffer] = nullptr;
    }
}

// ---- shadows of one light -----------------------------------------------------------------------------------

struct ShadowKnobs
{
    // The first four fields steer the stubs and the rest count their calls. Both textures come
    // from the pool, and the stubs hand out these same pointers each time.
    int32_t quality = 2;
    bool screenSpaceOption = false;
    RenderTexture* map = nullptr;
    RenderTexture* collected = nullptr;
    int32_t casterDraws = 0;
    int32_t stores = 0;
    int32_t collections = 0;
    int32_t cascades = 0;
};
ShadowKnobs& SK()
{
    static ShadowKnobs knobs;
    return knobs;
}

// Adds shadow hooks that return prepared textures and count how often they run, so a test can tell
// a cached result from a newly drawn one. DrawOne pushes one light through DrawLight, and the
// tests then read the counters, the keyword bits and the pool's in-use count.
class DeferredLightShadowTest : public DeferredLightPassTest
{
protected:
    void SetUp() override
    {
        DeferredLightPassTest::SetUp();
        // The knobs are static and outlive a test, so they have to be reset before the textures
        // are filled in.
        SK() = ShadowKnobs();
        // Width and height differ on purpose for the checks: the x offsets divide by 64 and the y
        // offsets by 32, so a swap of the two would be seen.
        SK().map = GetRenderTexturePool()->Acquire(64, 32, 2, 7, 0, 0, 0, 1);
        SK().collected = GetRenderTexturePool()->Acquire(16, 16, 0, 7, 0, 0, 0, 1);
        DeferredCameraHooks& hooks = GetDeferredCameraHooks();
        hooks.qualityShadows = [] { return SK().quality; };
        hooks.qualityShadowSetting = [] { return 0; };
        hooks.screenSpaceShadows = [] { return SK().screenSpaceOption; };
        hooks.readCachedShadow = [](void*, LightShadowResult& out)
        {
            out.shadowMap = SK().map;
            return true;
        };
        hooks.renderShadowCasters = [](void*, ShaderGlobalState&, LightShadowResult& out)
        {
            ++SK().casterDraws;
            out.shadowMap = SK().map;
            // The 7 is a marker that can be followed into the device's shadow matrix, where it
            // appears as element (0, 3).
            out.worldToShadow[0].SetTranslate(Vector3(7, 0, 0));
            return true;
        };
        // Just counts. A result that was stored keeps its texture in use in the pool, which is how
        // the store test tells it from one that was given back.
        hooks.storeCachedShadow = [](const void*, const ActiveLight&, const LightShadowResult&) { ++SK().stores; };
        hooks.setCascadeParameters = [](const LightShadowResult&, ShaderGlobalState&) { ++SK().cascades; };
        hooks.renderScreenSpaceShadows = [](CameraView&, const LightSettings&, RenderTexture*, int32_t, int32_t,
                                            ShaderGlobalState&) -> RenderTexture*
        {
            ++SK().collections;
            return SK().collected;
        };
    }
    // Exactly one of the two entry pointers is set: the third field for a cached result, the
    // second for shadows still to be drawn. The stubs don't read what they point to, so the
    // address of a local is enough.
    void DrawOne(int32_t type, bool cached, bool hasReceivers, int32_t shadowKind = 1)
    {
        LightSettings* settings = MakeSettings(type);
        settings->shadows.shadowKind = shadowKind;
        settings->worldPose.SetTranslate(Vector3(1, 2, 3));
        ActiveLight light{};
        light.settings = settings;
        light.type = type;
        light.cullingMask = 0xFFFFFFFFu;
        // Both planes flagged means a screen quad and no volume mark, so the light's shape needs
        // no mesh here.
        light.nearPlane = light.farPlane = 1;
        LightPassInputs inputs = Inputs();
        inputs.hasReceivers = hasReceivers;
        LightDrawState state;
        state.prePass = false;
        int marker = 0;
        DrawLight(inputs, state, LightPassEntry{&light, cached ? nullptr : &marker, cached ? &marker : nullptr});
        settings->Release();
    }
    // Reads the keyword bits after the draw. They persist in the global state from one DrawOne to
    // the next, so a later light must clear what an earlier one set.
    uint32_t Flags() { return uint32_t(GetShaderGlobalState()->value); }
};

TEST_F(DeferredLightShadowTest, CachedResultsAreReusedAndPointLightsSetThePointShadowVector)
{
    DrawOne(kLightPoint, true, true);
    EXPECT_EQ(SK().casterDraws, 0) << "the cached map is reused";
    EXPECT_EQ(SK().stores, 0);
    const Vector4 point = Builtin(kDeviceVectorPointShadow);
    // The light's position (1, 2, 3) fills the vector and w is one over the range of 4.
    EXPECT_EQ(point.x, 1.0f);
    EXPECT_EQ(point.z, 3.0f);
    EXPECT_FLOAT_EQ(point.w, 1.0f / 4.0f);
    // The texel offsets of the 64 x 32 map.
    const Vector4 first = Builtin(kDeviceVectorShadowOffset0);
    const Vector4 last = Builtin(kDeviceVectorShadowOffset0 + 3);
    EXPECT_FLOAT_EQ(first.x, float(-kShadowTexelOffset / 64.0));
    EXPECT_FLOAT_EQ(first.y, float(-kShadowTexelOffset / 32.0));
    EXPECT_FLOAT_EQ(last.x, float(kShadowTexelOffset / 64.0));
    EXPECT_FLOAT_EQ(last.y, float(kShadowTexelOffset / 32.0));
    EXPECT_NE(Flags() & kShadowKeywordPoint, 0u);
}

TEST_F(DeferredLightShadowTest, QualityOneTurnsSoftShadowsIntoHardOnes)
{
    // Quality 2 runs first and sets the soft bit, so the round with quality 1 also shows that the
    // bit is taken away again.
    for (int32_t quality : {2, 1})
    {
        SK().quality = quality;
        DrawOne(kLightSpot, true, true, kShadowKindSoft);
        EXPECT_EQ((Flags() & kShadowKeywordSoft) != 0, quality == 2) << "quality " << quality;
        EXPECT_NE(Flags() & kShadowKeywordOther, 0u);
    }
    // The cached map is still on offer and the earlier draws have set keyword bits, yet quality 0
    // has to leave none of them.
    SK().quality = 0;
    DrawOne(kLightSpot, true, true, kShadowKindSoft);
    EXPECT_EQ(Flags() & kShadowKeywordMask, 0u) << "no shadows at all";
}

TEST_F(DeferredLightShadowTest, NewResultsAreCachedByTheStoreRuleElseGoBackToThePool)
{
    struct Case
    {
        int32_t type;
        bool hasReceivers, screenSpaceOption;
        int32_t stores;
        bool returned;
    };
    // A point light's result is stored when there are receivers. A directional light needs the
    // screen-space option as well: with receivers but without the option, nothing is stored and a
    // texture goes back.
    const Case cases[] = {
        {kLightPoint, true, false, 1, false},
        {kLightPoint, false, false, 0, true},
        {kLightDirectional, true, false, 0, true},
        {kLightDirectional, true, true, 1, false},
    };
    for (const Case& c : cases)
    {
        SK().stores = 0;
        SK().screenSpaceOption = c.screenSpaceOption;
        // Taken before the draw. One less afterwards means that exactly one texture has been given
        // back; an unchanged count means that the result was kept.
        const uint32_t inUse = GetRenderTexturePool()->GetInUseCount();
        DrawOne(c.type, false, c.hasReceivers);
        EXPECT_EQ(SK().stores, c.stores) << "type " << c.type << " receivers " << c.hasReceivers;
        EXPECT_EQ(GetRenderTexturePool()->GetInUseCount() == inUse - 1, c.returned);
        // Keep the two textures in use for the next case.
        if (c.returned)
        {
            // Repeats the sizes and formats from SetUp: 16 x 16 for the collected texture, 64 x 32
            // for the map. Without this the stub would go on returning a texture that the pool
            // regards as free.
            RenderTexture* again = GetRenderTexturePool()->Acquire(c.type == kLightDirectional ? 16 : 64,
                                                                  c.type == kLightDirectional ? 16 : 32,
                                                                  c.type == kLightDirectional ? 0 : 2, 7, 0, 0, 0, 1);
            (c.type == kLightDirectional ? SK().collected : SK().map) = again;
        }
    }
    // The caster counter isn't reset between cases as the store counter is, so four uncached draws
    // add up to 4.
    EXPECT_EQ(SK().casterDraws, 4);
}

TEST_F(DeferredLightShadowTest, DirectionalLightsSetCascadesAndCollectWhenNotCached)
{
    // Cached: the collected texture stays with the cache.
    SK().screenSpaceOption = true;
    DrawOne(kLightDirectional, false, true);
    EXPECT_EQ(SK().cascades, 1);
    EXPECT_EQ(SK().collections, 1);
    // Read before the next draw, whose cached result comes from a stub that fills in no cascade
    // matrices.
    const Matrix4x4& shadow = device.GetBuiltinValues().matrices[kDeviceMatrixShadow];
    EXPECT_EQ(shadow.Get(0, 3), 7.0f) << "the first cascade matrix";
    // A cached directional light still sets its cascade parameters, so that counter rises while
    // the collection counter stays.
    DrawOne(kLightDirectional, true, true);
    EXPECT_EQ(SK().cascades, 2);
    EXPECT_EQ(SK().collections, 1) << "a mono camera reuses the cached collected texture";
    camera.rendersStereo = 1;
    const uint32_t inUse = GetRenderTexturePool()->GetInUseCount();
    DrawOne(kLightDirectional, true, true);
    EXPECT_EQ(SK().collections, 2) << "stereo cameras collect again";
    EXPECT_EQ(GetRenderTexturePool()->GetInUseCount(), inUse - 1) << "and give the collected texture back";
    camera.rendersStereo = 0;
}

TEST_F(DeferredLightShadowTest, StereoCamerasDrawCastersWithTheCullingEyesAndGetTheirOwnBack)
{
    static std::vector<float> seen;
    seen.clear();
    // Stands in for the camera's stereo matrices: the save hook copies it out and the set hook
    // overwrites it, so its content shows which matrices are active at any moment.
    static SavedStereoMatrices eyes;
    for (int eye = 0; eye < 2; ++eye)
    {
        // Views are moved along x and projections along y, by 1 for the first eye and 2 for the
        // second. The x element of a projection is therefore 0 until the culling matrix with its 5
        // replaces it.
        eyes.view[eye].SetTranslate(Vector3(float(eye + 1), 0, 0));
        eyes.projection[eye].SetTranslate(Vector3(0, float(eye + 1), 0));
    }
    ForwardShadowMapHooks saved = GetForwardShadowMapHooks();
    GetForwardShadowMapHooks().saveStereoMatrices = [](const CameraView&, SavedStereoMatrices& out) { out = eyes; };
    GetForwardShadowMapHooks().setStereoMatrices = [](CameraView&, const SavedStereoMatrices& in) { eyes = in; };
    // Replaces the counting stub to look at the eye matrices while the casters are drawn; by the
    // end of DrawLight they have already been put back.
    GetDeferredCameraHooks().renderShadowCasters = [](void*, ShaderGlobalState&, LightShadowResult& out)
    {
        seen.push_back(eyes.projection[1].Get(0, 3));
        out.shadowMap = SK().map;
        return true;
    };
    loop->cullParameters.eyeViewProjection[1].SetTranslate(Vector3(5, 0, 0));
    DrawOne(kLightSpot, false, true);
    camera.rendersStereo = 1;
    DrawOne(kLightSpot, false, true);
    camera.rendersStereo = 0;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], 0.0f) << "a mono camera's eyes stay";
    EXPECT_EQ(seen[1], 5.0f) << "the casters see the loop's culling matrices";
    EXPECT_EQ(eyes.projection[1].Get(1, 3), 2.0f) << "the eye's own matrices are back";
    EXPECT_EQ(eyes.view[0].Get(0, 3), 1.0f);
    // These hooks are not among those the fixture saves, so the test puts them back itself.
    GetForwardShadowMapHooks() = saved;
}

TEST_F(DeferredLightPassTest, AStereoEyeQuadDrawsInTheEyesOwnOrthographicSpace)
{
    Matrix4x4 eyeProjection;
    eyeProjection.SetTranslate(Vector3(0, 3, 0));
    // Gives eye 1 a projection that can be recognised afterwards. The recorded calls are then
    // cleared so that this one isn't counted in the order below.
    device.SetStereoMatrix(1, kStereoProjection, eyeProjection);
    device.ClearCalls();
    DrawScreenQuad(device, camera, nullptr, Rect(0.25f, 0, 0.5f, 1), 2.0f, 1);
    std::vector<std::string> order;
    for (const RecordingGraphicsDevice::Call& call : device.Calls())
        if (call.name == "SetStereoMatrix" || call.name == "ImmediateBegin" || call.name == "SelectStereoEye")
            order.push_back(call.name);
    // The eye is selected, two of its matrices are replaced, the quad is drawn, and then both
    // matrices and the eye selection are put back. Drawing before the replacement would place the
    // quad with the eye's own projection.
    EXPECT_EQ(order, (std::vector<std::string>{"SelectStereoEye", "SetStereoMatrix", "SetStereoMatrix", "ImmediateBegin",
                                               "SetStereoMatrix", "SetStereoMatrix", "SelectStereoEye"}));
    Matrix4x4 back;
    device.GetStereoMatrix(1, kStereoProjection, back);
    EXPECT_EQ(back.Get(1, 3), 3.0f) << "the eye's projection is put back";
    device.ClearCalls();
    // An eye argument of 2 selects the mono path, in contrast to the 1 used above.
    DrawScreenQuad(device, camera, nullptr, Rect(0, 0, 1, 1), 2.0f, 2);
    EXPECT_EQ(device.Count("SetStereoMatrix"), 0u) << "mono quads leave the eyes alone";
}

// ---- the built-in light meshes -------------------------------------------------------------------------------

struct MeshDraw
{
    // Kept to compare identity with the fixture's own mesh objects; the entry doesn't own it.
    SceneObject* mesh;
    Matrix4x4 matrix;
};
std::vector<MeshDraw>& MeshDraws()
{
    static std::vector<MeshDraw> draws;
    return draws;
}

// Meshes made in code under the chosen names of the built-in resource table.
class LightMeshTest : public DeferredLightPassTest
{
protected:
    // Static because Registration() returns a plain function pointer. The Mesh class has to be
    // registered before SetUp creates objects of that type.
    static void RegisterWithMesh()
    {
        RegisterMaterialClasses();
        RegisterClass<Mesh>({kMeshClassId, "Mesh"});
    }
    void (*Registration())() override { return &RegisterWithMesh; }
    void SetUp() override
    {
        DeferredLightPassTest::SetUp();
        CreateObjectStore();
        BuildBuiltinResources();
        // The order fixes the indices used by the test: 0 is the large sphere, 1 the small sphere
        // and 2 the cone.
        for (const char* name : {kLightMeshLargeSphereName, kLightMeshSmallSphereName, kLightMeshConeName,
                                 kReflectionBoxMeshName})
        {
            const InstanceId id = GetBuiltinResourceTable()->FindId(Mesh::GetClassTypeInfo(), name);
            ASSERT_NE(id, 0) << name;
            // Each mesh is created under the id that the table holds for its name, so a lookup by
            // that name leads to this object.
            m_Meshes.push_back(CreateObjectOfType(Mesh::GetClassTypeInfo(), id, MemoryCategory::Default, 0));
        }
        MeshDraws().clear();
        GetDeferredCameraHooks().drawMeshWithPass = [](const uint32_t*, SceneObject* mesh, const Matrix4x4& m, int32_t)
        { MeshDraws().push_back({mesh, m}); };
    }
    void TearDown() override
    {
        // The renderer's remembered resources are dropped before the meshes are destroyed, so no
        // pointer to a dead mesh is left behind. The table, the store and then the base fixture
        // follow, in the reverse order of SetUp.
        ForgetLightPassResources();
        for (SceneObject* mesh : m_Meshes)
            DestroySceneObject(mesh);
        DestroyBuiltinResourceTable();
        DestroyObjectStore();
        DeferredLightPassTest::TearDown();
    }
    std::vector<SceneObject*> m_Meshes;
};

TEST_F(LightMeshTest, PointLightsPickTheirSphereByScissorHeightAndSpotsScaleTheCone)
{
    ASSERT_TRUE(LoadLightMeshes());
    LightSettings* point = MakeSettings(kLightPoint);
    ActiveLight light{};
    light.settings = point;
    light.type = kLightPoint;
    Matrix4x4 pose;
    pose.SetIdentity();
    // The scissor width stays at 0.2, so the height alone makes the difference: 0.5 picks the
    // large sphere and 0.1 the small one.
    for (float height : {0.5f, 0.1f})
    {
        light.scissor[0] = Rect(0, 0, 0.2f, height);
        DrawLightShape(device, camera, light, Vector3(1, 2, 3), pose, false, nullptr);
    }
    ASSERT_EQ(MeshDraws().size(), 2u);
    EXPECT_EQ(MeshDraws()[0].mesh, m_Meshes[0]) << "a tall scissor: the large-screen sphere";
    EXPECT_EQ(MeshDraws()[1].mesh, m_Meshes[1]);
    EXPECT_EQ(MeshDraws()[0].matrix.Get(0, 0), 4.0f) << "scaled by the range";
    EXPECT_EQ(MeshDraws()[0].matrix.Get(1, 3), 2.0f) << "at the light";

    LightSettings* spot = MakeSettings(kLightSpot);
    light.settings = spot;
    light.type = kLightSpot;
    DrawLightShape(device, camera, light, Vector3(), pose, false, nullptr);
    ASSERT_EQ(MeshDraws().size(), 3u);
    EXPECT_EQ(MeshDraws()[2].mesh, m_Meshes[2]);
    // (r / c, r / c, r) with range 4 and cotangent 2.
    EXPECT_EQ(MeshDraws()[2].matrix.Get(0, 0), 2.0f);
    EXPECT_EQ(MeshDraws()[2].matrix.Get(1, 1), 2.0f);
    EXPECT_EQ(MeshDraws()[2].matrix.Get(2, 2), 4.0f);

    // A screen-quad light draws no mesh: a quad over its scissor rectangle.
    device.ClearCalls();
    DrawLightShape(device, camera, light, Vector3(), pose, true, nullptr);
    EXPECT_EQ(MeshDraws().size(), 3u);
    // Four vertices make up the one quad, and the mesh count stays at 3 from the draws before.
    EXPECT_EQ(device.Count("ImmediateVertex"), 4u);
    point->Release();
    spot->Release();
}

} // namespace
