/*
 * Keeps the root canvases and the elements waiting to sync, and drives the canvases from frame and
 * camera hooks. Create installs plain functions that reach the manager through g_Manager and skip
 * their canvas work while it is null; Destroy takes them out again. Elements are listed by
 * MarkDirty and synced by FlushDirty, one canvas at a time. The map of listed elements and each
 * element's pointer to its listing canvas describe the same fact, so both have to change together.
 */
#include "ui/canvas/CanvasManager.h"

#include "app/FrameHooks.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraRender.h"
#include "object/Entity.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasElementRenderer.h"

#include <algorithm>

namespace
{
CanvasManager* g_Manager = nullptr;
CanvasWillRenderCallback g_WillRender = nullptr;
// What the render-preparation hook held before the canvases took it.
FrameHook g_ChainedBeforeRender = nullptr;

void FitAllHook()
{
    if (g_Manager)
        g_Manager->FitAll();
}
void FollowCamerasHook()
{
    if (g_Manager)
        g_Manager->FollowCameras();
}
void PrepareAllHook()
{
    if (g_Manager)
        g_Manager->PrepareAll();
}
// The earlier owner of the hook runs first, and does so even when there is no manager.
void SubmitSecondListHook()
{
    if (g_ChainedBeforeRender)
        g_ChainedBeforeRender();
    if (g_Manager)
        g_Manager->SubmitToCameraLists(2);
}
void SubmitFirstListHook()
{
    if (g_Manager)
        g_Manager->SubmitToCameraLists(1);
}
void DrawOverlaysHook(int32_t display)
{
    if (g_Manager)
        g_Manager->DrawOverlays(display);
}
void CameraRenderedOnRequest(Camera* camera)
{
    if (g_Manager && camera)
        g_Manager->SubmitToCamera(camera);
}

// Both frame hooks run the same fit. FitToScreen compares before it writes, so a second pass over
// an unchanged screen finds little to do.
constexpr int kFitHookFirst = 23;
constexpr int kFitHookSecond = 67;

// May run again while the hooks are in place, since Create calls it each time.
void InstallHooks()
{
    SetFrameHook(kFitHookFirst, &FitAllHook);
    SetFrameHook(kFitHookSecond, &FitAllHook);
    FrameSubHooks& hooks = GetFrameHookTable().subHooks;
    hooks.beforeCameras = &FollowCamerasHook;
    hooks.beforeCamerasSecond = &PrepareAllHook;
    // Without this test a second call would save the function as its own predecessor, and it would
    // then call itself without end.
    if (hooks.beforeRender != &SubmitSecondListHook)
    {
        g_ChainedBeforeRender = hooks.beforeRender;
        hooks.beforeRender = &SubmitSecondListHook;
    }
    hooks.beforeRenderSecond = &SubmitFirstListHook;
    hooks.displayOverlay = &DrawOverlaysHook;
    // A camera rendered on request prepares the canvases first, like frame hook 68.
    CameraRenderHooks& cameraHooks = GetCameraRenderHooks();
    cameraHooks.globalRenderHooks[0] = &FollowCamerasHook;
    cameraHooks.globalRenderHooks[1] = &PrepareAllHook;
    CallbackList& onRequest = GetEventCallbackLists().lists[kCameraRenderedOnRequestList];
    // Unregistering first keeps a repeated install from listing the callback twice.
    onRequest.Unregister(&CameraRenderedOnRequest);
    onRequest.Register(&CameraRenderedOnRequest, nullptr);
}

// Clears a slot only while it still holds the function put there by InstallHooks, so a hook that
// someone else has set since then stays.
void RemoveHooks()
{
    if (GetFrameHook(kFitHookFirst) == &FitAllHook)
        SetFrameHook(kFitHookFirst, nullptr);
    if (GetFrameHook(kFitHookSecond) == &FitAllHook)
        SetFrameHook(kFitHookSecond, nullptr);
    FrameSubHooks& hooks = GetFrameHookTable().subHooks;
    if (hooks.beforeCameras == &FollowCamerasHook)
        hooks.beforeCameras = nullptr;
    if (hooks.beforeCamerasSecond == &PrepareAllHook)
        hooks.beforeCamerasSecond = nullptr;
    if (hooks.beforeRender == &SubmitSecondListHook)
    {
        // The slot goes back to its earlier owner instead of to null.
        hooks.beforeRender = g_ChainedBeforeRender;
        g_ChainedBeforeRender = nullptr;
    }
    if (hooks.beforeRenderSecond == &SubmitFirstListHook)
        hooks.beforeRenderSecond = nullptr;
    if (hooks.displayOverlay == &DrawOverlaysHook)
        hooks.displayOverlay = nullptr;
    CameraRenderHooks& cameraHooks = GetCameraRenderHooks();
    if (cameraHooks.globalRenderHooks[0] == &FollowCamerasHook)
        cameraHooks.globalRenderHooks[0] = nullptr;
    if (cameraHooks.globalRenderHooks[1] == &PrepareAllHook)
        cameraHooks.globalRenderHooks[1] = nullptr;
    GetEventCallbackLists().lists[kCameraRenderedOnRequestList].Unregister(&CameraRenderedOnRequest);
}

void MarkTree(Canvas* canvas)
{
    canvas->GetRenderList().SetFlags(kCanvasRebuildList);
    for (Canvas* child : canvas->GetChildCanvases())
        MarkTree(child);
}
} // namespace

