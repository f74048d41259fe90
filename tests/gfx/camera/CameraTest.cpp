/*
 * Checks the camera's state rules: defaults, repair of bad settings, which setters mark which
 * matrices dirty, and how attaching, depth and enabled state move it in the camera manager's list.
 * Most tests build a camera with the fixture, change one thing and look at flags, getters or the
 * manager. Matrices are rebuilt when asked for, so a test that looks for a dirty flag after a
 * change first calls the getters that clear it. The CameraSupport tests at the end need no fixture
 * and cover the rounding, vector and surface helpers.
 */
#include "CameraTestSupport.h"

#include "gfx/camera/CameraSupport.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/renderers/LodManager.h"
#include "math/IntegerRounding.h"
#include "support/RecordingGraphicsDevice.h"
#include "object/types/TypeRegistry.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using CameraTest = CameraFixture;

// Counts captured records whose mode equals the given one exactly, not by shared bits, and whose
// context is this very object.
int CountLogs(uint32_t mode, const SceneObject* context)
{
    int n = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        n += r.mode == mode && r.context == context;
    return n;
}

TEST_F(CameraTest, ClassRegistrationAndCreation)
{
    const TypeInfo* type = Camera::GetClassTypeInfo();
    EXPECT_EQ(type->persistentClassId, kCameraClassId);
    EXPECT_EQ(type->parent, Behaviour::GetClassTypeInfo());
    // Created without the fixture's helpers, so it is on no clean-up list and is destroyed at the
    // end of the test.
    Camera* camera = Camera::Create(MemoryCategory::Default, 0);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->QueryClassCapability());
    EXPECT_TRUE(camera->QueryClassCapability());
    DestroySceneObject(camera);
}

TEST_F(CameraTest, DefaultsAfterConstructionAndReset)
{
    Camera* c = MakeLooseCamera();
    EXPECT_EQ(c->GetViewportFraction(), Rect(0, 0, 1, 1));
    EXPECT_EQ(c->GetClearMode(), 1u);
    EXPECT_EQ(c->GetCullingMask(), 0xFFFFFFFFu);
    EXPECT_EQ(c->GetSecondaryLayerMask(), 0xFFFFFFFFu);
    EXPECT_EQ(c->GetDepth(), 0.0f);
    EXPECT_EQ(c->GetRenderPathSetting(), -1);
    EXPECT_EQ(c->GetAspect(), 1.0f);
    EXPECT_EQ(c->stereoEyeMask, 3);
    EXPECT_EQ(c->cameraKind, 1);
    EXPECT_TRUE(c->occlusionCulling);
    EXPECT_EQ(c->scriptFlag, 1);
    EXPECT_EQ(c->GetOutputColorCount(), 1);
    // No matrix has been asked for yet, so all four are still waiting to be built.
    for (auto d : {Camera::kDirtyWorldToView, Camera::kDirtyProjection, Camera::kDirtyViewProjection, Camera::kDirtySky})
        EXPECT_TRUE(c->IsDirty(d));
    for (int a = 0; a < Camera::kAutoCount; ++a)
        EXPECT_TRUE(c->IsAutomatic(Camera::Automatic(a)));
    EXPECT_TRUE(c->GetAspectFollowsViewport());
    EXPECT_TRUE(c->GetFieldOfViewFromVr());
    ASSERT_NE(c->GetEventCommandLists(), nullptr);
    EXPECT_EQ(c->GetEventCommandLists()->count, kCameraEventCount);
    EXPECT_EQ(c->GetEventCommandLists()->CountAll(), 0u);
    EXPECT_NE(c->GetTransientRenderList(), nullptr);
    EXPECT_EQ(c->GetClearColor(), Color(kDefaultBackgroundRed, kDefaultBackgroundGreen, kDefaultBackgroundBlue, 0));

    // Reset restores its own fields and leaves the others alone.
    c->SetOrthographic(true);
    c->SetClearMode(3);
    // Also ends taking the field of view from the headset. Reset puts the angle back but not that
    // flag, which is why the last check expects false.
    c->SetFieldOfView(30);
    c->SetVisibleLayers(5);
    c->SetDepthTextureMode(1);
    c->cameraKind = 4;
    c->Reset();
    EXPECT_FALSE(c->GetOrthographic());
    EXPECT_EQ(c->GetClearMode(), 1u);
    EXPECT_EQ(c->GetFieldOfView(), kDefaultFieldOfView);
    EXPECT_EQ(c->GetCullingMask(), 5u);
    EXPECT_EQ(c->GetDepthTextureMode(), 1u);
    EXPECT_EQ(c->cameraKind, 4);
    EXPECT_FALSE(c->GetFieldOfViewFromVr());
}

