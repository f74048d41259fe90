// A camera's render on the recording device: its guards and notifications,
// the render-path rules over the device's capabilities, the depth passes, the
// built-in camera constants and a render requested outside the frame loop.
#include "CameraRenderingFixture.h"
#include "app/FeatureSettingsManager.h"
#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "app/TimeManager.h"
#include "app/settings/ApplicationSettings.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCommandLists.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/CameraShadowMaps.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/shadows/ShadowSettings.h"
#include "gfx/device/DeviceTypes.h"
#include "app/quality/QualityLevels.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/DepthTextureNames.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraViewHooks.h"
#include "gfx/view/DrawNode.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/effects/ShaderSettings.h"
#include "scene/transform/Transform.h"
#include "support/FixedDisplay.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{

// The log of what ran, in order. The hooks below are lambdas without captures or plain functions,
// so they can only reach something with static storage. The list outlives a test, which is why
// SetUp clears it.
std::vector<std::string>& Marks()
{
    static std::vector<std::string> marks;
    return marks;
}

// A copy of the device capabilities that most tests here change. The capabilities are global, so
// whatever a test changes beyond these fields it has to save and restore itself, as the
// collected-shadows test does with its three.
struct RenderCaps
{
    bool multisampling, backBuffer, resolve, sceneDepth, depthTextures, path2, path3, hdr3, reversed;
    bool formats[kRenderTextureFormatCount];
    int32_t tier;

    static RenderCaps Take()
    {
        const GraphicsCaps& c = GetGraphicsCaps();
        // The initialisers follow the declaration order of the fields, so adding or moving a field
        // means changing this list too. The empty braces hold the place of the formats array,
        // which the copy below fills, so that the tier lands in its own field.
        RenderCaps s{c.supportsMultisampling, c.supportsMultisampledBackBufferUse, c.supportsTargetResolve,
                    c.nativeDepthSampling, c.nativeDepthRenderTexture, c.renderingPath2Allowed,
                    c.renderingPath3Allowed, c.supportsHDRWithPath3, c.usesReversedDepth, {}, c.graphicsTier};
        std::copy(std::begin(c.renderTextureFormatSupported), std::end(c.renderTextureFormatSupported), s.formats);
        return s;
    }
    void Put() const
    {
        // Writes back exactly the fields that Take reads; a field added to one of them needs
        // adding to the other, or a test's change would leak into the next test.
        GraphicsCaps& c = GetGraphicsCaps();
        c.supportsMultisampling = multisampling;
        c.supportsMultisampledBackBufferUse = backBuffer;
        c.supportsTargetResolve = resolve;
        c.nativeDepthSampling = sceneDepth;
        c.nativeDepthRenderTexture = depthTextures;
        c.renderingPath2Allowed = path2;
        c.renderingPath3Allowed = path3;
        c.supportsHDRWithPath3 = hdr3;
        c.usesReversedDepth = reversed;
        std::copy(std::begin(formats), std::end(formats), c.renderTextureFormatSupported);
        c.graphicsTier = tier;
    }
};

// Counts records, not occurrences: a message that holds the text twice still counts once. The
// tests compare with 1, so a warning given twice is caught as well as a missing one.
int CountLogs(const char* text)
{
    int n = 0;
    for (const auto& record : LogCapture::Records())
        if (std::string(record.message).find(text) != std::string::npos)
            ++n;
    return n;
}

// The about-to-render callback receives nothing but the camera, so the scope and the place for the
// nested result are passed through these statics. The test must set the camera and the scope
// before it registers the callback.
Camera* s_Camera = nullptr;
CameraRenderScope* s_Scope = nullptr;
// Starts as true, so a false seen afterwards can only have been written by the nested render; a
// callback that never ran would leave it true.
bool s_Inner = true;
int s_Requested = 0;
// Calls Render for the same camera and scope from inside the outer Render, which is still running
// its about-to-render list. Other cameras are passed over.
void Reenter(Camera* c)
{
    if (c == s_Camera)
        s_Inner = s_Camera->Render(*s_Scope, *GetShaderGlobalState(), nullptr, 0);
}
void Announced(Camera*)
{
    Marks().push_back("about to render");
}
// Counts calls instead of adding to the marks, so that the test on request can check the marks for
// being empty while this callback still runs.
void Requested(Camera*)
{
    ++s_Requested;
}

// Rejects infinities as well as NaN, the two results a division by a zero near or far distance can
// leave in a constant.
bool Finite(const Vector4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

} // namespace

// The common ground for the render tests: one camera on a recording device, with helpers to cull a
// scope, to mark camera events and to read back global textures. Tests change capabilities,
// managers and hooks freely, but managers that are locals of a test must be taken out of their
// slot before the test returns.
class CameraRenderTest : public CameraRenderingFixture
{
protected:
    void SetUp() override
    {
        // Taken before the base set-up and put back after the base tear-down, so the copy brackets
        // every change made in between, the fixture's own included.
        caps = RenderCaps::Take();
        Marks().clear();
        CameraRenderingFixture::SetUp();
        // These renders run without the application's settings (their defaults) and with soft depth.
        SetManager(kApplicationSettingsSlot, nullptr);
        // Every level is written, not just one, so the tests hold whichever level is the current
        // one. The same loop returns wherever a test changes a quality value.
        for (QualityLevel& level : quality->GetLevels())
            level.softDepthFlag = 1;
    }
    void TearDown() override
    {
        CameraRenderingFixture::TearDown();
        caps.Put();
    }

    // A scope as a cull leaves it, without any renderer.
    void Culled(CameraRenderScope& scope)
    {
        // The caller owns the scope and has to end it. Note that the ASSERT below leaves only this
        // helper when it fails; the calling test carries on.
        CameraRenderScope::Begin(scope);
        camera->CullWithDefaults(scope, 0);
        ASSERT_EQ(scope.culled, 1);
    }
    ShaderGlobalState& State() { return *GetShaderGlobalState(); }
    // The texture id a global texture property of the frame's state holds; -1 without the property.
    int32_t GlobalTexture(const char* name)
    {
        // A negative position means the sheet has no such property. Tests plant a number such as
        // 77 beforehand, so they can tell a texture that was left alone from one that a pass
        // replaced or a property that is gone.
        const int32_t position = State().sheet.FindPosition(kPropertyTexture, ShaderPropertyName(name).index);
        return position < 0 ? -1 : State().sheet.GetTextureEntry(position).slot.texture;
    }
    // A device event of its own in the camera's command lists of each event.
    void MarkEvents(std::initializer_list<int32_t> events)
    {
        for (int32_t event : events)
        {
            // The new list starts with a reference that belongs to this code. Attaching gives the
            // event its own hold on the list, so Release drops only the creator's reference and
            // the list lives on with the event.
            auto* list = new RenderCommandList();
            // The device event carries the number of the camera event that the list hangs on.
            // Finding event 2 among the recorded calls therefore proves that the lists of camera
            // event 2 ran, and shows where.
            list->AddDeviceEvent(event, 0);
            AttachCommandList(camera->GetEventCommandLists(), event, list);
            list->Release();
        }
    }
    // A shader with one forward pass and, when asked, a shadow-caster pass, both with programs.
    Shader* ShaderWithCasterPass(const char* name, bool caster)
    {
        // Both forms share the same forward pass and differ only in the shadow-caster pass, so a
        // different result can be put down to that pass alone.
        StoredShader stored = caster ? StoredForm(name, {StoredSub({PassWithPrograms("ForwardBase"), PassWithPrograms("ShadowCaster")})})
                                     : StoredForm(name, {StoredSub({PassWithPrograms("ForwardBase")})});
        return Build(stored);
    }

    RenderCaps caps{};
};

// ---- constants ---------------------------------------------------------------------------------------------

TEST_F(CameraRenderTest, DepthBufferParametersFollowNearAndFarAndStayFiniteAtNearZero)
{
    // With near 0.5 and far 100 the ratio far / near is 200. The normal form is x = 1 - 200 = -199
    // and y = 200; the reversed form is x = 200 - 1 = 199 and y = 1. In both, z and w are x and y
    // divided by far: -199 / 100 = -1.99, and 1 / 100 = 0.01.
    struct Case
    {
        float n, f;
        bool reversed;
        Vector4 expected;
    };
    const Case cases[] = {
        {0.5f, 100.0f, false, Vector4(-199.0f, 200.0f, -1.99f, 2.0f)},
        {0.5f, 100.0f, true, Vector4(199.0f, 1.0f, 1.99f, 0.01f)},
    };
    for (const Case& c : cases)
    {
        const Vector4 p = ComputeDepthBufferParameters(c.n, c.f, c.reversed);
        EXPECT_NEAR(p.x, c.expected.x, 1e-4f) << c.reversed;
        EXPECT_NEAR(p.y, c.expected.y, 1e-4f) << c.reversed;
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f) << c.reversed;
        EXPECT_NEAR(p.w, c.expected.w, 1e-5f) << c.reversed;
    }
    // A near distance of zero would make far / near infinite, or NaN when far is zero too. The far
    // values go down to 0 to cover both, for each depth direction.
    for (bool reversed : {false, true})
        for (float f : {100.0f, 0.001f, 0.0f})
            EXPECT_TRUE(Finite(ComputeDepthBufferParameters(0.0f, f, reversed))) << f << " " << reversed;
}

