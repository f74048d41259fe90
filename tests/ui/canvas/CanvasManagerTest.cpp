// The canvas manager: root order, dirty elements, the frame hooks it fills.

#include "CanvasTestSupport.h"

#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/camera/CameraRender.h"

namespace
{
class CanvasManagerTest : public CanvasTest
{
protected:
    Canvas* Root(const char* name, int32_t mode, int32_t order = 0, float planeDistance = 100.0f)
    {
        Canvas* canvas = AddCanvas(MakeNode(name));
        canvas->SetRenderMode(mode);
        canvas->SetPlaneDistance(planeDistance);
        canvas->SetSortingOrder(order);
        return canvas;
    }
    CanvasManager& Manager() { return *GetCanvasManager(); }
};

int g_WillRenderCalls = 0;
void CountWillRender()
{
    ++g_WillRenderCalls;
}
int g_ChainedCalls = 0;
void ChainedBeforeRender()
{
    ++g_ChainedCalls;
}
} // namespace

TEST_F(CanvasManagerTest, OverlayRootsAreListedOnceBySortingOrderThenInstanceId)
{
    Canvas* a = Root("a", kCanvasScreenOverlay, 5);
    Canvas* b = Root("b", kCanvasScreenOverlay, -2);
    Canvas* c = Root("c", kCanvasScreenOverlay, 5);
    // All three canvases are expected to be listed already once Root returns. This second AddRoot
    // must therefore leave one entry for a, or the exact list compared below would hold four.
    Manager().AddRoot(a);
    Manager().SortRoots();
    // a and c share order 5, so the instance id breaks the tie. The expected order is worked out
    // from the ids because creation order is not relied on.
    Canvas* firstFive = a->GetInstanceId() < c->GetInstanceId() ? a : c;
    Canvas* secondFive = firstFive == a ? c : a;
    EXPECT_EQ(Manager().GetRoots(), (std::vector<Canvas*>{b, firstFive, secondFive}));
    EXPECT_EQ(Manager().IndexOfRoot(b), 0);
    // A canvas that is not listed gives the number of roots, here 3, and not -1, so callers must
    // compare the result with the count.
    EXPECT_EQ(Manager().IndexOfRoot(nullptr), 3);

    // Inserted before the first listed root of a greater order.
    Manager().RemoveRoot(b);
    // No SortRoots follows: -2 is less than both fives, so the insertion alone has to put b at
    // index 0.
    Manager().AddRoot(b);
    EXPECT_EQ(Manager().IndexOfRoot(b), 0);
}

TEST_F(CanvasManagerTest, RootsSortByModeThenCameraPlaneDistance)
{
    // Only the instance id of this material is used. It gives the two camera roots a non-empty
    // camera reference without building a real camera.
    Material* stand = MakeMaterial();
    Canvas* world = Root("world", kCanvasWorld);
    Canvas* near = Root("near", kCanvasScreenCamera, 0, 10.0f);
    near->SetCamera(stand->GetInstanceId());
    Canvas* far = Root("far", kCanvasScreenCamera, 0, 100.0f);
    far->SetCamera(stand->GetInstanceId());
    // A camera root without a camera is drawn as an overlay, by its order.
    Canvas* orphan = Root("orphan", kCanvasScreenCamera, 1);
    Canvas* low = Root("low", kCanvasScreenOverlay, 0);
    Canvas* high = Root("high", kCanvasScreenOverlay, 2);
    Manager().SortRoots();
    // Overlays come first by order 0, 1, 2, with the orphan counted among them. The camera roots
    // follow from the greatest plane distance, 100 before 10, and the world root is last.
    EXPECT_EQ(Manager().GetRoots(), (std::vector<Canvas*>{low, orphan, high, far, near, world}));
    EXPECT_TRUE(CanvasManager::CompareRoots(far, near));
    EXPECT_FALSE(CanvasManager::CompareRoots(near, far));
}

