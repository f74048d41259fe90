// The screen-space collection of a directional shadow map, the full-screen
// quad of camera rays it draws, and the light's event lists around a map.
#include "gfx/camera/CameraShadowMaps.h"

#include "CameraRenderingFixture.h"
#include "app/FatalError.h"
#include "app/SharedOperations.h"
#include "app/GlobalJobQueue.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCommandLists.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/camera/RenderCommandList.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "app/quality/QualityLevels.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/GrabPasses.h"
#include "gfx/view/CameraManager.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "scene/effects/ShaderSettings.h"
#include "scene/transform/Transform.h"
#include "support/FixedDisplay.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Puts up a camera world on an 800 x 600 screen for the tests below. The managers it registers are
// members of the fixture itself, so the slots are valid just between SetUp and TearDown. The light
// starts with its defaults, and a test that needs a particular type sets it.
class ScreenSpaceShadowsTest : public CameraWorldFixture
{
protected:
    void SetUp() override
    {
        m_RegisterClasses = &RegisterCameraWorldClasses;
        SetUpCameraWorld(&screen);
        // Made anew for each test and destroyed in TearDown, so a once-only warning logged by one
        // test does not silence the same warning in the next.
        CreateLoggedOnceSet();
        levels.GetLevels().resize(1);
        SetManager(kQualityLevelsSlot, &levels);
        SetManager(kShaderSettingsSlot, &shaderSettings);
        GetGraphicsCaps().renderTextureFormatSupported[kShadowFormatNative] = true;

        camera = MakeCameraEntity(entity);
        // GetCameraPassHooks returns a reference to shared state that a test may overwrite, so a
        // copy is kept for TearDown to put back.
        savedPassHooks = GetCameraPassHooks();
    }
    void TearDown() override
    {
        GetCameraPassHooks() = savedPassHooks;
        DestroyEntityWithComponents(entity);
        // The slots hold addresses of fixture members, which die with the fixture. Clearing them
        // keeps later tests from reading a dangling manager.
        SetManager(kShaderSettingsSlot, nullptr);
        SetManager(kQualityLevelsSlot, nullptr);
        DestroyLoggedOnceSet();
        TearDownCameraWorld();
    }
    // The map comes back already counted as in use. The caller either hands it to the collection,
    // which returns it to the pool unless the camera is stereo, or releases it itself.
    RenderTexture* PooledMap()
    {
        return GetRenderTexturePool()->Acquire(256, 256, kDepthBuffer24Stencil, kShadowFormatNative, 0,
                                               kPoolReadWriteLinear, 0, 1);
    }
    // A shader with one grab-pass sub-shader per tag value given (empty: untagged).
    Shader* Collector(std::initializer_list<const char*> values)
    {
        // A sub-shader's index is the position of its value in the list. An empty string still
        // takes up an index, so {"", x} puts x at 1.
        StoredShader stored = StoredForm("Collector", {});
        for (const char* value : values)
            stored.subShaders.push_back(
                StoredSub({GrabPass("Collect")}, 0, *value ? Tags({{kShadowCollectorTag, value}}) : ShaderTagMap{}));
        return Build(stored);
    }

    FixedDisplay screen{800, 600};
    QualityLevels levels{MemoryCategory::Default, 0};
    ShaderSettings shaderSettings{MemoryCategory::Default, 0};
    LightSettings light{MemoryCategory::Default};
    Entity* entity = nullptr;
    Camera* camera = nullptr;
    CameraPassHooks savedPassHooks;
};

} // namespace

