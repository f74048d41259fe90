/*
 * Runs the probe captures: it lists the probes, queues their work as steps, renders the steps
 * through one hidden camera and updates the probes' shader slots. One queue is worked through each
 * frame as far as its probes are ready, the other gives up a single step per frame. Both end in
 * ExecuteStep, which captures faces, filters the mip chain and lets Finish copy the result out.
 * The textures worked on come from a pool, and a probe holds its entry from the first step until
 * Finish. Steps keep bare probe pointers, so only listed probes may be queued and RemoveProbe must
 * strip their steps.
 */
#include "gfx/probes/EnvironmentProbeManager.h"

#include "app/TimeManager.h"
#include "resources/objects/ComponentCreation.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCubeMap.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/lights/environment/CubeMapFilter.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "core/hash/SpookyHash.h"
#include "app/quality/QualityLevels.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/shaders/ParameterSheet.h"
#include "images/TextureDecodeValues.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/Texture.h"
#include "object/types/TypeRegistry.h"
#include "math/HiddenObjectHolder.h"
#include "math/Quaternion.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "resources/SceneManager.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

// The one instance, null before Create and after Destroy. The callbacks below are plain functions
// that reach the manager through it, so each tests it first.
EnvironmentProbeManager* s_Manager = nullptr;

// The hidden camera's fixed name (24 characters) and its visibility flags.
const char kCaptureCameraName[] = "Environment probe camera";
// The size includes the terminating zero.
static_assert(sizeof(kCaptureCameraName) == 25);
constexpr uint32_t kCaptureCameraVisibility = 61;
constexpr int32_t kTrilinearFilter = 2;
constexpr int32_t kClampWrap = 1;
constexpr int32_t kDeviceTypeTwoCapabilities = 8;
constexpr int32_t kMinimumFilterShaderLevel = 20;

// Targets that a capture still holds survive the scene change; only the free ones go.
void OnActiveSceneChanged(void*, void*)
{
    if (s_Manager)
        s_Manager->DestroyFreeTargets();
}

void OnDefaultEnvironmentChanged(int32_t texture, float intensity)
{
    if (s_Manager)
        s_Manager->SetDefaultReflection(texture, intensity);
}

// The holder's snapshot of the item tables, made on the main thread.
void CopyItemTables(EnvironmentItemArrays& into)
{
    if (s_Manager)
        s_Manager->CopyShaderArrays(into);
}

// At least 1, even without render options, so a whole capture runs its loop at least once.
int32_t BounceCount()
{
    const SceneRenderOptions* options = GetSceneRenderOptions();
    return options ? std::max(options->GetReflectionBounces(), 1) : 1;
}

// Serves as request id and as finish stamp, which is what makes the two comparable.
int32_t FrameNumber()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetFrameCount() : 0;
}

// Null for id 0 and for an id that does not lead to a Texture.
Texture* Resolve(InstanceId id)
{
    return id ? dynamic_cast<Texture*>(ObjectRef::Get(id)) : nullptr;
}

bool IsLinear()
{
    return GetColorSpace() == 1;
}

const Transform* TransformOf(const Component& component)
{
    Entity* entity = component.GetEntity();
    return entity ? static_cast<const Transform*>(entity->GetTransform()) : nullptr;
}

// Rounds to the nearest of the 256 values of an 8-bit channel. For 0.5 the product is 127.5, which
// rounds to 128 and gives 128 / 255, about 0.502. Input outside 0..1 is clamped first.
float Quantise(float channel)
{
    constexpr float kScale = 255.0f;
    return std::round(std::clamp(channel, 0.0f, 1.0f) * kScale) / kScale;
}