CanvasManager* GetCanvasManager()
{
    return g_Manager;
}

// The choice is made on each call, so don't keep the reference across Create or Destroy.
CanvasManager& CanvasManagerCall()
{
    static CanvasManager s_Detached;
    return g_Manager ? *g_Manager : s_Detached;
}

void SetCanvasWillRenderCallback(CanvasWillRenderCallback callback)
{
    g_WillRender = callback;
}

void CanvasManager::Create()
{
    if (!g_Manager)
        g_Manager = NewTagged<CanvasManager>(kCanvasManagerCategory);
    InstallHooks();
}

// The hooks go before the manager is freed, so none of them can be left pointing into it.
void CanvasManager::Destroy()
{
    RemoveHooks();
    if (!g_Manager)
        return;
    DeleteTagged(g_Manager, kCanvasManagerCategory);
    g_Manager = nullptr;
}

// Ignores null and canvases already listed. An overlay root goes before the first root with a
// higher sorting order, so equal orders keep their order of arrival: adding 5 to 0, 5, 9 puts it
// just before 9. Other modes go to the end until SortRoots runs.
void CanvasManager::AddRoot(Canvas* canvas)
{
    if (!canvas || IsRoot(canvas))
        return;
    if (canvas->GetRenderMode() != kCanvasScreenOverlay)
    {
        m_Roots.push_back(canvas);
        return;
    }
    const int16_t order = canvas->GetSortingOrder();
    auto place = std::find_if(m_Roots.begin(), m_Roots.end(),
                              [&](Canvas* listed) { return listed->GetSortingOrder() > order; });
    m_Roots.insert(place, canvas);
}

// The waiting elements go too, so the map keeps no key for a canvas that has left. A canvas that
// is not listed causes no error.
void CanvasManager::RemoveRoot(Canvas* canvas)
{
    m_Roots.erase(std::remove(m_Roots.begin(), m_Roots.end(), canvas), m_Roots.end());
    EraseDirtyEntry(canvas);
}

bool CanvasManager::IsRoot(const Canvas* canvas) const
{
    return std::find(m_Roots.begin(), m_Roots.end(), canvas) != m_Roots.end();
}

int32_t CanvasManager::IndexOfRoot(const Canvas* canvas) const
{
    return int32_t(std::find(m_Roots.begin(), m_Roots.end(), canvas) - m_Roots.begin());
}

// Camera roots go from far to near, so plane distance 100 comes before 50. The instance id settles
// ties, because std::sort does not keep the order of equal entries.
bool CanvasManager::CompareRoots(Canvas* a, Canvas* b)
{
    const int32_t modeA = a->GetRenderMode();
    const int32_t modeB = b->GetRenderMode();
    if (modeA != modeB)
        return modeA < modeB;
    if (modeA == kCanvasScreenOverlay && a->GetSortingOrder() != b->GetSortingOrder())
        return a->GetSortingOrder() < b->GetSortingOrder();
    if (modeA == kCanvasScreenCamera && a->GetPlaneDistance() != b->GetPlaneDistance())
        return a->GetPlaneDistance() > b->GetPlaneDistance();
    return a->GetInstanceId() < b->GetInstanceId();
}

void CanvasManager::SortRoots()
{
    std::sort(m_Roots.begin(), m_Roots.end(), &CanvasManager::CompareRoots);
}

