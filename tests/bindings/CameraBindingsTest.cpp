/*
 * Calls the camera's script bindings as plain functions on wrapped native objects and checks what
 * they return, store, log or raise, either through the matching getter or on the native camera
 * itself. A call goes from a script wrapper through the binding to the native camera, and from
 * there to the camera manager, the physics or headset module, or the renderer. Fakes are reached
 * through global setters, callback lists and hooks, so a test has to install its fake before the
 * binding call it wants to observe. The first fixture checks values and bookkeeping; the second
 * has a recording device and looks at what a real render received.
 */
#include "WrappedObjectsSupport.h"

#include "app/ModuleInterfaces.h"
#include "app/PhysicsQueryRecords.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/CameraRenderingFixture.h"
#include "gfx/camera/CameraTestSupport.h"
#include "gfx/camera/FakeVrModule.h"
#include "bindings/CameraBindings.h"
#include "bindings/ScriptObjectQueries.h"

#include <cstring>

namespace
{

// Records what a pick asks and answers with a fixed entity.
class PickingModule : public PhysicsQueryModuleInterface
{
public:
    // The hit record is left unwritten: whether there is a hit depends on hitEntity alone, and
    // GetHitEntity gives that same entity back without reading the record.
    bool Raycast(const Ray& ray, float maxDistance, uint32_t layerMask, int32_t triggerMode, QueryHit*) override
    {
        ++calls;
        lastRay = ray;
        lastDistance = maxDistance;
        lastMask = layerMask;
        lastOption = triggerMode;
        return hitEntity != nullptr;
    }
    Entity* GetHitEntity(const QueryHit&) override { return hitEntity; }

    // Still zero after a pick means the binding turned the request down before asking the module.
    int calls = 0;
    Ray lastRay;
    float lastDistance = 0;
    uint32_t lastMask = 0;
    int32_t lastOption = 0;
    // Null makes the next cast a miss.
    Entity* hitEntity = nullptr;
};

// At namespace scope because the callback is a plain function that receives only the camera. It
// keeps its value between tests, so a test that reads it has to zero it first.
int g_RenderedOnRequest = 0;
void CountRenderOnRequest(Camera*)
{
    ++g_RenderedOnRequest;
}

// Holds the script wrappers and the command lists for a test, and undoes the global modules that a
// test body may have set.
class CameraBindingsTest : public CameraFixture
{
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        RegisterCameraBindings();
    }
    void TearDown() override
    {
        // The tests pass pointers to modules that are locals of the test body and are already
        // destroyed when TearDown runs, so the globals are cleared before the base fixture tears
        // anything down.
        SetPhysicsQueryModule(nullptr);
        SetVrModule(nullptr);
        SetCameraLibraryHooks(nullptr);
        // Gives back only the creator's reference that NewList left with the fixture. A test that
        // takes further references has to release them itself.
        for (RenderCommandList* list : m_Lists)
            list->Release();
        CameraFixture::TearDown();
    }
    // The caller gets a borrowed pointer; the creator's reference stays with m_Lists until
    // TearDown.
    RenderCommandList* NewList()
    {
        m_Lists.push_back(new RenderCommandList());
        return m_Lists.back();
    }
    // Builds the full text expected from a raise: the kind, a colon and a space, then the message.
    // With the default argument the text ends right after the space.
    static std::string NullReference(const char* message = "")
    {
        return std::string(kNullReferenceRaise) + ": " + message;
    }

    // As a member it is destroyed with the fixture, after TearDown has run, so wrappers still
    // exist while the cameras are being torn down.
    WrappedObjects scripts;
    std::vector<RenderCommandList*> m_Lists;
};