// The current quality level's shadow distance replaced by the probe's while a
// capture renders, and put back afterwards.
class CaptureShadowDistance
{
public:
    explicit CaptureShadowDistance(float distance)
    {
        QualityLevels* quality = GetQualityLevels();
        // Without levels m_Level stays null, and the destructor then restores nothing.
        if (!quality || quality->GetLevels().empty())
            return;
        // Points into the list of levels, so that list must not be resized while this object
        // lives.
        m_Level = &quality->GetLevels()[size_t(quality->GetCurrentLevelIndex())];
        m_Saved = m_Level->shadowDistance;
        m_Level->shadowDistance = distance;
    }
    ~CaptureShadowDistance()
    {
        if (m_Level)
            m_Level->shadowDistance = m_Saved;
    }
    // A copy would write the saved distance back a second time, perhaps after someone else has
    // changed it.
    CaptureShadowDistance(const CaptureShadowDistance&) = delete;
    CaptureShadowDistance& operator=(const CaptureShadowDistance&) = delete;

private:
    QualityLevel* m_Level = nullptr;
    float m_Saved = 0.0f;
};

// Every list of visible objects becomes empty: only the sky is drawn.
void EmptyVisibleList(IndexList& list, const AABB*, int32_t, void*)
{
    list.count = 0;
}

} // namespace

ProbeCaptureHooks& GetProbeCaptureHooks()
{
    // Made on the first call and shared by all callers, so hooks can be set before a manager
    // exists.
    static ProbeCaptureHooks hooks;
    return hooks;
}

// Where a capture without a probe is taken from. Callers move it through the reference; it starts
// at the origin.
Vector3& ProbelessCapturePosition()
{
    static Vector3 position(0.0f, 0.0f, 0.0f);
    return position;
}

EnvironmentProbeManager* GetEnvironmentProbeManager()
{
    return s_Manager;
}

// Decides whether probe textures get mip maps, and through them whether Filter does any work. One
// device type goes by two capability flags, the others by a shader level above 20.
bool ProbeFilterSupported()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsDevice* device = GetGraphicsDevice();
    if (device && device->GetDeviceType() == kDeviceTypeTwoCapabilities)
        return caps.openGLFlagA && caps.openGLFlagB;
    return caps.shaderLevel > kMinimumFilterShaderLevel;
}

void CopyReflectionTexture(RenderTexture* destination, RenderTexture* source, float, Texture* target)
{
    // The probe's intensity lives in its decode values, so the texels copy unchanged.
    Texture* into = target ? target : destination;
    GraphicsDevice* device = GetGraphicsDevice();
    // A null texture or a missing device makes this a no-op, which covers a probe texture that
    // could not be made.
    if (!into || !source || !device)
        return;
    device->CopyTexture(source->GetTextureId(), into->GetTextureId());
}

// ---- life ----------------------------------------------------------------------------------------------------

EnvironmentProbeManager::EnvironmentProbeManager()
{
    GetEventCallbackLists().lists[kActiveSceneChangedEventList].Register(&OnActiveSceneChanged, nullptr);
    HiddenObjectHolder::SetEnvironmentListener(&OnDefaultEnvironmentChanged);
    HiddenObjectHolder::SetItemSource(&CopyItemTables);
    // The listener only hears of later changes, so a default that was set earlier has to be
    // fetched here.
    if (const HiddenObjectHolder* holder = GetHiddenObjectHolder())
    {
        m_DefaultTexture = holder->GetDefaultTexture();
        m_DefaultIntensity = holder->GetDefaultIntensity();
    }
}

EnvironmentProbeManager::~EnvironmentProbeManager()
{
    // The callbacks come out first, so none can reach a manager that is being taken apart.
    GetEventCallbackLists().lists[kActiveSceneChangedEventList].Unregister(&OnActiveSceneChanged);
    HiddenObjectHolder::SetEnvironmentListener(nullptr);
    HiddenObjectHolder::SetItemSource(nullptr);
    // The probes may outlive the manager, so their pointers into the pool and their slot numbers
    // are cleared before the pool goes.
    for (EnvironmentProbe* probe : m_Probes)
    {
        probe->pooledTarget = nullptr;
        probe->shaderDataIndex = -1;
    }
    // Marked free whoever holds them, because DestroyFreeTargets skips entries in use.
    for (ProbeRenderTarget* target : m_Pool)
        target->free = 1;
    DestroyFreeTargets();
}

// A second call keeps the existing manager with its probes and queues.
void EnvironmentProbeManager::Create()
{
    if (!s_Manager)
        s_Manager = NewTagged<EnvironmentProbeManager>(kProbeListCategory);
}

