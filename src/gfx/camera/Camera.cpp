/*
 * Keeps a camera's settings, its lifetime and its links to the camera manager, and passes script
 * image effects on to its render loop. Most projection setters store a value and mark derived
 * matrices dirty instead of computing them. Attaching enters the camera in the manager and
 * restarts its motion history; detaching empties its transient list and takes it out. InitClass
 * installs the hooks through which rendering, shadows and scripts reach cameras, and CleanupClass
 * runs while the device still exists. CopyFrom duplicates the settings but leaves each camera its
 * own buffers and lists.
 */
#include "gfx/camera/ShadowMapCache.h"
#include "gfx/camera/CameraShadowMaps.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraSky.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/SkyAmbientRendering.h"
#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/camera/CameraStereo.h"
#include "gfx/camera/Blit.h"
#include "gfx/rendertextures/RenderTargets.h"

#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/view/CameraManager.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/script/ScriptComponent.h"
#include "scene/transform/Transform.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <cmath>
#include <cstring>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(Camera)

namespace
{
constexpr Matrix4x4 Identity()
{
    return Matrix4x4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

// Turns a stored id into a live object of type T. Id 0, an object no longer live and an object of
// another type give null. Nothing is loaded here, and the type test must come before the
// static_cast.
template <class T> T* Resolve(InstanceId id)
{
    if (id == 0)
        return nullptr;
    SceneObject* object = FindLiveObject(id);
    if (!object || !object->IsDerivedFrom(T::GetClassTypeInfo()))
        return nullptr;
    return static_cast<T*>(object);
}

// Three nested class queries, each answering once from function-local state.
bool InnermostCapability()
{
    static const bool answer = true;
    return answer;
}
bool MiddleCapability()
{
    static const bool answer = InnermostCapability();
    return answer;
}
bool OuterCapability()
{
    static const bool answer = MiddleCapability();
    return answer;
}
} // namespace

Camera::Camera(MemoryCategory category, int32_t creationMode)
    : Behaviour(category, creationMode), m_PostRenderCallbacks(category)
{
    // ResetState covers matrices, outputs, masks and flags, but not the viewport, clip planes,
    // field of view or clear mode; those defaults come from Reset.
    ResetState();
    m_Rendering = 0;
    m_Culling = 0;
    m_RenderingToEyeTarget = 0;
    m_OverrideValid = 0;
    scriptFlag = 1;
    m_EventLists = CreateCommandListArray(kCameraEventCount);
    m_CurrentTarget = nullptr;
    m_DepthTexture = nullptr;
    m_DepthNormalsTexture = nullptr;
    m_RenderLoopState = CameraRenderLoopState::Create(category);
    shadowMapCache = ShadowMapCache::Create();
    // Raw tagged memory plus placement new: the destructor must call the table's destructor by
    // hand and free the block in this same category. If the allocation fails, construction is
    // skipped.
    if (void* table = AllocateTagged(sizeof(DynamicArray<CameraTemporaryTexture>), kCameraTextureTableCategory,
                                     alignof(DynamicArray<CameraTemporaryTexture>), __FILE__, __LINE__))
        m_TemporaryTextures = new (table) DynamicArray<CameraTemporaryTexture>(kCameraTextureTableCategory);
    // The block itself is taken in the camera's category, while the list is constructed with
    // kCameraTransientCategory. The destructor frees the block in the former, so the two must not
    // be mixed up.
    if (void* list = AllocateTagged(sizeof(TransientRenderList), category, 16, __FILE__, __LINE__))
        m_TransientList = new (list) TransientRenderList(kCameraTransientCategory);
    m_PreviousViewProjection = Identity();
    m_OverrideProjection = Identity();
}

Camera::~Camera()
{
    // Read up front because the transient list's block has to be freed in the category it was
    // allocated in.
    const MemoryCategory category = GetMemoryCategory();
    // Nothing drawn for this camera outlives it.
    if (GetCameraCullHooks().removeCameraTransients)
        GetCameraCullHooks().removeCameraTransients(this);
    if (m_TransientList)
    {
        m_TransientList->~TransientRenderList();
        FreeTagged(m_TransientList, category);
    }
    DestroyRenderContext();
    CameraRenderLoopState::Destroy(m_RenderLoopState);
    ShadowMapCache::Destroy(shadowMapCache);
    shadowMapCache = nullptr;
    if (m_TemporaryTextures)
    {
        m_TemporaryTextures->~DynamicArray<CameraTemporaryTexture>();
        FreeTagged(m_TemporaryTextures, kCameraTextureTableCategory);
    }
    DestroyCommandListArray(m_EventLists);
    // The manager must not keep a pointer to a dead camera as the current one. The cast matters
    // because the manager holds cameras as CameraView.
    if (GetCameraManager().GetCurrentCamera() == static_cast<CameraView*>(this))
        GetCameraManager().SetCurrentCamera(nullptr);
}

// Gives null when no memory is left. The camera is built in place in a tagged, 16-byte aligned
// block, so it must be given back the same way and not with plain delete.
Camera* Camera::Create(MemoryCategory category, int32_t creationMode)
{
    void* memory = AllocateTagged(sizeof(Camera), category, 16, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    return new (memory) Camera(category, creationMode);
}

void Camera::InitClass()
{
    // The handler is registered for the class, not for one camera; the message passes the
    // component it concerns to OnTransformChanged.
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage, &Camera::OnTransformChanged,
                                         nullptr);
    RegisterFormerFieldName("Camera", kCameraOrthographicFormerField, kCameraOrthographicField);
    SetScreenLayerCameraLookup(&FindScreenLayerCamera);
    // Drops material pointers from an earlier set-up of the class. CreateBlitMaterials fills only
    // null slots, so stale pointers would otherwise be kept.
    ResetBlitMaterials();
    RegisterBlitMaterialCreation();
    InstallCameraRenderLoopHooks();
    InstallShadowMapHooks();
    InstallCameraRenderPassHook();
    InstallCameraOverlayHooks();
    InstallScriptCameraHooks();
    InstallCameraStereoPassHooks();
    InstallSkyAmbientRendering();
}

void Camera::CleanupClass()
{
    UninstallCameraRenderLoopHooks();
    UninstallShadowMapHooks();
    UninstallSkyAmbientRendering();
    // The render hook is a plain pointer, so clearing it is enough to stop calls into this class.
    GetCameraPassHooks().render = nullptr;
    SetScriptCameraHooks(nullptr);
    UninstallCameraStereoPassHooks();
    // The shut-down cleans the classes up while the device still exists; the
    // sky's static vertex buffers are the device's to delete.
    ReleaseSkyBuffers();
}

void Camera::OnTransformChanged(SceneObject* component, int32_t, MessageData*)
{
    auto* camera = static_cast<Camera*>(component);
    // Moving the camera changes where it looks from but not its lens, so the projection stays
    // valid. The product of the two has to be rebuilt.
    camera->m_Dirty[kDirtyWorldToView] = 1;
    camera->m_Dirty[kDirtyViewProjection] = 1;
}

// Comes out true for any camera: the outer query asks the middle one, which asks the inner one,
// whose answer is a constant.
bool Camera::QueryClassCapability() const
{
    return OuterCapability();
}

const ScreenLayerCamera* FindScreenLayerCamera(Entity* entity)
{
    return entity ? entity->GetComponent<Camera>() : nullptr;
}

// Puts the state that is not part of the basic lens settings back to its start. It only assigns
// members and frees nothing, so it can run in the constructor before the lists and caches exist.
void Camera::ResetState()
{
    m_WorldToView = m_Projection = m_ViewProjection = m_SkyProjection = Identity();
    m_StereoView[0] = m_StereoView[1] = m_StereoProjection[0] = m_StereoProjection[1] = Identity();
    m_StereoViewProjection[0] = m_StereoViewProjection[1] = Identity();
    m_CullingMatrix = Identity();
    m_Velocity = m_LastPosition = Vector3();
    m_Aspect = 1.0f;
    visibleLayerMask = 0xFFFFFFFFu;
    m_SecondaryLayerMask = 0xFFFFFFFFu;
    m_TargetTexture = 0;
    for (int32_t i = 0; i < kMaxOutputColorSurfaces; ++i)
    {
        m_OutputColors[i] = nullptr;
        m_OutputTextures[i] = nullptr;
    }
    m_OutputColorCount = 1;
    m_OutputDepth = nullptr;
    m_TargetDisplay = 0;
    stereoEyeMask = 3;
    m_ReplacementShader = 0;
    m_ReplacementTag.clear();
    for (float& d : layerCullDistances)
        d = 0.0f;
    scriptValues[0] = scriptValues[1] = 0.0f;
    m_DepthTextureMode = 0;
    // memset writes bytes, so this sets each flag to 1 only as long as the flags are one byte
    // wide.
    std::memset(m_Dirty, 1, sizeof(m_Dirty));
    std::memset(m_Automatic, 1, sizeof(m_Automatic));
    m_AspectFollowsViewport = 1;
    m_FieldOfViewFromVr = 1;
    sphericalLayerCulling = 0;
    allowHighDynamicRange = false;
    highDynamicRange = 0;
    drawFlag = 0;
    singleEyeStereo = false;
    occlusionCulling = true;
    cameraKind = 1;
    m_StereoSeparation = kDefaultStereoSeparation;
    stereoConvergence = kDefaultStereoConvergence;
}

// Restores the settings a new camera starts with. They are written directly and not through the
// setters, so the dirty flags are raised by hand afterwards. The target texture, replacement
// shader and layer distances are left as they are.
void Camera::Reset()
{
    Behaviour::Reset();
    normalizedViewport = Rect(0.0f, 0.0f, 1.0f, 1.0f);
    m_BackgroundColor = Color(kDefaultBackgroundRed, kDefaultBackgroundGreen, kDefaultBackgroundBlue, 0.0f);
    m_Depth = 0.0f;
    nearClip = kDefaultNearClip;
    farClip = kDefaultFarClip;
    m_OrthographicSize = kDefaultOrthographicSize;
    m_FieldOfView = kDefaultFieldOfView;
    m_RenderPath = -1;
    m_Aspect = 1.0f;
    m_Orthographic = false;
    allowHighDynamicRange = false;
    scriptValues[0] = scriptValues[1] = 0.0f;
    m_ClearMode = 1;
    std::memset(m_Dirty, 1, sizeof(m_Dirty));
    m_TargetDisplay = 0;
    stereoEyeMask = 3;
}

void Camera::ValidateSettings()
{
    GetIndexInEntity();
    // The path is held to -1 through 3: a stored 7 becomes 3 and a stored -5 becomes -1.
    if (m_RenderPath < -1)
        m_RenderPath = -1;
    else if (m_RenderPath > 3)
        m_RenderPath = 3;
    // An orthographic camera may keep a zero or negative near plane; a perspective one cannot,
    // since its projection divides by depth.
    if (!m_Orthographic && nearClip < kMinimumNearClip)
        nearClip = kMinimumNearClip;
    // Near is corrected before far because the lowest far value builds on it. With near 5 and far
    // 2, far becomes 5 plus the margin. The sum is formed in double and narrowed only when it is
    // stored.
    const double lowestFar = double(nearClip) + kFarClipMargin;
    if (lowestFar > double(farClip))
        farClip = float(lowestFar);
}

bool Camera::IsValidForRendering() const
{
    const Rect& v = normalizedViewport;
    // Written as a negated comparison so that a NaN width or height is refused too; the plain
    // opposite test would let it through.
    if (!(v.width > kViewportEpsilon) || !(v.height > kViewportEpsilon))
        return false;
    // The viewport must overlap the unit square. With x = -0.5 and width 0.5 the right edge lies
    // at 0 and the camera is refused; with width 0.75 a strip of 0.25 remains and it passes.
    if (v.x >= 1.0f || v.x + v.width <= 0.0f || v.y >= 1.0f || v.y + v.height <= 0.0f)
        return false;
    if (nearClip >= farClip)
        return false;
    // The absolute value lets a negative size through, while a size near zero would give a
    // projection that cannot be inverted. The near plane has to be positive only for perspective.
    if (m_Orthographic)
        return std::fabs(m_OrthographicSize) >= kCameraSizeEpsilon;
    return nearClip > 0.0f && std::fabs(m_FieldOfView) >= kCameraSizeEpsilon;
}

// ---- enabling -----------------------------------------------------------------------------------------

void Camera::WakeAfterLoad(int32_t mode)
{
    Component::WakeAfterLoad(mode);
    UpdateEnabledState(mode);
}

void Camera::UpdateEnabledState(int32_t flags)
{
    Behaviour::UpdateEnabledState(flags);
    // Bit 1 of the flags suppresses this step. A camera already attached is removed before it is
    // added, so the second entry replaces the first instead of joining it.
    if ((flags & 1) == 0 && IsAttached())
    {
        GetCameraManager().RemoveCamera(this);
        GetCameraManager().AddCamera(this);
    }
    // A camera that wakes after the scripts of its entity attached takes their
    // image effects now.
    if ((flags & 4) != 0)
    {
        if (Entity* entity = GetEntity())
        {
            for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
            {
                Component* component = entity->GetComponentAtIndex(i);
                if (component && component->IsDerivedFrom(ScriptComponent::GetClassTypeInfo()))
                {
                    auto* script = static_cast<ScriptComponent*>(component);
                    // A script that registered while its entity had no camera got nothing, because
                    // AddScriptImageCallback returns without one. Asking the active scripts again
                    // closes that gap.
                    if (script->IsActiveAndEnabled())
                        script->RegisterCameraImageCallback();
                }
            }
        }
    }
    // The settings may have been loaded straight into the fields without any setter, so everything
    // derived from them counts as out of date.
    std::memset(m_Dirty, 1, sizeof(m_Dirty));
    RefreshAspect();
}

void Camera::AttachToUpdater()
{
    GetCameraManager().AddCamera(this);
    RefreshAspect();
    // Position and velocity start afresh, so the first UpdateVelocity does not take the distance
    // covered while detached for one frame's movement. The previous view-projection is stored anew
    // as well.
    m_LastPosition = GetWorldPosition();
    m_Velocity = Vector3();
    StorePreviousViewProjection();
    PublishView();
}

void Camera::DetachFromUpdater()
{
    // Transient objects go first, while the camera is still known to the manager.
    ClearTransientRenderList(0);
    GetCameraManager().RemoveCamera(this);
}

void Camera::AboutToDestroy()
{
    // The array that holds the lists stays allocated until the destructor destroys it.
    ReleaseCommandLists(m_EventLists);
    if (RenderTexture* target = GetTargetTexture())
        target->Release();
    ReleaseFrameResources();
    // No level-of-detail state of this camera may outlive it.
    DynamicArray<LodManager*> managers{MemoryCategory(1)};
    // Managers are found by this camera's instance id, the same key under which ForgetCamera drops
    // its state, so this must run while the id is still valid.
    CollectLodManagers(GetInstanceId(), managers, false);
    for (LodManager* manager : managers)
    {
        if (manager)
            manager->ForgetCamera(GetInstanceId());
    }
    Behaviour::AboutToDestroy();
}

// Kinds 2 and 1 are answered before the table is looked at: the camera's current target, and
// whatever colour target is bound now. Their table slots are thus not reachable through this call.
// Negative kinds, kinds past the table and a missing render-loop state give null.
RenderTexture* Camera::GetFrameTexture(int32_t kind) const
{
    if (kind == 2)
        return m_CurrentTarget;
    if (kind == 1)
        return GetBoundRenderTexture(0);
    if (kind < 0 || kind >= kCameraFrameTextureCount || !m_RenderLoopState)
        return nullptr;
    return m_RenderLoopState->frameTextures[kind];
}

// ---- settings -----------------------------------------------------------------------------------------

void Camera::MakeProjectionDirty()
{
    m_Dirty[kDirtyProjection] = 1;
    m_Dirty[kDirtyViewProjection] = 1;
    // View-projection and sky projection are marked too because they depend on the same lens
    // values; the world-to-view matrix does not and keeps its flag.
    m_Dirty[kDirtySky] = 1;
}

bool Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    // Records that the aspect was given by hand; GetProjectionSettings hands this flag on together
    // with the value.
    m_AspectFollowsViewport = 0;
    MakeProjectionDirty();
    return true;
}