// Setters and getters of the same signature are run from tables, so a new plain field needs only
// one more row. Fields with a side effect or another type are checked one by one below.
TEST_F(CameraBindingsTest, RawFieldsReadAndWriteAsTheyStand)
{
    Camera* camera = MakeCamera();
    ScriptObject* self = scripts.Wrap(camera);
    const struct
    {
        void (*set)(ScriptObject*, int32_t);
        int32_t (*get)(ScriptObject*);
        int32_t value;
    } ints[] = {{CameraSetRenderPath, CameraGetRenderPath, 3},
                {CameraSetClearMode, CameraGetClearMode, 2},
                {CameraSetKind, CameraGetKind, 4},
                {CameraSetTransparencySort, CameraGetTransparencySort, 2},
                {CameraSetOpaqueSort, CameraGetOpaqueSort, 1}};
    for (const auto& c : ints)
    {
        c.set(self, c.value);
        EXPECT_EQ(c.get(self), c.value);
    }
    const struct
    {
        void (*set)(ScriptObject*, uint8_t);
        uint8_t (*get)(ScriptObject*);
    } bytes[] = {{CameraSetDrawFlag, CameraGetDrawFlag},
                 {CameraSetScriptFlag, CameraGetScriptFlag},
                 {CameraSetSphericalCulling, CameraGetSphericalCulling},
                 {CameraSetOcclusionCulling, CameraGetOcclusionCulling},
                 {CameraSetClearStencil, CameraGetClearStencil},
                 {CameraSetOrthographic, CameraGetOrthographic}};
    // Writing 1 and then 0 makes a setter that does nothing fail on one of the two reads, whatever
    // the field's initial value is.
    for (const auto& c : bytes)
    {
        c.set(self, 1);
        EXPECT_EQ(c.get(self), 1);
        c.set(self, 0);
        EXPECT_EQ(c.get(self), 0);
    }
    CameraSetEventLayers(self, 0x0Fu);
    EXPECT_EQ(CameraGetEventLayers(self), 0x0Fu);
    CameraSetVisibleLayers(self, 0xF0u);
    // Read from the native camera, which shows that the visible layers set by script are the mask
    // used for culling.
    EXPECT_EQ(camera->GetCullingMask(), 0xF0u);
    const Color background(0.1f, 0.2f, 0.3f, 0.4f);
    CameraSetBackground(self, &background);
    Color read;
    CameraGetBackground(self, &read);
    EXPECT_EQ(read, background);
    CameraSetStereoConvergence(self, 3.5f);
    CameraSetStereoSeparation(self, 0.5f);
    EXPECT_EQ(CameraGetStereoConvergence(self), 3.5f);
    EXPECT_EQ(CameraGetStereoSeparation(self), 0.5f) << "no headset: the stored value";
    // Index 31 is the last of the 32 layers, so an array that is too short or copied only in part
    // shows up here.
    camera->layerCullDistances[31] = 9.0f;
    ScriptObject* distances = CameraGetLayerCullDistances(self);
    ASSERT_EQ(GetScriptArrayLength(distances), 32u);
    float last = 0;
    // The element address is raw memory, so the float is copied out; the 4 is the element size and
    // must match the array's element type.
    std::memcpy(&last, ScriptArrayElementAddress(distances, 31, 4), 4);
    EXPECT_EQ(last, 9.0f);
    EXPECT_TRUE(CameraSetFieldOfView(self, 45.0f));
    EXPECT_EQ(CameraGetFieldOfView(self), 45.0f);
    CameraResetFieldOfView(self);
    EXPECT_EQ(CameraGetFieldOfView(self), kDefaultFieldOfView);
    EXPECT_TRUE(CameraSetNearClip(self, 0.5f));
    EXPECT_TRUE(CameraSetFarClip(self, 50.0f));
    // 0.5, 50 and 50.5 are all exact in a float, so the sum can be compared without a tolerance.
    EXPECT_EQ(CameraGetNearClip(self) + CameraGetFarClip(self), 50.5f);
    // A null self raises a null reference with an empty message, unlike the null arguments further
    // down that carry a text of their own.
    EXPECT_EQ(scripts.Raised([] { CameraGetDepth(nullptr); }), NullReference());
}

// Changing the depth has two effects, storing the value and moving the camera in the manager's
// ordered list. The second must happen only for a camera that is registered.
TEST_F(CameraBindingsTest, DepthOnAnInactiveEntityStoresWithoutReregisteringAndDepthModeFourWarnsOnce)
{
    Entity* entity = nullptr;
    Camera* first = MakeCamera(Vector3(), &entity);
    Camera* second = MakeCamera();
    // The list runs from low to high depth. The first camera was made first, and only a new
    // registration at depth 5 puts it behind the second one, at index 1.
    CameraSetDepth(scripts.Wrap(first), 5.0f);
    const auto& screen = GetCameraManager().GetScreenCameras();
    ASSERT_EQ(screen.size(), 2u);
    EXPECT_EQ(screen[1], first->GetInstanceId()) << "re-registered by its new depth";

    entity->Deactivate(0);
    // At -5 this camera would sort to the front if it were registered again, so finding the second
    // camera at index 0 below confirms that it was not.
    CameraSetDepth(scripts.Wrap(first), -5.0f);
    EXPECT_EQ(CameraGetDepth(scripts.Wrap(first)), -5.0f);
    EXPECT_FALSE(GetCameraManager().HasCamera(first)) << "an inactive camera stays out of the registry";
    EXPECT_EQ(GetCameraManager().GetScreenCameras()[0], second->GetInstanceId());

    LogCapture log;
    CameraSetDepthTextureMode(scripts.Wrap(second), 4);
    // 4 is stored as 4 | 1 = 5, and the one log record comes from that adjustment. Passing 5
    // directly needs no adjustment, so the count stays at 1.
    EXPECT_EQ(CameraGetDepthTextureMode(scripts.Wrap(second)), 5u);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 0x200u);
    CameraSetDepthTextureMode(scripts.Wrap(second), 5);
    EXPECT_EQ(log.Records().size(), 1u);
}