void EnvironmentProbeManager::Destroy()
{
    DeleteTagged(s_Manager, kProbeListCategory);
    s_Manager = nullptr;
}

// ---- the probe list and the queues -------------------------------------------------------------------------

bool EnvironmentProbeManager::IsListed(const EnvironmentProbe& probe) const
{
    return std::find(m_Probes.begin(), m_Probes.end(), &probe) != m_Probes.end();
}

// Adding a listed probe again changes nothing. Each probe is therefore listed at most once, and
// RemoveProbe needs to take out only one entry.
void EnvironmentProbeManager::AddProbe(EnvironmentProbe& probe)
{
    if (!IsListed(probe))
        m_Probes.PushBack(&probe);
}

// Gives up all that the manager holds for the probe: its list entry, its steps in both queues, its
// pool target, its own texture and its slot. A step left behind would later be run on a probe that
// may no longer exist.
void EnvironmentProbeManager::RemoveProbe(EnvironmentProbe& probe)
{
    auto found = std::find(m_Probes.begin(), m_Probes.end(), &probe);
    if (found == m_Probes.end())
        return;
    *found = m_Probes[m_Probes.size() - 1];
    // The last probe has just taken the removed one's place, so the order is not kept: A B C D
    // without B becomes A D C.
    m_Probes.ResizeUninitialized(m_Probes.size() - 1);

    // Steps of other probes move down over the removed ones and keep their order.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_Immediate.size(); ++i)
        if (m_Immediate[i].probe != &probe)
            m_Immediate[kept++] = m_Immediate[i];
    m_Immediate.ResizeUninitialized(kept);
    m_Sliced.erase(std::remove_if(m_Sliced.begin(), m_Sliced.end(),
                                  [&](const ProbeRenderStep& step) { return step.probe == &probe; }),
                   m_Sliced.end());

    // A capture cut short returns its target, which another probe can then reuse.
    if (probe.pooledTarget)
        probe.pooledTarget->free = 1;
    probe.pooledTarget = nullptr;
    if (probe.ownTexture)
    {
        DestroySceneObject(probe.ownTexture);
        probe.ownTexture = nullptr;
    }
    probe.captured = 0;
    probe.queued = 0;
    const int32_t slot = probe.shaderDataIndex;
    probe.shaderDataIndex = -1;
    if (slot != -1)
    {
        // PointSlotAt is given no index, so the probe carries its slot for the length of this
        // call. By now the own texture is gone and captured is clear, so GetTextureInUse cannot
        // choose the destroyed texture.
        probe.shaderDataIndex = slot;
        PointSlotAt(probe, probe.GetTextureInUse());
        probe.shaderDataIndex = -1;
    }
}

void EnvironmentProbeManager::QueueWholeCapture(EnvironmentProbe& probe)
{
    // Only listed probes have their steps removed when they go.
    if (!IsListed(probe))
        return;
    // One waiting whole capture is enough, since it reads the probe's settings when it runs, not
    // when it is queued.
    for (const ProbeRenderStep& step : m_Immediate)
        if (step.probe == &probe && step.kind == kProbeStepWhole)
            return;
    // While this is set, RequestProbeRender without force hands back the earlier request's id.
    probe.queued = 1;
    m_Immediate.PushBack({&probe, int32_t(kAllCubeFaces), kProbeStepWhole});
}

