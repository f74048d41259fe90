/*
 * Brings the state of renderers into the registry entries that drawing works from, mostly by
 * deferring the work to one flush per frame. A renderer that starts taking part links its node
 * into a pending list, while one that already has an entry queues that entry as dirty when its
 * pose, bounds or material count changes. PrepareRenderFrame updates particles, lights and probe
 * volumes and then calls FlushActiveRenderers, which lets each pending renderer add, rewrite or
 * remove its entry. Leaving the scene is not deferred: the entry goes at once. The lists, the
 * fallback transform and the hooks are process-wide, set up by InitType and PostInitType and given
 * up by CleanupType.
 */
#include "gfx/renderers/base/Renderer.h"

#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "app/ShellServices.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "gfx/materials/Material.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/view/RendererRegistry.h"
#include "object/Entity.h"
#include "object/LayerTagManager.h"
#include "object/MessageRegistry.h"
#include "gfx/renderers/base/ProbeVolume.h"
#include "gfx/renderers/base/RendererAnimationBindings.h"
#include "scene/transform/Transform.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(Renderer)

MessageDescriptor kBecameVisibleMessage = {"BecameVisible", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
MessageDescriptor kBecameInvisibleMessage = {"BecameInvisible", 0, kNoMessageId, nullptr, kMessageDefaultHandled};

namespace
{

// The event list raised before all objects are destroyed.
constexpr int kBeforeAllObjectsDestroyedList = 15;
// The frame's render preparation applies the pending renderers.
constexpr int kRenderPreparationFrameHook = 74;

void PrepareRenderers()
{
    PrepareRenderFrame();
}

// Its constructor runs during static initialisation, so both descriptors are handed over before
// main starts. They are defined above it in the same file and are therefore initialised first.
struct RendererMessagesAtStartup
{
    RendererMessagesAtStartup()
    {
        AddMessageDescriptor(&kBecameVisibleMessage);
        AddMessageDescriptor(&kBecameInvisibleMessage);
    }
} s_RendererMessagesAtStartup;

// A head whose next is still null has never been used. It is set up here on first access, so code
// that needs a list must come through the getters and not touch the static heads directly.
ListNode* ListHead(ListNode& head)
{
    if (!head.next)
        head.InitHead();
    return &head;
}

// Renderers waiting for the next flush, not every active one: a node is unlinked when the flush
// visits it.
ListNode s_ActiveRenderers;
// Renderers that linked themselves again while being refreshed; they wait here for the next flush
// that merges this list.
ListNode s_PerFrameRenderers;
Transform* s_FallbackTransform = nullptr;
Entity* s_FallbackEntity = nullptr;
// Their ids: a teardown that ran without the class's clean-up (a second
// start in one process) has freed them, which only the registry can tell.
InstanceId s_FallbackTransformId = 0;
InstanceId s_FallbackEntityId = 0;

// Forgets the fallback objects once either is no longer alive.
void ForgetFallbackIfGone()
{
    if (!s_FallbackEntity && !s_FallbackTransform)
        return;
    // Compares what the ids resolve to with the stored pointers, without dereferencing the
    // pointers, which may be dangling. If one of the two objects is gone both are forgotten, so
    // PostInitType makes a fresh pair.
    if (FindLiveObject(s_FallbackEntityId) == s_FallbackEntity &&
        FindLiveObject(s_FallbackTransformId) == s_FallbackTransform)
        return;
    s_FallbackEntity = nullptr;
    s_FallbackTransform = nullptr;
    s_FallbackEntityId = 0;
    s_FallbackTransformId = 0;
}

// Moves the whole content of from behind the content of to, in its order.
void SpliceBehind(ListNode* to, ListNode* from)
{
    // With an empty source, first and last would be the source head itself, and the splice would
    // link that head into the target as if it were an element.
    if (from->IsEmptyList())
        return;
    ListNode* first = from->next;
    ListNode* last = from->prev;
    // The source's ends have to be read before this resets it. With A, B in the target and C, D in
    // the source, the target ends as A, B, C, D and the source is empty but usable.
    from->InitHead();
    first->prev = to->prev;
    to->prev->next = first;
    last->next = to;
    to->prev = last;
}

void RendererHeardTransformChange(TransformChangeListener& listener, uint32_t)
{
    // A renderer taken off its entity keeps its last pose, as it did with the message.
    Renderer* renderer = static_cast<Renderer*>(listener.owner);
    if (renderer->GetEntity())
        renderer->OnTransformChanged();
}

void HandleLayerChanged(SceneObject* component, int32_t, MessageData*)
{
    static_cast<Renderer*>(component)->OnLayerChanged();
}

} // namespace

ListNode* GetActiveRendererList()
{
    return ListHead(s_ActiveRenderers);
}

ListNode* GetPerFrameRendererList()
{
    return ListHead(s_PerFrameRenderers);
}

// Valid for the nodes of renderers only. The list heads are plain ListNode objects without an
// owner, so a walk must stop before it reaches the head.
Renderer* RendererOfListNode(ListNode* node)
{
    return static_cast<RendererListNode*>(node)->owner;
}

// Null until PostInitType has made the pair, after CleanupType, and when creating either object
// failed.
Transform* GetFallbackTransform()
{
    return s_FallbackTransform;
}

Renderer::Renderer(uint32_t kind, MemoryCategory category, int32_t creationMode)
    : Component(category, creationMode), RenderableBase(kind), m_Materials(category)
{
    // Motion vectors, box probes and light probes in mode 1.
    m_RenderableFlags = (m_RenderableFlags &
                         ~((3u << kMotionVectorShift) | (3u << kBoxProbeShift) | (3u << kProbeUsageShift))) |
                        (1u << kMotionVectorShift) | (1u << kBoxProbeShift) | (1u << kProbeUsageShift);
    m_ListNode.owner = this;
    // Callback and owner are filled in here, but the listener stays unattached until
    // ListenToEntityTransform finds a suitable transform.
    m_TransformListener.onChanged = &RendererHeardTransformChange;
    m_TransformListener.owner = this;
}

Renderer::~Renderer()
{
    // Nothing may keep pointing at a destroyed renderer.
    Transform::DetachChangeListener(m_TransformListener);
    m_ListNode.Unlink();
    if (RendererLodGroup* group = m_LodGroup)
    {
        // Cleared before the call, so anything that reaches back into this renderer during the
        // removal already sees it without a group.
        m_LodGroup = nullptr;
        group->RemoveRenderer(*this);
    }
    if (m_RegistryHandle != -1)
    {
        // The entry is removed directly and not through RemoveFromRegistry, which could call
        // OnBecameInvisible and send messages in the middle of destruction.
        GetRendererRegistry().RemoveEntry(m_RegistryHandle);
        m_RegistryHandle = -1;
    }
    ReleasePropertySheet();
}

void Renderer::AboutToDestroy()
{
    Transform::DetachChangeListener(m_TransformListener);
    DetachFromSceneLists();
    // May send the invisible message to the entity, so it has to come before the base class's part
    // of the teardown.
    RemoveFromRegistry();
    Super::AboutToDestroy();
}

// ---- scene registration -----------------------------------------------------------------------------

bool Renderer::TakesPartInScene() const
{
    Entity* entity = GetEntity();
    return m_Enabled && m_WantedVisible && entity && entity->IsEffectivelyActive();
}

void Renderer::SetEnabled(bool value)
{
    m_Enabled = value ? 1 : 0;
    // Passes the stored wish back unchanged, so that just the effect of the enabled flag is
    // evaluated again.
    UpdateSceneRegistration(m_WantedVisible != 0);
}

// Compares whether the renderer should take part with whether it has an entry. Joining merely
// links the node; leaving takes effect immediately.
void Renderer::UpdateSceneRegistration(bool wanted)
{
    m_WantedVisible = wanted ? 1 : 0;
    const bool takesPart = TakesPartInScene();
    // A renderer switched on and off again before a flush has no entry and wants none, so this
    // returns with its node still linked. That does no harm: RefreshRegistryEntry tests the
    // conditions again and finds nothing to remove.
    if (takesPart == IsRegistered())
        return;
    if (takesPart)
    {
        // The entry is made by the next flush.
        if (!m_ListNode.IsInList())
            ListNode::InsertBefore(GetActiveRendererList()->next, &m_ListNode);
        return;
    }
    RemoveFromRegistry();
    m_ListNode.Unlink();
    InvokeEventCallbacks(1);
}

// Links or unlinks without looking at the registry, so a renderer that already has an entry gets
// it rewritten by the next flush.
void Renderer::SetInActiveList(bool on)
{
    if (!on)
    {
        m_ListNode.Unlink();
        return;
    }
    // Inserting before the head's next puts the node at the front. A node waiting in the per-frame
    // list also counts as linked and stays there, since it can be in one list at a time.
    if (!m_ListNode.IsInList())
        ListNode::InsertBefore(GetActiveRendererList()->next, &m_ListNode);
}

// The decision is taken from the state at flush time, not from the state when the node was linked.
void Renderer::RefreshRegistryEntry()
{
    if (TakesPartInScene())
    {
        AddToRegistry();
        WriteRegistryEntry();
    }
    else
        RemoveFromRegistry();
}

void Renderer::AddToRegistry()
{
    // A handle of -1 means no entry, so repeated calls keep the existing one.
    if (m_RegistryHandle == -1)
        m_RegistryHandle = GetRendererRegistry().AddRenderer(this);
}

void Renderer::RemoveFromRegistry()
{
    if (m_RegistryHandle == -1)
        return;
    GetRendererRegistry().RemoveEntry(m_RegistryHandle);
    // Reset before OnBecameInvisible runs, so callbacks and message handlers find the renderer
    // unregistered and a nested removal returns at the check above.
    m_RegistryHandle = -1;
    if (IsVisible())
        OnBecameInvisible();
}

void Renderer::WriteRegistryEntry()
{
    if (m_RegistryHandle == -1)
        return;
    RendererRegistry& registry = GetRendererRegistry();
    registry.GetEntryAABB(m_RegistryHandle) = GetWorldAABB();
    RendererRegistryEntry& entry = registry.GetEntry(m_RegistryHandle);
    // The entry is being brought up to date right now, so its queued mark no longer applies.
    entry.flags &= uint8_t(~kEntryQueuedDirty);
    Entity* entity = GetEntity();
    // The entity's message mask decides whether the entry asks for visibility events.
    // SetEntityMessageMask keeps the same bit current between full writes.
    const bool wantsEvents = entity && (entity->GetMessageMask() & kVisibilityMessageMaskBit);
    entry.flags = uint8_t((entry.flags & ~kEntryWantsVisibilityEvents) | (wantsEvents ? 1 : 0));
    entry.layer = GetLayer();
    WriteGroupMembership();
}

void Renderer::WriteGroupMembership()
{
    if (m_RegistryHandle == -1)
        return;
    // Without a group, zeros are written, which clears the membership an earlier group may have
    // left in the entry.
    int32_t groupIndex = 0;
    uint32_t levelMask = 0;
    if (m_LodGroup)
        m_LodGroup->GetRendererLevels(*this, groupIndex, levelMask);
    RendererRegistryEntry& entry = GetRendererRegistry().GetEntry(m_RegistryHandle);
    // The groups of the global level-of-detail manager (id 0).
    entry.lodManagerId = 0;
    entry.groupIndex = uint16_t(groupIndex);
    entry.levelMask = levelMask;
}

// Gives up the entry and the list link but leaves the enabled and wanted flags and the
// level-of-detail group alone, so a later UpdateSceneRegistration can bring the renderer back.
void Renderer::LeaveScene()
{
    RemoveFromRegistry();
    m_ListNode.Unlink();
}

// The counterpart of LeaveScene: it drops the list link and the group but not the registry entry,
// which AboutToDestroy removes separately.
void Renderer::DetachFromSceneLists()
{
    m_ListNode.Unlink();
    if (RendererLodGroup* group = m_LodGroup)
    {
        m_LodGroup = nullptr;
        group->RemoveRenderer(*this);
    }
}

// A renderer without an entry needs no queueing, because its values are written when the flush
// creates the entry.
void Renderer::QueueEntryIfRegistered()
{
    if (m_RegistryHandle != -1)
        GetRendererRegistry().QueueDirtyEntry(m_RegistryHandle);
}

void Renderer::MarkRegistryEntryDirty()
{
    m_BoundsDirty = 1;
    QueueEntryIfRegistered();
}

// Besides the bounds, this marks the matrix as stale; UpdateTransformData copies the world matrix
// and scale class only when that flag is set.
void Renderer::OnTransformChanged()
{
    m_TransformChanged = 1;
    m_BoundsDirty = 1;
    QueueEntryIfRegistered();
}

void Renderer::ListenToEntityTransform()
{
    Entity* entity = GetEntity();
    TransformBase* transform = entity ? entity->GetTransform() : nullptr;
    const bool ownHandler =
        GetMessageRegistry().HasHandler(int32_t(GetClassIndex()), kTransformChangedMessage.id);
    // A class with its own handler for the transform message is left to that handler, so it is not
    // told twice. A missing transform, or one of another type, has no change listener to attach
    // to; detaching also drops an attachment from an earlier call.
    if (!transform || ownHandler || !transform->IsDerivedFrom(Transform::GetClassTypeInfo()))
    {
        Transform::DetachChangeListener(m_TransformListener);
        return;
    }
    static_cast<Transform*>(transform)->AttachChangeListener(m_TransformListener);
}

// Installed by InitType as the transform's listener collector. It goes through the entity's
// components so that several renderers on one entity all get attached; without an entity the loop
// does not start.
void Renderer::CollectTransformListeners(Transform& transform)
{
    Entity* entity = transform.GetEntity();
    for (uint32_t i = 0; entity && i < entity->GetComponentCount(); ++i)
    {
        Component* component = entity->GetComponentAtIndex(i);
        if (component && component->IsDerivedFrom(Renderer::GetClassTypeInfo()))
            static_cast<Renderer*>(component)->ListenToEntityTransform();
    }
}

void Renderer::OnLayerChanged()
{
    // The layer is copied straight into the entry, with no need to queue it or recompute bounds.
    // An unregistered renderer gets it from WriteRegistryEntry later.
    if (m_RegistryHandle != -1)
        GetRendererRegistry().GetEntry(m_RegistryHandle).layer = GetLayer();
}

void Renderer::SetEntityMessageMask(uint32_t mask)
{
    if (m_RegistryHandle == -1)
        return;
    RendererRegistryEntry& entry = GetRendererRegistry().GetEntry(m_RegistryHandle);
    entry.flags =
        uint8_t((entry.flags & ~kEntryWantsVisibilityEvents) | ((mask & kVisibilityMessageMaskBit) ? 1 : 0));
}

int32_t Renderer::GetEntityLayer() const
{
    Entity* entity = GetEntity();
    return entity ? int32_t(entity->GetLayer()) : 0;
}

void Renderer::Deactivate(int32_t mode)
{
    Super::Deactivate(mode);
    // The entity is no longer active: the renderer stops taking part.
    UpdateSceneRegistration(m_WantedVisible != 0);
}

// Refreshes the pending renderers once each. With A pending and B in the per-frame list, a merging
// flush visits A, then B. If B links itself again while being refreshed, it returns to the
// per-frame list and the next merging flush visits it; A is not visited again until something
// links it. Without merging, B simply keeps waiting.
void FlushActiveRenderers(bool mergePerFrame)
{
    ListNode* active = GetActiveRendererList();
    ListNode* perFrame = GetPerFrameRendererList();
    if (mergePerFrame)
        SpliceBehind(active, perFrame);
    // The walk runs over a list of its own, so that renderers unlinked by an
    // entry refresh cannot break it; renderers that link themselves again land
    // in the (now empty) pending list.
    ListNode walking;
    walking.InitHead();
    SpliceBehind(&walking, active);
    while (!walking.IsEmptyList())
    {
        ListNode* node = walking.next;
        // Unlinked before the refresh, so the loop always advances and the renderer is free to
        // link itself again.
        node->Unlink();
        RendererOfListNode(node)->RefreshRegistryEntry();
    }
    // Whatever the refreshes linked into the pending list moves to the per-frame list, so a flush
    // that does not merge leaves it alone.
    SpliceBehind(perFrame, active);
}

// ---- visibility ---------------------------------------------------------------------------------------

void Renderer::OnBecameVisible()
{
    // Set before the callbacks and the message, so their receivers already see the renderer as
    // visible. Callbacks come first here, whereas OnBecameInvisible sends the message first.
    m_RenderableFlags |= kRenderableVisibleBit;
    InvokeEventCallbacks(0);
    MessageData data;
    SendMessageToEntity(kBecameVisibleMessage, data);
}

void Renderer::OnBecameInvisible()
{
    m_RenderableFlags &= ~kRenderableVisibleBit;
    MessageData data;
    SendMessageToEntity(kBecameInvisibleMessage, data);
    InvokeEventCallbacks(1);
}

// ---- transforms -------------------------------------------------------------------------------------

Transform* Renderer::GetDrawTransform() const
{
    // A non-zero submesh count means the renderer draws from a static batch, and then the batch
    // root's transform applies instead of the entity's own.
    if (m_StaticBatchRange.submeshCount == 0)
    {
        Entity* entity = GetEntity();
        TransformBase* transform = entity ? entity->GetTransform() : nullptr;
        return transform ? static_cast<Transform*>(transform) : s_FallbackTransform;
    }
    SceneObject* root = ObjectRef::Get(m_BatchRoot);
    if (root && root->IsDerivedFrom(Transform::GetClassTypeInfo()))
        return static_cast<Transform*>(root);
    // Reached when the batch root no longer exists or is not a Transform. The result can still be
    // null, which the matrix getters answer with the identity.
    return s_FallbackTransform;
}

Matrix4x4 Renderer::GetLocalToWorldMatrix() const
{
    Transform* transform = GetDrawTransform();
    if (transform)
        return transform->GetWorldMatrix();
    Matrix4x4 identity;
    identity.SetIdentity();
    return identity;
}

Matrix4x4 Renderer::GetWorldToLocalMatrix() const
{
    Transform* transform = GetDrawTransform();
    if (transform)
        return transform->GetInverseWorldMatrix();
    Matrix4x4 identity;
    identity.SetIdentity();
    return identity;
}

void Renderer::UpdateTransformData()
{
    if (m_TransformChanged)
    {
        // If there is no transform at all, the last matrix and scale class are kept.
        if (Transform* transform = GetDrawTransform())
        {
            m_WorldScaleClass = transform->GetWorldScaleClass();
            transform->CopyWorldMatrix(m_WorldMatrix);
        }
    }
    // The local box has to be current before the world box is derived from it below.
    if (m_BoundsDirty)
        UpdateLocalBounds();
    // The world box is recomputed on every call, even with neither flag set. An invalid local box
    // is passed on as an invalid world box instead of being transformed.
    if (m_LocalAABB.IsValid())
        TransformAABB(m_LocalAABB, m_WorldMatrix, m_WorldAABB);
    else
        m_WorldAABB = AABB::Invalid();
}

void Renderer::CheckConsistency()
{
    Super::CheckConsistency();
    GetIndexInEntity();
    // A batch range may not cover more submeshes than there are materials: 5 submeshes with 3
    // materials become 3. With no materials the count becomes 0, and GetDrawTransform goes back to
    // the entity's transform.
    if (m_StaticBatchRange.submeshCount > uint16_t(m_Materials.size()))
        m_StaticBatchRange.submeshCount = uint16_t(m_Materials.size());
}

// ---- materials --------------------------------------------------------------------------------------

void Renderer::SetMaterialCount(int32_t count)
{
    if (count < 0)
        count = 0;
    if (uint32_t(count) == m_Materials.size())
        return;
    const uint32_t old = m_Materials.size();
    if (m_Materials.capacity() < uint32_t(count))
        m_Materials.Reserve(uint32_t(count));
    m_Materials.ResizeUninitialized(uint32_t(count));
    // Resizing leaves new slots uninitialised, so they are set to 0, meaning no material. Growing
    // from 2 to 4 clears slots 2 and 3; when shrinking the loop does not run.
    for (uint32_t i = old; i < uint32_t(count); ++i)
        m_Materials[i] = 0;
    if (m_StaticBatchRange.submeshCount > uint16_t(count))
        m_StaticBatchRange.submeshCount = uint16_t(count);
    m_BoundsDirty = 1;
    QueueEntryIfRegistered();
}

// The unsigned comparison rejects negative slots too, as -1 becomes 4294967295. The bounds are not
// marked and the entry is not queued, so a caller that needs either must do it.
void Renderer::SetMaterialNoNotify(InstanceId id, int32_t index)
{
    // Callers outside the engine (scripts) may pass any slot.
    if (uint32_t(index) >= m_Materials.size())
        return;
    m_Materials[uint32_t(index)] = id;
}

Material* Renderer::GetUniqueMaterial(int32_t index, bool quiet)
{
    Material* material = nullptr;
    if (index >= 0 && index < GetMaterialCount())
    {
        // An id that resolves to nothing, or to an object that is not a material, is treated like
        // an empty slot.
        SceneObject* object = ObjectRef::Get(GetMaterialRef(index));
        if (object && object->IsDerivedFrom(Material::GetClassTypeInfo()))
            material = static_cast<Material*>(object);
    }
    Material* result = GetMaterialInstanceFor(material, this, quiet);
    // The slot is written just when a different material came back. A negative index still yields
    // a result, but it is not stored.
    if (result && result != material && index >= 0)
    {
        // Asking for a slot past the end grows the array: with 1 material and index 3 the count
        // becomes 4, and slots 1 and 2 stay empty.
        if (GetMaterialCount() < index + 1)
            SetMaterialCount(index + 1);
        m_Materials[uint32_t(index)] = result->GetInstanceId();
    }
    return result;
}

// ---- property sheet ---------------------------------------------------------------------------------

ParameterSheet* Renderer::GetUniquePropertySheet()
{
    // A reference count other than 1 means the sheet is shared, so the renderer takes a copy
    // before anything is changed through it.
    if (m_PropertySheet && m_PropertySheet->GetRefCount() != 1)
    {
        void* memory = AllocateTagged(sizeof(ParameterSheet), kPropertySheetCategory, alignof(ParameterSheet),
                                      __FILE__, __LINE__);
        if (!memory)
            return m_PropertySheet;
        // The copy is made while this renderer still holds its reference to the source; the
        // reference is released afterwards.
        ParameterSheet* copy = new (memory) ParameterSheet(GetMemoryCategory(), *m_PropertySheet);
        m_PropertySheet->Release(kPropertySheetCategory);
        m_PropertySheet = copy;
    }
    else if (!m_PropertySheet)
    {
        void* memory = AllocateTagged(sizeof(ParameterSheet), kPropertySheetCategory, alignof(ParameterSheet),
                                      __FILE__, __LINE__);
        if (!memory)
            return nullptr;
        m_PropertySheet = new (memory) ParameterSheet(GetMemoryCategory());
    }
    return m_PropertySheet;
}

void Renderer::SetPropertySheet(const ParameterSheet& source)
{
    // Equal hashes are taken as equal contents, which saves both the copy and the unsharing of a
    // shared sheet.
    if (m_PropertySheet && m_PropertySheet->GetHash() == source.GetHash())
        return;
    if (ParameterSheet* own = GetUniquePropertySheet())
        own->CopyFrom(source);
}

void Renderer::ReleasePropertySheet()
{
    if (m_PropertySheet)
        m_PropertySheet->Release(kPropertySheetCategory);
    // Cleared so that a second call, such as the destructor's, does not release the reference
    // twice.
    m_PropertySheet = nullptr;
}

// ---- lightmaps and static batching ------------------------------------------------------------------

bool Renderer::SetLightmapSlot(int32_t value, int32_t which)
{
    return SetLightmapSlotValue(m_LightmapSlot, which, value);
}

void Renderer::SetLightmapUvTransform(const Vector4& value, int32_t which)
{
    const Vector4& current = m_LightmapUvTransform[which & 1];
    // The setter runs only if a component differs. The comparison is exact, without tolerance.
    if (current.x != value.x || current.y != value.y || current.z != value.z || current.w != value.w)
        SetLightmapUvTransformValue(value, which);
}

void Renderer::ClearStaticBatchRange()
{
    m_StaticBatchRange = StaticBatchRange();
    m_BoundsDirty = 1;
    QueueEntryIfRegistered();
}

// ---- sorting ----------------------------------------------------------------------------------------

namespace
{

bool IsValidDrawLayerId(int32_t id)
{
    LayerTagManager* manager = GetLayerTagManager();
    // Without a layer manager, id 0 is the one accepted layer.
    return manager ? manager->HasDrawLayer(uint32_t(id)) : id == 0;
}

int16_t DrawLayerOrderOf(int32_t id)
{
    LayerTagManager* manager = GetLayerTagManager();
    return manager ? int16_t(manager->GetDrawLayerOrder(uint32_t(id))) : int16_t(0);
}

} // namespace

// Updates the cached order alone. The sorting key depends on it, so callers must compute the key
// afterwards, as SetDrawLayerId and WakeAfterLoad do.
void Renderer::RereadLayerOrderValue()
{
    m_LayerOrderValue = DrawLayerOrderOf(m_DrawLayerId);
}

void Renderer::SetDrawLayerId(int32_t id)
{
    if (id == m_DrawLayerId)
        return;
    // An unknown id is reported and the previous layer stays in force.
    if (!IsValidDrawLayerId(id))
    {
        char text[128];
        std::snprintf(text, sizeof(text), "The sorting layer id %d names no sorting layer", id);
        LogMessage(text, 0, __FILE__, kInvalidDrawLayerLine, 1, this);
        return;
    }
    // The order matters: the order value is looked up from the id, and the key is built from the
    // order value.
    m_DrawLayerId = id;
    RereadLayerOrderValue();
    m_SortingKey = ComputeSortingKey(m_LayerOrderValue, m_DrawOrder);
}

void Renderer::SetDrawLayerByName(const char* name)
{
    LayerTagManager* manager = GetLayerTagManager();
    SetDrawLayerId(manager ? int32_t(manager->GetDrawLayerIdByName(name)) : 0);
}

String Renderer::GetDrawLayerName() const
{
    LayerTagManager* manager = GetLayerTagManager();
    if (!manager)
        return String();
    const LabeledString name = manager->GetDrawLayerName(uint32_t(m_DrawLayerId));
    return String(name.CStr());
}

void Renderer::SetDrawOrder(int16_t order)
{
    if (order == m_DrawOrder)
        return;
    m_DrawOrder = order;
    m_SortingKey = ComputeSortingKey(m_LayerOrderValue, m_DrawOrder);
}

void Renderer::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    ListenToEntityTransform();
    // Bit 1 of the mode suppresses the registration update but not the steps below. Mode 1 rereads
    // the layer order without it, mode 2 does the reverse, and mode 4 does both.
    if (!(mode & 1))
        UpdateSceneRegistration(m_WantedVisible != 0);
    if (mode & (0x1 | 0x4 | 0x8))
        RereadLayerOrderValue();
    Entity* entity = GetEntity();
    // Depends on the entity alone, so a disabled renderer on an active entity is linked as well;
    // the flush then sees that it does not take part and gives it no entry.
    SetInActiveList(entity && entity->IsEffectivelyActive());
    // Computed for every mode, since the layer order may just have been reread and the loaded draw
    // order feeds into the key.
    m_SortingKey = ComputeSortingKey(m_LayerOrderValue, m_DrawOrder);
}