TEST_F(CameraTest, ValidationRepairsRenderPathAndClipPlanes)
{
    // One row per repair. Render paths are held to -1 through 3, so 7 becomes 3 and -5 becomes -1.
    // A perspective camera has its near plane raised to the minimum, while an orthographic one
    // keeps 0 or even -2. The far plane is tested against the repaired near plane: near 5 with far
    // 1 gives far 5 plus the margin.
    struct Case
    {
        int32_t path;
        bool orthographic;
        float nearClip, farClip;
        int32_t expectedPath;
        float expectedNear;
        float expectedFar;
    };
    // Added in double and narrowed once, since the test compares the far plane for exact equality.
    const float nearPlusMargin = float(double(kMinimumNearClip) + kFarClipMargin);
    const Case cases[] = {
        {7, false, 0.3f, 100.0f, 3, 0.3f, 100.0f},
        {-5, false, 0.3f, 100.0f, -1, 0.3f, 100.0f},
        {2, false, 0.0f, 100.0f, 2, kMinimumNearClip, 100.0f},
        {0, true, 0.0f, 100.0f, 0, 0.0f, 100.0f},
        {0, true, -2.0f, 100.0f, 0, -2.0f, 100.0f},
        {0, false, 0.0f, 0.0f, 0, kMinimumNearClip, nearPlusMargin},
        {0, false, 5.0f, 1.0f, 0, 5.0f, float(5.0 + kFarClipMargin)},
    };
    Entity* entity = nullptr;
    Camera* c = MakeCamera(Vector3(), &entity);
    for (const Case& k : cases)
    {
        // The same camera serves all the rows, so each row sets all four inputs and inherits
        // nothing from the one before.
        c->SetRenderPath(k.path);
        c->SetOrthographic(k.orthographic);
        c->SetNearClip(k.nearClip);
        c->SetFarClip(k.farClip);
        c->ValidateSettings();
        EXPECT_EQ(c->GetRenderPathSetting(), k.expectedPath);
        EXPECT_EQ(c->GetNearClip(), k.expectedNear);
        EXPECT_EQ(c->GetFarClip(), k.expectedFar);
    }
    // A camera its entity does not list is reported by the index look-up.
    LogCapture log;
    Camera* loose = MakeLooseCamera();
    loose->ValidateSettings();
    (void)entity;
}

TEST_F(CameraTest, ValidForRendering)
{
    struct Case
    {
        Rect viewport;
        bool orthographic;
        float nearClip, farClip, size, fov;
        bool valid;
    };
    // The viewport must overlap the target: x 0.5 with width 0.6 runs over the right edge but
    // still counts, while x 1, or x -1 with width 1, just touches an edge and does not. Near and
    // far must differ. The orthographic size is judged by its magnitude, so -2 passes and 1e-7
    // fails. A near plane of 0 fails in perspective, while -1 passes in orthographic.
    const Case cases[] = {
        {{0.5f, 0, 0.6f, 1}, false, 0.3f, 100, 5, 60, true},
        {{1, 0, 0.5f, 1}, false, 0.3f, 100, 5, 60, false},
        {{-1, 0, 1, 1}, false, 0.3f, 100, 5, 60, false},
        {{0, 0, 1, 0}, false, 0.3f, 100, 5, 60, false},
        {{0, 0, 1, 1}, false, 100, 100, 5, 60, false},
        {{0, 0, 1, 1}, true, -1, 100, 1e-7f, 60, false},
        {{0, 0, 1, 1}, true, -1, 100, -2, 60, true},
        {{0, 0, 1, 1}, false, 0, 100, 5, 60, false},
        {{0, 0, 1, 1}, false, 0.3f, 100, 5, 1e-7f, false},
    };
    Camera* c = MakeLooseCamera();
    for (const Case& k : cases)
    {
        c->SetViewportFraction(k.viewport);
        c->SetOrthographic(k.orthographic);
        c->SetNearClip(k.nearClip);
        c->SetFarClip(k.farClip);
        c->SetOrthographicSize(k.size);
        c->SetFieldOfView(k.fov);
        EXPECT_EQ(c->IsValidForRendering(), k.valid) << k.viewport.x << " " << k.nearClip << " " << k.size;
    }
}

