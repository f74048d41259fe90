/*
 * Keeps a tree of canvases and turns the elements under each into batches and geometry. A canvas
 * sits either in its parent's child list or, when it has no parent or overrides sorting, in the
 * manager's list of roots; it keeps its parent pointer even when it overrides. Setters and
 * messages mostly record values and raise rebuild flags on the render list. Prepare does the work
 * in order: it finishes the last build, rebuilds the item list, schedules batches and geometry,
 * then goes on to the children. Some settings are read from the root, others from the nearest
 * canvas that overrides them.
 */
#include "ui/canvas/Canvas.h"

#include "app/GlobalJobQueue.h"
#include "gfx/device/DeviceResourcesLost.h"
#include "gfx/device/GraphicsDevice.h"
#include "object/Entity.h"
#include "object/LayerTagManager.h"
#include "object/MessageRegistry.h"
#include "object/TransformBase.h"
#include "resources/objects/EntityServices.h"
#include "scene/transform/Transform.h"
#include "ui/canvas/CanvasElementGroup.h"
#include "ui/canvas/CanvasElementRenderer.h"
#include "ui/canvas/CanvasManager.h"
#include "ui/canvas/CanvasMessages.h"
#include "ui/canvas/CanvasVertexOutput.h"

#include <algorithm>
#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(Canvas)

namespace
{
// A message without data counts as no bits: no new parent is looked for, but the elements are
// still marked as moved and the matrix is refreshed.
void HandleTransformChanged(SceneObject* component, int32_t, MessageData* data)
{
    static_cast<Canvas*>(component)->OnTransformChanged(data ? uint32_t(data->value) : 0);
}
void HandleHierarchyChanged(SceneObject* component, int32_t, MessageData*)
{
    static_cast<Canvas*>(component)->OnHierarchyChanged();
}

bool IsActiveInHierarchy(Entity* entity)
{
    return entity != nullptr && entity->IsEffectivelyActive();
}

Canvas* CanvasAbove(Transform* transform)
{
    Entity* entity = transform ? transform->GetEntity() : nullptr;
    return entity ? static_cast<Canvas*>(FindComponentInParents(entity, kCanvasClassId)) : nullptr;
}

// Compares the exact class id, so a null or any other transform class gives null and the callers
// fall back to their defaults.
AnchoredTransform* AsAnchored(Transform* transform)
{
    return transform && transform->GetTypeInfo()->persistentClassId == kAnchoredTransformClassId
               ? static_cast<AnchoredTransform*>(transform)
               : nullptr;
}
} // namespace

void Canvas::InitType()
{
    MessageRegistry& registry = GetMessageRegistry();
    registry.RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage, &HandleTransformChanged, nullptr);
    registry.RegisterHandler(GetClassTypeInfo(), kCanvasHierarchyChangedMessage, &HandleHierarchyChanged, nullptr);
    CanvasManager::Create();
    CallbackList& deviceLost = GetDeviceResourcesLostCallbacks();
    // Unregistering first keeps the callback registered once even if InitType runs again.
    deviceLost.Unregister(&CanvasManager::ReleaseAllDeviceGeometry);
    deviceLost.Register(&CanvasManager::ReleaseAllDeviceGeometry, nullptr);
}

void Canvas::CleanupType()
{
    // The callback goes before the manager does, so a lost device cannot call into a destroyed
    // manager.
    GetDeviceResourcesLostCallbacks().Unregister(&CanvasManager::ReleaseAllDeviceGeometry);
    CanvasManager::Destroy();
}

// The m_Last fields start equal to the settings they shadow. WakeAfterLoad compares each pair to
// find values that were changed without going through a setter.
Canvas::Canvas(MemoryCategory category, int32_t creationMode)
    : Behaviour(category, creationMode), m_RenderMode(kCanvasWorld), m_Camera(0), m_RecomputeOverlayMatrix(1),
      m_ParentCanvas(nullptr), m_PlaceInParent(0.0f), m_ScaleFactor(kCanvasUnit),
      m_ReferenceScale(kCanvasDefaultPlaneDistance), m_PixelPerfect(0), m_OverridePixelPerfect(0), m_ExtraFlag(1),
      m_PlaneDistance(kCanvasDefaultPlaneDistance), m_SortingLayerId(0), m_SortingOrder(0), m_TargetDisplay(0),
      m_OverrideSorting(0), m_Bounds(BoxMinMax::Empty()), m_BoundsDirty(1), m_SortingGridFraction(0.0f),
      m_LastPlaneDistance(kCanvasDefaultPlaneDistance), m_LastPixelPerfect(0), m_LastOverrideSorting(0),
      m_LastGridFraction(0.0f), m_SortingLayerOrder(0)
{
    m_OverlayMatrix.SetIdentity();
}