// No collector is set in the shader settings here, so the collection has nothing to draw with and
// returns null while still dealing with the map it was given.
TEST_F(ScreenSpaceShadowsTest, WithoutTheCollectorTheMapGoesBackAndAWarningIsLoggedOnce)
{
    LogCapture log;
    RenderTexturePool& pool = *GetRenderTexturePool();
    RenderTexture* map = PooledMap();
    ASSERT_NE(map, nullptr);
    // Counted after the map was acquired, so inUse - 1 means that exactly this map was given back.
    const uint32_t inUse = pool.GetInUseCount();
    EXPECT_EQ(CollectScreenSpaceShadows(*camera, light, map, 1, 0, State()), nullptr);
    EXPECT_EQ(pool.GetInUseCount(), inUse - 1) << "the map went back to the pool";
    // A second failure with a fresh map returns null again but must add no second warning, which
    // the count of 1 below checks.
    EXPECT_EQ(CollectScreenSpaceShadows(*camera, light, PooledMap(), 1, 0, State()), nullptr);
    size_t warnings = 0;
    for (const LogCapture::Record& record : LogCapture::Records())
        if (record.message.find("shadow collector") != std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1u);

    // A stereo camera keeps its map for the second eye.
    GetCameraPassHooks().rendersStereo = [](const Camera&) { return true; };
    map = PooledMap();
    const uint32_t before = pool.GetInUseCount();
    EXPECT_EQ(CollectScreenSpaceShadows(*camera, light, map, 1, 0, State()), nullptr);
    EXPECT_EQ(pool.GetInUseCount(), before);
    // The stereo path left the map in use, so ownership is still with the test.
    pool.Release(map);
}

TEST_F(ScreenSpaceShadowsTest, TheCollectorsSubShaderFollowsTheBlendingTable)
{
    // The untagged sub-shader comes first so that a selection that ignored tags and took index 0
    // would fail each expectation below.
    Shader* all = Collector({"", kShadowCollectorPlain, kShadowCollectorBlendedPerspective,
                             kShadowCollectorBlendedOrthographic});
    ASSERT_EQ(all->GetRuntimeShader()->GetSubShaderCount(), 4);
    EXPECT_EQ(SelectShadowCollectorSubShader(*all, false, false), 1);
    // The second flag without the first has no matching value, and the plain one at index 1 is not
    // used in its place.
    EXPECT_EQ(SelectShadowCollectorSubShader(*all, false, true), -1);
    EXPECT_EQ(SelectShadowCollectorSubShader(*all, true, false), 2);
    EXPECT_EQ(SelectShadowCollectorSubShader(*all, true, true), 3);
    Shader* orthographicOnly = Collector({kShadowCollectorBlendedOrthographic});
    // With both flags the orthographic value is the first choice. With just the first flag it is
    // the fallback after the perspective one, which this shader lacks, so index 0 is found.
    EXPECT_EQ(SelectShadowCollectorSubShader(*orthographicOnly, true, false), 0) << "falls back to the second value";
    EXPECT_EQ(SelectShadowCollectorSubShader(*orthographicOnly, false, false), -1);
}

TEST_F(ScreenSpaceShadowsTest, TheCollectorDrawsTheRayQuadIntoAScreenTexture)
{
    Shader* shader = Collector({kShadowCollectorPlain});
    // The built-in is stored as an instance id rather than a pointer.
    shaderSettings.GetBuiltinShader(kBuiltinShaderShadowCollector).shader = shader->GetInstanceId();
    RenderTexturePool& pool = *GetRenderTexturePool();
    RenderTexture* map = PooledMap();
    // Includes the map. One texture goes back and one comes out, so the count should end where it
    // started once the grab is returned too.
    const uint32_t inUse = pool.GetInUseCount();
    device.ClearCalls();
    ShaderGlobalState& state = State();
    // The screen texture is the size of the camera that is rendering: here
    // 128 x 64 pixels of the 800 x 600 screen, off its corner.
    camera->SetViewportFraction(Rect(0.5f, 0.25f, 128.0f / 800.0f, 64.0f / 600.0f));
    GetCameraManager().SetCurrentCamera(camera);
    RenderTexture* screenShadows = CollectScreenSpaceShadows(*camera, light, map, 2, 1, state);
    ASSERT_NE(screenShadows, nullptr);
    EXPECT_EQ(screenShadows->GetWidth(), 128);
    EXPECT_EQ(screenShadows->GetHeight(), 64);
    // The collector's grab pass holds a copy of the camera's size until the frame's grabs go back.
    RenderTexture* grab = GetUnnamedGrabTexture();
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->GetWidth(), 128);
    // The grab must be back in the pool before the comparison below, or the count would be inUse +
    // 1.
    pool.Release(grab);
    ResetGrabTextures();
    EXPECT_EQ(pool.GetInUseCount(), inUse) << "the map went back, the screen texture came out";
    const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
    size_t normals = 0;
    for (const auto& call : calls)
        normals += call.name == "ImmediateNormal";
    // One normal for each corner of the quad: the camera ray travels in the normal.
    EXPECT_EQ(normals, 4u);
    // The lighting pass's bits: soft for type 2, directional for mode 1, kind 0x40.
    EXPECT_EQ(uint32_t(state.value) & kPassModeMask, kPassKindCollect | kPassFlagSoft | kPassFlagDirectional);
    pool.Release(screenShadows);
}