TEST_F(CameraRenderTest, ShaderConstantsReachTheDeviceFiniteForAnOrthographicCameraAtNearZero)
{
    // An orthographic camera may have its near plane at 0, and the validity check below confirms
    // that such a camera is accepted. The zero therefore does reach the constants, and the code
    // that computes them has to cope with it.
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5.0f);
    camera->SetNearClip(0.0f);
    camera->SetFarClip(100.0f);
    ASSERT_TRUE(camera->IsValidForRendering());
    CameraMatrices m;
    camera->GetMatrices(m);
    camera->SetShaderConstants(State(), m);
    const BuiltinShaderValues& values = device.GetBuiltinValues();
    for (int32_t i : {kCameraPositionVector, kProjectionParamsVector, kScreenParamsVector, kDepthParamsVector,
                      kOrthoParamsVector})
        EXPECT_TRUE(Finite(values.vectors[i])) << i;
    // The inverse projection is checked element by element, because one bad entry would spoil
    // every position rebuilt from it.
    for (int32_t k = 0; k < 16; ++k)
        EXPECT_TRUE(std::isfinite(values.matrices[kInverseProjectionMatrix][k])) << k;
    const Vector4 ortho = values.vectors[kOrthoParamsVector];
    // The orthographic size is half the height: y holds it as it is, and x holds it times the
    // aspect. w tells the two kinds of camera apart, 1 here and 0 for the perspective camera in
    // the next test.
    EXPECT_FLOAT_EQ(ortho.x, 5.0f * camera->GetAspect());
    EXPECT_FLOAT_EQ(ortho.y, 5.0f);
    EXPECT_FLOAT_EQ(ortho.w, 1.0f);
}

TEST_F(CameraRenderTest, ShaderConstantsOfAPerspectiveCamera)
{
    camera->SetNearClip(0.5f);
    camera->SetFarClip(100.0f);
    CameraMatrices m;
    camera->GetMatrices(m);
    // Stale time constants, which the camera's constants must refresh from the time manager.
    TimeManager time(MemoryCategory::Default, 0);
    SetManager(kTimeManagerSlot, &time);
    // The value -7 is planted in all four time vectors and the delta vector. No result checked
    // below can be -7, so a constant that was not refreshed shows up at once.
    for (int32_t i = 0; i < 4; ++i)
        device.GetBuiltinValues().vectors[kTimeVector + i] = Vector4(-7, -7, -7, -7);
    device.GetBuiltinValues().vectors[kDeltaTimeVector] = Vector4(-7, -7, -7, -7);
    camera->SetShaderConstants(State(), m);
    // The manager is a local object, so it leaves its slot as soon as the constants are set. Its
    // time can still be read directly afterwards.
    SetManager(kTimeManagerSlot, nullptr);
    const BuiltinShaderValues& values = device.GetBuiltinValues();
    const float t = time.GetTimeSinceSceneLoad();
    EXPECT_EQ(values.vectors[kTimeVector].y, t);
    EXPECT_EQ(values.vectors[kTimeVector + 1].w, std::sin(t));
    EXPECT_EQ(values.vectors[kTimeVector + 2].w, std::cos(t));
    // Only the sign is checked: the delta has to be above zero although no frame has passed on
    // this new time manager.
    EXPECT_GT(values.vectors[kDeltaTimeVector].x, 0.0f) << "the frame delta, clamped";
    const Vector4 projection = values.vectors[kProjectionParamsVector];
    // The sign tells shaders whether the device flips the projection, so the expected value is
    // asked of the device and not written as a constant.
    EXPECT_EQ(projection.x, device.IsInvertProjectionMatrix() ? -1.0f : 1.0f);
    EXPECT_NEAR(projection.y, 0.5f, 1e-3f);
    EXPECT_NEAR(projection.z, 100.0f, 1e-1f);
    EXPECT_NEAR(projection.w, 1.0f / projection.z, 1e-6f);
    const Rect v = camera->GetViewportPixels();
    // The last two components are 1 plus the size of one pixel: a viewport 800 wide gives 1 + 1 /
    // 800 = 1.00125.
    EXPECT_EQ(values.vectors[kScreenParamsVector], Vector4(v.width, v.height, 1 + 1 / v.width, 1 + 1 / v.height));
    EXPECT_EQ(values.vectors[kOrthoParamsVector].w, 0.0f);
    EXPECT_EQ(values.vectors[kCameraPositionVector], Vector4(m.position.x, m.position.y, m.position.z, 0.0f));

    // Camera view = Scale(1, 1, -1) x world-to-view on eye 2, with its affine inverse and the inverse projection.
    Matrix4x4 flip;
    // The expected matrix is built here independently of the camera's code: flipping z on the left
    // turns the third row of the world-to-view matrix around and leaves the others as they are.
    flip.SetScale(Vector3(1, 1, -1));
    const Matrix4x4 view = flip * m.worldToView;
    Matrix4x4 stored, toWorld, inverseProjection;
    device.GetStereoMatrix(kBothEyes, kStereoCameraView, stored);
    device.GetStereoMatrix(kBothEyes, kStereoCameraToWorld, toWorld);
    device.GetStereoMatrix(kBothEyes, kStereoInverseProjection, inverseProjection);
    for (int32_t k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(stored[k], view[k]) << k;
    // The inverses are not compared with inverses computed here. Multiplying each with its own
    // matrix must give the identity, which also holds when the camera uses a different method of
    // inversion; the tolerance takes up the rounding.
    const Matrix4x4 identity = view * toWorld;
    const Matrix4x4 projectionIdentity = m.projection * inverseProjection;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(identity.Get(r, c), r == c ? 1.0f : 0.0f, 1e-4f);
            EXPECT_NEAR(projectionIdentity.Get(r, c), r == c ? 1.0f : 0.0f, 1e-4f);
        }
}

// ---- render-path rules -------------------------------------------------------------------------------------

TEST_F(CameraRenderTest, RenderPathFallsBackToForwardWithoutSupportOrWithAnObliqueProjection)
{
    // Paths 0 and 1 are returned as they are even without any support. Paths 2 and 3 need their
    // capability, and where it is missing, or where the camera is orthographic or its projection
    // oblique, the answer is 1.
    struct Case
    {
        int32_t path;
        bool supported, orthographic, oblique;
        int32_t expected;
    };
    const Case cases[] = {
        {0, false, false, false, 0}, {1, false, false, false, 1}, {2, false, false, false, 1},
        {2, true, false, false, 2},  {3, true, false, false, 3},  {2, true, true, false, 1},
        {2, true, false, true, 1},   {3, false, false, false, 1},
    };
    for (const Case& c : cases)
    {
        GetGraphicsCaps().renderingPath2Allowed = c.supported;
        GetGraphicsCaps().renderingPath3Allowed = c.supported;
        camera->SetRenderPath(c.path);
        camera->SetOrthographic(c.orthographic);
        // Drops the projection matrix that an earlier case may have set; otherwise one oblique
        // case would make the cases after it oblique as well.
        camera->ResetProjectionMatrix();
        if (c.oblique)
        {
            Matrix4x4 p = camera->GetProjectionMatrix();
            // A value in the x column of the third row lets depth depend on x, which is what makes
            // the projection oblique. An ordinary perspective matrix has a zero there.
            p.Get(2, 0) = 0.25f;
            camera->SetProjectionMatrix(p);
        }
        EXPECT_EQ(camera->GetRenderPath(), c.expected) << c.path << c.supported << c.orthographic << c.oblique;
    }
}

TEST_F(CameraRenderTest, IntermediateTargetAntiAliasingAndBackBufferFollowTheCapabilities)
{
    ImageEffectChain& chain = *camera->GetRenderLoopState()->effects;
    // One row gives the capabilities, the quality level's samples and which effect lists have an
    // entry, then the expected answers. The last column is computed from the camera's own answer
    // about the intermediate target, so a wrong answer there can make both checks fail.
    struct Case
    {
        bool msaa, backBufferResolve, resolve;
        int32_t aa;
        bool opaqueEffect, finalEffect;
        bool needs;
        int32_t antiAliasing;
        uint32_t clearMode;
        bool straight;
    };
    const Case cases[] = {
        // No multi-sampling: only the opaque list needs a target.
        {false, false, false, 4, false, false, false, 1, 1, false},
        {false, false, false, 4, true, false, true, 1, 1, false},
        {false, false, false, 4, false, true, false, 1, 3, true},
        // Multi-sampled textures, no resolve for effects: never, and 1 sample.
        {true, false, false, 4, true, true, false, 1, 1, true},
        // With a resolve: either list; the quality level's samples.
        {true, false, true, 4, false, true, true, 4, 1, false},
        {true, false, true, 4, false, false, false, 4, 1, true},
        // The device resolves the back buffer itself: the first rule again, 1 sample.
        {true, true, true, 4, false, true, false, 1, 2, false},
        {true, true, true, 4, false, true, false, 1, 4, true},
    };
    for (const Case& c : cases)
    {
        GetGraphicsCaps().supportsMultisampling = c.msaa;
        GetGraphicsCaps().supportsMultisampledBackBufferUse = c.backBufferResolve;
        GetGraphicsCaps().supportsTargetResolve = c.resolve;
        quality->GetLevels()[size_t(0)].backBufferSamples = c.aa;
        for (QualityLevel& level : quality->GetLevels())
            level.backBufferSamples = c.aa;
        // Both lists are emptied first, so each case has only the entries it asks for. An entry
        // with no content is enough, as these rules look at whether a list has entries.
        chain.opaqueEffects.ResizeUninitialized(0);
        chain.finalEffects.ResizeUninitialized(0);
        ImageEffectEntry entry{};
        if (c.opaqueEffect)
            chain.opaqueEffects.PushBack(entry);
        if (c.finalEffect)
            chain.finalEffects.PushBack(entry);
        // The clear mode matters only for the last column. The final two cases differ in nothing
        // else: mode 2 does not render straight to the back buffer and mode 4 does. With textures
        // multi-sampled and no intermediate target needed, even mode 1 renders straight.
        camera->SetClearMode(c.clearMode);
        const int line = int(&c - cases);
        EXPECT_EQ(camera->NeedsIntermediateTarget(), c.needs) << line;
        EXPECT_EQ(camera->GetAntiAliasing(), c.antiAliasing) << line;
        EXPECT_EQ(camera->RendersStraightToBackBuffer(camera->NeedsIntermediateTarget()), c.straight) << line;
    }
    chain.opaqueEffects.ResizeUninitialized(0);
    chain.finalEffects.ResizeUninitialized(0);
    // Deferred paths always need a target and never multi-sample.
    GetGraphicsCaps().renderingPath2Allowed = true;
    // The effect lists are empty and the levels still ask for 4 samples from the last case, so
    // both answers below come from the path alone.
    camera->SetRenderPath(2);
    EXPECT_TRUE(camera->NeedsIntermediateTarget());
    EXPECT_EQ(camera->GetAntiAliasing(), 1);
}