// Takes this canvas out of the manager's root list and dirty entries before its own data goes. The
// parent's child list is not touched here; OnRemove leaves it through LeavePlace.
Canvas::~Canvas()
{
    CanvasManagerCall().RemoveRoot(this);
    CanvasManagerCall().EraseDirtyEntry(this);
    ClearCanvasBatchState(m_BatchState);
    m_RenderList.Destroy(m_BatchState.fence);
}

void Canvas::Reset()
{
    Super::Reset();
    m_RenderMode = kCanvasWorld;
    m_Camera = 0;
    m_ScaleFactor = kCanvasUnit;
    m_ReferenceScale = kCanvasDefaultPlaneDistance;
    m_PixelPerfect = m_OverridePixelPerfect = 0;
    m_ExtraFlag = 1;
    // Each shadow copy is reset with its setting, so a later WakeAfterLoad does not take the reset
    // for a change.
    m_PlaneDistance = m_LastPlaneDistance = kCanvasDefaultPlaneDistance;
    m_SortingLayerId = 0;
    m_SortingOrder = 0;
    m_TargetDisplay = 0;
    m_OverrideSorting = m_LastOverrideSorting = 0;
    m_SortingGridFraction = m_LastGridFraction = 0.0f;
    m_LastPixelPerfect = 0;
}

void Canvas::AboutToDestroy()
{
    ReleaseGeometry();
    Super::AboutToDestroy();
}

// ---- the tree ----------------------------------------------------------------------------------------

Canvas* Canvas::GetRootCanvas()
{
    // Climbs past canvases that override sorting too, unlike GetSortRoot, which stops at the first
    // of them.
    Canvas* c = this;
    while (c->m_ParentCanvas)
        c = c->m_ParentCanvas;
    return c;
}

Canvas* Canvas::GetSortRoot()
{
    Canvas* c = this;
    while (c->m_ParentCanvas && !c->m_OverrideSorting)
        c = c->m_ParentCanvas;
    return c;
}