// Starts a new capture sequence and returns its id, the current frame number. If something is
// already queued and force is false, nothing changes, not even the target, and the earlier id
// comes back.
int32_t EnvironmentProbeManager::RequestProbeRender(EnvironmentProbe& probe, int32_t timeSlicing, InstanceId target,
                                                    bool force)
{
    const bool listed = IsListed(probe);
    if (!listed)
    {
        Entity* entity = probe.GetEntity();
        const std::string name = entity ? entity->GetName() : std::string();
        LogMessage(("A render was asked of the environment probe on \"" + name + "\", which is not enabled").c_str(),
                   0, __FILE__, kProbeNotListedLine, 0x200, &probe, probe.GetInstanceId());
    }
    if (probe.queued && !force)
        return probe.lastRequestId;

    probe.targetTexture = target;
    probe.queued = 0;
    // A target held by an earlier sequence goes back to the pool.
    if (probe.pooledTarget)
        probe.pooledTarget->free = 1;
    probe.pooledTarget = nullptr;
    probe.needsRefresh = 1;
    auto queue = [&](int32_t mask, int32_t kind)
    {
        if (IsListed(probe))
            m_Sliced.push_back({&probe, mask, kind});
    };
    if (timeSlicing == kProbeSliceNone)
        QueueWholeCapture(probe);
    else
    {
        // One face per step queues the masks 1, 2, 4, 8, 16 and 32 and then two filter steps. At
        // one sliced step per frame these 8 steps need at least 8 frames. With all faces in one
        // step the sequence has 3 steps.
        if (timeSlicing == kProbeSliceFacePerStep)
            for (int32_t face = 0; face < 6; ++face)
                queue(1 << face, kProbeStepCapture);
        else
            queue(int32_t(kAllCubeFaces), kProbeStepCapture);
        // Queued after the captures because the steps run first in, first out and the filter works
        // on the captured faces. The second filter step also finishes the sequence.
        queue(int32_t(kAllCubeFaces), kProbeStepFilterFirst);
        queue(int32_t(kAllCubeFaces), kProbeStepFilterSecond);
        // The queued byte marks that something waits: nothing queued for an
        // unlisted probe leaves it clear, so a later request is not refused.
        probe.queued = listed ? 1 : 0;
    }
    probe.lastRequestId = FrameNumber();
    return probe.lastRequestId;
}

// The frame's work in order: request captures for probes refreshed every frame, rebuild the shader
// data, then run the waiting steps.
void EnvironmentProbeManager::UpdateReflectionProbes()
{
    for (uint32_t i = 0; i < m_Probes.size(); ++i)
    {
        EnvironmentProbe& probe = *m_Probes[i];
        // Not forced, so a probe whose sequence is still waiting is not started over. Otherwise a
        // sliced capture would begin again each frame and never reach its last step.
        if (probe.IsRealtime() && probe.refreshMode == kProbeRefreshEveryFrame)
            RequestProbeRender(probe, probe.timeSlicing, 0, false);
    }
    // Comes before the quality test below, so the shader data is rebuilt even when the level does
    // not allow realtime updates.
    RebuildShaderArrays();
    const QualityLevels* quality = GetQualityLevels();
    if (quality && !quality->GetLevels().empty())
        m_QualitySeen = quality->GetCurrentLevelIndex();
    // Leaves the queues as they are. Waiting steps run once a level with the flag is in use.
    if (!quality || quality->GetLevels().empty() || !quality->GetCurrentLevel().realtimeUpdateFlag)
        return;

    const ProbeCaptureHooks& hooks = GetProbeCaptureHooks();
    // The header has no increment because a step that runs is erased and the next one moves to the
    // same index. The size is read anew each time, so steps added while the loop runs are reached
    // too.
    for (uint32_t i = 0; i < m_Immediate.size();)
    {
        const ProbeRenderStep step = m_Immediate[i];
        // Only probes captured on waking wait for the lighting, and only if a hook is set to
        // answer. One that is not ready keeps its place and is asked again next frame.
        const bool ready = step.probe->refreshMode != kProbeRefreshOnWake || !hooks.lightingReady ||
                           hooks.lightingReady(*step.probe);
        if (!ready)
        {
            ++i;
            continue;
        }
        // Taken out before it runs, so a whole capture requested meanwhile is queued anew and not
        // dropped as a duplicate.
        m_Immediate.Erase(m_Immediate.begin() + i, m_Immediate.begin() + i + 1);
        ExecuteStep(step);
    }
    // One step per frame for all probes together: two probes with 8 steps each need 16 frames.
    if (!m_Sliced.empty())
    {
        const ProbeRenderStep step = m_Sliced.front();
        m_Sliced.pop_front();
        ExecuteStep(step);
    }
}

// ---- executing steps ---------------------------------------------------------------------------------------

