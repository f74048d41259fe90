/*
 * Keeps an environment probe's settings in range, picks the texture it supplies and passes its
 * capture requests to the shared EnvironmentProbeManager. Attaching lists the probe with the
 * manager, while detaching or destruction takes it out. Setters for the mode, refresh mode and
 * textures mark the probe for refresh, and the texture setters also rewrite its shader slot.
 * Captures run later, from the per-frame hook that InitType installs, so a request made here only
 * queues work. The manager may be absent, in which case the queue and slot work is skipped.
 */
#include "gfx/probes/EnvironmentProbe.h"

#include "core/log/LogMessage.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "gfx/probes/ProbeDrawHooks.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/textures/Texture.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <string>

GANNET_DEFINE_TRANSFER_ENTRIES(EnvironmentProbe)

namespace
{

void UpdateProbesForFrame()
{
    if (EnvironmentProbeManager* manager = GetEnvironmentProbeManager())
        manager->UpdateReflectionProbes();
}

} // namespace

void EnvironmentProbe::InitType()
{
    // The manager is made before the hooks that lead to it.
    EnvironmentProbeManager::Create();
    // Once per frame, before the screen cameras render.
    GetCameraPassHooks().updateHiddenObjects = &UpdateProbesForFrame;
    // The forward and deferred draws take the probes from the manager.
    InstallProbeDrawHooks();
}

void EnvironmentProbe::CleanupType()
{
    // Cleared only while it still holds this function, so a hook that was set by someone else
    // since then stays in place.
    if (GetCameraPassHooks().updateHiddenObjects == &UpdateProbesForFrame)
        GetCameraPassHooks().updateHiddenObjects = nullptr;
    UninstallProbeDrawHooks();
    // Comes last, after the hooks that reach the manager are gone.
    EnvironmentProbeManager::Destroy();
}

// Restores the stored settings to the same values as the member initialisers. The run-time fields,
// such as the slot, the queued byte and the own texture, are not touched.
void EnvironmentProbe::Reset()
{
    Super::Reset();
    type = kProbeTypeCube;
    mode = kProbeModeBaked;
    refreshMode = kProbeRefreshOnWake;
    timeSlicing = kProbeSliceAllFaces;
    resolution = kProbeDefaultResolution;
    extraCount = 0;
    importance = 1;
    boxSize = Vector3(kProbeDefaultBoxSize, kProbeDefaultBoxSize, kProbeDefaultBoxSize);
    boxOffset = Vector3(0.0f, 0.0f, 0.0f);
    nearClip = kProbeDefaultNear;
    farClip = kProbeDefaultFar;
    shadowDistance = kProbeDefaultShadowDistance;
    cullingMask = ~0u;
    clearFlags = 1;
    background = Color(0.192157f, 0.301961f, 0.474510f, 0.0f);
    bakedTexture = customTexture = 0;
    intensity = blendDistance = 1.0f;
    hdr = 1;
    boxProjection = flag3 = 0;
    captureOption = 1;
}

void EnvironmentProbe::CheckConsistency()
{
    Super::CheckConsistency();
    // Sets only a lower limit. A resolution of 4 is kept here, but the manager captures it at 16
    // pixels.
    resolution = std::max(resolution, kProbeMinimumResolution);
    extraCount = std::max(extraCount, 0);
    shadowDistance = std::max(shadowDistance, 0.0f);
    intensity = std::max(intensity, 0.0f);
    blendDistance = std::max(blendDistance, 0.0f);
    importance = std::max<int16_t>(importance, 0);
    nearClip = std::max(nearClip, kProbeMinimumNear);
    // Must follow the near clip, from which it is measured: near 0 and far 0 become 0.01 and 0.02.
    farClip = std::max(farClip, nearClip + kProbeMinimumGap);
}

void EnvironmentProbe::SetImportance(int32_t value)
{
    if (value < 0)
    {
        LogMessage("An environment probe's importance cannot be negative; 0 is used", 0, __FILE__,
                   kProbeImportanceLine, 4, GetEntity(), GetEntity() ? GetEntity()->GetInstanceId() : 0);
        value = 0;
    }
    // Limited before the cast because the field has 16 bits: 40000 is stored as 32767.
    importance = int16_t(std::min<int32_t>(value, INT16_MAX));
}

void EnvironmentProbe::RequestRefresh()
{
    needsRefresh = 1;
    EnvironmentProbeManager* manager = GetEnvironmentProbeManager();
    // In the other refresh modes only the mark is set. Calling this repeatedly is cheap, as
    // QueueWholeCapture adds nothing while a whole step of this probe is waiting.
    if (manager && IsRealtime() && refreshMode == kProbeRefreshEveryFrame && manager->IsListed(*this))
        manager->QueueWholeCapture(*this);
}

void EnvironmentProbe::SetMode(int32_t value)
{
    if (mode == value)
        return;
    // Stored before the refresh, because RequestRefresh decides by the new mode whether to queue a
    // capture.
    mode = value;
    RequestRefresh();
}

void EnvironmentProbe::SetRefreshMode(int32_t value)
{
    if (refreshMode == value)
        return;
    refreshMode = value;
    RequestRefresh();
}

