/*
 * Drives the camera manager through whole passes and checks which cameras are drawn, in what
 * order, and what happens to changes made meanwhile. The fixture swaps the pass hooks for
 * recorders, so a pass leaves a list of strings in Calls() that each test compares with the
 * expected sequence. Further tests cover the services around the manager: motion data, extra draw
 * sources, after-render notifications, transient renderables and lost device resources. Hooks are
 * plain functions without captures, so tests hand them data through statics, and the hooks, VR
 * module and world state are global and must be put back afterwards.
 */
#include "CameraTestSupport.h"
#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/device/DeviceResourcesLost.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/view/RenderableBase.h"
#include "gfx/view/RendererRegistry.h"
#include "object/ManagerTable.h"

#include <string>
#include <vector>

namespace
{

// A renderable with no drawing of its own. MoveTo writes the x translation, element 12 of the
// world matrix, which is enough to tell one frame's transform from another's.
struct RenderableStub : RenderableBase
{
    RenderableStub() : RenderableBase(10) {}
    void MoveTo(float x) { m_WorldMatrix[12] = x; }
};

// What the recording hooks saw, one line per call: "cull <id>", "render <id>",
// "stereo <id>", "hidden".
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}
// Runs inside a camera's cull, once, with that camera.
void (*g_DuringCull)(Camera&) = nullptr;

// Installs recording hooks over the global ones for each test. TearDown restores the saved hooks
// and also clears the VR module and the running flag, because a test that stops early at an ASSERT
// would otherwise leave them set for the next one.
class CameraManagerTest : public CameraFixture
{
protected:
    void RegisterMoreClasses() override
    {
        CameraFixture::RegisterMoreClasses();
        RegisterRenderTextureClass();
    }
    void SetUp() override
    {
        CameraFixture::SetUp();
        Calls().clear();
        g_DuringCull = nullptr;
        CameraPassHooks& hooks = GetCameraPassHooks();
        m_SavedHooks = hooks;
        // Starting from default hooks keeps settings such as isDisplayActive or rendersStereo from
        // leaking in; a test that needs one sets it itself.
        hooks = CameraPassHooks();
        hooks.cull = [](Camera& camera, CameraRenderScope&, int32_t flags)
        {
            Calls().push_back("cull " + std::to_string(camera.GetInstanceId()));
            EXPECT_EQ(flags, 0);
            // The manager must have made the camera current before its cull hook runs.
            EXPECT_EQ(GetCameraManager().GetCurrentCamera(), static_cast<CameraView*>(&camera));
            if (auto f = g_DuringCull)
            {
                // Cleared before the call, so the action runs for the first culled camera and not
                // again for later ones, even if it starts another cull itself.
                g_DuringCull = nullptr;
                f(camera);
            }
        };
        hooks.render = [](Camera& camera, CameraRenderScope&, int32_t flags)
        {
            Calls().push_back("render " + std::to_string(camera.GetInstanceId()));
            EXPECT_EQ(flags, kCameraPassRenderFlags);
        };
        hooks.renderStereo = [](Camera& camera, int32_t) { Calls().push_back("stereo " + Id(camera)); };
        hooks.updateHiddenObjects = [] { Calls().push_back("hidden"); };
    }
    void TearDown() override
    {
        // Restored before the base TearDown, so the fixture's own clean-up no longer reaches the
        // recorders.
        GetCameraPassHooks() = m_SavedHooks;
        SetVrModule(nullptr);
        SetWorldRunning(false);
        CameraFixture::TearDown();
    }
    static std::string Id(const Camera& c) { return std::to_string(c.GetInstanceId()); }
    static std::vector<int32_t> Ids(const DynamicArray<int32_t>& list) { return {list.begin(), list.end()}; }
    // The camera is listed as soon as it is made, at the default depth; SetDepth then moves it to
    // its place, behind cameras of equal depth that are already there.
    Camera* MakeCameraAtDepth(float depth)
    {
        Camera* camera = MakeCamera();
        camera->SetDepth(depth);
        return camera;
    }
    RenderTexture* MakeTarget() { return Make<RenderTexture>(); }
    CameraManager& Manager() { return GetCameraManager(); }

    CameraPassHooks m_SavedHooks;
};

