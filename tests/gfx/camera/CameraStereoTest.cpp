// Stereo cameras: which cameras render stereo, the per-eye matrices that follow
// the headset until scripts set them, the single-pass device set-up and the
// whole stereo render with what it puts back.
#include "CameraRenderingFixture.h"
#include "gfx/camera/CameraStereo.h"
#include "gfx/shaders/KeywordMaskScope.h"

#include <string>
#include <vector>

// The tests here start with the fake headset installed over the camera that the base fixture made;
// the base TearDown takes the module out again. Tests that need no headset pass null to
// SetVrModule themselves.
class CameraStereoTest : public CameraRenderingFixture
{
protected:
    void SetUp() override
    {
        CameraRenderingFixture::SetUp();
        SetVrModule(&vr);
    }
};

TEST_F(CameraStereoTest, WhichCamerasRenderStereo)
{
    struct Case
    {
        const char* name;
        bool module, active, stereoDisplay, target, eyeTarget;
        int32_t mask, kind;
        bool expected;
    };
    // An active headset makes the camera stereo, and so does a stereo display when no module is
    // installed. A target texture rules stereo out unless the camera is drawing an eye target or
    // has kind 8, and an empty eye mask rules it out too.
    const Case cases[] = {
        {"headset, both eyes", true, true, false, false, false, 3, 1, true},
        {"headset, second eye only", true, true, false, false, false, 2, 1, true},
        {"headset, no eye", true, true, false, false, false, 0, 1, false},
        {"headset not active", true, false, false, false, false, 3, 1, false},
        {"no module, stereo display", false, false, true, false, false, 3, 1, true},
        {"no module, mono display", false, false, false, false, false, 3, 1, false},
        {"target texture", true, true, false, true, false, 3, 1, false},
        {"target texture while drawing an eye target", true, true, false, true, true, 3, 1, true},
        {"target texture, kind 8", true, true, false, true, false, 3, 8, true},
    };
    RenderTexture* target = MakeTexture(64, 64);
    for (const Case& c : cases)
    {
        SetVrModule(c.module ? &vr : nullptr);
        vr.active = c.active;
        screen.stereo = c.stereoDisplay;
        camera->SetTargetTexture(c.target ? target : nullptr);
        camera->SetRenderingToEyeTarget(c.eyeTarget);
        camera->stereoEyeMask = c.mask;
        camera->cameraKind = c.kind;
        EXPECT_EQ(camera->RendersStereo(), c.expected) << c.name;
    }
}

TEST_F(CameraStereoTest, EyeRangeFollowsTheMaskUnlessOneEyeServesBoth)
{
    struct Case
    {
        int32_t mask;
        bool single;
        int32_t first, end;
    };
    // The range is half open and follows the mask bits, bit 0 for eye 0 and bit 1 for eye 1: mask
    // 2 gives 1 to 2, so only eye 1 is visited. Mask 0 gives 1 to 1, an empty range. A single-eye
    // camera gets 0 to 1 whatever the mask, even with 0.
    const Case cases[] = {{3, false, 0, 2}, {2, false, 1, 2}, {1, false, 0, 1}, {0, false, 1, 1},
                          {2, true, 0, 1},  {0, true, 0, 1},  {3, true, 0, 1}};
    for (const Case& c : cases)
    {
        camera->stereoEyeMask = c.mask;
        camera->singleEyeStereo = c.single;
        int32_t first = -1, end = -1;
        GetStereoEyeRange(*camera, first, end);
        EXPECT_EQ(first, c.first) << c.mask << " " << c.single;
        EXPECT_EQ(end, c.end) << c.mask << " " << c.single;
    }
}