Transform* Canvas::GetCanvasTransform() const
{
    Entity* entity = GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// Takes world space into the root canvas's local space. Nested canvases use the root's matrix too,
// so a whole tree shares one space.
Matrix4x4 Canvas::GetRootMatrix()
{
    Transform* transform = GetRootCanvas()->GetCanvasTransform();
    if (!transform)
    {
        Matrix4x4 identity;
        identity.SetIdentity();
        return identity;
    }
    return transform->GetInverseWorldMatrix();
}

void Canvas::SetRenderListMatrixAndFlags()
{
    m_RenderList.matrix = GetRootMatrix();
    m_RenderList.SetFlags(kCanvasRebuildAll);
}

// A canvas's cached bounds include those of its children, so a change here makes every ancestor's
// box stale as well.
void Canvas::MarkBoundsDirtyUpwards()
{
    for (Canvas* c = this; c; c = c->m_ParentCanvas)
        c->m_BoundsDirty = 1;
}

bool Canvas::IsInChildList(Canvas* child) const
{
    return std::find(m_ChildCanvases.begin(), m_ChildCanvases.end(), child) != m_ChildCanvases.end();
}

// Does no harm if the child is not listed, though the list is still flagged. The rebuild is needed
// because the child may have held an item in it.
void Canvas::RemoveChild(Canvas* child)
{
    m_ChildCanvases.erase(std::remove(m_ChildCanvases.begin(), m_ChildCanvases.end(), child),
                          m_ChildCanvases.end());
    m_RenderList.SetFlags(kCanvasRebuildList);
    CanvasManagerCall().EraseDirtyEntry(child);
}

// Chooses the list from the current parent and override flag, so it has to run before either
// changes. ApplyOverrideSorting runs after the flag has changed and therefore moves the canvas by
// hand.
void Canvas::LeavePlace()
{
    if (!m_ParentCanvas || m_OverrideSorting)
        CanvasManagerCall().RemoveRoot(this);
    else
        m_ParentCanvas->RemoveChild(this);
}

// Finds the nearest canvas above that is active or attached and moves this one under it. Canvases
// that are neither are stepped over: with an inactive, unattached B between this canvas and an
// active C, C becomes the parent.
void Canvas::AttachToParent()
{
    Canvas* found = nullptr;
    Entity* current = GetEntity();
    while (current)
    {
        Transform* transform = static_cast<Transform*>(current->GetTransform());
        Transform* parent = transform ? transform->GetParent() : nullptr;
        if (!parent)
            break;
        // Searching from the parent's transform keeps the current canvas from finding itself.
        Canvas* candidate = CanvasAbove(parent);
        if (!candidate)
            break;
        if (IsActiveInHierarchy(candidate->GetEntity()) || candidate->IsAttached())
        {
            found = candidate;
            break;
        }
        current = candidate->GetEntity();
    }
    if (found == m_ParentCanvas)
        return;
    // The old chain of ancestors has to be marked while m_ParentCanvas still leads to it.
    if (m_ParentCanvas)
        MarkBoundsDirtyUpwards();
    if (found)
        found->MarkBoundsDirtyUpwards();
    LeavePlace();
    if (!found || m_OverrideSorting)
        CanvasManagerCall().AddRoot(this);
    else
    {
        // A second entry would make Prepare and the bounds visit this canvas twice.
        if (!found->IsInChildList(this))
            found->m_ChildCanvases.push_back(this);
        found->m_RenderList.SetFlags(kCanvasRebuildList);
    }
    m_ParentCanvas = found;
    SetRenderListMatrixAndFlags();
}

void Canvas::SendToSubtree(const MessageDescriptor& message)
{
    if (Transform* transform = GetCanvasTransform())
    {
        MessageData none;
        transform->SendMessageToSubtree(message, none);
    }
}

// Moves the canvas between its parent's child list and the root list after m_OverrideSorting has
// changed. The parent pointer stays as it is, and without a parent only the shadow copy is
// updated.
void Canvas::ApplyOverrideSorting()
{
    m_LastOverrideSorting = m_OverrideSorting;
    if (!m_ParentCanvas)
        return;
    if (m_OverrideSorting)
    {
        m_ParentCanvas->RemoveChild(this);
        CanvasManagerCall().AddRoot(this);
    }
    else
    {
        if (!m_ParentCanvas->IsInChildList(this))
            m_ParentCanvas->m_ChildCanvases.push_back(this);
        m_ParentCanvas->m_RenderList.SetFlags(kCanvasRebuildList);
        CanvasManagerCall().RemoveRoot(this);
    }
    // Sent after the lists are settled, since the handlers may look for parents again.
    SendToSubtree(kCanvasHierarchyChangedMessage);
    SetRenderListMatrixAndFlags();
}

// Orders by layer (except in overlay mode), then sorting order, then place in the parent. Unplaced
// canvases go last and two of them count as equal, which keeps the ordering valid for the sort.
// Places 2 and 5 give true; an unplaced a gives false.
bool Canvas::CompareSiblings(Canvas* a, Canvas* b)
{
    const int16_t orderA = a->GetSortingOrder();
    const int16_t orderB = b->GetSortingOrder();
    if (a->GetRenderMode() != kCanvasScreenOverlay)
    {
        if (a->m_SortingLayerOrder != b->m_SortingLayerOrder)
            return a->m_SortingLayerOrder < b->m_SortingLayerOrder;
    }
    if (orderA != orderB)
        return orderA < orderB;
    if (a->m_PlaceInParent == kCanvasUnplaced)
        return false;
    return b->m_PlaceInParent == kCanvasUnplaced || b->m_PlaceInParent > a->m_PlaceInParent;
}

// ---- settings ------------------------------------------------------------------------------------------

int32_t Canvas::GetRenderMode()
{
    // Camera mode with no camera set, or one that no longer resolves, is reported as overlay. The
    // stored mode is left alone, so setting a camera brings it back.
    Canvas* root = GetRootCanvas();
    if (root->m_RenderMode == kCanvasScreenCamera &&
        (root->m_Camera == 0 || ResolveObjectRef(root->m_Camera, false) == nullptr))
        return kCanvasScreenOverlay;
    return root->m_RenderMode;
}

void Canvas::SetRenderMode(int32_t mode)
{
    Canvas* root = GetRootCanvas();
    if (root->m_RenderMode == mode)
        return;
    root->m_RenderMode = mode;
    FitToScreen(root, true);
}

void Canvas::SetCamera(InstanceId camera)
{
    Canvas* root = GetRootCanvas();
    if (root->m_Camera == camera)
        return;
    root->m_Camera = camera;
    // The camera is stored in any mode, but only camera mode depends on it for the fit.
    if (root->m_RenderMode == kCanvasScreenCamera)
    {
        FitToScreen(root, true);
        root->SendToSubtree(kPixelAlignmentChangedMessage);
    }
}

void Canvas::SetScaleFactor(float value)
{
    Canvas* root = GetRootCanvas();
    // NaN is turned away before the clamp: std::max would pass it through, and it would then
    // differ from every stored value.
    if (std::isnan(value))
        return;
    // Clamping before the comparison means that repeating a value below the minimum changes
    // nothing the second time.
    value = std::max(value, kCanvasMinimumScale);
    if (value == root->m_ScaleFactor)
        return;
    root->m_ScaleFactor = value;
    FitToScreen(root, true);
    root->SendToSubtree(kPixelAlignmentChangedMessage);
}

void Canvas::SetReferenceScale(float value)
{
    Canvas* root = GetRootCanvas();
    if (std::isnan(value))
        return;
    value = std::max(value, kCanvasMinimumScale);
    if (value == root->m_ReferenceScale)
        return;
    root->m_ReferenceScale = value;
    root->SendToSubtree(kPixelAlignmentChangedMessage);
}

bool Canvas::GetPixelPerfect()
{
    // The nearest canvas that overrides pixel alignment decides, or the root if none does.
    Canvas* c = this;
    while (c->m_ParentCanvas && !c->m_OverridePixelPerfect)
        c = c->m_ParentCanvas;
    return c->m_PixelPerfect != 0;
}

void Canvas::SetPixelPerfect(bool on)
{
    if (uint8_t(on) == m_PixelPerfect)
        return;
    m_PixelPerfect = m_LastPixelPerfect = on;
    SendToSubtree(kPixelAlignmentChangedMessage);
}

void Canvas::SetPlaneDistance(float value)
{
    if (value == m_PlaneDistance)
        return;
    // The shadow copy moves along, so WakeAfterLoad does not handle the same change again.
    m_PlaneDistance = m_LastPlaneDistance = value;
    if (IsRoot())
    {
        CanvasManagerCall().SortRoots();
        m_RenderList.SetFlags(kCanvasRebuildAll);
    }
}

void Canvas::SetTargetDisplay(int32_t index)
{
    if (!IsRoot() || GetRenderMode() != kCanvasScreenOverlay)
        return;
    // Keeps the low 8 bits only, so 256 becomes 0.
    m_TargetDisplay = uint8_t(index);
}

int32_t Canvas::GetSortingLayerId()
{
    return GetSortRoot()->m_SortingLayerId;
}

int16_t Canvas::GetSortingOrder()
{
    return GetSortRoot()->m_SortingOrder;
}

// Caches the layer's position for CompareSiblings; without a layer manager it is 0.
void Canvas::RecomputeSortingLayerOrder()
{
    LayerTagManager* layers = GetLayerTagManager();
    m_SortingLayerOrder = layers ? int16_t(layers->GetDrawLayerOrder(uint32_t(m_SortingLayerId))) : int16_t(0);
}

void Canvas::SetSortingLayerId(int32_t id)
{
    // Overlay canvases ignore layers, and a nested canvas without override takes its layer from
    // its sort root, so the call does nothing for either.
    if (GetRenderMode() == kCanvasScreenOverlay || (m_ParentCanvas && !m_OverrideSorting))
        return;
    LayerTagManager* layers = GetLayerTagManager();
    // An unknown layer becomes 0 before the comparison, so a canvas already on layer 0 is left as
    // it is.
    if (!layers || !layers->HasDrawLayer(uint32_t(id)))
        id = 0;
    if (id == m_SortingLayerId)
        return;
    m_SortingLayerId = id;
    RecomputeSortingLayerOrder();
}

void Canvas::SetSortingLayerName(const char* name)
{
    LayerTagManager* layers = GetLayerTagManager();
    SetSortingLayerId(layers && name ? int32_t(layers->GetDrawLayerIdByName(name)) : 0);
}

String Canvas::GetSortingLayerName() const
{
    LayerTagManager* layers = GetLayerTagManager();
    if (!layers)
        return String();
    const LabeledString name = layers->GetDrawLayerName(uint32_t(m_SortingLayerId));
    return String(name.Data(), name.Size());
}

void Canvas::SetSortingOrder(int32_t order)
{
    if (m_ParentCanvas && !m_OverrideSorting)
        return;
    // Keeps the low 16 bits as a signed value: 40000 becomes -25536 and 65536 becomes 0.
    m_SortingOrder = int16_t(uint16_t(uint32_t(order) & 0xffffu));
    if (IsRoot() && GetRenderMode() == kCanvasScreenOverlay)
        CanvasManagerCall().SortRoots();
}

void Canvas::SetOverrideSorting(bool on)
{
    // A canvas without a parent is a root already, so there is nothing to override.
    if (!m_ParentCanvas || uint8_t(on) == m_OverrideSorting)
        return;
    m_OverrideSorting = on;
    ApplyOverrideSorting();
}

float Canvas::GetSortingGridFraction()
{
    // A stored 0 means not set and gives the default fraction.
    const float fraction = GetRootCanvas()->m_SortingGridFraction;
    return fraction == 0.0f ? kCanvasDefaultGridFraction : fraction;
}

namespace
{
float ClampFraction(float value)
{
    // Written as a negated test so that NaN ends up as 0 together with zero and negative values.
    if (!(value > 0.0f))
        return 0.0f;
    return std::min(value, kCanvasUnit);
}
} // namespace

void Canvas::SetSortingGridFraction(float value)
{
    if (m_ParentCanvas)
        return;
    value = ClampFraction(value);
    if (value == m_SortingGridFraction)
        return;
    m_SortingGridFraction = m_LastGridFraction = value;
    m_RenderList.SetFlags(kCanvasRebuildAll);
}

float Canvas::GetAlpha()
{
    // The groups from the canvas's own entity up to its parent canvas (to the
    // top for a root) scale all of its geometry.
    if (!m_ParentCanvas)
        return GetGroupAlpha(GetCanvasTransform(), nullptr, kCanvasUnit);
    // The parent's transform marks where to stop and the parent's alpha is the starting factor, so
    // groups above the parent are counted once, through the recursion.
    return GetGroupAlpha(GetCanvasTransform(), m_ParentCanvas->GetCanvasTransform(), m_ParentCanvas->GetAlpha());
}

// ---- geometry ------------------------------------------------------------------------------------------

void Canvas::ReleaseDeviceGeometry()
{
    ClearCanvasBatchState(m_BatchState);
    m_RenderList.SetFlags(kCanvasRebuildAll);
}

void Canvas::ReleaseGeometry()
{
    m_RenderList.Clear(m_BatchState.fence);
    ClearCanvasBatchState(m_BatchState);
    m_GeometryListeners.ReleaseData();
}

// Joins this canvas's batch bounds with those of its listed children and caches the result until
// MarkBoundsDirtyUpwards. An overriding child is not in the list and so is left out.
const BoxMinMax& Canvas::GetBounds()
{
    if (m_BoundsDirty)
    {
        m_Bounds = m_BatchState.bounds;
        for (Canvas* child : m_ChildCanvases)
            BoxMinMax::IncludeBox(m_Bounds, child->GetBounds());
        m_BoundsDirty = 0;
    }
    return m_Bounds;
}

int32_t Canvas::GetGridCellSize()
{
    AnchoredTransform* transform = AsAnchored(GetCanvasTransform());
    if (!transform)
        return kCanvasDefaultCellSize;
    const Vector2 size = transform->GetSizeDelta();
    // The longer side times the fraction, cut to a whole number and at least 1: 800 x 600 with a
    // fraction of 0.25 gives 200.
    const float side = std::max(size.x, size.y) * GetSortingGridFraction();
    return std::max(int32_t(side), 1);
}

// Walks the transforms depth first, parents before children. Active elements of this canvas join
// its list; the first active element found under a nested canvas adds one placeholder item for
// that canvas and ends the walk down that branch. The counter numbers the nested canvases in the
// order they are met.
void Canvas::CollectItems(Transform* transform, int32_t& counter)
{
    Entity* entity = transform->GetEntity();
    CanvasElementRenderer* element = entity ? entity->GetComponent<CanvasElementRenderer>() : nullptr;
    Canvas* owner = nullptr;
    if (element && IsActiveInHierarchy(entity))
    {
        owner = static_cast<Canvas*>(FindComponentInParents(entity, kCanvasClassId));
        if (owner == this)
            element->AttachToList(this, false);
        else if (owner)
        {
            Canvas* child = owner;
            // The element may belong to a canvas several levels down; climbing finds the ancestor
            // that is a direct child of this one.
            while (child->m_ParentCanvas && child->m_ParentCanvas != this)
                child = child->m_ParentCanvas;
            // Later elements of the same nested canvas find it placed already and add no second
            // item.
            if (child->m_PlaceInParent == kCanvasUnplaced)
            {
                const int32_t index = int32_t(m_RenderList.GetItemCount());
                CanvasRenderItem& item = m_RenderList.AppendItem();
                item.itemIndex = index;
                item.isNestedCanvas = true;
                Transform* childTransform = child->GetCanvasTransform();
                // The child's list matrix goes from world to root space, so the product takes the
                // child's local rectangle into root space.
                item.matrix = childTransform ? child->m_RenderList.matrix * childTransform->GetWorldMatrix()
                                             : child->m_RenderList.matrix;
                // The child's rectangle, at z = 0.
                Rect rect;
                if (AnchoredTransform* anchored = AsAnchored(childTransform))
                    rect = anchored->GetRect();
                item.localBounds =
                    BoxMinMax(Vector3(rect.x, rect.y, 0.0f), Vector3(rect.x + rect.width, rect.y + rect.height, 0.0f));
                item.UpdateBounds();
                child->m_PlaceInParent = float(counter);
                ++counter;
            }
        }
        if (owner && owner != this)
            return;
    }
    for (int32_t i = 0; i < transform->GetChildCount(); ++i)
        CollectItems(transform->GetChildTransform(i), counter);
    // An element with a pop instruction is attached a second time after its children, so the pop
    // comes after everything beneath it.
    if (owner == this && element->GetHasPopInstruction() && IsActiveInHierarchy(entity))
        element->AttachToList(this, true);
}

// Numbers this canvas's slots and its children's in one run. A gap in itemIndex is where a nested
// canvas goes: with slots at items 0 and 2 and a child of three slots, the first slot gets 0, the
// child 1 to 3 and the second slot 4. The children must already be sorted.
void Canvas::NumberSlots(int32_t& counter)
{
    uint32_t i = 0;
    int32_t j = 0;
    for (uint32_t entry = 0; entry < m_RenderList.slotPointers.size();)
    {
        CanvasRenderSlot* slot = m_RenderList.slotPointers[entry];
        if (!slot)
        {
            ++entry;
            ++j;
            continue;
        }
        if (j < slot->itemIndex && i < m_ChildCanvases.size())
        {
            m_ChildCanvases[i++]->NumberSlots(counter);
            ++j;
            continue;
        }
        slot->drawOrder = counter++;
        ++entry;
        ++j;
    }
    // Children that found no gap are numbered after the last slot.
    for (; i < m_ChildCanvases.size(); ++i)
        m_ChildCanvases[i]->NumberSlots(counter);
}

void Canvas::RebuildRenderList()
{
    if (!(m_RenderList.flags & kCanvasRebuildList))
        return;
    // The batch jobs were given a pointer to the list's items, so the fence is passed along with
    // the request to clear them.
    m_RenderList.Clear(m_BatchState.fence);
    // CollectItems adds a placeholder only for an unplaced child, so old places have to go first.
    for (Canvas* child : m_ChildCanvases)
        child->m_PlaceInParent = kCanvasUnplaced;
    int32_t counter = 0;
    if (Transform* transform = GetCanvasTransform())
        CollectItems(transform, counter);
    // Sorted after the walk, because the comparison reads the places it has just assigned.
    std::stable_sort(m_ChildCanvases.begin(), m_ChildCanvases.end(), &Canvas::CompareSiblings);
    int32_t order = 0;
    // Numbers run on through the sort root's whole tree, so a change in a nested canvas renumbers
    // from there and not from this canvas.
    if (!m_ParentCanvas || m_OverrideSorting)
        NumberSlots(order);
    else
        GetSortRoot()->NumberSlots(order);
    m_RenderList.flags = uint16_t((m_RenderList.flags & ~kCanvasRebuildList) | kCanvasRebuildBatches);
}

// Brings this canvas and then its listed children up to date. The wait comes first because the
// steps after it use the state that the jobs were working on.
void Canvas::Prepare(bool refit)
{
    WaitForJobGroup(m_BatchState.fence);
    CanvasEndGeometry(m_BatchState);
    // What the last build had to leave out is named here, on the main thread.
    ReportCanvasBuildWarnings(m_BatchState);
    // Records no geometry job took are frame memory too: they go now, not at
    // the next build, which an unchanged canvas may never make.
    ReleaseCanvasBuildResult(m_BatchState);
    if (refit)
        FitToScreen(this, true);
    const float alpha = GetAlpha();
    // Comes before the batch check, since a rebuilt list raises the batch flag tested below.
    RebuildRenderList();
    CanvasManagerCall().FlushDirty(this);
    if (m_RenderList.flags & kCanvasRebuildBatches)
    {
        CanvasBatchSettings settings;
        settings.screenSpace = GetRenderMode() != kCanvasWorld;
        settings.gridFraction = GetSortingGridFraction();
        settings.cellSize = GetGridCellSize();
        // With an alpha of 0 or less no items are passed on, so a fully faded canvas builds no
        // batches from them.
        const int32_t itemCount = alpha > 0.0f ? int32_t(m_RenderList.GetItemCount()) : 0;
        ScheduleCanvasBatches(m_BatchState, itemCount, m_RenderList.items.data(), alpha, m_RenderList.vertexTotal,
                              m_RenderList.indexTotal, settings);
        // Only a canvas whose batches were rebuilt writes its vertices again.
        if (GraphicsDevice* device = GetGraphicsDevice())
            CanvasScheduleGeometry(*device, m_BatchState, m_RenderList.vertexTotal, m_RenderList.indexTotal);
        m_RenderList.flags = uint16_t(m_RenderList.flags & ~kCanvasRebuildBatches);
        MarkBoundsDirtyUpwards();
    }
    // Overriding canvases are not in this list, so the recursion does not reach them.
    for (Canvas* child : m_ChildCanvases)
        child->Prepare(refit);
}

// ---- messages and lifecycle ---------------------------------------------------------------------------------

void Canvas::OnTransformChanged(uint32_t bits)
{
    if (!IsAttached())
        return;
    // Runs before the 0x100 test, so that the parent flagged there is the new one.
    if (bits & 0x40)
        AttachToParent();
    if ((bits & 0x100) && m_ParentCanvas)
        m_ParentCanvas->m_RenderList.SetFlags(kCanvasRebuildList);
    if (Transform* transform = GetCanvasTransform())
    {
        // Every element of this canvas moved with it; a nested canvas's
        // elements are told by that canvas.
        struct Walker
        {
            Canvas* self;
            void Visit(Transform* t)
            {
                Entity* entity = t->GetEntity();
                if (entity)
                {
                    Canvas* other = entity->GetComponent<Canvas>();
                    if (other && other != self)
                        return;
                    if (CanvasElementRenderer* element = entity->GetComponent<CanvasElementRenderer>())
                        element->SetCanvasMoved();
                }
                for (int32_t i = 0; i < t->GetChildCount(); ++i)
                    Visit(t->GetChildTransform(i));
            }
        } walker{this};
        walker.Visit(transform);
    }
    SetRenderListMatrixAndFlags();
}

void Canvas::OnHierarchyChanged()
{
    // Done even when this canvas is not attached; only the search for a parent depends on that.
    CanvasManagerCall().MarkAllHierarchyDirty();
    if (IsAttached())
        AttachToParent();
}

void Canvas::OnAdd()
{
    // The canvas starts as a root. The message may then bring its own AttachToParent, which can
    // move it under a parent, so m_ParentCanvas is read only at the end.
    CanvasManagerCall().AddRoot(this);
    SendToSubtree(kCanvasHierarchyChangedMessage);
    SetRenderListMatrixAndFlags();
    if (m_ParentCanvas)
        m_ParentCanvas->m_RenderList.SetFlags(kCanvasRebuildAll);
}

void Canvas::OnRemove()
{
    // Leaves its list while m_ParentCanvas still tells which one that is; the pointer is cleared
    // only after the subtree has been told.
    LeavePlace();
    SendToSubtree(kCanvasHierarchyChangedMessage);
    m_ParentCanvas = nullptr;
    m_RenderList.Destroy(m_BatchState.fence);
}

// The mode bits choose the work: 0x1 or 0x4 refit an attached canvas, those two or 0x8 recompute
// the layer order, and 0x10 compares the settings with their shadow copies. A mode of 0x8 alone
// therefore does not refit.
void Canvas::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    m_RenderList.SetFlags(kCanvasRebuildAll);
    if (IsAttached() && (mode & 5))
    {
        FitToScreen(this, true);
        SendToSubtree(kPixelAlignmentChangedMessage);
    }
    if (mode & 0xd)
        RecomputeSortingLayerOrder();
    if (mode & 0x10)
    {
        if (m_PlaneDistance != m_LastPlaneDistance)
        {
            m_LastPlaneDistance = m_PlaneDistance;
            if (IsRoot())
            {
                CanvasManagerCall().SortRoots();
                m_RenderList.SetFlags(kCanvasRebuildAll);
            }
        }
        if (m_PixelPerfect != m_LastPixelPerfect)
        {
            m_LastPixelPerfect = m_PixelPerfect;
            SendToSubtree(kPixelAlignmentChangedMessage);
        }
        if (m_OverrideSorting != m_LastOverrideSorting)
            ApplyOverrideSorting();
        if (m_SortingGridFraction != m_LastGridFraction)
        {
            // Compared again after the clamp: an oversized value that clamps back to the last one
            // needs no rebuild.
            m_SortingGridFraction = ClampFraction(m_SortingGridFraction);
            if (m_SortingGridFraction != m_LastGridFraction)
            {
                m_LastGridFraction = m_SortingGridFraction;
                m_RenderList.SetFlags(kCanvasRebuildAll);
            }
        }
    }
}

