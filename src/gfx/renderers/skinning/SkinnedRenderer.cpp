/*
 * Manages the life of a skinned renderer: its mesh link, its binding to an animator, its
 * blend-shape weights and its place in the list of renderers to skin. RefreshMesh caches the mesh
 * and drops the animator binding, which GetBoneIndices rebuilds on demand. Visibility messages,
 * waking and deactivation all go through UpdateSkinListMembership, so the list follows one
 * condition. Skinning jobs may be running in between, hence the bone indices are freed or
 * rewritten only after waiting for m_PendingJob. The output vertex buffers are reference-counted
 * wrappers released through SharedVertexBuffer.
 */
#include "gfx/renderers/skinning/SkinnedRenderer.h"

#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/renderers/skinning/BlendShapeWeightBinder.h"
#include "gfx/view/RendererRegistry.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>

GANNET_DEFINE_TRANSFER_ENTRIES(SkinnedRenderer)

namespace
{

// The head is a function-local static, so it exists as soon as someone asks for it, whatever the
// order of static initialisation.
ListNode& SkinListHead()
{
    static ListNode head;
    // A sentinel links to itself; set up on first use.
    if (!head.next)
        head.InitHead();
    return head;
}

// Null for an id that finds nothing and for one that names an object of another class, so the cast
// is made only on a real Mesh.
Mesh* ResolveMesh(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(Mesh::GetClassTypeInfo()) ? static_cast<Mesh*>(object) : nullptr;
}

void HandleBecameVisible(SceneObject* receiver, int32_t, MessageData*)
{
    static_cast<SkinnedRenderer*>(receiver)->HandleBecameVisible();
}

void HandleBecameInvisible(SceneObject* receiver, int32_t, MessageData*)
{
    static_cast<SkinnedRenderer*>(receiver)->HandleBecameInvisible();
}

void HandleMeshDestroyed(SceneObject* receiver, int32_t, MessageData*)
{
    static_cast<SkinnedRenderer*>(receiver)->OnMeshDestroyed();
}

void HandleMeshChanged(SceneObject*, int32_t, MessageData*) {}

// The nearest component of the animator class on the entity or an ancestor's.
Component* FindAnimator(Entity* entity)
{
    // The search starts at the entity itself and climbs through the parents, so the closest
    // animator wins over those further up.
    for (Transform* transform = entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr; transform;
         transform = transform->GetParent())
    {
        Entity* owner = transform->GetEntity();
        if (!owner)
            continue;
        for (uint32_t i = 0; i < owner->GetComponentCount(); ++i)
        {
            Component* component = owner->GetComponentAtIndex(i);
            // Class ids are compared for equality, so a component whose class has a different id
            // doesn't match, even if it derives from the animator.
            if (component && component->GetTypeInfo()->persistentClassId == kAnimatorClassId)
                return component;
        }
    }
    return nullptr;
}

} // namespace

ListNode& GetSkinnedRendererList()
{
    return SkinListHead();
}

// ---- SharedVertexBuffer -----------------------------------------------------------------------------

SharedVertexBuffer::~SharedVertexBuffer()
{
    if (buffer)
    {
        if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
            device->DeleteBuffer(buffer);
    }
}

// The wrapper takes over the device buffer, which its destructor deletes. A null buffer is
// allowed, as MakeUnique makes one when there is no device.
SharedVertexBuffer* SharedVertexBuffer::Create(DeviceBuffer* deviceBuffer)
{
    auto* wrapper = NewTagged<SharedVertexBuffer>(kDrawExtraBufferCategory);
    wrapper->buffer = deviceBuffer;
    return wrapper;
}

// Gives the caller a wrapper nobody else holds. A sole holder gets the same one back; otherwise
// the caller's reference is dropped and a new wrapper with a new buffer of the same kind is
// returned. The contents aren't copied, and the caller must go on with the returned pointer.
SharedVertexBuffer* SharedVertexBuffer::MakeUnique(SharedVertexBuffer* wrapper)
{
    if (!wrapper || wrapper->refCount.load(std::memory_order_acquire) == 1)
        return wrapper;
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    DeviceBuffer* fresh = nullptr;
    if (device)
        fresh = wrapper->buffer && wrapper->buffer->kind == kDeviceBufferIndex ? device->CreateIndexBuffer()
                                                                               : device->CreateVertexBuffer();
    SharedVertexBuffer* copy = Create(fresh);
    // Released last, because the buffer kind was read through this wrapper and another holder may
    // let go of it meanwhile.
    Release(wrapper);
    return copy;
}