TEST_F(ScreenSpaceShadowsTest, RaysPointThroughTheViewportCornersAtTheFarPlane)
{
    const float far = camera->GetFarFromProjection();
    // Half the height of the far plane. A 60 degree field with the far plane at 100 gives tan(30
    // degrees) * 100, about 57.7. The aspect then widens it to hw.
    const float hh = std::tan(camera->GetFieldOfView() * 0.5f * 3.14159265f / 180.0f) * far;
    const float hw = camera->GetAspect() * hh;
    // The corners run bottom left, bottom right, top right, top left, so index 2 is the one with
    // both x and y positive.
    const Vector3 expected[4] = {{-hw, -hh, far}, {hw, -hh, far}, {hw, hh, far}, {-hw, hh, far}};
    // Until an eye has matrices of its own, asking for two eyes must give the same rays as asking
    // for one.
    for (const int32_t eyes : {1, 2})
    {
        Vector3 rays[4];
        ComputeFrustumRays(*camera, eyes, 0, rays);
        for (int i = 0; i < 4; ++i)
            EXPECT_LT((rays[i] - expected[i]).Magnitude(), far * 1e-3f) << eyes << " " << i;
    }
    // Eyes with projections of their own: unprojected and scaled to the far plane.
    Matrix4x4 wide;
    // Field of 90 degrees and aspect 1 make the half width equal to the distance, as tan(45
    // degrees) is 1. The far value of 50 belongs to the eye's matrix, while the ray's z is checked
    // against the camera's own far plane.
    wide.SetPerspective(90.0f, 1.0f, 0.5f, 50.0f);
    camera->SetProjectionMatrix(camera->GetProjectionMatrix());
    camera->SetStereoMatrices(1, camera->GetWorldToViewMatrix(), wide);
    Vector3 rays[4];
    ComputeFrustumRays(*camera, 2, 1, rays);
    EXPECT_NEAR(rays[2].z, camera->GetFarFromProjection(), 1e-3f);
    EXPECT_NEAR(std::fabs(rays[2].x), rays[2].z, 1e-2f * rays[2].z) << "a 90 degree eye";
}

TEST_F(ScreenSpaceShadowsTest, TheLightsEventListsRunAroundItsCasters)
{
    // Attached the way a light's script attaches them.
    RenderCommandList* before = new RenderCommandList();
    // The clears serve as markers: they show up in the device's calls, which lets the test place
    // each event relative to the cascade's viewport.
    before->AddClearTarget(1, Vector4(0.25f, 0, 0, 1), 1.0f, 0);
    RenderCommandList* after = new RenderCommandList();
    after->AddClearTarget(1, Vector4(0.75f, 0, 0, 1), 1.0f, 0);
    AttachLightCommandList(light, kLightEventBeforeShadows, before);
    AttachLightCommandList(light, kLightEventAfterShadows, after);
    // Drops the test's own reference. The light keeps the lists alive for the render below, until
    // its event lists are released at the end.
    before->Release();
    after->Release();

    light.type = kLightDirectional;
    ShadowMapJob* job = ShadowMapJob::Create(light);
    job->width = job->height = 128;
    job->format = kShadowFormatNative;
    job->cascades[0].used = 1;
    job->cascades[0].view.SetIdentity();
    job->cascades[0].projection.SetIdentity();
    job->cascadeWidth = job->cascadeHeight = 128;
    // The caster group stores the address of these bounds, so they must outlive RenderShadowMap.
    const AABB bounds(Vector3(0, 0, 0), Vector3(1, 1, 1));
    job->casterGroups.PushBack(ShadowCasterGroup{&bounds, 0, 1u, 0, 0});
    device.ClearCalls();
    RenderTexture* map = RenderShadowMap(*job, State());
    ASSERT_NE(map, nullptr);
    const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
    std::vector<std::string> order;
    for (const auto& call : calls)
        if (call.name == "Clear" || call.name == "SetViewport")
            order.push_back(call.name);
    // The map's own clear, event 0's clear, the cascade's viewport, event 1's clear.
    ASSERT_GE(order.size(), 4u);
    // The search skips the first entry, so a viewport set at the very start would not be taken for
    // the cascade's. The size check above makes begin() + 1 valid.
    const auto cascade = std::find(order.begin() + 1, order.end(), "SetViewport");
    ASSERT_NE(cascade, order.end());
    // The range stops before the viewport. For Clear, Clear, SetViewport, Clear this counts 2, and
    // the next line counts 1.
    EXPECT_EQ(std::count(order.begin(), cascade, "Clear"), 2) << "the map's clear and event 0's";
    EXPECT_EQ(std::count(cascade, order.end(), "Clear"), 1) << "event 1 after the casters";
    GetRenderTexturePool()->Release(map);
    job->ReleaseJob();
    ReleaseLightEventCommandLists(light, kLightEventBeforeShadows);
    ReleaseLightEventCommandLists(light, kLightEventAfterShadows);
}