bool Camera::SetFieldOfView(float degrees)
{
    m_FieldOfView = degrees;
    // An explicit angle ends the mode in which the headset supplies the field of view, until
    // ResetFieldOfView turns it on again.
    m_FieldOfViewFromVr = 0;
    MakeProjectionDirty();
    return true;
}

void Camera::ResetFieldOfView()
{
    m_FieldOfViewFromVr = 1;
    m_FieldOfView = kDefaultFieldOfView;
}

bool Camera::SetNearClip(float value)
{
    nearClip = value;
    MakeProjectionDirty();
    return true;
}

bool Camera::SetFarClip(float value)
{
    farClip = value;
    MakeProjectionDirty();
    return true;
}

bool Camera::SetOrthographicSize(float value)
{
    m_OrthographicSize = value;
    MakeProjectionDirty();
    return true;
}

bool Camera::SetOrthographic(bool on)
{
    m_Orthographic = on;
    MakeProjectionDirty();
    return true;
}

void Camera::SetDepth(float depth)
{
    m_Depth = depth;
    Entity* entity = GetEntity();
    // An attached, active camera leaves the manager and joins again so that its new depth takes
    // effect there. This has side effects: detaching destroys its transient renderables, and
    // attaching sets the velocity to zero. For other cameras the value is only stored and waits
    // for the next attach.
    if (entity && entity->IsEffectivelyActive() && IsActiveAndEnabled() && IsAttached())
    {
        DetachFromUpdater();
        AttachToUpdater();
    }
}