// Takes the pointer by reference and clears it, so the holder can't use or release the same
// reference twice.
void SharedVertexBuffer::Release(SharedVertexBuffer*& wrapper)
{
    ReleaseDrawExtraBuffer(wrapper);
    wrapper = nullptr;
}

// ---- the renderer -----------------------------------------------------------------------------------

SkinnedRenderer::SkinnedRenderer(MemoryCategory category, int32_t creationMode)
    : Renderer(kSkinnedRenderableKind, category, creationMode), m_BlendShapeWeights(category)
{
    // The list nodes are embedded in the renderer, and the owner pointer leads from a node found
    // in a list back to it.
    m_MeshUser.owner = this;
    m_SkinListNode.owner = this;
}

SkinnedRenderer::~SkinnedRenderer()
{
    // A running job may still use this object's data, so it has to finish before any of that is
    // taken apart.
    if (!m_PendingJob.IsEmpty())
        WaitForJobGroup(m_PendingJob);
    m_SkinListNode.Unlink();
    m_MeshUser.Unlink();
    ReleaseOutputBuffers();
}

void SkinnedRenderer::ReleaseOutputBuffers()
{
    SharedVertexBuffer::Release(m_OutputBuffer);
    SharedVertexBuffer::Release(m_PreviousOutputBuffer);
}

bool SkinnedRenderer::EntityActive() const
{
    Entity* entity = GetEntity();
    return entity && entity->IsEffectivelyActive();
}

// Leaves the mesh's user list and the skin list and gives up device objects while the object is
// still whole; the base class's part comes last.
void SkinnedRenderer::AboutToDestroy()
{
    m_MeshUser.Unlink();
    m_SkinListNode.Unlink();
    if (m_DeviceSkinObject)
    {
        if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
            device->DeleteSkinObject(m_DeviceSkinObject);
        m_DeviceSkinObject = nullptr;
    }
    ReleaseOutputBuffers();
    DetachFromSceneLists();
    Super::AboutToDestroy();
}

void SkinnedRenderer::WakeAfterLoad(int32_t mode)
{
    // Created once: waking again keeps the existing skin object, and without a device the pointer
    // stays null, which makes CanSkinOnDevice false.
    if (!m_DeviceSkinObject)
    {
        if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
            m_DeviceSkinObject = device->CreateSkinObject();
    }
    Super::WakeAfterLoad(mode);
    RefreshMesh();
    // Vertices kept from before this wake don't belong to the pose that follows, so the previous
    // buffer is dropped.
    SharedVertexBuffer::Release(m_PreviousOutputBuffer);
    UpdateSkinListMembership(EntityActive());
    OnTransformChanged();
}

void SkinnedRenderer::Reset()
{
    Super::Reset();
    m_Quality = 0;
    m_BoundsFromBones = 0;
    m_KeepPreviousSkin = 1;
    m_LocalBounds = DefaultSkinnedBounds();
}

// After this the renderer is neither in the scene nor in the skin list, and no animator holds a
// callback to it.
void SkinnedRenderer::Deactivate(int32_t mode)
{
    (void)mode;
    LeaveScene();
    UpdateSkinListMembership(false);
    UnbindAnimator();
}

Mesh* SkinnedRenderer::GetMesh() const
{
    return ResolveMesh(m_Mesh);
}

// Only the instance id is stored as the reference; RefreshMesh resolves it and updates all that
// depends on the mesh. Null is stored as id 0.
void SkinnedRenderer::SetMesh(Mesh* mesh)
{
    m_Mesh = mesh ? mesh->GetInstanceId() : 0;
    RefreshMesh();
}

// Returns exactly the assigned root or null, unlike GetSkinningRoot, which falls back to the draw
// transform.
Transform* SkinnedRenderer::GetRootBone() const
{
    SceneObject* object = ObjectRef::Get(m_SkeletonRoot);
    return object && object->IsDerivedFrom(Transform::GetClassTypeInfo()) ? static_cast<Transform*>(object)
                                                                            : nullptr;
}

void SkinnedRenderer::SetRootBone(Transform* transform)
{
    m_SkeletonRoot = transform ? transform->GetInstanceId() : 0;
}

void SkinnedRenderer::SetBones(const DynamicArray<InstanceId>& bones)
{
    // The guard covers a caller that passes the renderer's own array back in.
    if (&bones != &m_Bones)
        m_Bones.Assign(bones);
    // An explicit bone list replaces the animator's pose (see UsesAnimatorPose), so the binding is
    // no longer needed.
    if (!m_Bones.empty())
        UnbindAnimator();
}