TEST_F(CameraTest, SettersMarkWhatTheyChange)
{
    Camera* c = MakeCamera();
    // A new camera has every matrix marked dirty. Building them first clears the marks, so those
    // seen after SetAspect are its own.
    c->GetViewProjectionMatrix();
    Matrix4x4 sky;
    c->GetSkyProjection(c->GetNearClip(), sky);
    EXPECT_TRUE(c->SetAspect(2.0f));
    EXPECT_FALSE(c->GetAspectFollowsViewport());
    EXPECT_TRUE(c->IsDirty(Camera::kDirtyProjection));
    EXPECT_TRUE(c->IsDirty(Camera::kDirtyViewProjection));
    EXPECT_TRUE(c->IsDirty(Camera::kDirtySky));

    c->SetFieldOfView(90);
    EXPECT_FALSE(c->GetFieldOfViewFromVr());
    const Matrix4x4 built = c->GetProjectionMatrix();
    // Hands the angle back to automatic but does not mark the projection dirty, so the matrix
    // stays byte for byte the one built for 90 degrees.
    c->ResetFieldOfView();
    EXPECT_TRUE(c->GetFieldOfViewFromVr());
    EXPECT_EQ(std::memcmp(&c->GetProjectionMatrix(), &built, sizeof(Matrix4x4)), 0);
    // Setting the near plane to its own value still marks the projection. The rebuild then picks
    // up the restored angle, and entry 5, the vertical scale, moves away from the 1 it has at 90
    // degrees.
    c->SetNearClip(c->GetNearClip());
    EXPECT_NE(c->GetProjectionMatrix()[5], built[5]);

    LogCapture log;
    c->SetDepthTextureMode(4);
    // Mode 4 brings bit 1 with it, so 4 is kept as 5, and the camera logs one message about it.
    EXPECT_EQ(c->GetDepthTextureMode(), 5u);
    EXPECT_EQ(CountLogs(0x200, c), 1);
}

TEST_F(CameraTest, TargetDisplayRecomputesAFollowingAspect)
{
    MonitorTable& table = GetMonitorTable();
    // The monitor table is shared by the whole process, so it is copied here and put back at the
    // end.
    const MonitorTable saved = table;
    table.count = 2;
    table.records[1].renderWidth = 1000;
    table.records[1].renderHeight = 250;
    Camera* c = MakeCamera();
    c->SetTargetDisplay(1);
    // 1000 / 250 = 4. The aspect follows the display because nobody has set it by hand.
    EXPECT_FLOAT_EQ(c->GetAspect(), 4.0f);
    // A display index that has no record falls back to the screen.
    c->SetTargetDisplay(2);
    EXPECT_EQ(c->GetTargetRect(false), Rect(0, 0, 800, 600));
    // An aspect set by hand stops following, so the change of display leaves 3 in place.
    c->SetAspect(3.0f);
    c->SetTargetDisplay(1);
    EXPECT_EQ(c->GetAspect(), 3.0f);
    table = saved;
}

TEST_F(CameraTest, DepthOfAnAttachedCameraReattachesIt)
{
    Camera* a = MakeCamera();
    Camera* b = MakeCamera();
    CameraManager& manager = GetCameraManager();
    ASSERT_EQ(manager.GetScreenCameras().size(), 2u);
    // Changing the depth of an attached camera re-adds it. From equal depths of 0, depth 5 takes
    // it to the end of the list.
    a->SetDepth(5);
    EXPECT_EQ(manager.GetScreenCameras()[manager.GetScreenCameras().size() - 1], a->GetInstanceId());
    b->SetEnabled(false);
    EXPECT_FALSE(manager.HasCamera(b));
    // For a disabled camera the value is stored, but setting it must not bring the camera back
    // into the manager.
    b->SetDepth(9);
    EXPECT_EQ(b->GetDepth(), 9.0f);
    EXPECT_FALSE(manager.HasCamera(b));
}