// Covers the matrices a script can override and their resets: after a reset the getter gives a
// computed matrix again instead of the stored one.
TEST_F(CameraBindingsTest, PerspectiveProjectionsAlsoBecomeTheUnjitteredOneAndAspectResets)
{
    Camera* camera = MakeCamera();
    ScriptObject* self = scripts.Wrap(camera);
    Matrix4x4 perspective, orthographic, read;
    perspective.SetPerspective(50.0f, 2.0f, 1.0f, 100.0f);
    orthographic.SetOrtho(-1, 1, -1, 1, 1, 10);
    CameraSetProjection(self, &perspective);
    CameraGetUnjitteredProjection(self, &read);
    // A tolerance of zero asks for the very values that were passed in, not a matrix rebuilt from
    // a field of view.
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(read, perspective, 0.0f));
    CameraSetProjection(self, &orthographic);
    CameraGetProjection(self, &read);
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(read, orthographic, 0.0f));
    CameraGetUnjitteredProjection(self, &read);
    // The projection itself was replaced by the orthographic matrix, while the unjittered one
    // still holds the earlier perspective. The two are therefore separate values.
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(read, perspective, 0.0f)) << "an orthographic one is not stored";
    CameraResetProjection(self);
    CameraGetProjection(self, &read);
    EXPECT_FALSE(Matrix4x4::ApproximatelyEqual(read, orthographic, 1e-6f));

    Matrix4x4 culling;
    culling.SetScale(Vector3(2, 2, 2));
    CameraSetCullingMatrix(self, &culling);
    CameraGetCullingMatrix(self, &read);
    // A scale of 2 puts 2 in element 0, which tells the override apart from the computed matrix.
    EXPECT_EQ(read.m_Data[0], 2.0f);
    CameraResetCullingMatrix(self);
    CameraGetCullingMatrix(self, &read);
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(read, camera->GetViewProjectionMatrix(), 1e-6f));

    EXPECT_TRUE(CameraSetAspect(self, 3.0f));
    // A viewport of zero height has no width-to-height ratio. The reset then gives 1, and the
    // aspect of 3 set just before proves that the reset really changed the value.
    const Rect flat(0, 0, 1, 0);
    CameraSetViewport(self, &flat);
    EXPECT_EQ(CameraGetPixelHeight(self), 0);
    CameraResetAspect(self);
    EXPECT_EQ(CameraGetAspect(self), 1.0f);
    const Rect half(0, 0, 0.5f, 1);
    CameraSetViewport(self, &half);
    CameraResetAspect(self);
    // Half of the 800 pixel width over the full 600 pixel height: 400 / 600, about 0.667.
    EXPECT_FLOAT_EQ(CameraGetAspect(self), 400.0f / 600.0f);
}

TEST_F(CameraBindingsTest, MainCurrentAndSetUpCurrent)
{
    // Two decoys are made before the real main camera: one has the tag but is disabled, the other
    // is enabled but has no tag. Passing over both shows that the lookup needs the two conditions
    // together.
    Entity* disabledEntity = nullptr;
    Camera* disabled = MakeCamera(Vector3(), &disabledEntity);
    disabled->SetEnabled(false);
    disabledEntity->SetTag(kMainCameraTag);
    Entity* untagged = nullptr;
    MakeCamera(Vector3(), &untagged);
    Entity* mainEntity = nullptr;
    Camera* main = MakeCamera(Vector3(), &mainEntity);
    mainEntity->SetTag(kMainCameraTag);
    EXPECT_EQ(WrappedObjects::Native<Camera>(CameraGetMain()), main);

    EXPECT_EQ(CameraGetCurrent(), nullptr);
    GetCameraManager().SetCurrentCamera(main);
    EXPECT_EQ(WrappedObjects::Native<Camera>(CameraGetCurrent()), main);
    // Null is a valid argument here: it clears the current camera, and the stored id becomes 0,
    // instead of raising.
    CameraSetUpCurrent(nullptr);
    EXPECT_EQ(CameraGetCurrent(), nullptr);
    EXPECT_EQ(GetCameraManager().GetCurrentCameraId(), 0);
}