void SkinnedRenderer::SetBoundsFromBones(bool on)
{
    m_BoundsFromBones = on ? 1 : 0;
    SetInActiveList(EntityActive());
    MarkRegistryEntryDirty();
}

void SkinnedRenderer::SetSkinnedMotionVectors(bool on)
{
    if ((m_KeepPreviousSkin != 0) == on)
        return;
    // Only switching off frees memory here; switching on leaves the previous buffer to be filled
    // later.
    if (!on)
        SharedVertexBuffer::Release(m_PreviousOutputBuffer);
    m_KeepPreviousSkin = on ? 1 : 0;
}

// Brings the boxes up to date first if the transform or bounds have changed. With bounds from
// bones the fresh box is in m_LocalAABB, because UpdateTransformData returns before touching
// m_LocalBounds in that case.
AABB SkinnedRenderer::GetLocalBounds()
{
    if (m_TransformChanged || m_BoundsDirty)
    {
        UpdateTransformData();
        m_TransformChanged = 0;
        m_BoundsDirty = 0;
    }
    return m_BoundsFromBones ? m_LocalAABB : m_LocalBounds;
}

void SkinnedRenderer::SetLocalBounds(const AABB& box)
{
    m_LocalBounds = box;
    // Clearing the flag makes the given box stick: UpdateTransformData would otherwise replace it
    // with a computed one.
    m_BoundsNeedUpdate = 0;
}

float SkinnedRenderer::GetBlendShapeWeight(int32_t index) const
{
    // The stored weights and the mesh's shapes can differ in number, so the smaller count limits
    // the index. With 2 weights and 5 shapes, index 3 reads as 0.
    const int32_t n = std::min(int32_t(m_BlendShapeWeights.size()), m_BlendShapeCount);
    return index >= 0 && index < n ? m_BlendShapeWeights[uint32_t(index)] : 0.0f;
}

void SkinnedRenderer::SetBlendShapeWeight(int32_t index, float value)
{
    if (index < 0 || index >= m_BlendShapeCount)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "Blend shape index %d out of range: the mesh has %d blend shapes.",
                      int(index), int(m_BlendShapeCount));
        LogMessage(text, 0, __FILE__, kSkinnedBlendShapeIndexLine, 1, this);
        return;
    }
    // The array grows to the full shape count at once and the new part is zeroed. With 2 weights,
    // 5 shapes and index 3, entries 2 to 4 become 0 before entry 3 gets its value.
    if (uint32_t(index) >= m_BlendShapeWeights.size())
    {
        const uint32_t old = m_BlendShapeWeights.size();
        m_BlendShapeWeights.ResizeUninitialized(uint32_t(m_BlendShapeCount));
        for (uint32_t i = old; i < m_BlendShapeWeights.size(); ++i)
            m_BlendShapeWeights[i] = 0.0f;
    }
    m_BlendShapeWeights[uint32_t(index)] = value;
}

// One past the last weight above the threshold, not the number of such weights: for 0, 50, 0 with
// 50 above it and 0 not, the result is 2. Skinning can then ignore the tail.
int32_t SkinnedRenderer::GetActiveBlendShapeCount() const
{
    const int32_t n = std::min(int32_t(m_BlendShapeWeights.size()), m_BlendShapeCount);
    for (int32_t i = n - 1; i >= 0; --i)
    {
        if (double(m_BlendShapeWeights[uint32_t(i)]) > kBlendShapeActivityThreshold)
            return i + 1;
    }
    return 0;
}

const DynamicArray<uint16_t>& SkinnedRenderer::GetBoneIndices()
{
    // Binding is lazy. If it fails the array stays empty, so the next call tries again.
    if (m_BoneIndices.empty())
        BindAnimator();
    return m_BoneIndices;
}

const DynamicArray<uint16_t>& SkinnedRenderer::WaitAndGetBoneIndices()
{
    if (!m_PendingJob.IsEmpty())
        WaitForJobGroup(m_PendingJob);
    return m_BoneIndices;
}

bool SkinnedRenderer::UsesAnimatorPose() const
{
    return m_Bones.empty() && m_CachedMesh && m_CachedMesh->GetSharedData() &&
           m_CachedMesh->GetSharedData()->bindPoses.size() > 0;
}

// Cloth rules out device skinning; besides that, the skin object, the application setting and the
// hardware capability must all be there.
bool SkinnedRenderer::CanSkinOnDevice() const
{
    const ApplicationSettings* settings = GetApplicationSettings();
    return !m_Cloth && m_DeviceSkinObject && settings && settings->skinOnDevice &&
           GetGraphicsCaps().supportsGPUSkinning;
}