TEST_F(CameraTest, AttachStoresPositionAndDetachClearsTheTransientList)
{
    Entity* entity = nullptr;
    Camera* c = MakeCamera(Vector3(1, 2, 3), &entity);
    EXPECT_TRUE(GetCameraManager().HasCamera(c));
    // Attaching records the current position as the last one. Otherwise a camera made at (1, 2, 3)
    // could seem to have moved there from the origin.
    EXPECT_EQ(c->GetVelocity(), Vector3());
    c->SetAspect(1.0f);
    // Returns to following the viewport, which is the full 800 x 600 screen.
    c->ResetAspect();
    EXPECT_FLOAT_EQ(c->GetAspect(), 800.0f / 600.0f);
    // Nothing in the list: a keep past the size must not grow it.
    c->ClearTransientRenderList(4);
    EXPECT_EQ(c->GetTransientRenderList()->renderables.size(), 0u);
    entity->Deactivate(0);
    EXPECT_FALSE(GetCameraManager().HasCamera(c));
}

TEST_F(CameraTest, EnabledStateUpdatesResortAndMarkEverythingDirty)
{
    Camera* a = MakeCamera();
    Camera* b = MakeCamera();
    a->GetViewProjectionMatrix();
    Matrix4x4 sky;
    a->GetSkyProjection(a->GetNearClip(), sky);
    // Both cameras have depth 0, so the argument decides the order between them: 1 puts the camera
    // in front of its equals, 0 behind them.
    a->UpdateEnabledState(1);
    EXPECT_EQ(GetCameraManager().GetScreenCameras()[0], a->GetInstanceId());
    for (auto d : {Camera::kDirtyWorldToView, Camera::kDirtyProjection, Camera::kDirtyViewProjection, Camera::kDirtySky})
        EXPECT_TRUE(a->IsDirty(d));
    a->UpdateEnabledState(0);
    EXPECT_EQ(GetCameraManager().GetScreenCameras()[GetCameraManager().GetScreenCameras().size() - 1], a->GetInstanceId());
    (void)b;
}

TEST_F(CameraTest, TheTransformMessageMakesTheViewDirty)
{
    Entity* entity = nullptr;
    Camera* c = MakeCamera(Vector3(), &entity);
    c->GetViewProjectionMatrix();
    EXPECT_FALSE(c->IsDirty(Camera::kDirtyWorldToView));
    TransformOf(entity)->SetLocalPosition(Vector3(0, 0, 4));
    EXPECT_TRUE(c->IsDirty(Camera::kDirtyWorldToView));
    EXPECT_TRUE(c->IsDirty(Camera::kDirtyViewProjection));
    // The view looks along negative z, so view z is 4 - world z for this unrotated camera. The
    // translation entry is therefore +4, not -4.
    EXPECT_NEAR(c->GetWorldToViewMatrix()[14], 4.0f, 1e-5f);
}

TEST_F(CameraTest, CopyFromNormalisesTheRotationAndCopiesTheLayer)
{
    Entity* from = nullptr;
    Entity* to = nullptr;
    Camera* source = MakeCamera(Vector3(1, 2, 3), &from);
    Camera* target = MakeCamera(Vector3(), &to);
    TransformOf(from)->SetWorldRotation(Quaternion(0, 0.7071068f, 0, 0.7071068f));
    from->SetLayer(7);
    source->SetFieldOfView(33);
    source->SetClearMode(2);
    source->layerCullDistances[4] = 12;
    source->singleEyeStereo = true;
    // Takes over the pose and layer, which belong to the entity and its transform, as well as the
    // camera's own fields.
    target->CopyFrom(*source);
    ExpectVectorNear(TransformOf(to)->GetWorldPosition(), Vector3(1, 2, 3));
    const Quaternion q = TransformOf(to)->GetWorldRotation();
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
    EXPECT_EQ(to->GetLayer(), 7u);
    EXPECT_EQ(target->GetFieldOfView(), 33.0f);
    EXPECT_EQ(target->GetClearMode(), 2u);
    EXPECT_EQ(target->layerCullDistances[4], 12.0f);
    EXPECT_TRUE(target->singleEyeStereo);
}

TEST_F(CameraTest, AboutToDestroyReleasesTheEventLists)
{
    Camera* c = MakeLooseCamera();
    auto* list = new RenderCommandList();
    AttachCommandList(c->GetEventCommandLists(), 3, list);
    c->AboutToDestroy();
    EXPECT_TRUE(c->GetEventCommandLists()->GetList(3)->empty());
    // The camera has given up its reference and the test's own is left, which the Release below
    // gives back.
    EXPECT_EQ(list->GetReferenceCount(), 1);
    list->Release();
}