// The filling form takes an array from the caller and returns the number of cameras written; the
// other form makes an array of exactly the right length.
TEST_F(CameraBindingsTest, AllCamerasIntoAnArray)
{
    Camera* a = MakeCamera();
    Camera* b = MakeCamera();
    EXPECT_EQ(CameraGetCount(), 2);
    EXPECT_EQ(scripts.Raised([] { CameraGetAllInto(nullptr); }), NullReference(kNullArgumentText));
    ScriptObject* shortArray = scripts.Array(1);
    // rfind with position 0 gives 0 only when the text starts with the given kind, so the rest of
    // the message is left open.
    EXPECT_EQ(scripts.Raised([&] { CameraGetAllInto(shortArray); }).rfind(kArgumentRaise, 0), 0u);
    EXPECT_EQ(GetScriptArrayElementRef(shortArray, 0), nullptr) << "nothing written before the raise";
    ScriptObject* exact = scripts.Array(2);
    EXPECT_EQ(CameraGetAllInto(exact), 2);
    // Both cameras keep the depth they were made with, and then come out in the order they were
    // created.
    EXPECT_EQ(WrappedObjects::Native<Camera>(GetScriptArrayElementRef(exact, 0)), a);
    EXPECT_EQ(WrappedObjects::Native<Camera>(GetScriptArrayElementRef(exact, 1)), b);
    ScriptObject* all = CameraGetAll();
    ASSERT_EQ(GetScriptArrayLength(all), 2u);
    EXPECT_EQ(WrappedObjects::Native<Camera>(GetScriptArrayElementRef(all, 1)), b);
}