TEST_F(CameraManagerTest, ListsOrderByDepthThenByAddingAndReAddingMoves)
{
    Camera* a = MakeCameraAtDepth(0);
    Camera* b = MakeCameraAtDepth(0);
    Camera* c = MakeCameraAtDepth(-1);
    const int32_t ia = a->GetInstanceId(), ib = b->GetInstanceId(), ic = c->GetInstanceId();
    // Depth -1 comes first, then the two cameras of depth 0 in the order they were made.
    EXPECT_EQ(Ids(Manager().GetScreenCameras()), (std::vector<int32_t>{ic, ia, ib}));

    // Adding a listed camera takes it out everywhere and inserts it by depth:
    // behind the cameras of its depth.
    Manager().AddCamera(a);
    EXPECT_EQ(Ids(Manager().GetScreenCameras()), (std::vector<int32_t>{ic, ib, ia}));
    // Changing the depth re-sorts a listed camera at once: b goes from between c and a to the
    // front, as -5 is below -1.
    b->SetDepth(-5);
    EXPECT_EQ(Ids(Manager().GetScreenCameras()), (std::vector<int32_t>{ib, ic, ia}));

    // A target texture moves the camera to the target list.
    c->SetTargetTexture(MakeTarget());
    EXPECT_EQ(Ids(Manager().GetScreenCameras()), (std::vector<int32_t>{ib, ia}));
    EXPECT_EQ(Ids(Manager().GetTargetCameras()), (std::vector<int32_t>{ic}));
}

TEST_F(CameraManagerTest, RemovingTheCurrentCameraFallsBackToTheFirstScreenCamera)
{
    Camera* a = MakeCamera();
    Camera* target = MakeCamera();
    target->SetTargetTexture(MakeTarget());
    Manager().SetCurrentCamera(target);
    EXPECT_EQ(Manager().GetCurrentCamera(), static_cast<CameraView*>(target));
    // Only a is left on the screen list, so it becomes current although the removed camera was on
    // the target list.
    Manager().RemoveCamera(target);
    EXPECT_EQ(Manager().GetCurrentCameraId(), a->GetInstanceId()) << "also when a target camera goes";
    Manager().RemoveCamera(a);
    // With no screen camera left the current id falls to 0, and the lookup gives null.
    EXPECT_EQ(Manager().GetCurrentCameraId(), 0);
    EXPECT_EQ(Manager().GetCurrentCamera(), nullptr);
}

TEST_F(CameraManagerTest, ListsHoldIdsAndIdsThatResolveToNothingAreSkippedByEveryWalk)
{
    Camera* a = MakeCameraAtDepth(1);
    // A view listed under an id that names no object (an object that went away).
    CameraView stale;
    // The id is set by hand so that looking it up finds no object. The view still sorts by its own
    // depth of 0, ahead of the cameras at 1 and 2.
    stale.cameraId = 0x7FFF0001;
    Manager().AddCamera(&stale);
    Camera* b = MakeCameraAtDepth(2);
    EXPECT_EQ(Ids(Manager().GetScreenCameras()), (std::vector<int32_t>{stale.cameraId, a->GetInstanceId(),
                                                                       b->GetInstanceId()}))
        << "a view's depth is 0";
    Manager().RenderCameras(0, nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"cull " + Id(*a), "render " + Id(*a), "cull " + Id(*b),
                                                 "render " + Id(*b)}));
    // These walks have no recorded output; reaching the end without a failure on the stale id is
    // the check.
    Manager().PostRenderCleanup();
    Manager().StorePreviousViewProjections();
    EXPECT_FALSE(Manager().AnyCameraWantsMotionData());
    // The view is a local, so its id is taken off the list before it goes out of scope.
    Manager().RemoveCamera(&stale);
}

TEST_F(CameraManagerTest, RenderCamerasCullsAndRendersTheDisplaysCamerasInDepthOrder)
{
    Camera* late = MakeCameraAtDepth(3);
    Camera* early = MakeCameraAtDepth(1);
    Camera* other = MakeCameraAtDepth(0);
    // At depth 0 this camera would be drawn first if the display were ignored, so its absence from
    // the calls proves the filter.
    other->SetTargetDisplay(1);
    Camera* target = MakeCamera();
    target->SetTargetTexture(MakeTarget());
    int afterCount = 0;
    // The callback is a plain function pointer and cannot capture, but a lambda may name a static
    // without capturing it. The pointer is set on each run, since afterCount is a new local every
    // time.
    static int* s_After;
    s_After = &afterCount;
    Manager().RenderCameras(0, [] { ++*s_After; });
    EXPECT_EQ(Calls(), (std::vector<std::string>{"cull " + Id(*early), "render " + Id(*early), "cull " + Id(*late),
                                                 "render " + Id(*late)}));
    // The callback runs once per drawn camera: early and late count, the camera of display 1 and
    // the target camera do not.
    EXPECT_EQ(afterCount, 2);
    EXPECT_FALSE(Manager().IsIterating());

    // Display 1 is not active: its camera is neither culled nor rendered.
    Calls().clear();
    Manager().RenderCameras(1, nullptr);
    EXPECT_TRUE(Calls().empty());
    GetCameraPassHooks().isDisplayActive = [](int32_t) { return true; };
    Manager().RenderCameras(1, nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"cull " + Id(*other), "render " + Id(*other)}));
}