// ---- class hooks ------------------------------------------------------------------------------------

namespace
{

void BeforeObjectsDestroyed()
{
    Renderer::OnBeforeObjectsDestroyed();
}

} // namespace

namespace
{
uint16_t* RendererLightmapSlots(SceneObject* object)
{
    if (!object || !object->IsDerivedFrom(Renderer::GetClassTypeInfo()))
        return nullptr;
    return static_cast<Renderer*>(object)->GetRawLightmapSlots();
}
} // namespace

void Renderer::InitType()
{
    GetRendererLightmapSlotsHook() = &RendererLightmapSlots;
    MessageRegistry& messages = GetMessageRegistry();
    // Transform changes come through the transform's listener instead of the message.
    Transform::SetChangeListenerCollector(&Renderer::CollectTransformListeners);
    messages.RegisterHandler(GetClassTypeInfo(), kLayerOrTagChangedMessage, &HandleLayerChanged, nullptr);
    RegisterRendererAnimationBindings();
    GetEventCallbackLists().lists[kBeforeAllObjectsDestroyedList].Register(&BeforeObjectsDestroyed, nullptr);
    // The hook is taken only if nobody holds it, and CleanupType clears it only if it still points
    // here, so another owner's hook survives both.
    if (!GetFrameHook(kRenderPreparationFrameHook))
        SetFrameHook(kRenderPreparationFrameHook, &PrepareRenderers);
    // A scene switch brings the render lists up to date at once, as the frame's preparation does.
    GetSceneSwitchServices().runRenderListSceneStep = &PrepareRenderers;
    // The probe volumes join their list from the first scene on.
    ProbeVolumeManager::Create();
}