TEST_F(CameraRenderTest, HighDynamicRangeRulesAndTheWarningsInOrder)
{
    // The rules in the order of the rows: the camera must allow it, the format must be supported,
    // and on path 1 the quality must not ask for 2 samples. Path 2 takes no notice of the samples.
    // Path 3 needs a capability of its own, which path 1 does without.
    struct Case
    {
        bool allowed, format;
        int32_t aa, path;
        bool hdr3, expected;
    };
    // Both paths are allowed for the whole test. Otherwise a camera set to path 2 or 3 would fall
    // back to path 1 and the rows for them would test the wrong rule.
    GetGraphicsCaps().renderingPath2Allowed = true;
    GetGraphicsCaps().renderingPath3Allowed = true;
    const Case cases[] = {
        {false, true, 0, 1, true, false}, {true, false, 0, 1, true, false}, {true, true, 0, 1, false, true},
        {true, true, 2, 1, false, false}, {true, true, 2, 2, false, true},  {true, true, 0, 3, false, false},
        {true, true, 0, 3, true, true},
    };
    for (const Case& c : cases)
    {
        camera->allowHighDynamicRange = c.allowed;
        GetGraphicsCaps().renderTextureFormatSupported[2] = c.format;
        for (QualityLevel& level : quality->GetLevels())
            level.backBufferSamples = c.aa;
        camera->SetRenderPath(c.path);
        GetGraphicsCaps().supportsHDRWithPath3 = c.hdr3;
        EXPECT_EQ(camera->UsesHighDynamicRange(), c.expected) << int(&c - cases);
    }

    // First nothing stands in the way and the array stays empty. Then two obstacles are raised at
    // once, samples and a missing format, and two warnings must come.
    StringArray warnings;
    for (QualityLevel& level : quality->GetLevels())
        level.backBufferSamples = 0;
    GetGraphicsCaps().renderTextureFormatSupported[2] = true;
    camera->SetRenderPath(1);
    camera->GetRenderWarnings(warnings);
    EXPECT_TRUE(warnings.empty());
    for (QualityLevel& level : quality->GetLevels())
        level.backBufferSamples = 2;
    GetGraphicsCaps().renderTextureFormatSupported[2] = false;
    camera->GetRenderWarnings(warnings);
    ASSERT_EQ(warnings.size(), 2u);
    // A new array, so that the two warnings from the forward path are not counted with the ones
    // expected here.
    StringArray deferred;
    camera->SetRenderPath(3);
    GetGraphicsCaps().supportsHDRWithPath3 = false;
    camera->GetRenderWarnings(deferred);
    ASSERT_EQ(deferred.size(), 2u);
    // On path 3 the samples no longer matter, so what was the second warning on the forward path
    // moves to the front. The one that follows it is about the path and must not be the first
    // forward warning again.
    EXPECT_EQ(deferred[0], warnings[1]);
    EXPECT_NE(deferred[1], warnings[0]);
}

// ---- set-up ------------------------------------------------------------------------------------------------

TEST_F(CameraRenderTest, SetupRenderSetsTheHdrKeywordTheViewportAndAnswersTheImpostorVectors)
{
    // The hook stands in for the impostor code and returns a number that nothing else here would
    // produce. Seeing 0.75 come back from SetupRender shows that the hook's answer is handed
    // through unchanged.
    GetCameraRenderHooks().setImpostorCameraVectors = [](KeywordSet&, BuiltinShaderValues&, bool, const Matrix4x4&,
                                                         const Vector3&) { return 0.75f; };
    camera->SetViewportFraction(Rect(0.5f, 0.0f, 0.5f, 0.5f));
    camera->allowHighDynamicRange = true;
    CameraMatrices m;
    camera->GetMatrices(m);
    // The viewport covers the right half of the width and half of the height, so a set-up that
    // ignored the fraction would give a different x and width below.
    device.ClearCalls();
    EXPECT_EQ(camera->SetupRender(State(), m, kRenderSetupTargets), 0.75f);
    EXPECT_TRUE(State().keywords.words[0] & kKeywordHighDynamicRange);
    RectInt viewport;
    device.GetViewport(viewport);
    RectInt expected;
    RoundRectToPixels(camera->GetViewportPixels(), expected);
    EXPECT_EQ(viewport.x, expected.x);
    EXPECT_EQ(viewport.width, expected.width);
    // A tolerance of zero: the projection has to reach the device unchanged, not recomputed.
    EXPECT_TRUE(SameMatrix(device.GetProjectionMatrix(), m.projection, 0.0f));

    // Into a texture the render viewport is used; the keyword follows the rule off.
    RenderTexture* target = MakeTexture(256, 128);
    // The target is a different size from the screen, so a viewport still worked out from the
    // screen would not match. Turning the camera's permission off in the same step shows that the
    // keyword set by the first call is cleared and not merely left unset.
    camera->SetTargetTexture(target);
    camera->allowHighDynamicRange = false;
    camera->SetupRender(State(), m, kRenderSetupTargets);
    EXPECT_FALSE(State().keywords.words[0] & kKeywordHighDynamicRange);
    EXPECT_EQ(camera->GetCurrentTarget(), target);
    device.GetViewport(viewport);
    RoundRectToPixels(camera->GetRenderViewportPixels(), expected);
    EXPECT_EQ(viewport.x, expected.x);
    EXPECT_EQ(viewport.width, expected.width);
    camera->SetTargetTexture(nullptr);
}

// The camera class's start-up installs the pool's current-camera query:
// camera-sized requests take the rendering camera's viewport in pixels of its
// target (a negative size divides it), and fail while no camera renders.
TEST_F(CameraRenderTest, CameraSizedPoolRequestsTakeTheRenderingCamerasViewport)
{
    RenderTexturePool& pool = *GetRenderTexturePool();
    // Width and height are the only things that vary. The other arguments stay the same for every
    // request, so a difference in the result comes from the size alone.
    const auto request = [&](int32_t width, int32_t height)
    { return pool.Acquire(width, height, 0, 0, kPoolDeferredCreation, 0, 0, 1); };
    GetCameraManager().SetCurrentCamera(nullptr);
    EXPECT_EQ(request(-1, -1), nullptr) << "no camera is rendering";

    // A viewport off the corner of the 800 x 600 screen.
    camera->SetViewportFraction(Rect(0.5f, 0.25f, 0.25f, 0.5f));
    GetCameraManager().SetCurrentCamera(camera);
    // The viewport is 0.25 x 800 = 200 wide and 0.5 x 600 = 300 high. Size -1 takes it whole, and
    // -2 by -4 gives 200 / 2 = 100 and 300 / 4 = 75. In the middle case the width is 0, and then
    // the height of 64 is ignored too and both come from the camera.
    struct Case
    {
        int32_t width, height;
        int32_t expectedWidth, expectedHeight;
    };
    for (const Case& c : {Case{-1, -1, 200, 300}, Case{0, 64, 200, 300}, Case{-2, -4, 100, 75}})
    {
        RenderTexture* texture = request(c.width, c.height);
        ASSERT_NE(texture, nullptr) << c.width << " x " << c.height;
        EXPECT_EQ(texture->GetWidth(), c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(texture->GetHeight(), c.expectedHeight) << c.width << " x " << c.height;
        // Each texture goes back before the next request, so no case leaves one counted as taken.
        pool.Release(texture);
    }
    GetCameraManager().SetCurrentCamera(nullptr);
}

TEST_F(CameraRenderTest, KeptContentsOfTheTargetAreCopiedIntoTheIntermediateTarget)
{
    // The copy is drawn with the blit material, so a shader for it has to be installed before the
    // set-up runs.
    InstallBlitShader(MaterialWithPasses(1, kBlitShaderName));
    RenderTexture* target = MakeTexture(128, 64);
    camera->SetTargetTexture(target);
    camera->SetClearMode(3);
    // One entry in the opaque list makes the camera need an intermediate target. Without it the
    // camera would draw into its texture directly and there would be nothing to copy.
    ImageEffectEntry entry{};
    camera->GetRenderLoopState()->effects->opaqueEffects.PushBack(entry);
    CameraMatrices m;
    camera->GetMatrices(m);
    // The draw may be recorded under either name, depending on how the blit issues it, so the two
    // counts are added and only the sum is compared.
    const size_t before = device.Count("DrawImmediate") + device.Count("ImmediateEnd");
    device.bound.clear();
    // The intermediate target is sized from the current camera, so the camera has to be made
    // current before the set-up.
    GetCameraManager().SetCurrentCamera(camera);
    camera->SetupRender(State(), m, kRenderPrepareEffectTargets);
    RenderTexture* intermediate = camera->GetCurrentTarget();
    ASSERT_NE(intermediate, nullptr);
    EXPECT_NE(intermediate, target);
    // The expected size comes from the camera's rounded viewport, which here covers the entire 128
    // x 64 target.
    const RectInt pixels = camera->GetViewportPixelsRounded();
    EXPECT_EQ(intermediate->GetWidth(), pixels.width) << "the camera's size";
    EXPECT_EQ(intermediate->GetHeight(), pixels.height);
    // The blit bound the intermediate target and drew into it.
    ASSERT_FALSE(device.bound.empty());
    EXPECT_EQ(device.bound.back().colors[0], intermediate->GetColorSurface());
    EXPECT_GT(device.Count("DrawImmediate") + device.Count("ImmediateEnd"), before);

    // Flag bit 7 leaves it alone.
    device.bound.clear();
    camera->SetupRender(State(), m, kRenderPrepareEffectTargets | kRenderNoTargetCopy);
    EXPECT_TRUE(device.bound.empty());

    // A camera over part of its target keeps just that part: the target's
    // pixels under its viewport are copied into its camera-sized intermediate.
    camera->GetRenderLoopState()->effects->ReleaseTargets();
    // The fraction turns into pixels of the 128 x 64 target: x = 0.5 x 128 = 64, y = 0.25 x 64 =
    // 16, width = 0.25 x 128 = 32 and height = 0.5 x 64 = 32. These four numbers come back as the
    // size of the texture and as the rectangle of the grab. The targets are released just before,
    // so that the new size is not served by the old one.
    camera->SetViewportFraction(Rect(0.5f, 0.25f, 0.25f, 0.5f));
    device.ClearCalls();
    device.bound.clear();
    camera->SetupRender(State(), m, kRenderPrepareEffectTargets);
    RenderTexture* part = camera->GetCurrentTarget();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetWidth(), 32);
    EXPECT_EQ(part->GetHeight(), 32);
    // The last two bindings are the ones that matter: first the camera's target, to read from it,
    // then the intermediate one, to draw into it. The check on the count keeps the index size() -
    // 2 from wrapping around.
    ASSERT_GE(device.bound.size(), 2u);
    EXPECT_EQ(device.bound[device.bound.size() - 2].colors[0], target->GetColorSurface()) << "read from the target";
    EXPECT_EQ(device.bound.back().colors[0], part->GetColorSurface());
    const std::vector<std::string> grabs = device.ArgumentsOf("GrabIntoSurface");
    ASSERT_EQ(grabs.size(), 1u);
    EXPECT_NE(grabs[0].find("64;16;32;32;"), std::string::npos) << grabs[0];
    // The entry and the targets were put into the camera's own chain by hand, so they are taken
    // out again before the target texture is let go.
    camera->SetViewportFraction(Rect(0.0f, 0.0f, 1.0f, 1.0f));
    camera->GetRenderLoopState()->effects->opaqueEffects.ResizeUninitialized(0);
    camera->GetRenderLoopState()->effects->ReleaseTargets();
    camera->SetTargetTexture(nullptr);
}