TEST_F(CameraStereoTest, EyeMatricesFollowTheHeadsetUntilScriptsSetThem)
{
    EXPECT_TRUE(SameMatrix(camera->GetStereoViewMatrix(1), vr.view[1]));
    EXPECT_TRUE(SameMatrix(camera->GetStereoProjectionMatrix(0), vr.projection[0]));
    Matrix4x4 expected;
    Matrix4x4::MultiplySimd(vr.projection[1], vr.view[1], expected);
    EXPECT_TRUE(SameMatrix(camera->GetStereoViewProjectionMatrix(1), expected));

    const Matrix4x4 scripted = TranslationMatrix(5, 6, 7);
    camera->SetStereoViewMatrix(1, scripted);
    camera->SetStereoProjectionMatrix(0, scripted);
    // Eye 1's view and eye 0's projection change on the headset after the script has set them, so
    // the checks below tell a kept value from a followed one.
    vr.view[1] = vr.projection[0] = TranslationMatrix(1, 1, 1);
    EXPECT_TRUE(SameMatrix(camera->GetStereoViewMatrix(1), scripted)) << "a script's view is kept";
    EXPECT_TRUE(SameMatrix(camera->GetStereoProjectionMatrix(0), scripted));

    camera->ResetStereoViewMatrices();
    camera->ResetStereoProjectionMatrices();
    EXPECT_TRUE(SameMatrix(camera->GetStereoViewMatrix(1), vr.view[1])) << "the headset's comes back";
    EXPECT_TRUE(SameMatrix(camera->GetStereoProjectionMatrix(0), vr.projection[0]));

    // A camera that does not render stereo keeps its slots.
    vr.active = false;
    vr.view[1] = TranslationMatrix(9, 9, 9);
    // The getter still answers, but not with the headset's new (9, 9, 9): the slot is refreshed
    // from the headset only while the camera renders stereo.
    EXPECT_FALSE(SameMatrix(camera->GetStereoViewMatrix(1), vr.view[1]));

    Matrix4x4 sky;
    vr.active = true;
    camera->GetStereoSkyProjection(0, 50.0f, sky);
    Matrix4x4 adjusted = vr.projection[0];
    adjusted.AdjustDepthRange(camera->GetNearClip(), 50.0f, camera->GetFarClip());
    EXPECT_TRUE(SameMatrix(sky, adjusted));
}

TEST_F(CameraStereoTest, StereoModeComesFromTheSettingsChoiceAndTheDevice)
{
    struct Case
    {
        const char* name;
        int32_t choice, technique;
        bool second, scriptedView, single;
        int32_t mask, expected;
    };
    // Choice 1 returns the device's technique number itself, so technique 3 gives mode 3 and 0
    // gives none; choice 2 gives 2 only when the second technique is supported. Both eyes must be
    // in the mask and no eye view may be scripted, or the mode falls to 0. A single-eye camera is
    // exempt from both conditions: with mask 1 and technique 1 it still gets 1.
    const Case cases[] = {
        {"choice 1: the device's technique", 1, 3, false, false, false, 3, 3},
        {"choice 1 without a technique", 1, 0, true, false, false, 3, 0},
        {"choice 2 with the second technique", 2, 1, true, false, false, 3, 2},
        {"choice 2 without it", 2, 1, false, false, false, 3, 0},
        {"no choice", 0, 1, true, false, false, 3, 0},
        {"a scripted eye view", 1, 1, false, true, false, 3, 0},
        {"one eye in the mask", 1, 1, false, false, false, 1, 0},
        {"one eye in the mask, single-eye camera", 1, 1, false, false, true, 1, 1},
        {"a scripted eye view, single-eye camera", 2, 1, true, true, true, 3, 2},
    };
    for (const Case& c : cases)
    {
        settings.stereoMode = c.choice;
        GetGraphicsCaps().stereoMode1Support = c.technique;
        GetGraphicsCaps().supportsStereoMode2 = c.second;
        // Scripted eye views last across cases, so they are cleared before the case sets its own.
        camera->ResetStereoViewMatrices();
        if (c.scriptedView)
            camera->SetStereoViewMatrix(0, TranslationMatrix(1, 2, 3));
        camera->singleEyeStereo = c.single;
        camera->stereoEyeMask = c.mask;
        EXPECT_EQ(camera->GetStereoMode(), c.expected) << c.name;
    }
    settings.stereoMode = 1;
    // The last case left technique 1, a full mask and a single-eye camera, so with choice 1 only
    // the inactive headset can bring the mode to 0.
    vr.active = false;
    EXPECT_EQ(camera->GetStereoMode(), 0) << "a mono camera";
}