// Creates the entity and transform that stand in for renderers without a transform of their own. A
// pair that is still alive is kept, so running this again makes no second one.
void Renderer::PostInitType()
{
    ForgetFallbackIfGone();
    if (s_FallbackTransform)
        return;
    Entity* entity = static_cast<Entity*>(CreateObjectOfType(
        Entity::GetClassTypeInfo(), 0, kFallbackTransformCategory, kCreateRegisteredLocked));
    Transform* transform = static_cast<Transform*>(CreateObjectOfType(
        Transform::GetClassTypeInfo(), 0, kFallbackTransformCategory, kCreateRegisteredLocked));
    // The pair is kept whole or not at all: if one creation failed, the other object must not be
    // left behind.
    if (!entity || !transform)
    {
        DestroySceneObject(entity);
        DestroySceneObject(transform);
        return;
    }
    entity->Reset();
    entity->WakeAfterLoad(4);
    transform->Reset();
    transform->WakeAfterLoad(4);
    entity->SetName("RendererFallbackRoot");
    entity->AddComponent(transform);
    entity->SetVisibilityFlags(kFallbackEntityVisibility);
    // Stored only once both objects are complete and joined, so GetFallbackTransform does not hand
    // out a half-built one.
    s_FallbackEntity = entity;
    s_FallbackTransform = transform;
    s_FallbackEntityId = entity->GetInstanceId();
    s_FallbackTransformId = transform->GetInstanceId();
}