TEST_F(CameraBindingsTest, FrustumCornersObliqueProjectionStereoMatricesAndConversions)
{
    Camera* camera = MakeCamera(Vector3(1, 2, 3));
    ScriptObject* self = scripts.Wrap(camera);
    const Rect whole(0, 0, 1, 1);
    // 12 is the byte size of a vector of three floats; the same size is used for the element
    // address below.
    ScriptObject* three = NewScriptArray(CoreScriptClasses().Vector3Class, 12, 3);
    EXPECT_EQ(scripts.Raised([&] { CameraFrustumCorners(self, &whole, 5.0f, 2, three); }).rfind(kArgumentRaise, 0),
              0u)
        << "a shorter array is refused, never written past its end";
    ScriptObject* four = NewScriptArray(CoreScriptClasses().Vector3Class, 12, 4);
    CameraFrustumCorners(self, &whole, 5.0f, 2, four);
    Vector3 expected[4];
    // The binding is held to the native calculation rather than to fixed numbers; all four
    // corners, 48 bytes, must match bit for bit.
    camera->CalculateFrustumCorners(whole, 5.0f, 2, expected);
    EXPECT_EQ(std::memcmp(ScriptArrayElementAddress(four, 0, 12), expected, sizeof expected), 0);

    // The oblique near plane z = -2 in view space: its points land on the near clip face.
    const Vector4 plane(0, 0, -1, -2);
    Matrix4x4 oblique;
    CameraGetObliqueProjection(self, &plane, &oblique);
    // The point lies on the plane: (0, 0, -1, -2) times (0.3, -0.2, -2, 1) is 2 - 2 = 0. Its x and
    // y are arbitrary, since the whole plane must map to the near face.
    const float point[4] = {0.3f, -0.2f, -2.0f, 1.0f};
    // Matrices are stored by columns, so the element at a row and column is at column * 4 + row.
    // After the divide by w, the near face is at z = -1.
    float clip[4] = {};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            clip[row] += oblique.m_Data[column * 4 + row] * point[column];
    EXPECT_NEAR(clip[2] / clip[3], -1.0f, 1e-4f);

    Matrix4x4 left, right, read;
    // Each diagonal value differs between the two eyes, so swapped eyes or mixed-up elements
    // cannot pass. The diagonal sits at elements 0, 5 and 10.
    left.SetScale(Vector3(1, 2, 3));
    right.SetScale(Vector3(4, 5, 6));
    CameraSetStereoViews(self, &left, &right);
    // Storing views by script turns off the automatic mode for views; the reset further down turns
    // it on again. Projections have a flag of their own that works the same way.
    EXPECT_FALSE(camera->IsAutomatic(Camera::kAutoStereoViews));
    ScriptObject* views = CameraGetStereoViews(self);
    ASSERT_EQ(GetScriptArrayLength(views), 2u);
    EXPECT_EQ(std::memcmp(ScriptArrayElementAddress(views, 1, 64), &right, 64), 0);
    CameraGetStereoView(self, 0, &read);
    EXPECT_EQ(read.m_Data[5], 2.0f);
    CameraResetStereoViews(self);
    EXPECT_TRUE(camera->IsAutomatic(Camera::kAutoStereoViews));
    // The left matrix is deliberately stored for eye 1, so reading 3 at element 10 shows that the
    // eye index is respected.
    CameraSetStereoProjection(self, 1, &left);
    CameraGetStereoProjection(self, 1, &read);
    EXPECT_EQ(read.m_Data[10], 3.0f);
    EXPECT_FALSE(camera->IsAutomatic(Camera::kAutoStereoProjections));
    CameraResetStereoProjections(self);
    EXPECT_TRUE(camera->IsAutomatic(Camera::kAutoStereoProjections));
    EXPECT_FALSE(CameraGetRendersStereo(self));
    EXPECT_EQ(CameraGetActiveEye(self), 2);

    // Ten units straight ahead of the camera at (1, 2, 3), so it projects to the middle of the
    // view with a depth of 10.
    const Vector3 world(1, 2, 13);
    Vector3 viewport, screen, back;
    CameraWorldToViewportPoint(self, &world, &viewport);
    EXPECT_NEAR(viewport.x, 0.5f, 1e-4f);
    EXPECT_NEAR(viewport.z, 10.0f, 1e-3f);
    // z carries the distance from the camera through each conversion; without it the way back
    // could not recover the world point.
    CameraViewportToWorldPoint(self, &viewport, &back);
    ExpectVectorNear(back, world, 1e-3f);
    CameraWorldToScreenPoint(self, &world, &screen);
    // The middle of an 800 pixel wide screen.
    EXPECT_NEAR(screen.x, 400.0f, 1e-2f);
    CameraScreenToWorldPoint(self, &screen, &back);
    ExpectVectorNear(back, world, 1e-3f);
    Vector3 converted;
    CameraScreenToViewportPoint(self, &screen, &converted);
    ExpectVectorNear(converted, viewport, 1e-4f);
    CameraViewportToScreenPoint(self, &viewport, &converted);
    ExpectVectorNear(converted, screen, 1e-2f);
    Ray ray;
    CameraViewportPointToRay(self, &viewport, &ray);
    EXPECT_NEAR(ray.m_Direction.z, 1.0f, 1e-4f);
    CameraScreenPointToRay(self, &screen, &ray);
    EXPECT_NEAR(ray.m_Direction.z, 1.0f, 1e-4f);
}

// The module stays installed all the time while its active flag and the camera's stored matrices
// change, which shows which source wins in each state.
TEST_F(CameraBindingsTest, StereoMatricesAndSeparationComeFromTheHeadsetWhileAutomatic)
{
    Camera* camera = MakeCamera(Vector3(0, 0, 2));
    ScriptObject* self = scripts.Wrap(camera);
    FakeVrModule headset;
    headset.active = false;
    headset.separation = 0.064f;
    SetVrModule(&headset);
    Matrix4x4 read;
    CameraGetStereoView(self, 1, &read);
    EXPECT_EQ(read.m_Data[12], 0.0f) << "no headset on: not stereo, the stored matrix";
    EXPECT_FALSE(CameraGetRendersStereo(self));

    headset.active = true;
    EXPECT_TRUE(CameraGetRendersStereo(self));
    EXPECT_EQ(CameraGetStereoSeparation(self), 0.064f);
    CameraGetStereoView(self, 1, &read);
    EXPECT_EQ(std::memcmp(&read, &headset.view[1], 64), 0);
    ScriptObject* projections = CameraGetStereoProjections(self);
    ASSERT_EQ(GetScriptArrayLength(projections), 2u);
    EXPECT_EQ(std::memcmp(ScriptArrayElementAddress(projections, 1, 64), &headset.projection[1], 64), 0);

    // A stored matrix stops the headset's for that kind of matrix, and the
    // separation then is the camera's own.
    Matrix4x4 mine;
    // A 7 on the diagonal marks the script's matrix, so the read below can tell it from the
    // headset's.
    mine.SetScale(Vector3(7, 7, 7));
    CameraSetStereoView(self, 0, &mine);
    CameraGetStereoView(self, 0, &read);
    EXPECT_EQ(read.m_Data[0], 7.0f);
    CameraGetStereoProjection(self, 0, &read);
    EXPECT_EQ(std::memcmp(&read, &headset.projection[0], 64), 0) << "projections still follow the headset";
    // Storing a view for one eye is enough to leave the automatic mode for views, and with it the
    // headset's separation of 0.064.
    EXPECT_EQ(CameraGetStereoSeparation(self), kDefaultStereoSeparation);
    // The reset hands the views back to the headset, which is still active.
    CameraResetStereoViews(self);
    CameraGetStereoView(self, 0, &read);
    EXPECT_EQ(std::memcmp(&read, &headset.view[0], 64), 0);
}