TEST_F(CameraStereoTest, VerticalFieldOfViewAndSeparationComeFromTheHeadsetUnderItsConditions)
{
    vr.fieldOfView = 100.0f;
    struct Case
    {
        const char* name;
        bool scriptSetFov, running, provides, stereo;
        int32_t kind;
        float expected;
    };
    // The headset's 100 degrees reach an ordinary stereo camera only while the world runs; kind 8
    // takes them in a stopped world too, and kind 4 keeps the default even in a running one. A
    // value set by a script wins over the headset, and a headset value of 0 counts as none.
    const Case cases[] = {
        {"ordinary camera while the world runs", false, true, true, true, 1, 100.0f},
        {"ordinary camera, world stopped", false, false, true, true, 1, 60.0f},
        {"kind 8, world stopped", false, false, true, true, 8, 100.0f},
        {"kind 4", false, true, true, true, 4, 60.0f},
        {"a script set the field of view", true, true, true, true, 1, 45.0f},
        {"the headset gives none", false, true, false, true, 1, 60.0f},
        {"a mono camera", false, true, true, false, 1, 60.0f},
    };
    for (const Case& c : cases)
    {
        // Without this reset, the 45 degrees of the scripted case would stay for the cases after
        // it.
        camera->ResetFieldOfView();
        if (c.scriptSetFov)
            camera->SetFieldOfView(45.0f);
        SetWorldRunning(c.running);
        vr.fieldOfView = c.provides ? 100.0f : 0.0f;
        vr.active = c.stereo;
        camera->cameraKind = c.kind;
        EXPECT_FLOAT_EQ(camera->GetVerticalFov(), c.expected) << c.name;
    }
    SetVrModule(nullptr);
    camera->ResetFieldOfView();
    EXPECT_FLOAT_EQ(camera->GetVerticalFov(), kDefaultFieldOfView) << "no VR module";

    camera->SetStereoSeparation(0.05f);
    EXPECT_FLOAT_EQ(camera->GetStereoSeparation(), 0.05f) << "no VR module";
    SetVrModule(&vr);
    EXPECT_FLOAT_EQ(camera->GetStereoSeparation(), 0.05f) << "the headset gives none";
    vr.separation = 0.07f;
    EXPECT_FLOAT_EQ(camera->GetStereoSeparation(), 0.07f);
    // One scripted eye view is enough: the headset still reports 0.07, yet the stored 0.05 is
    // returned.
    camera->SetStereoViewMatrix(0, TranslationMatrix(1, 0, 0));
    EXPECT_FLOAT_EQ(camera->GetStereoSeparation(), 0.05f) << "scripted eye views keep the stored separation";
}

// ---- single-pass set-up ------------------------------------------------------------------------------------