// Brings the state back in line with the settings: the scale's minimum, the list that the override
// flag calls for, the root order and the transform class.
void Canvas::Validate()
{
    m_ScaleFactor = std::max(m_ScaleFactor, kCanvasMinimumScale);
    if (m_ParentCanvas)
    {
        const bool listed = m_ParentCanvas->IsInChildList(this);
        if (!listed && !m_OverrideSorting)
        {
            m_ParentCanvas->m_ChildCanvases.push_back(this);
            CanvasManagerCall().RemoveRoot(this);
        }
        else if (listed && m_OverrideSorting)
        {
            m_ParentCanvas->RemoveChild(this);
            CanvasManagerCall().AddRoot(this);
        }
    }
    if (GetRenderMode() == kCanvasScreenOverlay)
        CanvasManagerCall().SortRoots();
    Entity* entity = GetEntity();
    if (entity)
    {
        TransformBase* transform = entity->GetTransform();
        if (!transform || transform->GetTypeInfo()->persistentClassId != kAnchoredTransformClassId)
        {
            if (AddComponentFunction add = GetAddComponentFunction())
            {
                // The entity may hold two transforms once the anchored one is added, so the
                // cleanup runs only after a successful add.
                if (add(entity, kAnchoredTransformClassId))
                    entity->EnsureSingleTransform(true, true);
            }
        }
    }
    m_RenderList.SetFlags(kCanvasRebuildAll);
}
