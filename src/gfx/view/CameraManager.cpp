/*
 * Keeps the cameras in depth order, separately for those drawing to the screen and to a target
 * texture, and tracks the current one. Cameras are listed by object id and resolved when used, so
 * an id that no longer names a camera is skipped. While m_Iterating is set, additions and removals
 * go to pending lists that ApplyPendingChanges works off later. Extra draw sources and one-shot
 * after-render notifications are held here too. CreateCameraManager and DestroyCameraManager
 * manage the global instance and connect it to the device-loss callbacks and the motion data step.
 */
#include "gfx/view/CameraManager.h"

#include "app/FrameHooks.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceResourcesLost.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/RendererRegistry.h"
#include "scene/effects/GlowRegistry.h"
#include "object/types/SceneObject.h"

#include <algorithm>

namespace
{

constexpr MemoryCategory kCameraManagerCategory = MemoryCategory(5);

CameraManager* s_CameraManager = nullptr;

void EraseAll(DynamicArray<int32_t>& list, int32_t id)
{
    // std::remove keeps the order of the remaining ids, on which the depth-sorted lists rely; a
    // missing id changes nothing.
    int32_t* kept = std::remove(list.begin(), list.end(), id);
    if (kept != list.end())
        list.Erase(kept, list.end());
}

bool Contains(const DynamicArray<int32_t>& list, int32_t id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The id a view is listed under: its component's InstanceId.
int32_t IdOf(const CameraView* camera)
{
    return camera ? camera->GetCameraId() : 0;
}

void DeviceResourcesLost()
{
    GetCameraManager().OnDeviceResourcesLost();
}

void StoreMotionDataIfWanted()
{
    CameraManager& manager = GetCameraManager();
    // Previous transforms and view-projections are saved in the same step so that they belong
    // together; if no camera wants them, both are skipped.
    if (!manager.AnyCameraWantsMotionData())
        return;
    GetRendererRegistry().StorePreviousTransforms();
    manager.StorePreviousViewProjections();
}

// Calls f for every camera of the list that resolves. A copy is walked, so
// that f may change the lists.
template <class F> void ForEachCamera(const DynamicArray<int32_t>& list, F&& f)
{
    const DynamicArray<int32_t> ids = list;
    for (int32_t id : ids)
    {
        // Each id is resolved at its turn, so one that stopped naming a camera during an earlier
        // call is passed over.
        if (CameraView* camera = CameraManager::ResolveCamera(id))
            f(*camera);
    }
}

} // namespace

CameraManager::~CameraManager()
{
    // The nodes are detached, not freed, so that none keeps pointing at this head.
    while (!m_AfterRender.IsEmptyList())
        m_AfterRender.next->Unlink();
    m_AfterRender.prev = m_AfterRender.next = nullptr;
}

CameraView* CameraManager::ResolveCamera(int32_t id)
{
    // An object that is not found is loaded from storage if its id is positive. The cast turns an
    // object that is not a camera into null, so callers must test the result.
    SceneObject* object = ResolveObjectId(id);
    if (!object && id > 0)
        object = LoadStoredObject(id);
    return object ? dynamic_cast<CameraView*>(object) : nullptr;
}

CameraView* CameraManager::GetCurrentCamera() const
{
    if (m_CurrentView)
        return m_CurrentView;
    return m_CurrentCamera == 0 ? nullptr : ResolveCamera(m_CurrentCamera);
}

CameraView* CameraManager::ResolveCurrentCamera() const
{
    return m_CurrentView ? m_CurrentView : ResolveCamera(m_CurrentCamera);
}

void CameraManager::SetCurrentCamera(CameraView* camera)
{
    // The id must be stored first, because the next statement resolves it. A camera that its id
    // does name is kept by id alone, which leaves no raw pointer behind when it is destroyed.
    m_CurrentCamera = IdOf(camera);
    // A view that its id does not name (no camera component) is kept as given.
    m_CurrentView = camera && ResolveCamera(m_CurrentCamera) != camera ? camera : nullptr;
}

void CameraManager::SetCurrentCameraId(int32_t id)
{
    m_CurrentCamera = id;
    m_CurrentView = nullptr;
}

void CameraManager::RemoveEverywhere(int32_t id)
{
    EraseAll(m_PendingAdditions, id);
    EraseAll(m_PendingRemovals, id);
    EraseAll(m_ScreenCameras, id);
    EraseAll(m_TargetCameras, id);
}

void CameraManager::AddCamera(CameraView* camera)
{
    const int32_t id = IdOf(camera);
    if (!camera || id == 0)
        return;
    if (m_Iterating)
    {
        // Cancels a queued removal, so the latest call wins. An id queued twice still ends up
        // listed once, because the later AddCamera removes it everywhere before inserting.
        EraseAll(m_PendingRemovals, id);
        m_PendingAdditions.PushBack(id);
        return;
    }
    // Removing first keeps a camera listed once, and lets a repeated add re-sort it after its
    // depth or target changed.
    RemoveEverywhere(id);
    DynamicArray<int32_t>& list = camera->HasTargetTexture() ? m_TargetCameras : m_ScreenCameras;
    const float depth = camera->GetDepth();
    // Before the first camera that is strictly deeper: equal depths keep the
    // order of adding.
    uint32_t at = list.size();
    // Adding depth 1 to depths 0, 1, 1, 2 stops at the 2 and inserts at index 3; if no camera is
    // deeper, the new one goes last.
    for (uint32_t i = 0; i < list.size(); ++i)
    {
        const CameraView* listed = ResolveCamera(list[i]);
        if (listed && listed->GetDepth() > depth)
        {
            at = i;
            break;
        }
    }
    list.Insert(at, id);
}

namespace
{
CameraRemovedHook s_CameraRemovedHook = nullptr;
}

void SetCameraRemovedHook(CameraRemovedHook hook)
{
    s_CameraRemovedHook = hook;
}

CameraRemovedHook GetCameraRemovedHook()
{
    return s_CameraRemovedHook;
}

void CameraManager::RemoveCamera(CameraView* camera)
{
    // The hook runs before this call changes the lists, so it sees them as they were.
    if (camera && s_CameraRemovedHook)
        s_CameraRemovedHook(camera);
    const int32_t id = IdOf(camera);
    // Dropping a queued addition stops a camera added and then removed within one iteration from
    // coming back; dropping a queued removal keeps the id in that queue once.
    EraseAll(m_PendingAdditions, id);
    EraseAll(m_PendingRemovals, id);
    if (m_Iterating)
        m_PendingRemovals.PushBack(id);
    else
    {
        EraseAll(m_ScreenCameras, id);
        EraseAll(m_TargetCameras, id);
    }
    // The current camera falls back to the first screen camera, also when a
    // target camera was removed.
    if (camera && GetCurrentCamera() == camera)
        SetCurrentCameraId(m_ScreenCameras.size() ? m_ScreenCameras[0] : 0);
}

bool CameraManager::HasCamera(const CameraView* camera) const
{
    // Queued changes do not count: a new camera added during iteration answers false until they
    // are applied.
    const int32_t id = IdOf(camera);
    return id != 0 && (Contains(m_ScreenCameras, id) || Contains(m_TargetCameras, id));
}

void CameraManager::ApplyPendingChanges()
{
    // Each queue is copied and emptied before its ids are used, since AddCamera itself edits both.
    // m_Iterating must be clear by now, or AddCamera would only queue the ids again.
    const DynamicArray<int32_t> removals = m_PendingRemovals;
    m_PendingRemovals.ResizeUninitialized(0);
    for (int32_t id : removals)
    {
        EraseAll(m_ScreenCameras, id);
        EraseAll(m_TargetCameras, id);
    }
    const DynamicArray<int32_t> additions = m_PendingAdditions;
    m_PendingAdditions.ResizeUninitialized(0);
    // Ids that no longer name a camera are dropped.
    for (int32_t id : additions)
    {
        if (CameraView* camera = ResolveCamera(id))
            AddCamera(camera);
    }
}

void CameraManager::PostRenderCleanup()
{
    GetRendererRegistry().UpdateDirtyBounds();
    ForEachCamera(m_TargetCameras, [](CameraView& camera) { camera.ClearTransientRenderList(0); });
    ForEachCamera(m_ScreenCameras, [](CameraView& camera) { camera.ClearTransientRenderList(0); });
}

void CameraManager::OnDeviceResourcesLost()
{
    GetRendererRegistry().ClearTransientList();
    ForEachCamera(m_TargetCameras, [](CameraView& camera) { camera.ClearTransientRenderList(0); });
    ForEachCamera(m_ScreenCameras, [](CameraView& camera) { camera.ClearTransientRenderList(0); });
}

bool CameraManager::AnyCameraWantsMotionData() const
{
    constexpr uint32_t kMotionVectorsMode = 4;
    for (const DynamicArray<int32_t>* list : {&m_ScreenCameras, &m_TargetCameras})
    {
        for (int32_t id : *list)
        {
            const CameraView* camera = ResolveCamera(id);
            if (camera && camera->IsViewActiveAndEnabled() && (camera->GetDepthTextureMode() & kMotionVectorsMode))
                return true;
        }
    }
    return false;
}

void CameraManager::StorePreviousViewProjections()
{
    ForEachCamera(m_ScreenCameras, [](CameraView& camera) { camera.StorePreviousViewProjection(); });
    ForEachCamera(m_TargetCameras, [](CameraView& camera) { camera.StorePreviousViewProjection(); });
}

void CameraManager::RefreshScreenCameraAspects()
{
    ForEachCamera(m_ScreenCameras, [](CameraView& camera) { camera.RefreshAspect(); });
}

void CameraManager::ForgetSurface(RenderSurface* surface, Texture* renderTexture)
{
    ForEachCamera(m_TargetCameras, [&](CameraView& camera) { camera.OnSurfaceReleased(surface, renderTexture); });
    ForEachCamera(m_ScreenCameras, [&](CameraView& camera) { camera.OnSurfaceReleased(surface, renderTexture); });
}

void CameraManager::ForgetTargetTexture(Texture* renderTexture)
{
    // The walk is over a copy: a camera that lets go of its target removes
    // itself from the list (and adds itself to the screen list).
    ForEachCamera(m_TargetCameras, [&](CameraView& camera) { camera.OnTextureDestroyed(renderTexture); });
    // A current view that is listed nowhere (a view without a component) lets go too.
    if (m_CurrentView)
        m_CurrentView->OnTextureDestroyed(renderTexture);
}

void CameraManager::RegisterExtraDrawSource(ExtraDrawSource* source, int32_t key)
{
    // upper_bound places the new entry after equal keys: key 3 into 1, 3, 3, 5 goes to index 3, so
    // sources with one key stay in order of registration.
    auto after = std::upper_bound(m_ExtraDrawSources.begin(), m_ExtraDrawSources.end(), key,
                                  [](int32_t k, const ExtraDrawSourceEntry& e) { return k < e.key; });
    m_ExtraDrawSources.Insert(uint32_t(after - m_ExtraDrawSources.begin()), {key, source});
}

void CameraManager::UnregisterExtraDrawSource(ExtraDrawSource* source)
{
    ExtraDrawSourceEntry* kept =
        std::remove_if(m_ExtraDrawSources.begin(), m_ExtraDrawSources.end(),
                       [&](const ExtraDrawSourceEntry& e) { return e.source == source; });
    if (kept != m_ExtraDrawSources.end())
        m_ExtraDrawSources.Erase(kept, m_ExtraDrawSources.end());
}

void CameraManager::AddAfterRenderNotification(CameraRenderNotification& node)
{
    // Inserting before the head appends, so notifications run in order of adding. The caller's
    // node itself is linked, so it must stay alive until it is called or unlinked.
    ListNode::InsertBefore(&m_AfterRender, &node.links);
}

void CameraManager::NotifyAfterCameraRender()
{
    if (m_AfterRender.IsEmptyList())
        return;
    // The nodes move to a local head first: what the notifications add waits
    // in the (now empty) manager list for the next camera.
    ListNode local;
    local.TakeListFrom(m_AfterRender);
    while (!local.IsEmptyList())
    {
        ListNode* first = local.next;
        // Unlinked before the call, so the notification may add its node again or free it; the
        // node is not touched afterwards. The cast below needs links to be the first member of
        // CameraRenderNotification.
        first->Unlink();
        auto* node = reinterpret_cast<CameraRenderNotification*>(first);
        if (node->notify)
            node->notify(node->owner);
    }
}

CameraManager& GetCameraManager()
{
    // Stands in while no manager exists, so callers always get a valid reference; what is put into
    // it does not move to a manager created later.
    static CameraManager idle;
    return s_CameraManager ? *s_CameraManager : idle;
}

void CreateCameraManager()
{
    if (s_CameraManager)
        return;
    s_CameraManager = NewTagged<CameraManager>(kCameraManagerCategory);
    GlowRegistry::Create();
    GetDeviceResourcesLostCallbacks().Register(&DeviceResourcesLost, nullptr);
    SetMotionDataStep(&StoreMotionDataIfWanted);
}

void DestroyCameraManager()
{
    if (!s_CameraManager)
        return;
    // Cleared only while it is still this step, so another one set meanwhile stays.
    if (GetMotionDataStep() == &StoreMotionDataIfWanted)
        SetMotionDataStep(nullptr);
    // Unregistered before the manager is deleted, so this callback cannot reach it during or after
    // its destruction.
    GetDeviceResourcesLostCallbacks().Unregister(&DeviceResourcesLost);
    GlowRegistry::Destroy();
    DeleteTagged(s_CameraManager, kCameraManagerCategory);
    s_CameraManager = nullptr;
}

bool HasCameraManager()
{
    return s_CameraManager != nullptr;
}