TEST_F(CanvasManagerTest, DirtyElementsAreListedOncePerActiveCanvasAndForgottenWithTheRoot)
{
    Entity* root = MakeNode("root");
    Canvas* canvas = AddCanvas(root);
    auto* element = Add<CanvasElementRenderer>(MakeNode("image", root));
    // Starts from an empty dirty list, so that the first MarkDirty below can report a new entry
    // even if adding the image had already listed it.
    Manager().FlushDirty(canvas);
    EXPECT_TRUE(Manager().MarkDirty(canvas, element));
    EXPECT_FALSE(Manager().MarkDirty(canvas, element)) << "already listed";
    Manager().UnmarkDirty(canvas, element);
    EXPECT_FALSE(Manager().IsDirty(canvas, element));
    // The element is listed again before its root goes, so the false answer after RemoveRoot comes
    // from the removal and not from the earlier UnmarkDirty.
    EXPECT_TRUE(Manager().MarkDirty(canvas, element));
    Manager().RemoveRoot(canvas);
    EXPECT_FALSE(Manager().IsDirty(canvas, element));

    Entity* hidden = MakeNode("hidden");
    Canvas* inactive = AddCanvas(hidden);
    hidden->Deactivate(0);
    // MarkDirty also returns false for an element already listed. The IsDirty check that follows
    // is what shows that an inactive canvas took nothing in.
    EXPECT_FALSE(Manager().MarkDirty(inactive, element));
    EXPECT_FALSE(Manager().IsDirty(inactive, element));
}

TEST_F(CanvasManagerTest, PrepareAllRunsTheScriptCallbackOnceAndBuildsEveryRoot)
{
    Entity* a = MakeNode("a");
    Canvas* first = AddCanvas(a);
    AddImage(MakeNode("image", a), MakeQuadMesh(0, 0, 10, 10), MakeMaterial());
    Canvas* second = AddCanvas(MakeNode("b"));
    g_WillRenderCalls = 0;
    SetCanvasWillRenderCallback(&CountWillRender);
    Manager().PrepareAll();
    // The callback is global, so it is taken out again before later tests prepare canvases of
    // their own.
    SetCanvasWillRenderCallback(nullptr);
    EXPECT_EQ(g_WillRenderCalls, 1);
    // Batches may be built by jobs, so the fence has to be waited on before the batch state is
    // read.
    WaitForJobGroup(first->GetFence());
    EXPECT_EQ(first->GetBatchState().batches.size(), 1u);
    EXPECT_EQ(first->GetRenderList().flags & kCanvasRebuildAll, 0);
    // The second root has no elements, yet its rebuild bits must be cleared as well. Masking keeps
    // other flags out of the comparison.
    EXPECT_EQ(second->GetRenderList().flags & kCanvasRebuildAll, 0);
}

TEST_F(CanvasManagerTest, TheManagerFillsTheFrameHooksOnceAndTakesThemBack)
{
    FrameSubHooks& hooks = GetFrameHookTable().subHooks;
    ASSERT_NE(GetCanvasManager(), nullptr);
    EXPECT_NE(GetFrameHook(23), nullptr);
    EXPECT_EQ(GetFrameHook(23), GetFrameHook(67));
    EXPECT_NE(hooks.beforeCameras, nullptr);
    EXPECT_NE(hooks.beforeCamerasSecond, nullptr);
    EXPECT_NE(hooks.beforeRender, nullptr);
    EXPECT_NE(hooks.beforeRenderSecond, nullptr);
    EXPECT_NE(hooks.displayOverlay, nullptr);
    const CallbackList& onRequest = GetEventCallbackLists().lists[kCameraRenderedOnRequestList];
    // The count is taken as a baseline, since the list may hold callbacks of others. Only the
    // change matters: none on a second Create, one less after the clean-up.
    const uint32_t listed = onRequest.GetCount();
    CanvasManager* manager = GetCanvasManager();
    CanvasManager::Create();
    EXPECT_EQ(GetCanvasManager(), manager) << "a second start-up makes no second manager";
    EXPECT_EQ(onRequest.GetCount(), listed);

    // The render-preparation hook that was there before still runs.
    Canvas::CleanupType();
    EXPECT_EQ(GetCanvasManager(), nullptr);
    EXPECT_EQ(hooks.displayOverlay, nullptr);
    EXPECT_EQ(GetFrameHook(23), nullptr);
    EXPECT_EQ(onRequest.GetCount(), listed - 1);
    // A foreign hook is set while no manager exists. Create puts its own function in the slot and
    // must still call the earlier one, and Destroy must put that pointer back.
    hooks.beforeRender = &ChainedBeforeRender;
    CanvasManager::Create();
    g_ChainedCalls = 0;
    hooks.beforeRender();
    EXPECT_EQ(g_ChainedCalls, 1);
    CanvasManager::Destroy();
    EXPECT_EQ(hooks.beforeRender, &ChainedBeforeRender);
    hooks.beforeRender = nullptr;
    // Leaves a manager in place and no chained hook behind, as at the start of the test.
    CanvasManager::Create();
}