TEST_F(CameraStereoTest, BeginStereoPassSetsBothEyesMatricesModeAndKeywordAndEndClearsThem)
{
    GetGraphicsCaps().stereoMode1Support = 1;
    ShaderGlobalState& state = State();
    for (const auto& [flags, bit, mode] : {std::tuple{kRenderStereoSinglePass, kSinglePassStereoKeywordBit, 1},
                                           std::tuple{kRenderStereoMode2, kStereoSlicesKeywordBit, 2}})
    {
        device.stereoMatrices.clear();
        device.stereoModes.clear();
        camera->BeginStereoPass(device, state, flags);
        EXPECT_NE(state.keywords.words[0] & bit, 0u) << flags;
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            const Matrix4x4& p = vr.projection[eye];
            const Matrix4x4& v = vr.view[eye];
            Matrix4x4 pi, c, ci;
            p.Invert(pi);
            // c is the view matrix combined with a flip of z, and ci is its inverse. InvertAffine
            // is enough because neither a view nor a scale has a projective part.
            c.SetScale(Vector3(1, 1, -1));
            c.MultiplyInPlace(v);
            c.InvertAffine(ci);
            // Six matrices are expected for each eye. The projection goes in twice, as kinds 0 and
            // 16, with its inverse as 17; the view is kind 1, the flipped view 4 and the inverse
            // of that 5.
            const std::pair<int32_t, const Matrix4x4*> expected[] = {{0, &p},  {1, &v}, {16, &p},
                                                                     {17, &pi}, {4, &c}, {5, &ci}};
            for (const auto& [kind, m] : expected)
            {
                ASSERT_TRUE(device.stereoMatrices.count({eye, kind})) << eye << " " << kind;
                EXPECT_TRUE(SameMatrix(device.stereoMatrices[{eye, kind}], *m, 1e-4f)) << eye << " " << kind;
            }
        }
        camera->EndStereoPass(device, state, flags);
        EXPECT_EQ(state.keywords.words[0] & bit, 0u) << flags;
        EXPECT_EQ(device.stereoModes, (std::vector<int32_t>{mode, 0})) << flags;
    }

    device.stereoMatrices.clear();
    camera->stereoEyeMask = 2;
    camera->BeginStereoPass(device, state, kRenderStereoSinglePass);
    EXPECT_FALSE(device.stereoMatrices.count({0, 0})) << "eye 0 is not in the mask";
    EXPECT_TRUE(device.stereoMatrices.count({1, 0}));
    camera->EndStereoPass(device, state, kRenderStereoSinglePass);

    device.stereoMatrices.clear();
    device.stereoModes.clear();
    // Flags 0 asks for neither technique, and then both calls have to leave matrices, modes and
    // keywords untouched.
    camera->BeginStereoPass(device, state, 0);
    camera->EndStereoPass(device, state, 0);
    EXPECT_TRUE(device.stereoMatrices.empty());
    EXPECT_TRUE(device.stereoModes.empty());
    EXPECT_EQ(state.keywords.words[0] & (kSinglePassStereoKeywordBit | kStereoSlicesKeywordBit), 0u);
}