void Camera::SetDepthTextureMode(uint32_t bits)
{
    // Bit 4 requires bit 1: a request of 4 is stored as 5 and 6 as 7, with a message, while 5
    // passes unchanged.
    if ((bits & 4u) && !(bits & 1u))
    {
        LogMessage("A camera asked for motion data without depth: depth is rendered too", 0, __FILE__,
                   kCameraMotionWithoutDepthLine, 0x200, this, GetInstanceId());
        bits |= 1u;
    }
    m_DepthTextureMode = bits;
}

void Camera::SetTargetDisplay(int32_t display)
{
    m_TargetDisplay = display;
    RefreshAspect();
}

Shader* Camera::GetReplacementShader() const
{
    return Resolve<Shader>(m_ReplacementShader);
}

void Camera::SetReplacementShader(Shader* shader, const String& tag)
{
    // Held by id and not by pointer, so a shader destroyed later resolves to null instead of
    // dangling. A null shader clears the id, but the tag is still stored.
    m_ReplacementShader = shader ? shader->GetInstanceId() : 0;
    m_ReplacementTag = tag;
}

void Camera::ResetReplacementShader()
{
    m_ReplacementShader = 0;
    m_ReplacementTag.clear();
}

RenderTexture* Camera::GetTargetTexture() const
{
    // Null can mean that no target was set, or that the texture with this id is no longer live.
    return Resolve<RenderTexture>(m_TargetTexture);
}