void Renderer::OnBeforeObjectsDestroyed()
{
    // The general teardown destroys objects with these flags; the renderers
    // forget it when the class is cleaned up.
    ForgetFallbackIfGone();
    if (s_FallbackEntity)
        s_FallbackEntity->SetVisibilityFlags(kFallbackEntityTeardownVisibility);
}

void Renderer::CleanupType()
{
    // The pointers are forgotten, not destroyed here; the objects themselves are left to the
    // general teardown.
    s_FallbackTransform = nullptr;
    s_FallbackEntity = nullptr;
    s_FallbackTransformId = 0;
    s_FallbackEntityId = 0;
    Transform::SetChangeListenerCollector(nullptr);
    ReleaseRendererAnimationBindings();
    GetEventCallbackLists().lists[kBeforeAllObjectsDestroyedList].Unregister(&BeforeObjectsDestroyed,
                                                                             nullptr);
    if (GetFrameHook(kRenderPreparationFrameHook) == &PrepareRenderers)
        SetFrameHook(kRenderPreparationFrameHook, nullptr);
    if (GetSceneSwitchServices().runRenderListSceneStep == &PrepareRenderers)
        GetSceneSwitchServices().runRenderListSceneStep = nullptr;
    ProbeVolumeManager::Destroy();
}

void RegisterRendererClass()
{
    RegisterClass<Renderer>({kRendererClassId, "Renderer", "", true, false, &Renderer::InitType,
                             &Renderer::PostInitType, &Renderer::CleanupType});
}

RenderFramePreparationHooks& GetRenderFramePreparationHooks()
{
    // Constructed on the first call, so other code can install its hook no matter which file is
    // initialised first.
    static RenderFramePreparationHooks hooks;
    return hooks;
}

void PrepareRenderFrame()
{
    // The particle module, the light hook and the volume manager are each optional; a missing one
    // is skipped and the flush still runs.
    if (ParticleModuleInterface* particles = GetParticleModule())
        particles->PrepareFrame();
    if (void (*updateLights)() = GetRenderFramePreparationHooks().updateActiveLights)
        updateLights();
    // Before the pending renderers: the volumes' records are what their draws look up.
    if (ProbeVolumeManager* volumes = GetProbeVolumeManager())
        volumes->Update();
    // Merges the per-frame list, so renderers that linked themselves during the previous flush are
    // refreshed again this frame.
    FlushActiveRenderers(true);
}