TEST_F(CameraStereoTest, EyeViewportsAreScaledToTheTargetAndRoundedWithTheFullViewportRule)
{
    GetGraphicsCaps().maxRenderTextureSize = 1024;
    RenderTexture* target = MakeTexture(800, 600);
    // The eye rectangles are scaled by the size of the current target, so the texture must be
    // bound before the pass begins.
    RenderTexture::BindAsTarget(target, 0, -1, 0, 0);
    ASSERT_EQ(device.GetCurrentTargetWidth(), 800);
    ASSERT_EQ(device.GetCurrentTargetHeight(), 600);
    vr.givesEyeViewport = true;
    vr.eyeViewport[0] = Rect(0.1234f, 0.3f, 0.25f, 0.5f);
    vr.eyeViewport[1] = Rect(0.50031f, 0.0f, 0.33f, 1.0f);
    ShaderGlobalState& state = State();

    camera->SetViewportFraction(Rect(0, 0, 0.5f, 0.5f));
    camera->BeginStereoPass(device, state, kRenderStereoSinglePass);
    camera->EndStereoPass(device, state, kRenderStereoSinglePass);
    const RectInt scaled0 = device.GetStereoViewport(0);
    const RectInt scaled1 = device.GetStereoViewport(1);
    // These are fractions of the 800 by 600 target, rounded: eye 0's x is 0.1234 * 800 = 98.72,
    // which becomes 99, and eye 1's is 0.50031 * 800 = 400.248, which becomes 400. The widths are
    // 0.25 * 800 = 200 and 0.33 * 800 = 264. The camera's own half-size viewport does not enter
    // these numbers.
    EXPECT_EQ(std::vector<int32_t>({scaled0.x, scaled0.y, scaled0.width, scaled0.height}),
              (std::vector<int32_t>{99, 180, 200, 300}));
    EXPECT_EQ(std::vector<int32_t>({scaled1.x, scaled1.y, scaled1.width, scaled1.height}),
              (std::vector<int32_t>{400, 0, 264, 600}));

    camera->SetViewportFraction(Rect(0, 0, 1, 1));
    camera->BeginStereoPass(device, state, kRenderStereoSinglePass);
    camera->EndStereoPass(device, state, kRenderStereoSinglePass);
    const RectInt full0 = device.GetStereoViewport(0);
    const RectInt full1 = device.GetStereoViewport(1);
    // A camera that covers the full viewport ignores the headset's rectangles: the target is split
    // into a left and a right half, each 400 pixels wide.
    EXPECT_EQ(std::vector<int32_t>({full0.x, full0.y, full0.width, full0.height}),
              (std::vector<int32_t>{0, 0, 400, 600}));
    EXPECT_EQ(std::vector<int32_t>({full1.x, full1.y, full1.width, full1.height}),
              (std::vector<int32_t>{400, 0, 400, 600}));
}

// ---- the stereo render -------------------------------------------------------------------------------------

namespace
{

struct EyeRender
{
    Matrix4x4 view;
    Matrix4x4 projection;
    uint32_t flags;
    // Kept only to compare addresses; the scope is closed by the time the test looks, so it must
    // not be read through this pointer.
    const CameraRenderScope* scope;
    int32_t culled;
    // The scope's draw data with a reference of the test's own, to see the scope give its reference back.
    PreparedRenderData* prepared;
};

// Passed to RenderStereo as the render callback, with the vector as user. It draws nothing; it
// copies the matrices and the cull count so that they can be checked after the render, and takes a
// reference on the prepared data that the test must release.
bool NoteEyeRender(Camera& camera, CameraRenderScope& scope, ShaderGlobalState&, const CameraMatrices* matrices,
                   uint32_t flags, void* user)
{
    (void)camera;
    PreparedRenderData* prepared = CameraRenderScope::GetPreparedRenderData(scope);
    if (prepared)
        prepared->Retain();
    static_cast<std::vector<EyeRender>*>(user)->push_back(
        {matrices->worldToView, matrices->projection, flags, &scope, scope.culled, prepared});
    return true;
}

// The overlay hook captures nothing, so it reaches the list through this function. The static
// outlives a single test, which is why the list is cleared before use.
std::vector<uint32_t>& KeywordsAtOverlay()
{
    static std::vector<uint32_t> words;
    return words;
}

} // namespace