void Camera::SetTargetTexture(RenderTexture* texture)
{
    BindOutputSurfaces(texture);
}

CameraProjectionSettings Camera::GetProjectionSettings() const
{
    return {m_RenderPath, m_FieldOfView, m_Aspect, m_AspectFollowsViewport, m_FieldOfViewFromVr};
}

void Camera::ClearTransientRenderList(uint32_t keep)
{
    // Only a full clear reaches the cull hooks, and it does so even if the camera has no list of
    // its own.
    if (keep == 0 && GetCameraCullHooks().clearCameraTransients)
        GetCameraCullHooks().clearCameraTransients(this);
    TransientRenderList* list = m_TransientList;
    // A keep at or past the size leaves the list alone: it must never grow it.
    if (!list || keep >= list->renderables.size())
        return;
    // Entries from keep upward are destroyed before the array shrinks; afterwards their pointers
    // would be lost. With five renderables and keep 2, entries 2, 3 and 4 go. The node array has
    // its own length and is cut only if it is longer than keep.
    for (uint32_t i = keep; i < list->renderables.size(); ++i)
        if (SceneObject* renderable = list->renderables[i])
            DestroySceneObject(renderable);
    list->renderables.ResizeUninitialized(keep);
    if (keep < list->nodes.size())
        list->nodes.ResizeUninitialized(keep);
}