void EnvironmentProbe::SetBakedTexture(InstanceId texture)
{
    if (bakedTexture == texture)
        return;
    bakedTexture = texture;
    RequestRefresh();
    // Without this the slot would go on describing the former texture until it is next written.
    if (EnvironmentProbeManager* manager = GetEnvironmentProbeManager())
        manager->WriteProbeSlot(*this, shaderDataIndex);
}

void EnvironmentProbe::SetCustomTexture(InstanceId texture)
{
    if (customTexture == texture)
        return;
    customTexture = texture;
    RequestRefresh();
    if (EnvironmentProbeManager* manager = GetEnvironmentProbeManager())
        manager->WriteProbeSlot(*this, shaderDataIndex);
}

Texture* EnvironmentProbe::GetTextureInUse() const
{
    switch (mode)
    {
    case kProbeModeBaked:
        return dynamic_cast<Texture*>(ObjectRef::Get(bakedTexture));
    // The user's target wins as soon as a request has named it, even before that capture ends.
    // Next comes the own texture, but only once a capture has finished, and until then the baked
    // texture fills in.
    case kProbeModeRealtime:
        if (Texture* target = dynamic_cast<Texture*>(ObjectRef::Get(targetTexture)))
            return target;
        if (ownTexture && captured)
            return ownTexture;
        return dynamic_cast<Texture*>(ObjectRef::Get(bakedTexture));
    case kProbeModeCustom:
        return dynamic_cast<Texture*>(ObjectRef::Get(customTexture));
    default:
        // Reachable from stored data, since neither Transfer nor CheckConsistency limits the mode.
        LogMessage(("An environment probe has the unknown mode " + std::to_string(mode)).c_str(), 0, __FILE__,
                   kProbeModeLine, 1, const_cast<EnvironmentProbe*>(this), GetInstanceId());
        return nullptr;
    }
}

Vector3 EnvironmentProbe::GetWorldPosition() const
{
    Entity* entity = GetEntity();
    const auto* transform = entity ? static_cast<const Transform*>(entity->GetTransform()) : nullptr;
    return transform ? transform->GetWorldPosition() : Vector3(0.0f, 0.0f, 0.0f);
}

AABB EnvironmentProbe::GetBounds() const
{
    // A box size of (-4, 2, 6) gives extents of (2, 1, 3). The entity's rotation and scale play no
    // part, so the box stays aligned with the world axes.
    const Vector3 half(std::fabs(boxSize.x) * 0.5f, std::fabs(boxSize.y) * 0.5f, std::fabs(boxSize.z) * 0.5f);
    return AABB(GetWorldPosition() + boxOffset, half);
}

int32_t EnvironmentProbe::RequestRender(InstanceId target)
{
    EnvironmentProbeManager* manager = GetEnvironmentProbeManager();
    // The answer is the id to hand to IsFinished, or -1 without a manager.
    return manager ? manager->RequestProbeRender(*this, timeSlicing, target, false) : -1;
}

void EnvironmentProbe::AttachToUpdater()
{
    // Listing comes first, because RequestRefresh queues a capture for listed probes only.
    if (EnvironmentProbeManager* manager = GetEnvironmentProbeManager())
        manager->AddProbe(*this);
    RequestRefresh();
}

void EnvironmentProbe::DetachFromUpdater()
{
    if (EnvironmentProbeManager* manager = GetEnvironmentProbeManager())
        manager->RemoveProbe(*this);
}

void EnvironmentProbe::AboutToDestroy()
{
    // Done before the base class tears down, so that neither the list nor a queued step keeps a
    // pointer to this probe. If the probe was already detached, RemoveProbe finds nothing and
    // returns.
    if (EnvironmentProbeManager* manager = GetEnvironmentProbeManager())
        manager->RemoveProbe(*this);
    Super::AboutToDestroy();
}

void EnvironmentProbe::WakeAfterLoad(int32_t wakeMode)
{
    Super::WakeAfterLoad(wakeMode);
    needsRefresh = 1;
    EnvironmentProbeManager* manager = GetEnvironmentProbeManager();
    if (IsWorldRunning())
    {
        if (manager && IsRealtime() && refreshMode == kProbeRefreshOnWake)
            manager->QueueWholeCapture(*this);
    }
    else if (manager)
    {
        // Outside play the probe starts over from what its mode selects.
        if (ownTexture)
        {
            DestroySceneObject(ownTexture);
            ownTexture = nullptr;
        }
        pooledTarget = nullptr;
        captured = 0;
        if (shaderDataIndex != -1)
            manager->WriteProbeSlot(*this, shaderDataIndex);
        // No mode is tested here, unlike in play. It has an effect only if the probe is already
        // listed.
        manager->QueueWholeCapture(*this);
    }
    if (IsRealtime() && hdr)
    {
        GraphicsDevice* device = GetGraphicsDevice();
        const int32_t format = device ? device->GetDefaultHDRRenderTextureFormat() : -1;
        const GraphicsCaps& caps = GetGraphicsCaps();
        // The range is tested before the format serves as an index, since it is -1 without a
        // device.
        if (format < 0 || format >= kRenderTextureFormatCount || !caps.renderTextureFormatSupported[format])
        {
            LogMessage("This device cannot render the HDR format an environment probe asks for; HDR is off", 0,
                       __FILE__, kProbeHdrLine, 0x200, this, GetInstanceId());
            hdr = 0;
        }
    }
}