// Parallel recording: a point light's faces are recorded on the device's
// worker contexts, two faces each for 500 caster groups on 4 workers.
TEST_F(ScreenSpaceShadowsTest, APointLightsFacesAreRecordedOnWorkerContexts)
{
    StartBackgroundJobQueue("shadow contexts", "shadow", 4);
    ASSERT_GE(GetWorkerThreadCount(), 4);
    // Three contexts share the six cube faces, which gives the two per context expected below.
    device.SetWorkerContexts(3);
    GetGraphicsCaps().renderTextureFormatSupported[14] = true;
    light.type = kLightPoint;
    light.range = 5.0f;
    ShadowMapJob* job = ShadowMapJob::Create(light);
    job->width = job->height = 64;
    job->format = 14;
    job->shadowInColour = 1;
    for (ShadowCubeFace& face : job->faces)
    {
        face.view.SetIdentity();
        face.projection.SetIdentity();
        face.viewProjection.SetIdentity();
    }
    const AABB bounds(Vector3(0, 0, 0), Vector3(1, 1, 1));
    for (int i = 0; i < 500; ++i)
        job->casterGroups.PushBack(ShadowCasterGroup{&bounds, 0, 1u, 0, 0});
    ShaderGlobalState& state = State();
    // Turned on just around the render, so the recording is split into jobs there and the shared
    // state is put back straight after.
    state.jobs = 1;
    RenderTexture* map = RenderShadowMap(*job, state);
    state.jobs = 0;
    ASSERT_NE(map, nullptr);
    ASSERT_FALSE(device.jobBatches.empty());
    EXPECT_EQ(device.jobBatches.back().first, 3);
    for (int32_t c = 0; c < 3; ++c)
    {
        // Each worker context is a recording device with its own log, so the faces' calls are
        // counted there and not on the main device.
        auto& context = static_cast<RecordingGraphicsDevice&>(*device.GetWorkerContext(c));
        EXPECT_EQ(context.Count("Clear"), 2u) << "two faces on context " << c;
        EXPECT_EQ(context.Count("SetCubeFaceMode"), 2u) << c;
    }
    GetRenderTexturePool()->Release(map);
    job->ReleaseJob();
    device.SetWorkerContexts(0);
    ShutdownDefaultJobQueue();
}

TEST_F(ScreenSpaceShadowsTest, TheDeferredLightPassReadsTheTiersScreenSpaceOptionAsTheForwardPassDoes)
{
    InstallShadowMapHooks();
    const DeferredCameraHooks& deferred = GetDeferredCameraHooks();
    ASSERT_NE(deferred.screenSpaceShadows, nullptr) << "the deferred light passes would never see the option";
    // A reference into the settings, for the tier the device reports, so the writes in the loop
    // are what the hook reads.
    TierDefaults& tier = shaderSettings.GetTierDefaults(GetGraphicsDevice()->GetDeviceTier());
    // Both values are tried, as a hook that returned a constant would pass with one.
    for (bool on : {true, false})
    {
        tier.cascadedShadows = on;
        EXPECT_EQ(deferred.screenSpaceShadows(), on);
    }
    // SetUp saves the pass hooks but not the deferred ones, so this test takes its own hooks out
    // again.
    UninstallShadowMapHooks();
    EXPECT_EQ(GetDeferredCameraHooks().screenSpaceShadows, nullptr);
}