// ---- the render --------------------------------------------------------------------------------------------

TEST_F(CameraRenderTest, RenderGuardsInvalidUnculledReentrantAndSelfInvalidatedCameras)
{
    // Begun but never culled: Render has to refuse it, since the scope holds no result of a cull
    // to draw.
    CameraRenderScope unculled;
    CameraRenderScope::Begin(unculled);
    EXPECT_FALSE(camera->Render(unculled, State(), nullptr, 0));
    CameraRenderScope::End(unculled);

    CameraRenderScope scope;
    Culled(scope);
    // Re-entry from the about-to-render list gives a warning and false.
    s_Camera = camera;
    s_Scope = &scope;
    s_Inner = true;
    CallbackList& list = GetEventCallbackLists().lists[kCameraAboutToRenderList];
    list.Register(&Reenter, nullptr);
    {
        LogCapture log;
        (void)log;
        // Only the nested call is turned away. The outer render goes on to its end and still
        // reports success, and the single warning belongs to the nested call.
        EXPECT_TRUE(camera->Render(scope, State(), nullptr, 0));
        EXPECT_FALSE(s_Inner);
        EXPECT_EQ(CountLogs("again while the camera was rendering"), 1);
    }
    // The callback list is global and the scope is a local, so the callback is taken off before
    // the scope ends.
    list.Unregister(&Reenter);
    CameraRenderScope::End(scope);

    // A pre-render notification that breaks the camera: warning, false, nothing drawn.
    CameraRenderScope second;
    Culled(second);
    // Setting far equal to near leaves the camera without any depth range. The hook is set after
    // the cull, so the scope was culled with a valid camera and the camera goes bad only in the
    // middle of Render.
    GetCameraRenderHooks().preRenderScript = [](Camera& c) { c.SetFarClip(c.GetNearClip()); };
    device.ClearCalls();
    {
        LogCapture log;
        (void)log;
        EXPECT_FALSE(camera->Render(second, State(), nullptr, 0));
        EXPECT_EQ(CountLogs("pre-render"), 1);
    }
    EXPECT_EQ(device.Count("SetViewport"), 0u);
    EXPECT_EQ(device.Count("Clear"), 0u);
    // The early way out also has to clear the rendering mark. If it stayed set, every later render
    // of this camera would be refused as a re-entry.
    EXPECT_FALSE(camera->IsRendering());
    CameraRenderScope::End(second);

    camera->SetFarClip(0.1f);
    CameraRenderScope invalid;
    CameraRenderScope::Begin(invalid);
    // The mark is set by hand, so the missing cull cannot be the reason for the refusal and only
    // the camera's own planes are left.
    invalid.culled = 1;
    EXPECT_FALSE(camera->Render(invalid, State(), nullptr, 0));
    CameraRenderScope::End(invalid);
}

TEST_F(CameraRenderTest, NotificationsCallbacksAndTheirSkipFlag)
{
    // Every hook and callback writes a name of its own, so one comparison of the list checks both
    // that each ran once and in which order.
    GetCameraRenderHooks().preRenderScript = [](Camera&) { Marks().push_back("pre"); };
    GetCameraRenderHooks().postRenderScript = [](Camera&) { Marks().push_back("post script"); };
    GetCameraRenderHooks().screenOverlay = [](Camera&, const Rect&, uint32_t) { Marks().push_back("screen"); };
    GetCameraRenderHooks().spriteOverlay = [](Camera&, CameraRenderScope&, ShaderGlobalState&, const Matrix4x4&)
    { Marks().push_back("overlay"); };
    // The callback takes a plain void pointer, hence the cast that removes const; the text is only
    // read. Two callbacks with different data show that they run in the order they were added and
    // that each gets its own data.
    camera->AddPostRenderCallback([](Camera&, void* data) { Marks().push_back(static_cast<const char*>(data)); },
                                  const_cast<char*>("post 1"));
    camera->AddPostRenderCallback([](Camera&, void* data) { Marks().push_back(static_cast<const char*>(data)); },
                                  const_cast<char*>("post 2"));
    CallbackList& list = GetEventCallbackLists().lists[kCameraAboutToRenderList];
    list.Register(&Announced, nullptr);
    {
        CameraRenderScope scope;
        Culled(scope);
        ASSERT_TRUE(camera->Render(scope, State(), nullptr, 0));
        CameraRenderScope::End(scope);
    }
    // The post-render callbacks come before the post-render script, and both overlays come after
    // all of them, with the sprite overlay ahead of the screen overlay.
    const std::vector<std::string> expected = {"about to render", "pre",     "post 1", "post 2",
                                               "post script",     "overlay", "screen"};
    EXPECT_EQ(Marks(), expected);

    // Flag bit 6: no notification, no screen overlay; list 33 still fires.
    Marks().clear();
    {
        CameraRenderScope scope;
        Culled(scope);
        ASSERT_TRUE(camera->Render(scope, State(), nullptr, kRenderNoNotifications));
        CameraRenderScope::End(scope);
    }
    // The flag also silences the two callbacks added to the camera, not just the script hooks. The
    // sprite overlay does not depend on it.
    EXPECT_EQ(Marks(), (std::vector<std::string>{"about to render", "overlay"}));
    // The list outlives this test, so leaving the callback registered would add marks to other
    // tests' renders.
    list.Unregister(&Announced);
}

TEST_F(CameraRenderTest, ReleaseFrameResourcesReturnsDepthTexturesAndTemporariesToThePool)
{
    RenderTexturePool& pool = *GetRenderTexturePool();
    // The depth texture is requested at the camera's size, and the pool can answer such a request
    // only while there is a current camera.
    GetCameraManager().SetCurrentCamera(camera);
    GetGraphicsCaps().nativeDepthRenderTexture = true;
    camera->SetDepthTextureMode(kDepthTextureModeDepth);
    CameraRenderScope scope;
    Culled(scope);
    PreparedRenderData* prepared = CameraRenderScope::GetPreparedRenderData(scope);
    camera->RenderDepthTextures(scope, *prepared, 0);
    ASSERT_NE(camera->GetDepthTexture(), nullptr);
    // Taken from the pool and put on the camera's list by hand, in the way a command list would
    // leave one behind. Together with the depth texture that makes the two textures in use checked
    // below.
    RenderTexture* temporary = pool.Acquire(64, 64, 0, 0, 0, 0, 0, 1);
    camera->GetTemporaryTextures()->PushBack(CameraTemporaryTexture{1, temporary});
    EXPECT_EQ(pool.GetInUseCount(), 2u);
    EXPECT_TRUE(camera->ReleaseFrameResources(&scope));
    EXPECT_EQ(camera->GetDepthTexture(), nullptr);
    EXPECT_EQ(pool.GetInUseCount(), 0u);
    EXPECT_EQ(camera->GetTemporaryTextures()->size(), 0u);

    // A stereo camera keeps its temporaries for the other eye.
    FakeVrModule headset;
    // With the headset present the camera counts as stereo, which the next line confirms before
    // the test relies on it.
    SetVrModule(&headset);
    ASSERT_TRUE(camera->RendersStereo());
    temporary = pool.Acquire(64, 64, 0, 0, 0, 0, 0, 1);
    camera->GetTemporaryTextures()->PushBack(CameraTemporaryTexture{1, temporary});
    EXPECT_TRUE(camera->ReleaseFrameResources(&scope));
    // The headset is removed after the first release. The second release then sees an ordinary
    // camera and gives the same temporary back, so the in-use count goes from 1 to 0.
    SetVrModule(nullptr);
    EXPECT_EQ(camera->GetTemporaryTextures()->size(), 1u);
    EXPECT_EQ(pool.GetInUseCount(), 1u);
    EXPECT_TRUE(camera->ReleaseFrameResources(&scope));
    EXPECT_EQ(pool.GetInUseCount(), 0u);
    CameraRenderScope::End(scope);
}