TEST_F(CameraManagerTest, PrepareCamerasDrawsEveryTargetCameraWhateverItsDisplayThenTheHiddenObjects)
{
    Camera* screen = MakeCamera();
    Camera* a = MakeCameraAtDepth(2);
    Camera* b = MakeCameraAtDepth(1);
    a->SetTargetTexture(MakeTarget());
    b->SetTargetTexture(MakeTarget());
    // Display 5 would exclude b if targets were filtered by display. It is still drawn, and before
    // a, because depth 1 sorts ahead of 2.
    b->SetTargetDisplay(5);
    Manager().PrepareCameras();
    // The screen camera appears nowhere in the calls, and the hidden objects are updated once,
    // after the last target camera.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"cull " + Id(*b), "render " + Id(*b), "cull " + Id(*a),
                                                 "render " + Id(*a), "hidden"}));
    (void)screen;
}

TEST_F(CameraManagerTest, ADisabledCameraStaysListedUntilThePassEndsAndAnEnabledOneWaitsForTheNext)
{
    Camera* first = MakeCameraAtDepth(0);
    Camera* second = MakeCameraAtDepth(1);
    Camera* third = MakeCameraAtDepth(2);
    // Disabled before the pass, so third is off the list when the walk starts and is enabled from
    // inside it.
    third->SetEnabled(false);
    static Camera* s_Second;
    static Camera* s_Third;
    s_Second = second;
    s_Third = third;
    g_DuringCull = [](Camera&)
    {
        s_Second->SetEnabled(false);
        s_Third->SetEnabled(true);
    };
    Manager().RenderCameras(0, nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"cull " + Id(*first), "render " + Id(*first)}))
        << "the disabled camera is neither culled nor rendered, the enabled one waits";
    // By the time RenderCameras returns both changes are in the list: second has left and third
    // has joined.
    EXPECT_EQ(Ids(Manager().GetScreenCameras()),
              (std::vector<int32_t>{first->GetInstanceId(), third->GetInstanceId()}));
    Calls().clear();
    Manager().RenderCameras(0, nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"cull " + Id(*first), "render " + Id(*first),
                                                 "cull " + Id(*third), "render " + Id(*third)}));
}

TEST_F(CameraManagerTest, ChangesDuringAPassWaitInThePendingListsAndApplyWhenItEnds)
{
    Camera* a = MakeCameraAtDepth(0);
    Camera* b = MakeCameraAtDepth(1);
    static Camera* s_A;
    static Camera* s_B;
    s_A = a;
    s_B = b;
    // Runs while the list is being walked. Re-adding a and removing b must each leave one pending
    // entry and not touch the list, or the walk would lose its place.
    g_DuringCull = [](Camera&)
    {
        GetCameraManager().AddCamera(s_A);
        GetCameraManager().RemoveCamera(s_B);
        EXPECT_EQ(GetCameraManager().GetPendingRemovals().size(), 1u);
        EXPECT_EQ(GetCameraManager().GetPendingAdditions().size(), 1u);
        EXPECT_EQ(GetCameraManager().GetScreenCameras().size(), 2u) << "the walked list stays as it is";
    };
    Manager().RenderCameras(0, nullptr);
    // The re-added camera appears once, not twice, since adding takes out the old entry first.
    EXPECT_EQ(Ids(Manager().GetScreenCameras()), (std::vector<int32_t>{a->GetInstanceId()}));
    EXPECT_TRUE(Manager().GetPendingAdditions().empty());
    EXPECT_TRUE(Manager().GetPendingRemovals().empty());
}