void EnvironmentProbeManager::ExecuteStep(const ProbeRenderStep& step)
{
    EnvironmentProbe& probe = *step.probe;
    // The first step of a sequence acquires the target and later steps find it still held. That is
    // how captured faces last from one frame to the next.
    if (!probe.pooledTarget)
        probe.pooledTarget = AcquireTarget(probe);
    if (!probe.pooledTarget)
        return;
    switch (step.kind)
    {
    case kProbeStepCapture:
        CaptureFaces(probe, uint32_t(step.faceMask));
        break;
    case kProbeStepFilterFirst:
        Filter(probe, 1);
        break;
    case kProbeStepFilterSecond:
        Filter(probe, 2);
        Finish(probe);
        break;
    case kProbeStepWhole:
        // Each round captures, filters and finishes completely, so the following round can already
        // reflect the result of the one before.
        for (int32_t bounce = BounceCount(); bounce > 0; --bounce)
        {
            CaptureFaces(probe, kAllCubeFaces);
            Filter(probe, 1);
            Filter(probe, 2);
            Finish(probe);
            // Finish has returned the target to the pool, so a further round must acquire one
            // again. After the last round none is held.
            if (bounce > 1 && !probe.pooledTarget)
                probe.pooledTarget = AcquireTarget(probe);
            if (!probe.pooledTarget)
                break;
        }
        break;
    default:
        LogMessage(("An environment probe step has the unknown kind " + std::to_string(step.kind)).c_str(), 0,
                   __FILE__, kProbeStepLine, 1);
        break;
    }
}

void EnvironmentProbeManager::CaptureFaces(EnvironmentProbe& probe, uint32_t faceMask)
{
    // With one bounce the capture sees no other probe.
    const bool oneBounce = BounceCount() == 1;
    if (oneBounce)
        for (EnvironmentProbe* other : m_Probes)
            PointSlotAt(*other, nullptr);
    RenderTexture* target = probe.pooledTarget->capture;
    // The mask matters only for a cube, since a card has a single image. Any other type captures
    // nothing.
    if (probe.type == kProbeTypeCube)
        CaptureCube(&probe, target, faceMask);
    else if (probe.type == kProbeTypeCard)
        CaptureCard(probe, target);
    // Brings back the slots emptied above, which later drawing needs.
    if (oneBounce)
        RebuildShaderArrays();
}

void EnvironmentProbeManager::Filter(EnvironmentProbe& probe, int32_t pass)
{
    ProbeRenderTarget& target = *probe.pooledTarget;
    // Without mip maps there is no chain to filter, and the captured image is used as it is.
    if (!target.capture || !target.capture->HasMipMaps())
        return;
    if (pass == 1)
        FilterCubeMipChain(target.capture, target.filter, true, kAllCubeFaces, 1, 1, false);
    else
        FilterCubeMipChain(target.capture, target.filter, true, kAllCubeFaces, 2, -1, true);
}

// Ends a sequence: the capture is copied to the user's texture if the request named one that still
// resolves, otherwise to the probe's own texture. The frame is then stamped and the target
// returned.
void EnvironmentProbeManager::Finish(EnvironmentProbe& probe)
{
    ProbeRenderTarget* target = probe.pooledTarget;
    if (Texture* user = Resolve(probe.targetTexture))
    {
        CopyReflectionTexture(nullptr, target->capture, probe.intensity, user);
        // From now on the probe shows the user's target, so its own texture has no further use.
        if (probe.ownTexture)
        {
            DestroySceneObject(probe.ownTexture);
            probe.ownTexture = nullptr;
        }
    }
    else
    {
        // Made once and kept, so later captures overwrite the same texture.
        if (!probe.ownTexture)
            probe.ownTexture = MakeProbeTexture(probe);
        CopyReflectionTexture(probe.ownTexture, target->capture, probe.intensity, nullptr);
    }
    // Set before the slot is written, because GetTextureInUse picks the own texture only once this
    // is set.
    probe.captured = 1;
    probe.queued = 0;
    probe.lastFinishedFrame = FrameNumber();
    WriteProbeSlot(probe, probe.shaderDataIndex);
    probe.needsRefresh = 0;
    // Must follow the copy, as another probe may take and overwrite the target from here on.
    target->free = 1;
    probe.pooledTarget = nullptr;
}