namespace
{

// Stands in for the lighting module: the test sets whether it runs, and the list keeps which
// camera it was updated for on each call.
class CountingLighting : public LightingModuleInterface
{
public:
    bool IsRunning() const override { return running; }
    void UpdateForCamera(Camera* camera) override { updated.push_back(camera); }
    bool running = false;
    std::vector<Camera*> updated;
};

// The first number of every device event in the calls.
std::vector<int32_t> DeviceEvents(CameraStateDevice& device, std::vector<size_t>* at = nullptr,
                                  std::initializer_list<int32_t> wanted = {0, 1, 20, 98, 99})
{
    // Events outside the wanted list are skipped, so events issued by other steps do not disturb
    // the comparison. When the caller passes a second list, it receives the index of each event
    // among the calls, which lets tests compare the place of an event with that of a clear or a
    // binding.
    std::vector<int32_t> events;
    const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
    for (size_t i = 0; i < calls.size(); ++i)
    {
        if (calls[i].name != "IssueDeviceEvent")
            continue;
        for (int32_t event : wanted)
            if (calls[i].arguments == test_support::ArgumentText(event, int32_t(0)))
            {
                events.push_back(event);
                if (at)
                    at->push_back(i);
            }
    }
    return events;
}

} // namespace

TEST_F(CameraRenderTest, DepthEventsBracketTheDepthPassAndEventTwentyComesAfterEverything)
{
    GetCameraManager().SetCurrentCamera(camera);
    GetGraphicsCaps().nativeDepthRenderTexture = true;
    camera->SetDepthTextureMode(kDepthTextureModeDepth);
    // The lists are attached to three camera events and carry the same numbers as device events,
    // so the recorded sequence can be read directly as the order of the camera events.
    for (int32_t event : {0, 1, 20})
    {
        auto* list = new RenderCommandList();
        list->AddDeviceEvent(event, 0);
        AttachCommandList(camera->GetEventCommandLists(), event, list);
        list->Release();
    }
    // The overlays mark their place with events of their own.
    GetCameraRenderHooks().spriteOverlay = [](Camera&, CameraRenderScope&, ShaderGlobalState&, const Matrix4x4&)
    { GetGraphicsDevice()->IssueDeviceEvent(98, 0); };
    GetCameraRenderHooks().screenOverlay = [](Camera&, const Rect&, uint32_t)
    { GetGraphicsDevice()->IssueDeviceEvent(99, 0); };
    CountingLighting lighting;
    SetLightingModule(&lighting);
    // The same camera is rendered once without and once with the lighting running. The order of
    // events must be the same in both, while the list of updates gets its one entry from the
    // second render.
    for (bool running : {false, true})
    {
        lighting.running = running;
        device.ClearCalls();
        CameraRenderScope scope;
        Culled(scope);
        ASSERT_TRUE(camera->Render(scope, State(), nullptr, 0));
        CameraRenderScope::End(scope);
        std::vector<size_t> at;
        EXPECT_EQ(DeviceEvents(device, &at), (std::vector<int32_t>{0, 1, 98, 99, 20}));
        // The depth pass's own clear comes before event 0.
        const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
        // The size of the list stands for no clear found. The loop stops as soon as the value
        // changes, and if no clear exists the comparison with the first event fails, as it should.
        size_t firstClear = calls.size();
        for (size_t i = 0; i < calls.size() && firstClear == calls.size(); ++i)
            if (calls[i].name == "Clear")
                firstClear = i;
        ASSERT_EQ(at.size(), 5u);
        EXPECT_LT(firstClear, at[0]);
    }
    // The module is a local object and must be out of its slot before the test returns.
    SetLightingModule(nullptr);
    // The precomputed-lighting update runs once per render, only while the module runs.
    EXPECT_EQ(lighting.updated, (std::vector<Camera*>{camera}));
}

TEST_F(CameraRenderTest, EveryPassEndsWithTheDevicesFinishCallOnceTheOverlayStepsAreFilled)
{
    // Fills the real overlay steps, among them the one that ends a pass on the device. The other
    // tests here that set hooks by hand leave that step out or replace it.
    InstallCameraOverlayHooks();
    GetCameraManager().SetCurrentCamera(camera);
    GetGraphicsCaps().nativeDepthRenderTexture = true;
    camera->SetDepthTextureMode(kDepthTextureModeDepth);
    for (int32_t event : {0, 1, 20})
    {
        auto* list = new RenderCommandList();
        list->AddDeviceEvent(event, 0);
        AttachCommandList(camera->GetEventCommandLists(), event, list);
        list->Release();
    }
    device.ClearCalls();
    CameraRenderScope scope;
    Culled(scope);
    ASSERT_TRUE(camera->Render(scope, State(), nullptr, 0));
    CameraRenderScope::End(scope);
    // The depth pass ends before its closing event, the scene passes before the overlays.
    std::vector<std::string> marks;
    // All events get the same word here, since this list is only about where the finish calls fall
    // between them. Which events they were is checked separately after it.
    for (const RecordingGraphicsDevice::Call& call : device.Calls())
        if (call.name == "FinishRendering" || call.name == "IssueDeviceEvent")
            marks.push_back(call.name == "FinishRendering" ? "finish" : "event");
    EXPECT_EQ(marks, (std::vector<std::string>{"event", "finish", "event", "finish", "event"}));
    EXPECT_EQ(DeviceEvents(device), (std::vector<int32_t>{0, 1, 20}));
}

TEST_F(CameraRenderTest, TheShaderQueuesAreDrainedAtTheEndOfEachCamera)
{
    InstallCameraOverlayHooks();
    // Empties the queues first, so entries left by creating shaders or by other tests cannot be
    // mistaken for ones queued by this render.
    ProcessShaderQueues();
    // What the camera's own passes queue (here: its post-render callback) is
    // settled before the next camera draws.
    camera->AddPostRenderCallback(
        [](Camera&, void*)
        {
            // The callback runs in the middle of Render, so these entries can only be gone
            // afterwards if Render itself drained the queues at its end. A null shader still makes
            // an entry without needing a real one.
            QueueShaderForRefresh(nullptr);
            QueueShaderForReset(nullptr);
        },
        nullptr);
    CameraRenderScope scope;
    Culled(scope);
    ASSERT_TRUE(camera->Render(scope, State(), nullptr, 0));
    CameraRenderScope::End(scope);
    DynamicArray<InstanceId> reset{MemoryCategory::Temporary};
    DynamicArray<InstanceId> refresh{MemoryCategory::Temporary};
    // Reads the queues by copying them, so the look itself does not drain them and hide a failure.
    CopyShaderQueuesForTesting(reset, refresh);
    EXPECT_TRUE(reset.empty());
    EXPECT_TRUE(refresh.empty());
    ProcessShaderQueues();
}

// The bytes of a hook table, to see that filling another left it as it was.
template <class Table> std::vector<unsigned char> TableBytes(const Table& table)
{
    // Compares raw bytes, so the test needs no list of the table's members and notices a change in
    // any of them, later additions included. The table stays in place between two readings, so its
    // padding stays the same as well.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&table);
    return std::vector<unsigned char>(bytes, bytes + sizeof(Table));
}

TEST_F(CameraRenderTest, TheCameraHooksAndTheViewHooksAreTablesOfTheirOwn)
{
    // The render loop's camera operations once shared their accessor's name
    // with this table, so one of the two silently answered for both: filling
    // either table leaves the other as it was, and the camera's calls reach
    // the camera table's entries whatever the view table holds.
    CameraViewHooks& view = GetCameraViewHooks();
    CameraRenderHooks& render = GetCameraRenderHooks();
    // Other tests of this program find the view table as it was.
    struct PutBack
    {
        CameraViewHooks saved;
        // Restoring in a destructor also works when a failed ASSERT leaves the test early. The
        // member was copied from the view table before anything was written to it.
        ~PutBack() { GetCameraViewHooks() = saved; }
    } putBack{view};
    const std::vector<unsigned char> viewBefore = TableBytes(view);
    // Every kind of entry in the camera table gets a value, so an overlap with the view table at
    // any position would show in the bytes.
    render.preRenderScript = [](Camera&) { Marks().push_back("camera pre"); };
    render.postRenderScript = [](Camera&) { Marks().push_back("camera post"); };
    render.globalRenderHooks[0] = [] { Marks().push_back("camera global"); };
    render.globalRenderHooks[1] = [] { Marks().push_back("camera global"); };
    render.spriteOverlay = [](Camera&, CameraRenderScope&, ShaderGlobalState&, const Matrix4x4&) {};
    render.overlayLayer = [](Camera&, const Matrix4x4&) {};
    render.screenOverlay = [](Camera&, const Rect&, uint32_t) {};
    render.setImpostorCameraVectors = [](KeywordSet&, BuiltinShaderValues&, bool, const Matrix4x4&,
                                         const Vector3&) { return 0.0f; };
    render.endPass = [](GraphicsDevice&) {};
    render.shaderHousekeeping = [] {};
    EXPECT_TRUE(TableBytes(view) == viewBefore) << "filling the camera table changed the view table";

    const std::vector<unsigned char> renderBefore = TableBytes(render);
    // Now the other direction. These two entries also leave marks, which would reveal a render of
    // the camera that went through the view table by mistake.
    view.blitMaterial = [](CameraView&, Material&, RenderTexture*) { Marks().push_back("view blit"); };
    view.getSceneFog = [](float&) { Marks().push_back("view fog"); return false; };
    EXPECT_TRUE(TableBytes(render) == renderBefore) << "filling the view table changed the camera table";

    Marks().clear();
    {
        CameraRenderScope scope;
        Culled(scope);
        ASSERT_TRUE(camera->Render(scope, State(), nullptr, 0));
        CameraRenderScope::End(scope);
    }
    // Only the camera's two script hooks left a mark. The global entries and the view's entries
    // are filled but are not called by this render.
    EXPECT_EQ(Marks(), (std::vector<std::string>{"camera pre", "camera post"}));
}