Transform* SkinnedRenderer::GetSkinningRoot() const
{
    if (m_SkeletonRoot != 0)
    {
        // Only what is loaded already: the look-up never loads.
        SceneObject* object = FindLiveObject(m_SkeletonRoot);
        if (object && object->IsDerivedFrom(Transform::GetClassTypeInfo()))
            return static_cast<Transform*>(object);
    }
    return GetDrawTransform();
}

void SkinnedRenderer::RefreshMesh()
{
    Mesh* mesh = ResolveMesh(m_Mesh);
    if (mesh != m_CachedMesh)
    {
        m_CachedMesh = mesh;
        MarkRegistryEntryDirty();
        m_TransformChanged = 1;
        // The node sits in one mesh's user list at a time, so it leaves the old list before it
        // joins the new.
        m_MeshUser.Unlink();
        if (mesh)
            mesh->AddUser(m_MeshUser);
        if (m_Cloth)
            SeedCloth();
    }
    // Done even when the mesh pointer is the same, since its contents, and with them the shapes
    // and bone names, may have changed.
    m_BlendShapeCount = m_CachedMesh ? int32_t(m_CachedMesh->GetBlendShapeData().GetChannelCount()) : 0;
    UnbindAnimator();
}

// Only the cached pointer and shape count go; the id in m_Mesh stays, so a later RefreshMesh can
// resolve it again.
void SkinnedRenderer::OnMeshDestroyed()
{
    m_CachedMesh = nullptr;
    m_BlendShapeCount = 0;
}

// Maps the mesh's bone name hashes to the animator's bone indices. It needs one hash for each bind
// pose, an animator on the entity or above it and the animation module; if one is absent, the
// renderer stays unbound.
void SkinnedRenderer::BindAnimator()
{
    UnbindAnimator();
    Mesh* mesh = m_CachedMesh;
    if (!mesh)
        return;
    const uint32_t bindPoses = mesh->GetSharedData() ? mesh->GetSharedData()->bindPoses.size() : 0;
    DynamicArray<uint32_t>& hashes = mesh->GetBoneNameHashes();
    if (hashes.size() != bindPoses)
    {
        char text[200];
        std::snprintf(text, sizeof(text),
                      "Mesh has %u bone name hashes but %u bind poses: the skinned renderer stays unbound.",
                      unsigned(hashes.size()), unsigned(bindPoses));
        LogMessage(text, 0, __FILE__, kSkinnedBoneHashCountLine, 1, mesh);
        return;
    }
    Component* animator = FindAnimator(GetEntity());
    AnimationModuleInterface* module = GetAnimationModule();
    if (!animator || !module)
        return;
    m_Animator = animator;
    WaitAndGetBoneIndices();
    if (animator->GetEntity() == GetEntity())
    {
        m_RootBoneIndex = 0;
    }
    else
    {
        uint32_t hash = mesh->GetRootBoneNameHash();
        // A hash of 0 means the mesh names no root bone; the hash of this entity's path below the
        // animator stands in for it.
        if (hash == 0)
        {
            auto* animatorTransform = static_cast<Transform*>(animator->GetEntity()->GetTransform());
            auto* ownTransform = static_cast<Transform*>(GetEntity()->GetTransform());
            if (ownTransform)
                hash = CRC32OfString(ownTransform->GetPathFrom(animatorTransform).c_str());
        }
        uint16_t index = 0;
        if (hash == 0 || !module->MapBoneHashes(animator, &hash, 1, &index))
        {
            // The event callback isn't registered yet, so clearing the pointer is all there is to
            // undo.
            m_Animator = nullptr;
            return;
        }
        m_RootBoneIndex = index;
    }
    m_BoneIndices.ResizeUninitialized(hashes.size());
    // If the bones can't be mapped, the array is emptied but the animator stays bound, so its
    // events still arrive and the next GetBoneIndices starts over.
    if (!module->MapBoneHashes(animator, hashes.data(), int32_t(hashes.size()), m_BoneIndices.data()))
        m_BoneIndices.Free();
    animator->AddEventCallback(&SkinnedRenderer::OnAnimatorEvent, this);
}

void SkinnedRenderer::UnbindAnimator()
{
    if (!m_Animator)
        return;
    m_Animator->RemoveEventCallback(&SkinnedRenderer::OnAnimatorEvent, this);
    // The wait has to come before the array is freed, since a running job may be reading it.
    if (!m_PendingJob.IsEmpty())
        WaitForJobGroup(m_PendingJob);
    m_BoneIndices.Free();
    m_Animator = nullptr;
}