// ---- capture -----------------------------------------------------------------------------------------------

Camera* EnvironmentProbeManager::GetCaptureCamera()
{
    // Kept by instance id and not by pointer, so a camera that has been destroyed resolves to null
    // and a new one is made.
    if (Camera* camera = dynamic_cast<Camera*>(ObjectRef::Get(m_CaptureCamera)))
        return camera;
    const char* const further[] = {"Camera", nullptr};
    Entity* entity =
        CreateEntityWithComponentsEx(kCaptureCameraName, true, kCaptureCameraVisibility, "Transform", further);
    Camera* camera = entity ? entity->GetComponent<Camera>() : nullptr;
    if (!camera)
        return nullptr;
    // It renders only when a probe asks, never with the scene's cameras.
    camera->SetEnabled(false);
    m_CaptureCamera = camera->GetInstanceId();
    return camera;
}

// Renders the faces in the mask from the probe's position. With a null probe it draws only the
// sky, seen from ProbelessCapturePosition.
void EnvironmentProbeManager::CaptureCube(EnvironmentProbe* probe, RenderTexture* target, uint32_t faceMask)
{
    Camera* camera = GetCaptureCamera();
    if (!camera || !target)
        return;
    // Faces captured by earlier steps keep their colour.
    target->DiscardSelectedContents(faceMask == kAllCubeFaces, true);
    auto* transform = static_cast<Transform*>(camera->GetEntity()->GetTransform());
    // The faces follow the world axes, so the probe's own rotation has no influence on a cube.
    transform->SetWorldRotation(Quaternion::Identity());
    camera->SetOrthographic(false);
    // Raised while the camera works and lowered again on both ways out, including the early return
    // below.
    ++m_CaptureDepth;
    if (!probe)
    {
        transform->SetWorldPosition(ProbelessCapturePosition());
        camera->SetClearMode(1);
        camera->SetAspect(1.0f);
        camera->RenderToCubeFaces(target, faceMask, &EmptyVisibleList, nullptr);
        --m_CaptureDepth;
        return;
    }
    transform->SetWorldPosition(probe->GetWorldPosition());
    // Lives until the function returns, so the quality level gets its own distance back only after
    // the faces are rendered.
    const CaptureShadowDistance shadows(probe->shadowDistance);
    camera->SetClearColor(Color(Quantise(probe->background.r), Quantise(probe->background.g),
                                Quantise(probe->background.b), 1.0f));
    camera->SetNearClip(probe->nearClip);
    camera->SetFarClip(probe->farClip);
    camera->SetClearMode(uint32_t(probe->clearFlags));
    camera->SetVisibleLayers(probe->cullingMask);
    camera->occlusionCulling = probe->captureOption != 0;
    camera->SetAspect(1.0f);
    camera->RenderToCubeFaces(target, faceMask, nullptr, nullptr);
    --m_CaptureDepth;
}