TEST_F(CameraStereoTest, RenderStereoDrawsEachEyeAndPutsTheCameraBack)
{
    vr.moveViewportPerEye = true;
    camera->SetAspect(2.0f);
    const Rect viewport(0.0f, 0.0f, 1.0f, 1.0f);
    camera->SetViewportFraction(viewport);
    const Matrix4x4 scriptedView = TranslationMatrix(0, 0, 3);
    camera->SetWorldToViewMatrix(scriptedView);

    struct Case
    {
        const char* name;
        int32_t mask;
        bool singleEye, scriptedEyes;
        std::vector<std::string> calls;
        std::vector<int32_t> eyes;
        bool automaticView = false;
    };
    // One cull serves the whole render, logged as begin single and combined, when both eyes are
    // drawn unscripted or the camera is single-eye. Scripted eyes, or a mask with one eye on an
    // ordinary camera, lead to a plain begin. The single-eye camera draws eye 0 even though its
    // mask is 2.
    const std::vector<Case> cases = {
        {"both eyes, one cull", 3, false, false,
         {"begin single", "combined", "eye 0 mode 0", "end eye 0", "eye 1 mode 0", "end eye 1", "end"}, {0, 1}},
        {"scripted eyes: a cull per eye", 3, false, true,
         {"begin", "eye 0 mode 0", "end eye 0", "eye 1 mode 0", "end eye 1", "end"}, {0, 1}},
        {"second eye only", 2, false, false, {"begin", "eye 1 mode 0", "end eye 1", "end"}, {1}},
        {"single-eye camera with mask 2", 2, true, false, {"begin single", "combined", "eye 0 mode 0", "end eye 0", "end"},
         {0}},
        // The camera's view follows its transform again afterwards, so it must be rebuilt.
        {"second eye, the camera's own view", 2, false, false, {"begin", "eye 1 mode 0", "end eye 1", "end"}, {1}, true},
    };
    for (const Case& c : cases)
    {
        vr.calls.clear();
        // This drops the scripted view for good, so the case that asks for it stands last; the
        // cases before it rely on the view still being scripted.
        if (c.automaticView)
            camera->ResetWorldToViewMatrix();
        const Matrix4x4 viewBefore = camera->GetWorldToViewMatrix();
        camera->stereoEyeMask = c.mask;
        camera->singleEyeStereo = c.singleEye;
        camera->ResetStereoViewMatrices();
        camera->ResetStereoProjectionMatrices();
        if (c.scriptedEyes)
            for (int32_t eye = 0; eye < 2; ++eye)
            {
                // The scripted matrices equal the headset's, so the expected values stay the same
                // and only the way of culling changes.
                camera->SetStereoViewMatrix(eye, vr.view[eye]);
                camera->SetStereoProjectionMatrix(eye, vr.projection[eye]);
            }
        // Every matrix computed: the render must mark all four dirty again.
        camera->GetWorldToViewMatrix();
        camera->GetViewProjectionMatrix();
        Matrix4x4 sky;
        camera->GetSkyProjection(camera->GetNearClip(), sky);
        std::vector<EyeRender> renders;
        camera->RenderStereo(0, 0, &NoteEyeRender, &renders);
        for (Camera::Dirty dirty : {Camera::kDirtyWorldToView, Camera::kDirtyProjection, Camera::kDirtyViewProjection,
                                    Camera::kDirtySky})
            EXPECT_TRUE(camera->IsDirty(dirty)) << c.name << " dirty byte " << int(dirty);
        // Both scopes are closed: each gave back its reference of its draw data.
        for (const EyeRender& render : renders)
        {
            // NoteEyeRender retained the data once per eye. Two eyes sharing one scope's data
            // therefore leave a count of 2, and separate data a count of 1; a higher number would
            // mean that a scope kept its reference.
            ASSERT_NE(render.prepared, nullptr) << c.name;
            EXPECT_EQ(render.prepared->GetRefCount(), renders.size() == 2 && renders[0].prepared == renders[1].prepared
                                                          ? 2
                                                          : 1)
                << c.name;
        }
        // Released in a loop of its own: dropping the first eye's reference inside the loop above
        // would take shared data from 2 to 1 before the second eye's check.
        for (const EyeRender& render : renders)
            ReleasePreparedRenderData(render.prepared);
        EXPECT_EQ(vr.calls, c.calls) << c.name;
        ASSERT_EQ(renders.size(), c.eyes.size()) << c.name;
        for (size_t i = 0; i < renders.size(); ++i)
        {
            const int32_t eye = c.eyes[i];
            EXPECT_TRUE(SameMatrix(renders[i].view, vr.view[eye])) << c.name << " eye " << eye;
            EXPECT_TRUE(SameMatrix(renders[i].projection, vr.projection[eye])) << c.name << " eye " << eye;
            // The count is 1 for both eyes in the shared case too, so the second eye did not cull
            // again.
            EXPECT_EQ(renders[i].culled, 1) << c.name;
        }
        if (renders.size() == 2)
        {
            EXPECT_EQ(renders[0].scope == renders[1].scope, c.calls[0] == "begin single")
                << c.name << ": one scope when one cull serves both eyes";
        }

        // The camera is back as it was, its aspect following the viewport again.
        EXPECT_TRUE(SameMatrix(camera->GetWorldToViewMatrix(), viewBefore)) << c.name;
        EXPECT_EQ(camera->IsAutomatic(Camera::kAutoWorldToView), c.automaticView) << c.name;
        EXPECT_TRUE(camera->IsAutomatic(Camera::kAutoProjection)) << c.name;
        EXPECT_TRUE(camera->IsAutomatic(Camera::kAutoSky)) << c.name;
        EXPECT_EQ(camera->GetViewportFraction().width, viewport.width) << c.name;
        EXPECT_EQ(camera->GetViewportFraction().x, viewport.x) << c.name;
        EXPECT_TRUE(camera->GetAspectFollowsViewport()) << c.name;
        // 800 / 600 is about 1.333, not the 2 set before the render, so a set aspect does not
        // survive a stereo render; that is why it is set again for the next case.
        EXPECT_FLOAT_EQ(camera->GetAspect(), 800.0f / 600.0f) << c.name;
        EXPECT_FALSE(camera->IsRendering()) << c.name;
        camera->SetAspect(2.0f);
    }
}