TEST_F(CameraRenderTest, OnTheOpenGLDevicesTheDepthPassBindsTheCameraTargetAgain)
{
    GetCameraManager().SetCurrentCamera(camera);
    GetGraphicsCaps().nativeDepthRenderTexture = true;
    camera->SetDepthTextureMode(kDepthTextureModeDepth);
    // The list on the event after the depth pass marks the point from which the test looks for
    // bindings, so the binding of the depth texture itself, which comes earlier, is not counted.
    auto* list = new RenderCommandList();
    list->AddDeviceEvent(1, 0);
    AttachCommandList(camera->GetEventCommandLists(), kCameraEventAfterDepth, list);
    list->Release();
    // The three OpenGL kinds must bind again; the null device and Direct3D 11 stand for the kinds
    // that must not.
    const struct
    {
        int32_t type;
        bool bindsAgain;
    } cases[] = {{kDeviceTypeNull, false},
                 {kDeviceTypeOpenGL2, true},
                 {kDeviceTypeOpenGLES, true},
                 {kDeviceTypeOpenGLCore, true},
                 {kDeviceTypeDirect3D11, false}};
    for (const auto& c : cases)
    {
        // The device is the same recording device throughout and only reports another type, so the
        // rule under test is the only thing that changes.
        device.type = c.type;
        device.ClearCalls();
        CameraRenderScope scope;
        Culled(scope);
        PreparedRenderData* prepared = CameraRenderScope::GetPreparedRenderData(scope);
        camera->RenderDepthTextures(scope, *prepared, 0);
        std::vector<size_t> at;
        ASSERT_EQ(DeviceEvents(device, &at), (std::vector<int32_t>{1})) << c.type;
        const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
        size_t bindings = 0;
        // Searching backwards from position 0 succeeds only for names that begin with this text,
        // so each call whose name starts so counts. The true or false of the comparison is added
        // as 1 or 0.
        for (size_t i = at[0]; i < calls.size(); ++i)
            bindings += calls[i].name.rfind("SetRenderTargets", 0) == 0;
        EXPECT_EQ(bindings > 0, c.bindsAgain) << c.type;
        camera->ReleaseFrameResources(&scope);
        CameraRenderScope::End(scope);
    }
    // Reports the null type again, so that the tear-down sees the device as the set-up left it.
    device.type = kDeviceTypeNull;
}

TEST_F(CameraRenderTest, ReleaseFrameResourcesGivesBackWhatTheListsOfTheSeenLightsTook)
{
    RenderTexturePool& pool = *GetRenderTexturePool();
    // Two lights with equal lists, of which the scope will hold only one. The second shows that
    // the release goes by the lights the camera saw and not by all lights there are.
    LightSettings* seen = LightSettings::Create(MemoryCategory(2));
    LightSettings* unseen = LightSettings::Create(MemoryCategory(2));
    auto* seenList = new RenderCommandList();
    auto* unseenList = new RenderCommandList();
    DrawNodeQueue queue;
    for (auto [settings, list] : {std::pair{seen, seenList}, std::pair{unseen, unseenList}})
    {
        list->AddAcquireTemporary(ShaderPropertyName("_LightTemporary").index, 16, 16, 0, 0, 1, 0, 1);
        AttachLightCommandList(*settings, 2, list);
        list->Release();
        // Preparing a list makes it take its temporary texture from the pool, without the need to
        // render anything. That accounts for the two textures in use below.
        list->Prepare(State(), queue);
    }
    ASSERT_EQ(pool.GetInUseCount(), 2u);
    EXPECT_EQ(seenList->GetReferenceCount(), 1) << "the light's event holds the list";

    CameraRenderScope scope;
    Culled(scope);
    // The scope's table holds a reference of each light it saw.
    seen->Retain();
    scope.visibleLights.Append().settings = seen;
    EXPECT_TRUE(camera->ReleaseFrameResources(&scope));
    EXPECT_TRUE(seenList->GetTemporaries().empty());
    EXPECT_EQ(unseenList->GetTemporaries().size(), 1u) << "a light the camera did not see keeps its lists' resources";
    EXPECT_EQ(pool.GetInUseCount(), 1u);
    CameraRenderScope::End(scope);
    // The unseen light's texture is still taken, so the test gives it back itself. It has to do so
    // before the light is released, because the light's event holds the only reference to the
    // list.
    unseenList->ReleaseResources();
    seen->Release();
    unseen->Release();
    queue.Clear();
}

// ---- depth passes ------------------------------------------------------------------------------------------

TEST_F(CameraRenderTest, ShallowDepthBuffersGiveTheDepthNormalsTextureOneDepthBit)
{
    // The first settings keep their defaults and the second change just the one flag. Having no
    // settings at all must give the same answer as the defaults.
    ApplicationSettings deep;
    ApplicationSettings shallow;
    shallow.shallowDepthBuffers = true;
    const struct
    {
        const ApplicationSettings* settings;
        int32_t depthBits;
    } cases[] = {{nullptr, 2}, {&deep, 2}, {&shallow, 1}};
    for (const auto& c : cases)
    {
        const std::array<int32_t, 8> description = DepthNormalsTextureDescription(c.settings);
        // The third word is the number that follows the setting; the words checked after it must
        // not move with it.
        EXPECT_EQ(description[2], c.depthBits);
        // The other words are the fixed (-1, -1, _, 0, 0, 1, 0, 1).
        EXPECT_EQ(description[0], -1);
        EXPECT_EQ(description[1], -1);
        EXPECT_EQ(description[3], 0);
        EXPECT_EQ(description[5], 1);
        EXPECT_EQ(description[7], 1);
    }
}

namespace
{

// Keeps each viewport it is handed, so the test can check both the number of calls and the values.
class ViewportVr : public VrModuleInterface
{
public:
    void SetCameraViewport(const Rect& viewport) override { viewports.push_back(viewport); }
    std::vector<Rect> viewports;
};

} // namespace

TEST_F(CameraRenderTest, TheDepthPassHandsTheCameraViewportToTheHeadset)
{
    GetCameraManager().SetCurrentCamera(camera);
    GetGraphicsCaps().nativeDepthRenderTexture = true;
    camera->SetDepthTextureMode(kDepthTextureModeDepth);
    camera->SetViewportFraction(Rect(0.25f, 0.0f, 0.5f, 1.0f));
    ViewportVr vr;
    // The first round, without a headset, must get through the depth pass without a module to
    // call. The second adds the one viewport that is expected below.
    for (bool present : {false, true})
    {
        SetVrModule(present ? &vr : nullptr);
        CameraRenderScope scope;
        Culled(scope);
        PreparedRenderData* prepared = CameraRenderScope::GetPreparedRenderData(scope);
        camera->RenderDepthTextures(scope, *prepared, 0);
        EXPECT_NE(camera->GetDepthTexture(), nullptr);
        camera->ReleaseFrameResources(&scope);
        CameraRenderScope::End(scope);
    }
    SetVrModule(nullptr);
    ASSERT_EQ(vr.viewports.size(), 1u);
    // The headset receives the fraction of the screen that was set on the camera, 0.25 and 0.5,
    // and not the viewport in pixels.
    EXPECT_EQ(vr.viewports[0].x, 0.25f);
    EXPECT_EQ(vr.viewports[0].width, 0.5f);
}

TEST_F(CameraRenderTest, DepthPassRules)
{
    GetCameraManager().SetCurrentCamera(camera);
    GetGraphicsCaps().nativeDepthRenderTexture = true;
    GetGraphicsCaps().renderingPath2Allowed = true;
    GetGraphicsCaps().renderingPath3Allowed = true;
    // The depth-and-normals shader is there, so a pass left out is one the rules drop.
    ShaderSettings shaderSettings{MemoryCategory::Default, 0};
    shaderSettings.GetBuiltinShader(kBuiltinShaderDepthNormals).shader = PropertyShader("DepthNormals")->GetInstanceId();
    SetManager(kShaderSettingsSlot, &shaderSettings);
    // The first four columns are the input: path, requested textures, whether the device can
    // sample its own depth, and the kind of projection. The last three say which of the two
    // textures must exist and whether the soft-depth keyword is on at the end.
    struct Case
    {
        int32_t path;
        uint32_t mode;
        bool sceneDepth, orthographic;
        bool depth, softKeyword, depthNormals;
    };
    const Case cases[] = {
        // Depth-and-normals is dropped on the deferred paths.
        // A deferred perspective camera with soft depth marks it in any case.
        {3, kDepthTextureModeDepthNormals, true, false, false, true, false},
        {2, kDepthTextureModeDepthNormals, true, false, false, true, false},
        // Path 2 without scene depth from the device needs the depth pass.
        {2, 0, false, false, true, true, false},
        {2, 0, true, false, false, true, false},
        {1, kDepthTextureModeDepth, true, false, true, true, false},
        // An orthographic camera never marks soft depth.
        {1, kDepthTextureModeDepth, true, true, true, false, false},
        {1, 0, false, false, false, false, false},
        // Forward keeps it, and soft depth stays off without the depth pass.
        {1, kDepthTextureModeDepthNormals, true, false, false, false, true},
        {1, kDepthTextureModeDepth | kDepthTextureModeDepthNormals, true, false, true, true, true},
    };
    for (const Case& c : cases)
    {
        const int line = int(&c - cases);
        camera->SetRenderPath(c.path);
        camera->SetDepthTextureMode(c.mode);
        camera->SetOrthographic(c.orthographic);
        // The device's ability to sample scene depth decides the two path 2 rows without a
        // requested texture: without it the depth pass has to run, with it the pass is left out.
        GetGraphicsCaps().nativeDepthSampling = c.sceneDepth;
        CameraRenderScope scope;
        Culled(scope);
        PreparedRenderData* prepared = CameraRenderScope::GetPreparedRenderData(scope);
        // Sets the keyword before the pass, so a row that expects it off proves that the pass
        // clears it, and not only that nobody set it.
        State().keywords.words[0] |= kKeywordSoftDepth;
        device.ClearCalls();
        camera->RenderDepthTextures(scope, *prepared, 0);
        EXPECT_EQ(camera->GetDepthTexture() != nullptr, c.depth) << line;
        EXPECT_EQ(camera->GetDepthNormalsTexture() != nullptr, c.depthNormals) << line;
        EXPECT_EQ((State().keywords.words[0] & kKeywordSoftDepth) != 0, c.softKeyword) << line;
        if (RenderTexture* depth = camera->GetDepthTexture())
        {
            // (-1, -1, 2, 1, ...): sized from the camera, depth bits 2, format 1, one sample.
            EXPECT_GT(depth->GetWidth(), 0);
            EXPECT_GT(depth->GetHeight(), 0);
            EXPECT_EQ(depth->GetColorFormat(), 1);
            EXPECT_EQ(depth->GetAntiAliasing(), 1);
        }
        // Each texture that is made is cleared exactly once, so the number of clears is the number
        // of textures: 0, 1 or 2. A pass that clears without keeping its texture would show up
        // here.
        EXPECT_EQ(device.Count("Clear"), size_t(c.depth) + size_t(c.depthNormals)) << line;
        // Gives the textures back before the next row; otherwise the row after it could find a
        // texture it did not make.
        camera->ReleaseFrameResources(&scope);
        CameraRenderScope::End(scope);
    }
    SetManager(kShaderSettingsSlot, nullptr);
}