// Renders one orthographic image as seen from the probe's plane. The entity's world scale gives
// the width and height, and its z axis the direction.
void EnvironmentProbeManager::CaptureCard(EnvironmentProbe& probe, RenderTexture* target)
{
    Camera* camera = GetCaptureCamera();
    const Transform* own = TransformOf(probe);
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* state = GetShaderGlobalState();
    if (!camera || !target || !own || !device || !state)
        return;
    target->DiscardSelectedContents(true, true);
    const Matrix4x4 pose = own->GetWorldPoseMatrix();
    const Vector3 scale = own->GetApproxWorldScale();
    // The sign of a mirrored scale is dropped, and the lower limit keeps the aspect division below
    // finite for a flattened entity.
    const float xScale = std::max(std::fabs(scale.x), kProbeMinimumScale);
    const float yScale = std::max(std::fabs(scale.y), kProbeMinimumScale);
    Vector3 zAxis = pose.GetAxis(2);
    Vector3 yAxis = pose.GetAxis(1);
    // Brought to unit length so that the near clip, used as an offset along this axis, is a world
    // distance. The limit avoids a division by zero.
    zAxis = zAxis * (1.0f / std::max(zAxis.Magnitude(), kProbeMinimumScale));
    yAxis = yAxis * (1.0f / std::max(yAxis.Magnitude(), kProbeMinimumScale));
    auto* transform = static_cast<Transform*>(camera->GetEntity()->GetTransform());
    // The camera stands in front of the plane by the near clip and looks back at it. With a near
    // clip of 0.3 it is 0.3 out along z, so its near plane passes through the probe's position.
    transform->SetWorldPosition(probe.GetWorldPosition() + zAxis * probe.nearClip);
    Quaternion rotation = Quaternion::Identity();
    // The negated y axis is passed as up, so the image is turned by half a circle compared with
    // one that has y upwards.
    LookRotation(zAxis * -1.0f, yAxis * -1.0f, rotation);
    transform->SetWorldRotation(rotation);
    camera->SetOrthographic(true);
    // A world scale of (4, 2, 1) gives an orthographic size of 2 and an aspect of 2.
    camera->SetOrthographicSize(yScale);
    camera->SetAspect(xScale / yScale);
    camera->SetViewportFraction(Rect(0.0f, 0.0f, 1.0f, 1.0f));
    camera->SetClearColor(Color(Quantise(probe.background.r), Quantise(probe.background.g),
                                Quantise(probe.background.b), 1.0f));
    camera->SetNearClip(probe.nearClip);
    camera->SetFarClip(probe.farClip);
    camera->SetClearMode(uint32_t(probe.clearFlags));
    camera->SetVisibleLayers(probe.cullingMask);
    camera->occlusionCulling = probe.captureOption != 0;

    ++m_CaptureDepth;
    const CaptureShadowDistance shadows(probe.shadowDistance);
    camera->SetTargetTexture(target);
    CameraRenderScope scope;
    CameraRenderScope::Begin(scope);
    CullRequest request;
    request.camera = camera;
    // The capture camera is kept disabled, so culling here and rendering below both need the flag
    // that lets them run all the same.
    request.flags = kCullEvenWhenDisabled | kCullBuildLightData;
    camera->Cull(request, scope);
    // Draws from the scope that Cull has just been given, so both calls have to lie between Begin
    // and End.
    camera->Render(scope, *state, nullptr, kRenderEvenWhenDisabled | kRenderSetupTargets);
    camera->ClearTransientRenderList(0);
    CameraRenderScope::End(scope);
    // The camera is shared and the target returns to the pool, so the two must not stay connected.
    camera->SetTargetTexture(nullptr);
    --m_CaptureDepth;
}

// ---- the render-target pool --------------------------------------------------------------------------------

int32_t EnvironmentProbeManager::ProbeTextureSize(const EnvironmentProbe& probe) const
{
    const Texture* target = Resolve(probe.targetTexture);
    // A user's target overrules the resolution: a probe set to 128 with a target 256 pixels wide
    // captures at 256.
    const int32_t asked = target ? target->GetDataWidth() : probe.resolution;
    // A request for 8 pixels becomes 16 and one for 4000 becomes 2048. Either change is logged.
    const int32_t size = std::clamp(asked, kProbeMinimumTextureSize, kProbeMaximumTextureSize);
    if (size != asked)
    {
        Entity* entity = probe.GetEntity();
        const std::string name = entity ? entity->GetName() : std::string();
        LogMessage(("The environment probe on \"" + name + "\" captures at " + std::to_string(size) +
                    " pixels, the nearest size within " + std::to_string(kProbeMinimumTextureSize) + ".." +
                    std::to_string(kProbeMaximumTextureSize))
                       .c_str(),
                   0, __FILE__, kProbeSizeLine, 0x200, const_cast<EnvironmentProbe*>(&probe), probe.GetInstanceId());
    }
    return size;
}