TEST_F(CameraStereoTest, BothEyesInOnePassUseTheSlicesModeAndKeywordOnlyDuringThePass)
{
    settings.stereoMode = 2;
    GetGraphicsCaps().supportsStereoMode2 = true;
    ASSERT_EQ(camera->GetStereoMode(), 2);
    KeywordsAtOverlay().clear();
    GetCameraRenderHooks().overlayLayer = [](Camera&, const Matrix4x4&)
    { KeywordsAtOverlay().push_back(GetShaderGlobalState()->keywords.words[0]); };
    std::vector<EyeRender> renders;
    camera->RenderStereo(0, 0, &NoteEyeRender, &renders);
    EXPECT_TRUE(renders.empty()) << "the one pass goes through the camera's own render";
    // One pass covers both eyes, so the log has a single eye entry, eye 0 with mode 2.
    EXPECT_EQ(vr.calls, (std::vector<std::string>{"begin single", "combined", "eye 0 mode 2", "end eye 0", "end"}));
    ASSERT_FALSE(KeywordsAtOverlay().empty());
    for (uint32_t words : KeywordsAtOverlay())
        EXPECT_NE(words & kStereoSlicesKeywordBit, 0u);
    EXPECT_EQ(State().keywords.words[0] & kStereoSlicesKeywordBit, 0u);
    ASSERT_FALSE(device.stereoModes.empty());
    EXPECT_EQ(device.stereoModes.front(), 2);
    EXPECT_EQ(device.stereoModes.back(), 0);
    EXPECT_EQ(device.GetStereoMode(), 0);
}

TEST_F(CameraStereoTest, RenderStereoWithoutAVrModuleDoesNothing)
{
    SetVrModule(nullptr);
    std::vector<EyeRender> renders;
    camera->RenderStereo(0, 0, &NoteEyeRender, &renders);
    EXPECT_TRUE(renders.empty());
    EXPECT_TRUE(vr.calls.empty());
}

TEST_F(CameraStereoTest, TheCameraPassesRenderStereoCamerasThroughTheVrModule)
{
    SetWorldRunning(true);
    GetCameraManager().RenderCameras(0, nullptr);
    // Starting with begin single shows that the manager took the stereo path for this camera, with
    // one cull for both eyes; the calls in between are not checked.
    EXPECT_EQ(vr.calls.front(), "begin single");
    EXPECT_EQ(vr.calls.back(), "end");
}