TEST_F(CameraBindingsTest, RenderingNowCopyAndCubeMaps)
{
    g_RenderedOnRequest = 0;
    CallbackList& list = GetEventCallbackLists().lists[kCameraRenderedOnRequestList];
    // The list is global, so the callback is taken out again below once the three requests have
    // been counted; the later calls in this test do not need it.
    list.Register(&CountRenderOnRequest, nullptr);
    Camera* camera = MakeCamera();
    ScriptObject* self = scripts.Wrap(camera);
    CameraRender(self);
    CameraRenderSecondMode(self);
    // A null shader is accepted and still counts as one requested render.
    CameraRenderWithShader(self, nullptr, NewScriptString("RenderType"));
    EXPECT_EQ(g_RenderedOnRequest, 3);
    list.Unregister(&CountRenderOnRequest, nullptr);
    CameraSetReplacementShader(self, nullptr, NewScriptString("Opaque"));
    EXPECT_STREQ(camera->GetReplacementTag().c_str(), "Opaque");
    CameraResetReplacementShader(self);
    EXPECT_TRUE(camera->GetReplacementTag().empty());

    LogCapture log;
    // 63 has the six face bits set, so the refusal is due to the missing texture and not to an
    // empty mask.
    EXPECT_FALSE(CameraRenderToCubeTexture(self, nullptr, 63));
    EXPECT_FALSE(CameraRenderToCubeRenderTexture(self, nullptr, 63));
    ASSERT_EQ(log.Records().size(), 2u);
    EXPECT_EQ(log.Records()[0].message, kCameraCubeMapNullText);
    EXPECT_EQ(log.Records()[0].mode, 1u);

    Camera* other = MakeCamera(Vector3(7, 0, 0));
    // A value other than the default, so that both the refused copy and the successful one can be
    // seen in the far clip.
    other->SetFarClip(77.0f);
    // A null source is logged as an error and leaves the camera as it was; it does not raise.
    CameraCopyFrom(self, nullptr);
    ASSERT_EQ(log.Records().size(), 3u);
    EXPECT_EQ(log.Records()[2].message, kCameraCopyFromNullText);
    EXPECT_EQ(camera->GetFarClip(), kDefaultFarClip);
    CameraCopyFrom(self, scripts.Wrap(other));
    EXPECT_EQ(camera->GetFarClip(), 77.0f);
    // The copy takes the position along with the camera's settings.
    ExpectVectorNear(camera->GetWorldPosition(), Vector3(7, 0, 0));
}

// Follows both the number of attachments and the reference count of each list, since an attachment
// and a managed object each hold a reference.
TEST_F(CameraBindingsTest, CommandListsAtEvents)
{
    ScriptObject* self = scripts.Wrap(MakeCamera());
    RenderCommandList* first = NewList();
    RenderCommandList* second = NewList();
    CameraAddCommandList(self, 3, scripts.WrapPointer(first));
    CameraAddCommandList(self, 3, scripts.WrapPointer(second));
    // The same list may be attached at more than one event, and each attachment counts separately:
    // two at event 3 and one at event 20 make 3.
    CameraAddCommandList(self, 20, scripts.WrapPointer(first));
    EXPECT_EQ(CameraGetCommandListCount(self), 3);
    EXPECT_EQ(scripts.Raised([&] { CameraAddCommandList(self, 3, nullptr); }),
              NullReference(kCameraCommandListMissingText));
    // A wrapper with no native object behind it is treated like null.
    EXPECT_EQ(scripts.Raised([&] { CameraRemoveCommandList(self, 3, WrappedObjects::EmptyWrapper()); }),
              NullReference(kCameraCommandListMissingText));

    ScriptObject* listed = CameraGetCommandLists(self, 3);
    ASSERT_EQ(GetScriptArrayLength(listed), 2u);
    EXPECT_EQ(WrappedObjects::Native<RenderCommandList>(GetScriptArrayElementRef(listed, 0)), first);
    EXPECT_EQ(first->GetReferenceCount(), 4) << "creator, two attachments, one managed object";
    // Removes the list at event 3 only; its attachment at event 20 remains, so 3 becomes 2.
    CameraRemoveCommandList(self, 3, scripts.WrapPointer(first));
    EXPECT_EQ(CameraGetCommandListCount(self), 2);
    // Clears the first list's last attachment, leaving only the second list at event 3.
    CameraRemoveCommandListsAt(self, 20);
    EXPECT_EQ(CameraGetCommandListCount(self), 1);
    CameraRemoveAllCommandLists(self);
    EXPECT_EQ(CameraGetCommandListCount(self), 0);
    // The managed objects' references go with them.
    first->Release();
    // The array from event 3 gave each list one managed object with a reference. With that
    // released by hand, the count of 1 is the creator's, which TearDown gives back.
    second->Release();
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_EQ(second->GetReferenceCount(), 1);
}