TEST_F(CameraRenderTest, TheDepthNormalsPassDrawsWithItsBuiltinShaderBetweenEventsTwoAndThree)
{
    GetCameraManager().SetCurrentCamera(camera);
    GetGraphicsCaps().nativeDepthRenderTexture = true;
    camera->SetRenderPath(kRenderPathForward);
    camera->SetDepthTextureMode(kDepthTextureModeDepthNormals);
    // Marks the events on both sides of the pass. If the pass is left out, neither of them may
    // run.
    MarkEvents({kCameraEventBeforeDepthNormals, kCameraEventAfterDepthNormals});
    ShaderSettings shaderSettings{MemoryCategory::Default, 0};
    SetManager(kShaderSettingsSlot, &shaderSettings);
    const InstanceId shader = PropertyShader("DepthNormals")->GetInstanceId();
    // Three states: no built-in shader, a shader in the wrong place only, and a shader in the
    // right place. The middle one shows that the pass looks at its own entry and not at whether
    // some shader is there.
    const struct
    {
        int32_t kind;
        bool pass;
    } cases[] = {{-1, false}, {kBuiltinShaderShadowCollector, false}, {kBuiltinShaderDepthNormals, true}};
    for (const auto& c : cases)
    {
        // Writes both entries in every case and zeroes the one not wanted, so nothing is carried
        // over from the case before.
        for (int32_t kind : {kBuiltinShaderShadowCollector, kBuiltinShaderDepthNormals})
            shaderSettings.GetBuiltinShader(kind).shader = kind == c.kind ? shader : 0;
        // Plants 77 in three globals. Afterwards a 77 means untouched, and this tells the
        // depth-normals globals, which the pass must write, from the depth global, which it must
        // leave.
        for (const char* name : {kDepthNormalsTextureGlobal, kLastDepthNormalsTextureGlobal, kDepthTextureGlobal})
            State().sheet.SetTexture(ShaderPropertyName(name), 77, 2, 0);
        device.ClearCalls();
        CameraRenderScope scope;
        Culled(scope);
        PreparedRenderData* prepared = CameraRenderScope::GetPreparedRenderData(scope);
        camera->RenderDepthTextures(scope, *prepared, 0);
        RenderTexture* normals = camera->GetDepthNormalsTexture();
        EXPECT_EQ(normals != nullptr, c.pass) << c.kind;
        EXPECT_EQ(camera->GetDepthTexture(), nullptr) << c.kind;
        std::vector<size_t> at;
        const std::vector<int32_t> events =
            DeviceEvents(device, &at, {kCameraEventBeforeDepthNormals, kCameraEventAfterDepthNormals});
        if (!c.pass)
        {
            EXPECT_TRUE(events.empty()) << c.kind;
            EXPECT_EQ(GlobalTexture(kDepthNormalsTextureGlobal), 77) << c.kind;
        }
        else
        {
            ASSERT_NE(normals, nullptr);
            ASSERT_EQ(events, (std::vector<int32_t>{2, 3}));
            // Bound and cleared to (c, c, 1, 1), depth 1, stencil 0, before event 2.
            const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
            std::vector<size_t> clears;
            for (size_t i = 0; i < calls.size(); ++i)
                if (calls[i].name == "Clear")
                    clears.push_back(i);
            // Fatal, because the index of this single clear is used in the lines after it.
            ASSERT_EQ(clears.size(), 1u);
            EXPECT_LT(clears[0], at[0]);
            const Color clearColor(kDepthNormalsClearValue, kDepthNormalsClearValue, 1.0f, 1.0f);
            EXPECT_EQ(calls[clears[0]].arguments, test_support::ArgumentText(uint32_t(7), clearColor, 1.0f, int32_t(0)));
            ASSERT_FALSE(device.bound.empty());
            // (-1, -1, 2, 0, ...): screen-sized, colour format 0, one sample.
            EXPECT_EQ(normals->GetColorFormat(), 0);
            EXPECT_EQ(normals->GetAntiAliasing(), 1);
            EXPECT_GT(normals->GetWidth(), 0);
            // Both depth-normals globals hold it; the depth globals are left alone.
            EXPECT_EQ(GlobalTexture(kDepthNormalsTextureGlobal), normals->GetTextureId());
            EXPECT_EQ(GlobalTexture(kLastDepthNormalsTextureGlobal), normals->GetTextureId());
            EXPECT_EQ(GlobalTexture(kDepthTextureGlobal), 77);
        }
        camera->ReleaseFrameResources(&scope);
        EXPECT_EQ(camera->GetDepthNormalsTexture(), nullptr);
        CameraRenderScope::End(scope);
    }
    SetManager(kShaderSettingsSlot, nullptr);
}

TEST_F(CameraRenderTest, CollectedShadowsAskForTheDepthPassOnlyWhenShadowsAreDrawnAndTheReplacementDrawsDepth)
{
    GraphicsCaps& gc = GetGraphicsCaps();
    // These three capabilities are not among the fields that RenderCaps restores, so they are
    // saved here and written back at the end.
    const bool savedShadowBytes[3] = {gc.supportsShadowSampling, gc.supportsCubeRenderTextures,
                                      gc.nativeShadowMapRenderTexture};
    GetCameraManager().SetCurrentCamera(camera);
    gc.nativeDepthRenderTexture = true;
    camera->SetRenderPath(kRenderPathForward);
    // The camera itself asks for no depth texture. Any that appears in the cases below was
    // therefore wanted by the shadows.
    camera->SetDepthTextureMode(0);
    ShaderSettings shaderSettings{MemoryCategory::Default, 0};
    // Cascaded shadows are switched on for each tier, so the outcome does not hang on which tier
    // the device reports.
    for (int32_t tier = 0; tier < 3; ++tier)
        shaderSettings.GetTierDefaults(tier).cascadedShadows = true;
    shaderSettings.GetBuiltinShader(kBuiltinShaderShadowCollector).shader = PropertyShader("Collector")->GetInstanceId();
    SetManager(kShaderSettingsSlot, &shaderSettings);
    FeatureSettingsManager features(MemoryCategory::Default, 0);
    SetManager(kFeatureSettingsSlot, &features);
    Shader* drawsDepth = ShaderWithCasterPass("ReplacementWithCaster", true);
    Shader* drawsNoDepth = ShaderWithCasterPass("ReplacementWithoutCaster", false);
    // Makes sure that the replacement really was built with a second pass. With only one, the two
    // replacement shaders would be alike and their cases would prove nothing.
    ASSERT_GT(drawsDepth->GetRuntimeShader()->GetSubShaders()[0]->passes.size(), 1u);

    struct Case
    {
        const char* name;
        bool feature, sampling, cubes, shadowTextures;
        int32_t shadowMode;
        float distance;
        bool directional;
        Shader* replacement;
        bool depth;
    };
    // The first row has everything the pass needs. Each row that expects no depth differs from it
    // in one value, so a failure names the very condition that is not respected.
    const Case cases[] = {
        {"shadows on", true, true, true, true, 1, 50.0f, true, nullptr, true},
        {"no shadow-casting directional light", true, true, true, true, 1, 50.0f, false, nullptr, false},
        {"feature switched off", false, true, true, true, 1, 50.0f, true, nullptr, false},
        {"no shadow sampling", true, false, true, true, 1, 50.0f, true, nullptr, false},
        {"no cube targets", true, true, false, true, 1, 50.0f, true, nullptr, false},
        {"no shadow-map targets", true, true, true, false, 1, 50.0f, true, nullptr, false},
        {"quality without shadows", true, true, true, true, 0, 50.0f, true, nullptr, false},
        {"no shadow distance", true, true, true, true, 1, 0.0f, true, nullptr, false},
        {"replacement that draws depth", true, true, true, true, 1, 50.0f, true, drawsDepth, true},
        {"replacement without a depth pass", true, true, true, true, 1, 50.0f, true, drawsNoDepth, false},
    };
    for (const Case& c : cases)
    {
        // The switch is a byte in the feature manager, written anew for every row like the other
        // inputs, so a row that turned something off does not affect the next one.
        features.SetSwitchByte(kShadowFeatureSwitch, c.feature ? 1 : 0);
        gc.supportsShadowSampling = c.sampling;
        gc.supportsCubeRenderTextures = c.cubes;
        gc.nativeShadowMapRenderTexture = c.shadowTextures;
        for (QualityLevel& level : quality->GetLevels())
        {
            level.shadowMode = c.shadowMode;
            level.shadowDistance = c.distance;
        }
        CameraRenderScope scope;
        Culled(scope);
        // Written after the cull, directly into its result, so the test needs no real light that
        // casts shadows. Had it been set before, the cull could replace it.
        scope.visibleLights.anyDirectionalShadows = c.directional ? 1 : 0;
        scope.replacementShader = c.replacement;
        PreparedRenderData* prepared = CameraRenderScope::GetPreparedRenderData(scope);
        camera->RenderDepthTextures(scope, *prepared, 0);
        EXPECT_EQ(camera->GetDepthTexture() != nullptr, c.depth) << c.name;
        camera->ReleaseFrameResources(&scope);
        CameraRenderScope::End(scope);
    }
    SetManager(kFeatureSettingsSlot, nullptr);
    SetManager(kShaderSettingsSlot, nullptr);
    // Destroyed while the device is current: their programs go back to it.
    DestroySceneObject(drawsDepth);
    DestroySceneObject(drawsNoDepth);
    gc.supportsShadowSampling = savedShadowBytes[0];
    gc.supportsCubeRenderTextures = savedShadowBytes[1];
    gc.nativeShadowMapRenderTexture = savedShadowBytes[2];
}