Transform* Camera::GetOwnerTransform() const
{
    Entity* entity = GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

Vector3 Camera::GetWorldPosition() const
{
    Transform* transform = GetOwnerTransform();
    // Without an entity or transform the camera counts as standing at the origin.
    return transform ? transform->GetWorldPosition() : Vector3();
}

void Camera::UpdateVelocity()
{
    const Vector3 p = GetWorldPosition();
    float inverse = 0.0f;
    if (TimeManager* time = GetTimeManager())
    {
        const float delta = time->GetDeltaTime();
        inverse = delta > 0.0f ? 1.0f / delta : 0.0f;
    }
    m_Velocity = (p - m_LastPosition) * inverse;
    m_LastPosition = p;
}

void Camera::AddPostRenderCallback(void (*function)(Camera&, void*), void* userData)
{
    // Each call appends an entry, so registering the same function twice lists it twice. The user
    // data is kept as a bare pointer and must stay valid as long as the entry does.
    m_PostRenderCallbacks.PushBack({function, userData});
}

void Camera::AddImageEffect(const ImageEffectEntry& effect)
{
    // Without a render-loop state or effect list the request is dropped silently.
    if (m_RenderLoopState && m_RenderLoopState->effects)
        m_RenderLoopState->effects->Add(effect);
}

void Camera::RemoveImageEffect(const ImageEffectEntry& effect)
{
    if (m_RenderLoopState && m_RenderLoopState->effects)
        m_RenderLoopState->effects->Remove(effect);
}

namespace
{

// The script components' image callback; every script component registers the
// same one, so the chain's entries can share a single adapter.
ScriptCameraImageCallback g_ScriptImageCallback = nullptr;

// Narrows the chain's general component pointer back to a script component. The cast holds because
// ScriptImageEffect, which takes a ScriptComponent, is what puts this adapter into an entry.
void RunScriptImageEffect(Component* component, RenderTexture* source, RenderTexture* destination)
{
    if (g_ScriptImageCallback && component)
        g_ScriptImageCallback(static_cast<ScriptComponent*>(component), source, destination);
}

// Adding and removing both build their entry here, so they agree on component and callback. The
// two stage flags are filled in only when adding and keep their defaults for a removal.
ImageEffectEntry ScriptImageEffect(ScriptComponent* component)
{
    ImageEffectEntry entry;
    entry.component = component;
    entry.callback = &RunScriptImageEffect;
    return entry;
}

void AddScriptImageCallback(Entity* entity, ScriptComponent* component, ScriptCameraImageCallback callback,
                            bool convertsToLowRange, bool opaqueStage)
{
    Camera* camera = entity ? entity->GetComponent<Camera>() : nullptr;
    if (!camera || !component || !callback)
        return;
    // Shared by all script effects: the last callback registered serves every entry, including
    // those added before it.
    g_ScriptImageCallback = callback;
    ImageEffectEntry entry = ScriptImageEffect(component);
    entry.convertsToLowRange = convertsToLowRange ? 1 : 0;
    entry.opaqueStage = opaqueStage ? 1 : 0;
    camera->AddImageEffect(entry);
}

void RemoveScriptImageCallback(Entity* entity, ScriptComponent* component, ScriptCameraImageCallback)
{
    if (Camera* camera = entity ? entity->GetComponent<Camera>() : nullptr)
        camera->RemoveImageEffect(ScriptImageEffect(component));
}

// The hooks are installed by address, so the table has to live as long as the program does.
const ScriptCameraHooks kScriptCameraHooks = {&AddScriptImageCallback, &RemoveScriptImageCallback};

} // namespace

void InstallScriptCameraHooks()
{
    SetScriptCameraHooks(&kScriptCameraHooks);
}

// ---- copying ------------------------------------------------------------------------------------------

void Camera::CopyFrom(const Camera& other)
{
    Transform* mine = GetOwnerTransform();
    Transform* theirs = other.GetOwnerTransform();
    if (mine && theirs)
    {
        Quaternion q = theirs->GetWorldRotation();
        // The rotation is brought to unit length before use, so (0, 0, 0, 2) becomes (0, 0, 0, 1).
        // A zero quaternion is passed on as it is, to avoid dividing by zero.
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        if (length > 0.0f)
            q = Quaternion(q.x / length, q.y / length, q.z / length, q.w / length);
        mine->SetLocalScale(theirs->GetLocalScale());
        mine->SetWorldPosition(theirs->GetWorldPosition());
        mine->SetWorldRotation(q);
    }
    if (GetEntity() && other.GetEntity())
        GetEntity()->SetLayer(other.GetEntity()->GetLayer());
    // Comes last on purpose: moving the transform can mark this camera's matrices dirty, and
    // CopyState then replaces matrices and flags together, so they match as they did in the other
    // camera.
    CopyState(other);
}

// Copies settings and matrices member by member. Event lists, render-loop state, shadow cache,
// transient list and temporary textures are left out: each camera's destructor frees its own, so a
// copied pointer would be freed twice.
void Camera::CopyState(const Camera& o)
{
    m_WorldToView = o.m_WorldToView;
    m_Projection = o.m_Projection;
    m_ViewProjection = o.m_ViewProjection;
    m_SkyProjection = o.m_SkyProjection;
    m_FieldOfView = o.m_FieldOfView;
    for (int eye = 0; eye < 2; ++eye)
    {
        m_StereoView[eye] = o.m_StereoView[eye];
        m_StereoProjection[eye] = o.m_StereoProjection[eye];
        m_StereoViewProjection[eye] = o.m_StereoViewProjection[eye];
    }
    m_CullingMatrix = o.m_CullingMatrix;
    m_TargetTexture = o.m_TargetTexture;
    for (int32_t i = 0; i < kMaxOutputColorSurfaces; ++i)
    {
        // Surfaces and textures are copied as plain pointers without taking a reference, so both
        // cameras name the same output.
        m_OutputColors[i] = o.m_OutputColors[i];
        m_OutputTextures[i] = o.m_OutputTextures[i];
    }
    m_OutputColorCount = o.m_OutputColorCount;
    m_OutputDepth = o.m_OutputDepth;
    m_TargetDisplay = o.m_TargetDisplay;
    stereoEyeMask = o.stereoEyeMask;
    m_ReplacementShader = o.m_ReplacementShader;
    m_ReplacementTag = o.m_ReplacementTag;
    m_ClearMode = o.m_ClearMode;
    m_BackgroundColor = o.m_BackgroundColor;
    normalizedViewport = o.normalizedViewport;
    visibleLayerMask = o.visibleLayerMask;
    m_SecondaryLayerMask = o.m_SecondaryLayerMask;
    m_Depth = o.m_Depth;
    m_Velocity = o.m_Velocity;
    m_LastPosition = o.m_LastPosition;
    m_OrthographicSize = o.m_OrthographicSize;
    nearClip = o.nearClip;
    farClip = o.farClip;
    m_RenderPath = o.m_RenderPath;
    std::memcpy(layerCullDistances, o.layerCullDistances, sizeof(layerCullDistances));
    m_Aspect = o.m_Aspect;
    scriptValues[0] = o.scriptValues[0];
    scriptValues[1] = o.scriptValues[1];
    m_DepthTextureMode = o.m_DepthTextureMode;
    // The flags must travel with the matrices above. A clean flag beside an old matrix would hide
    // that it is out of date.
    std::memcpy(m_Dirty, o.m_Dirty, sizeof(m_Dirty));
    std::memcpy(m_Automatic, o.m_Automatic, sizeof(m_Automatic));
    m_AspectFollowsViewport = o.m_AspectFollowsViewport;
    m_FieldOfViewFromVr = o.m_FieldOfViewFromVr;
    m_Orthographic = o.m_Orthographic;
    occlusionCulling = o.occlusionCulling;
    sphericalLayerCulling = o.sphericalLayerCulling;
    allowHighDynamicRange = o.allowHighDynamicRange;
    highDynamicRange = o.highDynamicRange;
    drawFlag = o.drawFlag;
    m_StereoSeparation = o.m_StereoSeparation;
    stereoConvergence = o.stereoConvergence;
    cameraKind = o.cameraKind;
    singleEyeStereo = o.singleEyeStereo;
    // The inverse matrices are not copied, so they have to be worked out again from the new ones.
    m_InversesDirty = 1;
}