TEST_F(CameraManagerTest, AStereoCameraWhileTheWorldRunsDrawsOnlyThroughAVrModuleThatRenders)
{
    struct Vr : VrModuleInterface
    {
        bool rendering = false;
        bool IsRendering() override { return rendering; }
    } vr;
    Camera* c = MakeCamera();
    // Makes every camera count as stereo, so the world state and the VR module alone decide what
    // is drawn.
    GetCameraPassHooks().rendersStereo = [](const Camera&) { return true; };
    SetWorldRunning(true);
    Manager().RenderCameras(0, nullptr);
    EXPECT_TRUE(Calls().empty()) << "no VR module: nothing is drawn";
    SetVrModule(&vr);
    Manager().RenderCameras(0, nullptr);
    EXPECT_TRUE(Calls().empty()) << "a VR module that does not render";
    vr.rendering = true;
    Manager().RenderCameras(0, nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"stereo " + Id(*c)}));
    Calls().clear();
    // With the world stopped, the same stereo camera takes the ordinary cull and render path,
    // although the VR module still reports that it is rendering.
    SetWorldRunning(false);
    Manager().RenderCameras(0, nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"cull " + Id(*c), "render " + Id(*c)}));
}

TEST_F(CameraManagerTest, ForgetTargetTextureToleratesCamerasThatLeaveTheListDuringTheWalk)
{
    RenderTexture* texture = MakeTarget();
    Camera* a = MakeCamera();
    Camera* b = MakeCamera();
    a->SetTargetTexture(texture);
    b->SetTargetTexture(texture);
    // Two cameras share the texture because forgetting it moves each one out of the list being
    // walked. A walk that simply advanced an index would drop the first, step past the second and
    // leave it listed.
    ASSERT_EQ(Manager().GetTargetCameras().size(), 2u);
    Manager().ForgetTargetTexture(texture);
    EXPECT_TRUE(Manager().GetTargetCameras().empty());
    // Without a target both cameras are back on the screen list.
    EXPECT_EQ(Manager().GetScreenCameras().size(), 2u);
}

TEST_F(CameraManagerTest, MotionDataIsStoredOnlyWhenAnActiveCameraAsksForIt)
{
    Camera* c = MakeCamera();
    EXPECT_FALSE(Manager().AnyCameraWantsMotionData());
    c->SetDepthTextureMode(4 | 1);
    EXPECT_TRUE(Manager().AnyCameraWantsMotionData());
    ASSERT_NE(GetMotionDataStep(), nullptr) << "the camera services install frame pacing's step";
    RenderableStub renderable;
    // The renderable is added at x = 5 and moved to 6 before the step, so a stored 6 shows that
    // the step took the current transform and not the one from registration.
    renderable.MoveTo(5.0f);
    const int32_t handle = GetRendererRegistry().AddRenderer(&renderable);
    renderable.MoveTo(6.0f);
    GetMotionDataStep()();
    EXPECT_EQ(renderable.GetPreviousWorldMatrix()[12], 6.0f) << "the renderables keep this frame's transform";
    // Moved to 7 with the one interested camera disabled: the step must leave the stored 6 alone.
    renderable.MoveTo(7.0f);
    c->SetEnabled(false);
    EXPECT_FALSE(Manager().AnyCameraWantsMotionData());
    GetMotionDataStep()();
    EXPECT_EQ(renderable.GetPreviousWorldMatrix()[12], 6.0f) << "no camera wants motion data";
    GetRendererRegistry().RemoveEntry(handle);
}

TEST_F(CameraManagerTest, ExtraDrawSourcesOrderByKeyThenInsertionAndUnregisterRemovesEveryEntry)
{
    // These addresses point at no object and serve as identities, so the test relies on
    // registering and unregistering not reading through the pointers.
    auto* s1 = reinterpret_cast<ExtraDrawSource*>(uintptr_t(0x10));
    auto* s2 = reinterpret_cast<ExtraDrawSource*>(uintptr_t(0x20));
    auto* s3 = reinterpret_cast<ExtraDrawSource*>(uintptr_t(0x30));
    Manager().RegisterExtraDrawSource(s1, kExtraDrawSourceDefaultKey);
    Manager().RegisterExtraDrawSource(s2, 2000);
    Manager().RegisterExtraDrawSource(s3, kExtraDrawSourceDefaultKey);
    Manager().RegisterExtraDrawSource(s2, 3000);
    std::vector<ExtraDrawSource*> order;
    for (const ExtraDrawSourceEntry& e : Manager().GetExtraDrawSources())
        order.push_back(e.source);
    // Key 2000 sorts before the default key and 3000 after it; s1 and s3 share the default key and
    // keep the order in which they were added. s2 is listed twice, once per registration.
    EXPECT_EQ(order, (std::vector<ExtraDrawSource*>{s2, s1, s3, s2}));
    Manager().UnregisterExtraDrawSource(s2);
    order.clear();
    for (const ExtraDrawSourceEntry& e : Manager().GetExtraDrawSources())
        order.push_back(e.source);
    EXPECT_EQ(order, (std::vector<ExtraDrawSource*>{s1, s3}));
}