// The pick is refused early when there is no module, the distance is too short or the direction is
// too small. Otherwise it goes to the module with a mask made from the camera alone.
TEST_F(CameraBindingsTest, PickingCastsAgainstVisibleAndEventLayersWithoutLayerTwo)
{
    Camera* camera = MakeCamera();
    ScriptObject* self = scripts.Wrap(camera);
    camera->SetVisibleLayers(0x0Fu);
    camera->SetSecondaryLayerMask(0x3Cu);
    // The direction has length 4 on purpose: the module must receive it as (0, 0, 1), while the
    // distance of 10 is passed on unscaled.
    const Ray ray(Vector3(0, 0, 0), Vector3(0, 0, 4));
    EXPECT_EQ(CameraPick3D(self, &ray, 10.0f, -1, 0), nullptr) << "no scene-query module";

    PickingModule module;
    module.hitEntity = MakeNode();
    SetPhysicsQueryModule(&module);
    EXPECT_EQ(CameraPick3D(self, &ray, kCameraPickMinimumDistance / 2, -1, 0), nullptr);
    const Ray stub(Vector3(), Vector3(0, 0, kCameraPickMinimumDirection / 2));
    EXPECT_EQ(CameraPick3D(self, &stub, 10.0f, -1, 0), nullptr);
    // Both refused picks returned null although the module would have reported a hit, and the
    // count confirms that it was not asked.
    EXPECT_EQ(module.calls, 0);

    ScriptObject* hit = CameraPick3D(self, &ray, 10.0f, 0x1, 2);
    EXPECT_EQ(WrappedObjects::Native<Entity>(hit), module.hitEntity);
    // 0x0F & 0x3C is 0x0C, and without bit 0x4 that leaves 0x08. The argument 0x1 shares no bit
    // with it, so using the argument would have given 0.
    EXPECT_EQ(module.lastMask, 0x0Fu & 0x3Cu & ~0x4u) << "the mask argument is not used";
    EXPECT_EQ(module.lastOption, 2);
    EXPECT_EQ(module.lastRay.m_Direction, Vector3(0, 0, 1));
    EXPECT_EQ(module.lastDistance, 10.0f);
    module.hitEntity = nullptr;
    EXPECT_EQ(CameraPick3D(self, &ray, 10.0f, -1, 0), nullptr);
    EXPECT_EQ(CameraPick2D(self, &ray, 10.0f, -1, 0), nullptr) << "no 2D module";
}

// The render-now bindings on a camera that really renders: which of the
// camera's render modes each one asks for, and that the replacement shader
// and tag reach the render.
class CameraRenderNowBindingsTest : public CameraRenderingFixture
{
protected:
    void SetUp() override
    {
        CameraRenderingFixture::SetUp();
        s_Shader = nullptr;
        // -2 means that no render has reached the hook, since a render without a replacement
        // reports -1.
        s_Tag = -2;
        s_Renders = 0;
        // Must be read before the hook below is replaced. Read afterwards, it would hold the new
        // function, which would then call itself without end.
        s_Fill = GetPreparedRenderDataHooks().fillDrawNodes;
        // The render asks for its prepared data once, from the scope the
        // replacement cull filled.
        GetPreparedRenderDataHooks().fillDrawNodes = [](CameraRenderScope& scope, PreparedRenderData& data)
        {
            // Records what the render was given, then passes the call on so that the render still
            // gets its usual data.
            ++s_Renders;
            s_Shader = scope.replacementShader;
            s_Tag = scope.replacementTag;
            if (s_Fill)
                s_Fill(scope, data);
        };
    }