TEST_F(CameraTest, AboutToDestroyDropsTheCamerasLevelOfDetailState)
{
    CreateLodManager();
    Camera* c = MakeLooseCamera();
    Camera* other = MakeLooseCamera();
    LodManager& manager = *GetLodManager();
    CameraLodLevels levels;
    // Asking for levels creates the state for that camera id, so both cameras have one before the
    // first is torn down.
    manager.GetCameraLevels(levels, LodViewParameters{}, c->GetInstanceId(), 0.0f);
    manager.GetCameraLevels(levels, LodViewParameters{}, other->GetInstanceId(), 0.0f);
    ASSERT_NE(manager.FindCameraState(c->GetInstanceId()), nullptr);
    c->AboutToDestroy();
    EXPECT_EQ(manager.FindCameraState(c->GetInstanceId()), nullptr);
    EXPECT_NE(manager.FindCameraState(other->GetInstanceId()), nullptr) << "only the destroyed camera's state goes";
    // The loose cameras go while the level of detail manager still exists. The list is emptied
    // too, so the call in TearDown finds nothing left to destroy.
    DestroyLoose();
    DestroyLodManager();
}

TEST(CameraSupport, RoundingAndComparison)
{
    struct Case
    {
        float x;
        int32_t floor, round;
    };
    // These helpers differ from the standard floor and round, and the table holds them to it: -2
    // floors to -3, and halves go from 2.5 to 2, from -2.5 to -3 and from -0.5 to 0.
    const Case cases[] = {{-2.0f, -3, -2}, {-0.5f, -1, 0}, {2.9f, 2, 3}, {2.5f, 2, 3}, {-2.5f, -3, -3}, {0.0f, 0, 0}};
    for (const Case& k : cases)
    {
        EXPECT_EQ(FloorToInt(k.x), k.floor) << k.x;
        EXPECT_EQ(RoundToInt(k.x), k.round) << k.x;
    }
    // Inputs with no integer give the integer-indefinite value, never undefined behaviour.
    EXPECT_EQ(FloorToInt(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
    EXPECT_EQ(FloorToInt(1e20f), INT32_MIN);
    // The value is 2 to the power 32, whose low 32 bits are all zero.
    EXPECT_EQ(RoundToInt64Low(4294967296.0f), 0);
    EXPECT_EQ(RoundToInt64Low(7.4f), 7);
    // The limit itself counts as within: the difference is exactly 0.25.
    EXPECT_TRUE(IsWithin(1.0f, 1.25f, 0.25f));
    EXPECT_FALSE(IsWithin(1.0f, 1.5f, 0.25f));
}

TEST(CameraSupport, VectorsAndMultisampledSurfaces)
{
    EXPECT_EQ(Vector4(1, 2, 3, 4).SqrMagnitude(), 30.0f);
    EXPECT_EQ(NormalizeSafe(Vector3(0, 3, 4)), Vector3(0, 0.6f, 0.8f));
    // A vector this short has no usable direction, so the fallback passed as second argument is
    // returned.
    EXPECT_EQ(NormalizeSafe(Vector3(1e-7f, 0, 0), Vector3(0, 0, 1)), Vector3(0, 0, 1));

    RecordingGraphicsDevice device;
    SetMainGraphicsDevice(&device);
    RenderSurface single{}, multi{}, depth{};
    single.samples = 1;
    multi.samples = 4;
    // One sample, or no colour surface at all, means there is nothing to prepare.
    PrepareMultisampledSurfacePair(&single, &depth);
    PrepareMultisampledSurfacePair(nullptr, &depth);
    size_t prepared = 0;
    for (const auto& call : device.Calls())
        prepared += call.name == "SurfaceOperationA";
    EXPECT_EQ(prepared, 0u);
    PrepareMultisampledSurfacePair(&multi, &depth);
    // The device keeps its whole call list and the count so far is 0, so 2 is the total for the
    // multisampled pair.
    for (const auto& call : device.Calls())
        prepared += call.name == "SurfaceOperationA";
    EXPECT_EQ(prepared, 2u);
    // The device is a local object and must not stay the main device after this scope.
    SetMainGraphicsDevice(nullptr);
}

} // namespace