// Listing an element twice is harmless: the set holds it once and the second call returns false.
bool CanvasManager::MarkDirty(Canvas* canvas, CanvasElementRenderer* element)
{
    if (!canvas || !element)
        return false;
    Entity* entity = canvas->GetEntity();
    if (!entity || !entity->IsEffectivelyActive())
        return false;
    // An element is listed under one canvas at a time.
    if (Canvas* other = element->GetDirtyListCanvas(); other && other != canvas)
        UnmarkDirty(other, element);
    const bool inserted = m_Dirty[canvas].insert(element).second;
    element->SetDirtyListCanvas(canvas);
    return inserted;
}

void CanvasManager::UnmarkDirty(Canvas* canvas, CanvasElementRenderer* element)
{
    if (!canvas)
        return;
    m_Dirty[canvas].erase(element);
    // The pointer is cleared only if it names this canvas, so a listing under another canvas
    // survives.
    if (element && element->GetDirtyListCanvas() == canvas)
        element->SetDirtyListCanvas(nullptr);
}

void CanvasManager::EraseDirtyEntry(Canvas* canvas)
{
    if (!canvas)
        return;
    auto found = m_Dirty.find(canvas);
    if (found == m_Dirty.end())
        return;
    // The elements outlive the entry, so their pointers to it are cleared before it goes.
    for (CanvasElementRenderer* element : found->second)
        if (element->GetDirtyListCanvas() == canvas)
            element->SetDirtyListCanvas(nullptr);
    m_Dirty.erase(found);
}

// Looks up with find because operator[] would add an empty entry for a mere question.
bool CanvasManager::IsDirty(Canvas* canvas, const CanvasElementRenderer* element) const
{
    auto found = m_Dirty.find(canvas);
    return found != m_Dirty.end() && found->second.count(const_cast<CanvasElementRenderer*>(element)) != 0;
}

void CanvasManager::FlushDirty(Canvas* canvas)
{
    // The idle frame: nothing listed anywhere.
    if (m_Dirty.empty())
        return;
    auto found = m_Dirty.find(canvas);
    if (found == m_Dirty.end())
        return;
    ElementSet elements;
    // The loops below walk a local copy, so MarkDirty can start a fresh entry without changing the
    // set being walked.
    elements.swap(found->second);
    // The emptied entry goes: an idle frame then finds the map empty.
    m_Dirty.erase(found);
    // All pointers are cleared before the first sync, so each element counts as unlisted by the
    // time its own sync runs.
    for (CanvasElementRenderer* element : elements)
        if (element->GetDirtyListCanvas() == canvas)
            element->SetDirtyListCanvas(nullptr);
    for (CanvasElementRenderer* element : elements)
    {
        element->SyncItems();
        // Changes of an element that could not sync yet stay listed.
        if (element->GetDirtyBits() != 0 && element->GetCanvas() == canvas)
            MarkDirty(canvas, element);
    }
}

void CanvasManager::MarkAllHierarchyDirty()
{
    for (Canvas* root : m_Roots)
        MarkTree(root);
}

// Searches by class instead of walking m_Roots, so nested canvases and those outside the root list
// are reached as well.
void CanvasManager::ReleaseAllDeviceGeometry()
{
    DynamicArray<SceneObject*> canvases(MemoryCategory(1));
    CollectObjectsOfClass(Canvas::GetClassTypeInfo(), canvases, false);
    for (SceneObject* object : canvases)
        static_cast<Canvas*>(object)->ReleaseDeviceGeometry();
}

void CanvasManager::FitAll()
{
    // Walking by index rereads the size on each turn, so no iterator can go stale if the list
    // changes during a call. Passing false leaves the roots' camera following to FollowCameras.
    for (size_t i = 0; i < m_Roots.size(); ++i)
        Canvas::FitToScreen(m_Roots[i], false);
}

void CanvasManager::FollowCameras()
{
    for (size_t i = 0; i < m_Roots.size(); ++i)
        if (m_Roots[i]->GetRenderMode() == kCanvasScreenCamera)
            m_Roots[i]->UpdateFollowCamera();
}

// The callback comes first so that what it changes is included in the preparation that follows.
void CanvasManager::PrepareAll()
{
    if (g_WillRender)
        g_WillRender();
    for (size_t i = 0; i < m_Roots.size(); ++i)
        m_Roots[i]->Prepare(false);
}