    // Static because the hook is a plain function pointer: a lambda without captures can reach
    // these but no member of the fixture.
    static inline Shader* s_Shader = nullptr;
    static inline int32_t s_Tag = -2;
    static inline int s_Renders = 0;
    static inline void (*s_Fill)(CameraRenderScope&, PreparedRenderData&) = nullptr;
    WrappedObjects scripts;
};

TEST_F(CameraRenderNowBindingsTest, RenderModesAndTheReplacementReachTheCamerasRender)
{
    ScriptObject* self = scripts.Wrap(camera);
    Camera* other = MakeCamera(Vector3(5, 0, 0));
    // Differs from the full target in every value, so the viewport left on the device tells
    // whether the state was put back.
    const RectInt before{3, 4, 50, 60};
    const RectInt full{0, 0, 800, 600};
    struct Case
    {
        const char* name;
        void (*call)(ScriptObject*);
        bool restored;
    };
    // Mode 4 sets up the camera's targets and puts the device state back;
    // mode 20 (4 and the skip of the snapshot) leaves the render's state.
    const Case cases[] = {{"Render", &CameraRender, true},
                          {"RenderDontRestore", &CameraRenderSecondMode, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set anew for each case, because the mode that does not restore leaves the rendering
        // camera as the current one and its viewport on the device.
        GetCameraManager().SetCurrentCamera(other);
        device.SetViewport(before);
        s_Renders = 0;
        c.call(self);
        EXPECT_EQ(s_Renders, 1);
        EXPECT_EQ(s_Shader, nullptr);
        EXPECT_EQ(s_Tag, -1);
        // The restoring mode must end at 3, 4, 50, 60 again, the other at the full 800 by 600.
        const RectInt expected = c.restored ? before : full;
        EXPECT_EQ(device.viewport.x, expected.x);
        EXPECT_EQ(device.viewport.width, expected.width);
        EXPECT_EQ(device.viewport.height, expected.height);
        EXPECT_EQ(GetCameraManager().GetCurrentCamera(),
                  c.restored ? static_cast<CameraView*>(other) : static_cast<CameraView*>(camera));
    }

    Shader* replacement = PropertyShader("Replacement");
    int pre = 0;
    // The hook cannot capture the local counter, so it goes through this static pointer, which is
    // valid only while the test body runs.
    static int* s_Pre;
    s_Pre = &pre;
    GetCameraRenderHooks().preRenderScript = [](Camera&) { ++*s_Pre; };
    GetCameraManager().SetCurrentCamera(other);
    device.SetViewport(before);
    s_Renders = 0;
    CameraRenderWithShader(self, scripts.Wrap(replacement), NewScriptString("RenderType"));
    EXPECT_EQ(s_Renders, 1);
    EXPECT_EQ(s_Shader, replacement);
    // Interning the same text again gives the same id, so the tag can be compared by number.
    EXPECT_EQ(s_Tag, ShaderTagRegistry::Intern("RenderType"));
    EXPECT_EQ(pre, 0) << "a replacement render sends no notifications";
    EXPECT_EQ(device.viewport.width, before.width) << "it is mode 4: the state comes back";
    EXPECT_EQ(GetCameraManager().GetCurrentCamera(), static_cast<CameraView*>(other));

    // Without a shader the tag alone is no replacement, and the camera's
    // notifications come.
    CameraRenderWithShader(self, nullptr, NewScriptString("RenderType"));
    // The tag text is the same as in the call before, so the missing shader is the only
    // difference; the notification count goes from 0 to 1.
    EXPECT_EQ(s_Shader, nullptr);
    EXPECT_EQ(s_Tag, -1);
    EXPECT_EQ(pre, 1);

    // The camera's own replacement, set through its binding, reaches a plain render.
    CameraSetReplacementShader(self, scripts.Wrap(replacement), NewScriptString("Queue"));
    // No shader is passed here, so what the hook sees can only come from the replacement stored on
    // the camera.
    CameraRender(self);
    EXPECT_EQ(s_Shader, replacement);
    EXPECT_EQ(s_Tag, ShaderTagRegistry::Intern("Queue"));
    CameraResetReplacementShader(self);
    CameraRender(self);
    // After the reset, the same plain render no longer carries the stored shader.
    EXPECT_EQ(s_Shader, nullptr);
    // The shader outlives the test's script runtime: its wrapper goes first.
    replacement->SetScriptObject(nullptr);
}

} // namespace