// Makes the textures of the pool entries and also the probe's own texture, so the copy in Finish
// runs between textures set up the same way.
RenderTexture* EnvironmentProbeManager::MakeProbeTexture(const EnvironmentProbe& probe) const
{
    GraphicsDevice* device = GetGraphicsDevice();
    auto* texture = static_cast<RenderTexture*>(
        CreateObjectOfType(RenderTexture::GetClassTypeInfo(), 0, kProbeTextureCategory, 0));
    if (!texture)
        return nullptr;
    texture->SetVisibilityFlags(kCaptureCameraVisibility);
    const int32_t size = ProbeTextureSize(probe);
    const Texture* target = Resolve(probe.targetTexture);
    // A user's target without mip maps turns them off here too, and Filter then leaves the capture
    // alone.
    const bool mips = ProbeFilterSupported() && (!target || target->HasMipMaps());
    texture->SetWidth(size);
    texture->SetHeight(size);
    if (device)
        texture->SetColorFormat(probe.hdr ? device->GetDefaultHDRRenderTextureFormat()
                                          : device->GetDefaultRenderTextureFormat());
    texture->SetDepthFormat(0);
    texture->SetDimension(probe.type == kProbeTypeCard ? kTexDim2D : kTexDimCube);
    // Applies only to non-HDR textures in linear colour space, where the stored bytes are
    // sRGB-encoded; HDR formats hold linear values.
    texture->SetSRGB(IsLinear() && !probe.hdr);
    texture->SetUseMipMap(mips);
    // Filter fills the smaller levels itself, and automatic generation would replace them with
    // plain reductions.
    texture->SetAutoGenerateMips(false);
    texture->SetAntiAliasing(1);
    if (mips)
        texture->SetFilterMode(kTrilinearFilter);
    texture->SetWrapMode(kClampWrap);
    // Comes after the settings above, which describe the texture to be created.
    texture->Create();
    return texture;
}

// Returns a free pool entry with the same key, or makes a new one. Either way the entry is marked
// in use and belongs to the probe until it is freed.
ProbeRenderTarget* EnvironmentProbeManager::AcquireTarget(EnvironmentProbe& probe)
{
    GraphicsDevice* device = GetGraphicsDevice();
    const Texture* target = Resolve(probe.targetTexture);
    // Entries are matched by this key alone, so a property that must tell targets apart has to be
    // added here.
    SpookyHashChain key;
    key.AddValue(int32_t(device ? device->GetDefaultHDRRenderTextureFormat() : 0));
    key.AddValue(int32_t(probe.type));
    // The size as asked, before any limit: resolutions 8 and 16 get separate entries although both
    // are captured at 16.
    key.AddValue(int32_t(target ? target->GetDataWidth() : probe.resolution));
    key.AddValue(uint8_t(probe.hdr));
    key.AddValue(int32_t(GetColorSpace()));
    key.AddValue(uint8_t(IsLinear() && !probe.hdr));
    for (ProbeRenderTarget* entry : m_Pool)
        if (entry->free && entry->key[0] == key.hash[0] && entry->key[1] == key.hash[1])
        {
            entry->free = 0;
            return entry;
        }
    auto* entry = NewTagged<ProbeRenderTarget>(kProbeShaderCategory);
    if (!entry)
        return nullptr;
    entry->key[0] = key.hash[0];
    entry->key[1] = key.hash[1];
    entry->free = 0;
    // Filter needs a second texture of the same kind beside the captured one, so both come from
    // the same settings.
    entry->capture = MakeProbeTexture(probe);
    entry->filter = MakeProbeTexture(probe);
    // Tells DestroyFreeTargets to destroy the two textures along with the entry.
    entry->ownsTextures = 1;
    m_Pool.PushBack(entry);
    return entry;
}

// Destroys the entries nobody holds and closes the gaps they leave. Entries in use stay, since the
// next step of their probe still needs the captured faces.
void EnvironmentProbeManager::DestroyFreeTargets()
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_Pool.size(); ++i)
    {
        ProbeRenderTarget* entry = m_Pool[i];
        if (!entry->free)
        {
            m_Pool[kept++] = entry;
            continue;
        }
        if (entry->ownsTextures)
        {
            if (entry->capture)
                DestroySceneObject(entry->capture);
            if (entry->filter)
                DestroySceneObject(entry->filter);
        }
        // Freed under the same category that AcquireTarget allocated it in.
        DeleteTagged(entry, kProbeShaderCategory);
    }
    m_Pool.ResizeUninitialized(kept);
}