TEST_F(CameraManagerTest, AfterRenderNotificationsAddedDuringTheCallWaitForTheNextCamera)
{
    // Static because the capture-free callbacks refer to them, and because the manager links the
    // nodes themselves into its list, so they must outlive their stay there.
    static CameraRenderNotification first, added;
    static int s_FirstRuns, s_AddedRuns;
    s_FirstRuns = s_AddedRuns = 0;
    first = CameraRenderNotification();
    added = CameraRenderNotification();
    first.notify = [](void*)
    {
        ++s_FirstRuns;
        GetCameraManager().AddAfterRenderNotification(added);
    };
    added.notify = [](void*) { ++s_AddedRuns; };
    Manager().AddAfterRenderNotification(first);
    // Runs first, which adds the second node during the call. That node must not run in the same
    // round, so the counts are 1 and 0.
    Manager().NotifyAfterCameraRender();
    EXPECT_EQ(s_FirstRuns, 1);
    EXPECT_EQ(s_AddedRuns, 0);
    EXPECT_FALSE(first.links.IsInList()) << "a run node is unlinked";
    Manager().NotifyAfterCameraRender();
    EXPECT_EQ(s_AddedRuns, 1);
    // Still 1: a notification runs once and has to be added again to hear another camera.
    EXPECT_EQ(s_FirstRuns, 1);
}

TEST_F(CameraManagerTest, TheServicesListenForLostDeviceResourcesAndUndoItAllInReverse)
{
    // Counted instead of assumed to be 1, as other services may listen too; the check after
    // destruction then expects exactly one fewer.
    const uint32_t listening = GetDeviceResourcesLostCallbacks().GetCount();
    EXPECT_GE(listening, 1u);
    RenderableStub* transient = new RenderableStub();
    GetRendererRegistry().GetTransientList().Add(transient);
    GetDeviceResourcesLostCallbacks().Invoke();
    EXPECT_EQ(GetRendererRegistry().GetTransientList().GetCount(), 0u);
    DestroyCameraManager();
    EXPECT_EQ(GetDeviceResourcesLostCallbacks().GetCount(), listening - 1);
    EXPECT_EQ(GetMotionDataStep(), nullptr);
    EXPECT_FALSE(HasCameraManager());
    // Later code, the fixture's TearDown included, finds a manager again.
    CreateCameraManager();
}

TEST_F(CameraManagerTest, AfterEachCameraItsTransientsGoThenTheDeferredRemovalsUnlessItsDisplayIsInactive)
{
    Camera* shown = MakeCamera();
    Camera* elsewhere = MakeCamera();
    elsewhere->SetTargetDisplay(1);
    shown->GetTransientRenderList()->renderables.PushBack(Make<Entity>());
    elsewhere->GetTransientRenderList()->renderables.PushBack(Make<Entity>());
    static RenderableStub s_Removed;
    static int32_t s_Handle;
    s_Handle = GetRendererRegistry().AddRenderer(&s_Removed);
    const int32_t entries = GetRendererRegistry().GetEntryCount();
    // The camera's rendering walks the registry and a script removes a renderer meanwhile.
    GetCameraPassHooks().render = [](Camera&, CameraRenderScope&, int32_t)
    {
        // Raising the iteration depth marks the registry as being walked, so RemoveEntry has to
        // defer. The removal is still outstanding when the depth drops back, and the entry count
        // below shows that it was applied by the end of the pass.
        GetRendererRegistry().AdjustIterationDepth(true);
        GetRendererRegistry().RemoveEntry(s_Handle);
        GetRendererRegistry().AdjustIterationDepth(false);
    };
    GetRendererRegistry().RequestRebuild();
    Manager().RenderCameras(0, nullptr);
    EXPECT_FALSE(GetRendererRegistry().IsRebuildRequested()) << "rebuilt before the display's camera";
    EXPECT_EQ(shown->GetTransientRenderList()->renderables.size(), 0u);
    EXPECT_EQ(GetRendererRegistry().GetEntryCount(), entries - 1) << "the removal was applied after the camera";
    // Display 1 is inactive under the default hooks, so this pass must skip the camera together
    // with its clean-up.
    Manager().RenderCameras(1, nullptr);
    EXPECT_EQ(elsewhere->GetTransientRenderList()->renderables.size(), 1u)
        << "a camera of an inactive display keeps its transients";
    // Lost device resources clear every camera's transients.
    GetDeviceResourcesLostCallbacks().Invoke();
    EXPECT_EQ(elsewhere->GetTransientRenderList()->renderables.size(), 0u);
}

} // namespace