TEST_F(CameraRenderTest, APoolThatCannotGiveTheDepthTextureSkipsThePassAndTheCameraStillRenders)
{
    // The depth texture is wanted and supported, so its absence below can only come from the
    // pool's failed request.
    GetGraphicsCaps().nativeDepthRenderTexture = true;
    camera->SetDepthTextureMode(kDepthTextureModeDepth);
    // Without a camera rect the pool cannot size a screen texture.
    SetCurrentCameraRectQuery(nullptr);
    CameraRenderScope scope;
    Culled(scope);
    // A missing depth texture must not end the render: it still reports success, only without the
    // texture.
    EXPECT_TRUE(camera->Render(scope, State(), nullptr, 0));
    EXPECT_EQ(camera->GetDepthTexture(), nullptr);
    CameraRenderScope::End(scope);
}

// ---- on request --------------------------------------------------------------------------------------------

TEST_F(CameraRenderTest, ARenderOnRequestRestoresTheDeviceStateAndSkipsListThirtyFourForKindFour)
{
    // The counter is static and keeps its value from one test to the next, so it starts over here.
    s_Requested = 0;
    CallbackList& list = GetEventCallbackLists().lists[kCameraRenderedOnRequestList];
    list.Register(&Requested, nullptr);
    GetCameraRenderHooks().preRenderScript = [](Camera&) { Marks().push_back("pre"); };
    GetCameraRenderHooks().spriteOverlay = [](Camera&, CameraRenderScope&, ShaderGlobalState&, const Matrix4x4&)
    { Marks().push_back("overlay"); };

    // A second camera is made current, so the test can see that the render puts back the camera it
    // found and does not simply leave none.
    Camera* other = MakeCamera(Vector3(5, 0, 0));
    GetCameraManager().SetCurrentCamera(other);
    RenderTexture* bound = MakeTexture(32, 32);
    RenderTexture::BindAsTarget(bound, 0, -1, 0, 0);
    // From here on each state gets values that differ from one another and from the defaults. A
    // state that was reset, or restored from the wrong source, then cannot pass for the right one.
    const RectInt viewport{3, 4, 50, 60};
    device.SetViewport(viewport);
    device.SetScissorRect(RectInt{1, 2, 3, 4});
    device.SetDeviceFlagD(true);
    Matrix4x4 projection;
    projection.SetScale(Vector3(2, 3, 4));
    device.SetProjectionMatrix(projection);
    Matrix4x4 world;
    world.SetScale(Vector3(5, 6, 7));
    device.SetWorldMatrix(world);
    Matrix4x4 view;
    view.SetTranslate(Vector3(8, 9, 10));
    device.SetViewMatrix(view);
    // Different numbers for the two globals, so swapping them during the restore would be noticed
    // as well.
    State().sheet.SetTexture(ShaderPropertyName(kDepthTextureGlobal), 77, 2, 0);
    State().sheet.SetTexture(ShaderPropertyName(kLastDepthTextureGlobal), 78, 2, 0);
    // The render's own depth pass overwrites both depth globals, its clear the scissor.
    GetGraphicsCaps().nativeDepthRenderTexture = true;
    camera->SetDepthTextureMode(kDepthTextureModeDepth);
    MarkEvents({kCameraEventAfterDepth});
    device.ClearCalls();

    Shader* replacement = PropertyShader("Replacement");
    camera->RenderWithReplacement(0, replacement, String("RenderType"));
    // Without this check the two globals could still hold 77 and 78 merely because no depth pass
    // had touched them.
    ASSERT_EQ(DeviceEvents(device), (std::vector<int32_t>{1})) << "the depth pass ran";
    EXPECT_EQ(s_Requested, 1);
    // With a shader: no notifications and no overlays.
    EXPECT_TRUE(Marks().empty());

    RectInt restored;
    device.GetViewport(restored);
    EXPECT_EQ(std::vector<int32_t>({restored.x, restored.y, restored.width, restored.height}),
              std::vector<int32_t>({3, 4, 50, 60}));
    EXPECT_TRUE(device.IsScissorEnabled());
    RectInt scissor;
    device.GetScissorRect(scissor);
    EXPECT_EQ(std::vector<int32_t>({scissor.x, scissor.y, scissor.width, scissor.height}),
              std::vector<int32_t>({1, 2, 3, 4}));
    EXPECT_TRUE(device.GetDeviceFlagD());
    EXPECT_TRUE(SameMatrix(device.GetProjectionMatrix(), projection, 0.0f));
    EXPECT_TRUE(SameMatrix(device.GetViewMatrix(), view, 0.0f));
    EXPECT_TRUE(SameMatrix(device.GetWorldMatrix(), world));
    EXPECT_EQ(GetCameraManager().GetCurrentCamera(), static_cast<CameraView*>(other));
    // The target was bound before the render, and the render binds others on its way, so finding
    // it here means it was bound again.
    EXPECT_EQ(GetBoundRenderTexture(0), bound);
    EXPECT_EQ(GlobalTexture(kDepthTextureGlobal), 77);
    EXPECT_EQ(GlobalTexture(kLastDepthTextureGlobal), 78);

    // Without a shader the notifications come; kind 4 fires no list 34.
    camera->cameraKind = 4;
    camera->RenderWithReplacement(0, nullptr, String());
    EXPECT_EQ(s_Requested, 1);
    EXPECT_EQ(Marks(), (std::vector<std::string>{"pre", "overlay"}));
    list.Unregister(&Requested);
}

namespace
{

// Answers no when asked whether it can render; everything else is recorded like on the ordinary
// device.
class UnreadyDevice : public CameraStateDevice
{
public:
    bool IsReadyToRender() override { return false; }
};

} // namespace

TEST_F(CameraRenderTest, ADeviceThatCannotBeginAFrameDrawsNothingAndStillEndsIt)
{
    UnreadyDevice unready;
    // Both the main and the thread device are replaced, so the render meets the unready device
    // whichever of the two it asks for.
    SetMainGraphicsDevice(&unready);
    SetThreadGraphicsDevice(&unready);
    GetCameraRenderHooks().spriteOverlay = [](Camera&, CameraRenderScope&, ShaderGlobalState&, const Matrix4x4&)
    { Marks().push_back("overlay"); };
    camera->RenderWithReplacement(0, nullptr, String());
    // One begin and one end: the frame is closed even though nothing could be drawn in it, so
    // begin and end stay paired for the next frame.
    EXPECT_EQ(unready.Count("BeginFrame"), 1u);
    EXPECT_EQ(unready.Count("EndFrame"), 1u);
    EXPECT_EQ(unready.Count("SetViewport"), 0u);
    EXPECT_TRUE(Marks().empty());
    // The unready device is a local object, so the fixture's device takes both places again before
    // the test returns.
    SetMainGraphicsDevice(&device);
    SetThreadGraphicsDevice(&device);
}

namespace
{

// The command-buffer hook receives a view and an event number but no data of the test's, so the
// camera and the list of observations are kept outside the test.
Camera* g_SwitchCamera = nullptr;
std::vector<int> g_LoopSwitches;

TEST_F(CameraRenderTest, TheRenderLoopOfACameraThatSkipsNodeCallbacksIsToldSo)
{
    // A reference to the live table and a copy of it. The copy is written back at the end, since
    // the table is shared with the render loop of every other camera.
    RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
    const RenderLoopCameraHooks saved = hooks;
    g_SwitchCamera = camera;
    g_LoopSwitches.clear();
    // Every camera event of the loop sees what the loop was told.
    hooks.runCommandBuffers = [](CameraView&, int32_t)
    {
        const CameraRenderContext& context = g_SwitchCamera->GetRenderContext();
        // The loop pointer is checked first, so a call that comes while no loop exists is passed
        // over and not counted.
        if (context.loop)
            g_LoopSwitches.push_back(context.loop->suppressNodeCallbacks);
    };
    for (bool skip : {false, true})
    {
        // Set before the cull and the render, with the observations cleared right after, so each
        // list belongs to one setting only.
        camera->SetSkipsExtraNodeCallbacks(skip);
        g_LoopSwitches.clear();
        CameraRenderScope scope;
        Culled(scope);
        ASSERT_TRUE(camera->Render(scope, State(), nullptr, 0));
        CameraRenderScope::End(scope);
        // At least one event must have been seen. With an empty list the loop below would check
        // nothing and the test would pass for no reason.
        ASSERT_FALSE(g_LoopSwitches.empty()) << skip;
        for (int seen : g_LoopSwitches)
            EXPECT_EQ(seen, skip ? 1 : 0);
    }
    hooks = saved;
    g_SwitchCamera = nullptr;
}

} // namespace