// The user data is the renderer passed to AddEventCallback. Unbinding empties the indices, so the
// next GetBoneIndices binds afresh.
void SkinnedRenderer::OnAnimatorEvent(void* userData, SceneObject*, int32_t eventCode)
{
    if (eventCode == kAnimatorBindingInvalidatedEvent)
        static_cast<SkinnedRenderer*>(userData)->UnbindAnimator();
}

// The list holds the renderers that are visible, enabled and on an active entity. The call can be
// repeated freely: it acts only when the wanted and the actual state differ.
void SkinnedRenderer::UpdateSkinListMembership(bool entityActive)
{
    const bool wanted = m_Visible && GetEnabled() && entityActive;
    if (wanted && !m_SkinListNode.IsInList())
        ListNode::InsertBefore(&GetSkinnedRendererList(), &m_SkinListNode);
    else if (!wanted && m_SkinListNode.IsInList())
        m_SkinListNode.Unlink();
}

void SkinnedRenderer::HandleBecameVisible()
{
    m_Visible = 1;
    // The bones may have moved while nobody looked, so bounds that depend on them or on a separate
    // root are recomputed.
    if (m_BoundsFromBones || m_SkeletonRoot != 0)
        m_TransformChanged = 1;
    UpdateSkinListMembership(EntityActive());
    // The output may be stale too; AddToDrawQueue sees this flag and skins before it draws.
    m_SkinBeforeDraw = 1;
}

void SkinnedRenderer::HandleBecameInvisible()
{
    m_Visible = 0;
    UpdateSkinListMembership(EntityActive());
}

void SkinnedRenderer::RefreshRegistryEntry()
{
    ApplySceneEntry();
}

void SkinnedRenderer::ApplySceneEntry()
{
    const bool active = EntityActive();
    // Bones and a separate root can move without this entity's own transform changing, so no
    // change notice can be relied on here.
    if (GetEnabled() && active && (m_BoundsFromBones || m_SkeletonRoot != 0))
    {
        // Applied again next frame, so that the bounds follow the bones.
        SetInActiveList(true);
        OnTransformChanged();
    }
    UpdateSkinListMembership(active);
    Renderer::RefreshRegistryEntry();
}

// ---- class hooks ------------------------------------------------------------------------------------

void SkinnedRenderer::InitClass()
{
    // The handlers are registered for this class's type, which is what lets them cast the receiver
    // to SkinnedRenderer unchecked.
    MessageRegistry& messages = GetMessageRegistry();
    messages.RegisterHandler(GetClassTypeInfo(), kBecameVisibleMessage, &::HandleBecameVisible, nullptr);
    messages.RegisterHandler(GetClassTypeInfo(), kBecameInvisibleMessage, &::HandleBecameInvisible, nullptr);
    messages.RegisterHandler(GetClassTypeInfo(), kMeshDestroyedMessage, &HandleMeshDestroyed, nullptr);
    messages.RegisterHandler(GetClassTypeInfo(), kMeshChangedMessage, &HandleMeshChanged, nullptr);
    using N = SkinnedRendererNames;
    // Data saved under the former field names is still read into the present fields.
    RegisterFormerFieldName(N::kClassName, N::kFormerMesh, N::kMesh);
    RegisterFormerFieldName(N::kClassName, N::kFormerBoundsFromBones, N::kBoundsFromBones);
    GetRendererRegistry().RegisterNodeFillers(kSkinnedRenderableKind, &SkinnedRenderer::FillDrawNodes,
                                              &SkinnedRenderer::FillDrawNodesOnJob);
    // Frame hook 76 is the shell's: its mesh step calls UpdateSkinnedRenderersStep.
    BlendShapeWeightBinder::Register();
}

void SkinnedRenderer::CleanupClass()
{
    BlendShapeWeightBinder::Unregister();
}

void RegisterSkinnedRendererClass()
{
    RegisterClass<SkinnedRenderer>({kSkinnedRendererClassId, SkinnedRendererNames::kClassName, "", false, true,
                                    &SkinnedRenderer::InitType, nullptr, &SkinnedRenderer::CleanupType});
}

void UpdateSkinnedRenderersStep()
{
    // Without a main device, or while it isn't ready to render, the whole skinning update is left
    // out for this step.
    GraphicsDevice* device = GetMainGraphicsDevice();
    if (device && device->IsReadyToRender())
        SkinnedRenderer::UpdateAll(true, nullptr);
}
